#pragma once

// Script module packages: a loaded data block holding a table of 32-byte
// module records, each naming one compiled script module by its name
// identifier. Registering a package turns the block's self-relative offsets
// into addresses in place, links every record into the script module tree
// and prepares each module; unregistering takes the package's records out of
// the tree again. Beside them, small entry points of this area that are
// reached only through tables of routines.

#include <array>
#include <type_traits>

#include "port/game/core/maps/avl_tree.h"

struct ScriptPackageHeader {
  u8 unused0[8];    // +0
  be<u32> records;  // +8: offset from this field, then the records' address
  be<s32> count;    // +12: number of records
  u8 unused16[16];  // +16
  be<u32> data;     // +32: offset from this field, then the address it gives
};
static_assert(sizeof(ScriptPackageHeader) == 36);
static_assert(offsetof(ScriptPackageHeader, records) == 8 && offsetof(ScriptPackageHeader, data) == 32);

struct ScriptModuleRecord {
  TreeLink link;    // +0: the file's content here is ignored; insertion clears it
  be<u32> key;      // +16: the module's name identifier
  be<u32> data;     // +20: offset from this field, then the address
  be<u32> package;  // +24: the same address in every record of one package
  be<u32> module;   // +28: the compiled module
};
static_assert(sizeof(ScriptModuleRecord) == 32);
static_assert(offsetof(ScriptModuleRecord, key) == 16 && offsetof(ScriptModuleRecord, module) == 28);
static_assert(std::is_trivially_copyable_v<ScriptModuleRecord>);

struct ScriptPackage {
  // Validates the block within the allocation that holds it, resolves its
  // offsets, links and prepares its records and adds their number to the
  // tree's module count. Answers that number; 0 for a null block, a bad
  // package (rejected whole, nothing changed) or a package that is still
  // registered. After Unregister a package may be registered again.
  static u32 Register(u32 block);
  // The same, telling a refused package (`refused` set) from one that
  // holds no records or is already registered.
  static u32 Register(u32 block, bool* refused);
  // Removes every record of the block's package from the tree; nothing for a
  // null block, an empty tree or a block that was never registered.
  static void Unregister(u32 block);
  // Whether `address` lies inside the allocation that holds the block.
  static bool Holds(u32 block, u32 address);
};

// word(address) = address + word(address).
void ResolveSelfRelative(u32 address);

// The game image's table from native numbers to natives: entries of two
// words by group (bits 8 to 15 of the number), the first the address of the
// group's array of native addresses (indexed by bits 0 to 7); the second
// word is not read. The table and the arrays are image data.
struct NativeGroupTable {
  static constexpr u32 kAddress = 0x82531C30;
  static constexpr u32 kEntrySize = 8;

  static constexpr u32 EntryAddress(u32 group) { return kAddress + kEntrySize * group; }
  // Where the function word of a number lies, 0 when its group has no array
  // in the image.
  static u32 FunctionWordAddress(u32 number);
};

inline constexpr u32 kScriptVmCallNative = 0x82476D88;

// guest 0x82476D88
// ScriptVm::CallNative (vm, number, record), the game machine class's native
// slot: tail-calls the native the number selects with (vm, record); every
// other argument stays. A number that leads to no native stops the script.
void ScriptVmCallNative(PPCContext& ctx, u8* base);

// The script machine's caller-context word.
inline constexpr u32 kScriptVmCallerContextOffset = 44;
inline constexpr u32 kScriptVmCallAtOffsetWithLocals = 0x823F30A0;
inline constexpr u32 kScriptVmResume = 0x823F3190;

// guest 0x82476DF0
// ScriptVm::CallWithContext (vm, second, context, ...): stores the context
// in the machine's caller-context word and continues in
// ScriptVm::CallAtOffsetWithLocals with every argument unchanged.
void ScriptVmCallWithContext(PPCContext& ctx, u8* base);
// ScriptVm::ResumeWithContext (vm, out, context): stores the context, then
// continues in ScriptVm::Resume (vm, out, 2).
void ScriptVmResumeWithContext(PPCContext& ctx, u8* base);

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

#include "port/game/core/containers/avl_tree.h"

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
};

// word(address) = address + word(address).
void ResolveSelfRelative(u32 address);

// The handler table the dispatch by 16-bit code reads: 256 group entries of
// two words, the first the address of a group's table of 256 handler
// addresses. The table is data of the game image; this is its place.
GuestGlobal<std::array<be<u32>, 512>>& Code16HandlerGroups();

// Tail-calls the handler selected by the code (r4): bits 8 to 15 select the
// group, bits 0 to 7 the handler. The third argument moves into the second's
// place; every other argument stays. A missing handler answers 0.
void DispatchByCode16(PPCContext& ctx, u8* base);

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

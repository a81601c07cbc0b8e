#pragma once

// Compiled script modules: one position-independent block holding the
// bytecode of a script's functions, a sorted table of entry points keyed by
// name identifier, a table of constant values, the names of the global
// values it imports and its source names. A module is used in place where
// its data block was loaded; every reference inside it is an offset.
//
// A module comes from a user's disk, so preparation first checks it against
// the data block that holds it: a module whose header, tables, texts or
// constant containers leave the block, or whose counts do not fit, is
// reported and stays unprepared, and no machine binds it.

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "port/game/script/vm/script_log.h"
#include "port/generated/default/orvendrake_pch.h"

// The seven characters that open every compiled module; the module
// assembler and the loader agree on them.
inline constexpr char kScriptModuleSignature[] = "ORVMOD1";
inline constexpr u32 kScriptModuleSignatureLength = 7;
static_assert(sizeof(kScriptModuleSignature) == kScriptModuleSignatureLength + 1);

// In a stored value's type word: the value still needs its load-time fix-up.
inline constexpr u32 kStoredValueFixUpFlag = 0x80;

// Constant containers nest at most this deep; preparation fixes them up
// recursively.
inline constexpr u32 kScriptModuleMaxNesting = 32;

struct ScriptFunctionEntry {
  be<u32> nameId;    // +0: name identifier, ascending through the table
  be<u32> position;  // +4: code position of the function's first instruction
};
static_assert(sizeof(ScriptFunctionEntry) == 8);

struct ScriptModule {
  char signature[7];              // +0
  u8 unused7[5];                  // +7
  be<u32> codeOffset;             // +12: code position p is at module + codeOffset + p
  be<s32> codeSize;               // +16
  be<u32> functionTableOffset;    // +20: s32 count, then ScriptFunctionEntry
  be<u32> valueTableOffset;       // +24: s32 count, then stored values
  be<u32> importTableOffset;      // +28: 0 = no imports; s32 count, then name identifiers
  be<u32> stackGrowthStep;        // +32
  be<u32> unused36;               // +36
  be<s32> variableCount;          // +40: slots reserved at the bottom of the stack
  be<u32> sourceNameTableOffset;  // +44: u32 offsets of the source names
  u8 unused48[8];                 // +48
  be<u32> prepared;               // +56: 0 when stored, 1 once prepared
  u8 unused60[16];                // +60
  be<s32> referenceCount;         // +76: machines bound to the module

  static constexpr u32 kHeaderSize = 80;

  // Checks the signature and the module against its data block, then fixes
  // up the stored values once. A module that fails stays unprepared.
  static void Prepare(u32 module);
  // Where a module's preparation and binding write (its stored values and
  // constant containers, its prepared flag and reference count) and what
  // is read of it later (its header, function and import tables), as guest
  // ranges {address, size}: modules that share a data block must not write
  // into each other's.
  struct Footprint {
    std::vector<std::pair<u32, u32>> writes;
    std::vector<std::pair<u32, u32>> reads;
  };

  // The checks Prepare makes before it writes anything, of a stored module
  // that lies in the `block_size` bytes at `block`: empty when it may be
  // prepared, otherwise what is wrong; with the module's footprint when it
  // may.
  static std::string Check(u32 module, u32 block, u32 block_size, Footprint* footprint = nullptr);
  // The per-value step: clears the fix-up mark and turns stored offsets
  // into addresses (texts here, containers through their descriptor).
  static void FixUpValue(u32 value);
  // The code position of the named function, or 0xFFFFFFFF.
  static u32 FindFunction(u32 identifier, u32 module);

  // Bytes from the module's first byte to the end of its data block, as
  // preparation checked them; 0 for a module this process did not prepare.
  static u32 PreparedExtent(u32 module);

  // While a module is being prepared, whether the range lies in its block
  // (a text: whether it ends inside it). A failed check raises the
  // assertion and fails the preparation. Outside a preparation every range
  // passes.
  static bool CheckFixUpRange(u32 address, u32 size);
  static bool CheckFixUpText(u32 text);

  static ScriptModule& At(u32 module) { return *Translate<ScriptModule>(module); }
};
static_assert(sizeof(ScriptModule) == ScriptModule::kHeaderSize);
static_assert(offsetof(ScriptModule, codeOffset) == 12 && offsetof(ScriptModule, codeSize) == 16);
static_assert(offsetof(ScriptModule, functionTableOffset) == 20 && offsetof(ScriptModule, valueTableOffset) == 24);
static_assert(offsetof(ScriptModule, importTableOffset) == 28 && offsetof(ScriptModule, stackGrowthStep) == 32);
static_assert(offsetof(ScriptModule, variableCount) == 40 && offsetof(ScriptModule, sourceNameTableOffset) == 44);
static_assert(offsetof(ScriptModule, prepared) == 56 && offsetof(ScriptModule, referenceCount) == 76);
static_assert(std::is_trivially_copyable_v<ScriptModule>);

// The header read on its own, as the package loader checks it.
using ScriptModuleHeader = ScriptModule;

// The data block that holds the modules about to be prepared. The loader
// of a block declares it around its calls of ScriptModule::Prepare; each
// module is checked against the innermost declared block that contains it.
// Declaring a block also forgets what earlier preparations learnt about
// modules in that memory, which now holds fresh data.
class ScriptModuleBlock {
 public:
  ScriptModuleBlock(u32 begin, u32 size);
  ~ScriptModuleBlock();
  ScriptModuleBlock(const ScriptModuleBlock&) = delete;
  ScriptModuleBlock& operator=(const ScriptModuleBlock&) = delete;
};

// Prepares every module of a block in one call (loaders and tests).
inline void PrepareScriptModule(u32 module, u32 block, u32 block_size) {
  ScriptModuleBlock declared(block, block_size);
  ScriptModule::Prepare(module);
}

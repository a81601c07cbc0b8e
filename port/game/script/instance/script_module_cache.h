#pragma once

// The script files of the game data folder. At start-up the cache lists
// them with the name identifier of each stem; when a module that is not in
// memory is wanted, it finds the file by the module's identifier, loads it
// as a script package (a resource of kind 4) and waits for it. Loading a
// package puts its modules into the module tree; the cache answers with the
// tree's record.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct ScriptModuleNameEntry {
  u8 directory;     // +0: 1 for a folder entry
  char name[259];   // +1: lower case, terminated
  be<u32> stemKey;  // +260: name identifier of the name up to its first '.'
};
static_assert(sizeof(ScriptModuleNameEntry) == 264);
static_assert(offsetof(ScriptModuleNameEntry, name) == 1 && offsetof(ScriptModuleNameEntry, stemKey) == 260);
static_assert(std::is_trivially_copyable_v<ScriptModuleNameEntry>);

// Texts of the game image that the scan and the load read, with the values
// the port's own image carries: the folder the scan searches, the file
// extension (lower case, four characters) and the path format, whose one
// conversion takes the file name.
inline constexpr u32 kScriptFolderText = 0x820E6268;
inline constexpr char kScriptFolder[] = "scripts";
inline constexpr u32 kScriptExtensionText = 0x820E6260;
inline constexpr char kScriptExtension[] = ".scb";
inline constexpr u32 kScriptPathFormatText = 0x820E6270;
inline constexpr char kScriptPathFormat[] = "scripts\\%s";
inline constexpr u32 kScriptExtensionLength = 4;
static_assert(sizeof(kScriptExtension) - 1 == kScriptExtensionLength);
static_assert(sizeof(kScriptFolder) <= kScriptPathFormatText - kScriptFolderText, "the folder text fits its place");

struct ScriptModuleCache {
  static constexpr u32 kCapacity = 128;
  static constexpr u32 kNameTable = 0x826599A8;
  static constexpr u32 kEntryCount = 0x82661DA8;
  static constexpr u32 kScanWord = 0x826599A4;
  // The path buffer the load formats into, terminator included.
  static constexpr u32 kPathSize = 260;

  // guest 0x8249E9B8
  // Lists the files of the script folder whose names end with the extension
  // (the first 128 in directory order).
  static void ScanModuleFiles();
  // guest 0x8249FC88
  // Loads the listed file whose stem has the identifier and waits for it;
  // answers the module tree's record, or 0 (not listed, not loaded, or the
  // package holds no module with that identifier).
  static u32 Load(u32 key);
  // guest 0x8249FC30
  static void Preload(u32 name);
  // guest 0x8249F280
  // An array of counted strings: the names of the loaded modules in
  // ascending order of their identifiers. `out` is taken as holding nothing.
  static void ListLoadedModules(ScriptValue* out);

  static ScriptModuleNameEntry& Entry(u32 index) {
    return *Translate<ScriptModuleNameEntry>(kNameTable + index * sizeof(ScriptModuleNameEntry));
  }
  static be<u32>& Count() { return *Translate<be<u32>>(kEntryCount); }
};

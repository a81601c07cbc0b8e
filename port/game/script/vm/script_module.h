#pragma once

// Compiled script modules as their containing data block holds them: used in
// place, prepared once before any machine binds them. Only the preparation
// that loading a package needs is here so far; binding and lookups come with
// the interpreter.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The seven characters that open every compiled module; the module compiler
// and the loader agree on them.
inline constexpr char kScriptModuleSignature[8] = "ORVMOD1";
inline constexpr u32 kScriptModuleSignatureLength = 7;

struct ScriptModuleHeader {
  char signature[7];              // +0
  u8 unused7[5];                  // +7
  be<u32> codeOffset;             // +12
  be<s32> codeSize;               // +16
  be<u32> functionTableOffset;    // +20
  be<u32> valueTableOffset;       // +24: s32 count, then 8-byte stored values
  be<u32> importTableOffset;      // +28
  be<u32> stackGrowthStep;        // +32
  be<u32> unused36;               // +36
  be<s32> variableCount;          // +40
  be<u32> sourceNameTableOffset;  // +44
  be<u32> unused48[2];            // +48
  be<u32> prepared;               // +56: 0 as stored, 1 once prepared
  be<u32> unused60[4];            // +60
  be<s32> referenceCount;         // +76
};
static_assert(sizeof(ScriptModuleHeader) == 80);
static_assert(offsetof(ScriptModuleHeader, valueTableOffset) == 24 && offsetof(ScriptModuleHeader, prepared) == 56);
static_assert(std::is_trivially_copyable_v<ScriptModuleHeader>);

// In a stored value's type word: the value still needs its load-time fix-up.
inline constexpr u32 kStoredValueFixUpFlag = 0x80;

struct ScriptModule {
  // Checks the signature (the assertion trap on a mismatch) and, once, fixes
  // up the stored values and marks the module prepared.
  static void Prepare(u32 module);
  // One stored value carrying the mark: the mark goes; text values (types 5
  // and 6) hold the distance from the value to their text, which becomes the
  // text's address; other typed values go to their descriptor's fix-up.
  static void FixUpValue(u32 value);
};

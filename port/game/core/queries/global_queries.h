#pragma once

// Small questions that game objects and script natives ask of script state
// by fixed names and keys, and the list that collects entries for the debug
// report.

#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

// The two global names asked about (the game image's texts, of these
// lengths; the script data must use the same ones).
inline constexpr std::string_view kFixedGlobalName = "ProfileSettingsEnabled";
inline constexpr std::string_view kFixedGlobalArrayName = "CharacterUnlockPayloadsTable";
static_assert(kFixedGlobalName.size() == 22 && kFixedGlobalArrayName.size() == 28);

// 1 when the fixed global value is set: not nil and a payload other than 0.
u32 IsFixedGlobalSet();

struct GlobalArray {
  // The payload of element `index` of the fixed global array, 0 when the
  // global is no array or the index is outside it. References are left as
  // they were.
  static u32 GetPayloadAt(s32 index);
};

// The debug report's list: a head word, each entry's second word linking
// the next. The list owns nothing.
struct ReportList {
  static be<u32>& Head();
  static u32 GetAt(s32 index);
  static u32 Count();
  static void Append(u32 entry);
};

// The object's fourth virtual operation, called with the address of a
// scratch word that is not read afterwards.
u32 QueryThroughScratchWord(u32 object);

#pragma once

// Small questions that game objects and script natives ask of script state
// by fixed names and keys.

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

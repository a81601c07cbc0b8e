#pragma once

// The match's effect and sound pools: fixed sizes, the framework sound
// object of each group, the effect model names and the list moves the
// effect operations share.

#include <string_view>

#include "port/game/world/match/match_mode.h"
#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

// Started on every effect instance.
inline constexpr u32 kEffectAnimation = 0xF7050A5B;
// The global identifier map's entry whose node list holds the effect models.
inline constexpr u32 kEffectModelGroup = 0xB5E4C25D;

inline constexpr s32 kEffectInstanceCounts[kEffectKindCount] = {20, 20, 20, 25, 5, 1, 1, 25, 25, 25, 25, 25, 25};

// The effect model names of the game image. Placeholder texts: the image's
// own are not known, only their lengths.
inline constexpr std::string_view kEffectModelNames[kEffectKindCount] = {
    "fx_impact0", "fx_impact1",   "fx_place2", "fx_destroy3",  "fx_explode4", "fx_final5", "fx_strike6",
    "fx_aura",    "fx_shielded8", "fx_beam_9", "fx_beamhead0", "fx_ray1",     "fx_rayhead"};
constexpr bool EffectNameLengthsHold() {
  constexpr u32 lengths[kEffectKindCount] = {10, 10, 9, 11, 11, 9, 10, 7, 12, 9, 12, 7, 10};
  for (u32 k = 0; k < kEffectKindCount; ++k) {
    if (kEffectModelNames[k].size() != lengths[k]) {
      return false;
    }
  }
  return true;
}
static_assert(EffectNameLengthsHold());

// The framework sound object of each sound group.
inline constexpr u32 kSoundGroupIds[kSoundGroupCount] = {
    0x04E46C25, 0x44B97B22, 0x4A627BF3, 0x9E9692B6, 0x95DA87C2, 0xFE903D54, 0x99CE7A32, 0x0DCDD431,
    0xBBA178B2, 0x94BFDD83, 0x573349B6, 0xE3A5B77B, 0xF798901D, 0x0DC0E1BA, 0xBE458726, 0xBC5D5444,
    0x01ACF86C, 0x708A4463, 0x8BBE4E0E, 0x68CCAB8D, 0x23AAFD2D, 0x8727DCE9, 0xCF3C65D3, 0x3DCCA3F7,
    0x67621405, 0xB1B19874, 0xDBE37771, 0x8784B8C7, 0xD873B25C, 0xDE8CAEBB, 0xCAB2C4E6, 0xEA8A7223,
    0xA2A09BDB, 0x5F551B99, 0xBEBE8A2C, 0xEF069C92, 0xD6F6D959, 0x3058215C, 0x00A21A8C};

// The pools' lists: instances link through their first two words.
namespace effect_list {
void Append(u32 list, u32 instance);
void Prepend(u32 list, u32 instance);
// Unlinks from one list and appends at the other's tail.
void Move(u32 from, u32 to, u32 instance);
}  // namespace effect_list

// The rotation that looks along the direction about the fixed axis
// (0, 0, 1); the unit rotation, with false, for a zero-length direction.
bool FacingOrientation(const f32 direction[3], GuestVector4* out);

#pragma once

// The game data the avatar code reads: the platform's bone names by bone
// id, the vertex layout of each mesh kind, the built-in descriptions, the
// constant that fills absent shader values and the profile setting that
// holds a player's description. One table in guest memory.

#include <array>

#include "port/game/net/avatar/avatar_model.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kAvatarBoneCount = 71;
inline constexpr u32 kAvatarMeshKinds = 5;
inline constexpr u32 kAvatarBuiltInCount = 17;
inline constexpr u32 kAvatarBoneNameSize = 24;
// A binary setting of 1000 bytes in the title's range.
inline constexpr u32 kAvatarProfileSettingId = 0x63E83FFF;
inline constexpr f32 kAvatarDefaultValue = 1.0f;

struct AvatarDataTable {
  std::array<std::array<char, kAvatarBoneNameSize>, kAvatarBoneCount> boneNames;
  std::array<be<u32>, kAvatarMeshKinds> vertexLayouts;
  be<f32> defaultValue;
  be<u32> profileSettingIds[1];  // the setting list of the profile reads
  std::array<std::array<u8, kAvatarDescriptionSize>, kAvatarBuiltInCount> builtIn;
};

const AvatarDataTable& AvatarData();
u32 AvatarDataAddress();
// The address of the setting list and of built-in description k.
u32 AvatarProfileSettingList();
u32 AvatarBuiltInDescription(u32 index);

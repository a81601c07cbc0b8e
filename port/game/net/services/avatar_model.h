#pragma once

// Avatar models of the local player, built from an avatar manifest.
//
// Least forms: the kit holds no avatar assets, so AvatarAssets::Create
// finishes the model's load at once and AvatarModel::BuildParts builds no
// parts; both record their calls. AvatarModel::Release frees the model.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct AvatarModel {
  be<u32> word0;        // +0
  be<u32> word4;        // +4
  be<u32> source;       // +8: the avatar source's payload
  be<u32> manifest;     // +12: the manifest the assets load from
  be<u32> words16[2];   // +16
  be<u32> word24;       // +24
  u8 padding28[8];      // +28
  be<u32> loadStatus;   // +36: 997 while the asset load is pending
  u8 padding40[24];     // +40
  u8 byte64;            // +64
  u8 padding65[3];      // +65
  be<u32> word68;       // +68
  u8 rest[15048 - 72];  // +72

  // guest 0x824BC570
  static void CreateAssets(u32 model);
  // guest 0x824BDAE0
  static void BuildParts(u32 model);
  // guest 0x824BD908: (address of the word holding the model)
  static void Release(u32 model_word);
};
inline constexpr u32 kAvatarModelSize = 15048;
static_assert(sizeof(AvatarModel) == kAvatarModelSize);
static_assert(offsetof(AvatarModel, manifest) == 12 && offsetof(AvatarModel, loadStatus) == 36);
static_assert(offsetof(AvatarModel, byte64) == 64 && offsetof(AvatarModel, word68) == 68);
static_assert(std::is_trivially_copyable_v<AvatarModel>);

// guest 0x8267CA54: set once the avatar library is up.
inline constexpr u32 kAvatarLibraryUp = 0x8267CA54;

namespace AvatarAssets {
inline void Create(u32 model) { AvatarModel::CreateAssets(model); }
}  // namespace AvatarAssets

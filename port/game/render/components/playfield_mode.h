#pragma once

// The playfield mode (child 0x2B89FB0C of the game-state object) as the
// game state reaches it: a 3616-byte block with its class table, answering
// its identifier and deleted through slot 0. Its fields and its operations
// come with the playfield mode itself.

#include "port/generated/default/orvendrake_pch.h"

struct PlayfieldMode {
  static constexpr u32 kSize = 3616;
  static constexpr u32 kIdentifier = 0x2B89FB0C;
  // The sound bank's channel arrays follow the four patterns of vibration
  // records (40 bytes each from +3176); its enable byte is the last of the
  // four bytes after the effect models' lists and pointers (+3576..+3599),
  // the block rounding up to 16 bytes from there.
  static constexpr u32 kVibrationRecords = 3176;
  static constexpr u32 kSoundChannels = kVibrationRecords + 4 * 40;
  static constexpr u32 kExtraModels = kSoundChannels + 240;
  static constexpr u32 kSoundEnabled = kExtraModels + 24 + 3;

  // guest 0x82481300: clears the block and gives it its class table.
  static u32 Construct(u32 memory);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 ClassTable();
};
static_assert(PlayfieldMode::kSoundEnabled == 3603 && PlayfieldMode::kSoundEnabled < PlayfieldMode::kSize);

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
  // The fields the playfield states reach, placed by the anchors the game
  // objects' code reads (camera +1004, slots +2932, view floats +3156): the
  // scene group (a BoardField, 16-byte aligned after the two camera words),
  // the board right after it, then after the board's 1644 bytes the player
  // layer bytes, two floats, the hidden byte, showClock and the render
  // target; after the six slots a byte, a word, the hidden flag, two bytes
  // and a float, then twoPlayers.
  static constexpr u32 kSceneGroup = 1024;
  static constexpr u32 kBoard = 1264;
  static constexpr u32 kShowClock = 2924;
  static constexpr u32 kSlots = 2932;
  static constexpr u32 kSlotSize = 32;
  static constexpr u32 kTwoPlayers = 3140;
  static constexpr u32 kVibrationRecords = 3176;
  static constexpr u32 kSoundChannels = kVibrationRecords + 4 * 40;
  static constexpr u32 kExtraModels = kSoundChannels + 240;
  static constexpr u32 kSoundEnabled = kExtraModels + 24 + 3;

  // guest 0x82481300: clears the block and gives it its class table.
  static u32 Construct(u32 memory);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 ClassTable();

  // The mode's operation that silences its sound bank (ObjectSounds::StopAll).
  static void StopSounds(u32 mode);
  // Player p's first, second or third charge slot.
  static u32 Slot(u32 mode, u32 player, u32 index) { return mode + kSlots + (3 * player + index) * kSlotSize; }
  // One more charge on player p's second or third slot, up to its limit;
  // nothing for a player other than 0 or 1.
  static void AddCharge1(u32 mode, u32 player);
  static void AddCharge2(u32 mode, u32 player);
  // Player p uses a charge of the first slot. Least form: records
  // "PlayfieldMode::UseCharge0 <p>".
  static void UseCharge0(u32 mode, u32 player);
};
static_assert(PlayfieldMode::kSoundEnabled == 3603 && PlayfieldMode::kSoundEnabled < PlayfieldMode::kSize);

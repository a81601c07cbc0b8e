#pragma once

// The game-state play component (child 0x97BBDFFF of the game-state
// object) is the match mode; its own code unit builds the record, makes
// and releases the render-target pair, holds the scene resource and gives
// back the sprite bank on teardown (MatchMode, world/match/match_mode.h).
// Here too: small operations that the image's dispatch tables reach.

#include <type_traits>

#include "port/game/world/match/game_mode_scene.h"
#include "port/generated/default/orvendrake_pch.h"

// The records FindKeyedRecord searches: 42 records of five words after the
// object's first three words.
struct KeyedRecord {
  be<u32> word0;  // +0
  be<u32> key;    // +4
  be<u32> words[3];
};
static_assert(sizeof(KeyedRecord) == 20);
inline constexpr u32 kKeyedRecordsOffset = 12;
inline constexpr u32 kKeyedRecordCount = 42;

inline constexpr u32 kPlayComponentClassId = 0x97BBDFFF;

// Address of the first record whose key word equals `key`, or 0.
u32 FindKeyedRecord(u32 object, u32 key);
u32 GetFixedClassId();

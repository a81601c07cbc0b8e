#pragma once

// The game-state play component (child 0x97BBDFFF of the game-state
// object): the game-mode scene record under the name its own code unit
// gives it. Its set-up, render-target pair, scene resource and teardown
// steps, and small operations that the image's dispatch tables reach.

#include <type_traits>

#include "port/game/core/game_mode/game_mode_scene.h"
#include "port/generated/default/orvendrake_pch.h"

struct PlayComponent {
  static void Construct(u32 component);
  // Releases any existing pair first; a set whose record cannot be
  // allocated stays null and the other is still made. The scene's viewport
  // set-up makes its targets here, and its reset releases them.
  static void CreateRenderTargets(u32 component, u32 width, u32 height);
  static void ReleaseRenderTargets(u32 component);
  // Gives back the part buffer and clears the part table.
  static void ResetForTeardown(u32 component);
  // The scene file, kind 1, under the component's scene name: the scene's
  // own request.
  static void AcquireSceneResource(u32 component);
  static void ReleaseSceneResource(u32 component);
  static void BeginTeardown(u32 component);
};

// The buffer the teardown gives back holds nothing of its own yet.
struct PlayBuffer {
  static void ReleaseContent(u32 buffer);
};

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

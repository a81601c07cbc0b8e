#pragma once

// The scene game mode (child 0xDE599129 of the game-state object) as the
// game state reaches it: a 1232-byte block with its class table, answering
// its identifier and deleted through slot 0. Its fields and its operations
// come with the scene game mode itself.

#include "port/generated/default/orvendrake_pch.h"

struct SceneGameMode {
  static constexpr u32 kSize = 1232;
  static constexpr u32 kIdentifier = 0xDE599129;

  // guest 0x8247C658: clears the block and gives it its class table.
  static u32 Construct(u32 memory);
  static u32 DeletingDestructor(u32 mode, u32 flags);
  static u32 ClassTable();
};

#pragma once

// The game's online request services, which the frame loop creates at
// start-up and polls every frame. Least form: the online services are not
// built yet; the record keeps its class table and the active byte, and the
// poll is recorded in the kit's call log.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GameOnlineServices {
  be<u32> classTable;  // +0
  be<u32> words[4];    // +4
  u8 active;           // +20: 1 at creation
  u8 padding[3];

  static void Poll(u32 services, u32 flags);
  static u32 DeletingDestructor(u32 services, u32 flags);
  static u32 ClassTable();
};
static_assert(sizeof(GameOnlineServices) == 24);
static_assert(std::is_trivially_copyable_v<GameOnlineServices>);

// The global pointer to the services (0 before creation and after teardown).
be<u32>& GameOnlineServicesInstance();

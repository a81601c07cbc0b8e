#pragma once

// The game's online request services (the online request holder), which
// the frame loop creates at start-up and polls every frame: the statistics
// and leaderboard reads the online natives consult, the held request and
// the request block. Least form: the online services are not built yet;
// the record keeps its class table, its start-up fields, and the poll is
// recorded in the kit's call log.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GameOnlineServices {
  be<u32> classTable;      // +0
  be<u32> statisticsRead;  // +4: the read of kinds 0 and 1, 0 for none
  be<u32> leaderboardRead; // +8: the read of kind 2, 0 for none
  be<u32> heldRequest;     // +12
  be<u32> words16[5];      // +16: cleared at start-up
  u8 bytes36[40];          // +36
  u8 active;               // +76: 1 at creation
  u8 padding77[3];         // +77
  be<u32> requestBlock;    // +80: 0 at creation
  u8 requestByte;          // +84: 0 at creation
  u8 padding85[3];         // +85

  static void Poll(u32 services, u32 flags);
  static u32 DeletingDestructor(u32 services, u32 flags);
  static u32 ClassTable();
};
static_assert(sizeof(GameOnlineServices) == 88);
static_assert(offsetof(GameOnlineServices, statisticsRead) == 4 && offsetof(GameOnlineServices, heldRequest) == 12);
static_assert(offsetof(GameOnlineServices, active) == 76 && offsetof(GameOnlineServices, requestBlock) == 80);
static_assert(offsetof(GameOnlineServices, requestByte) == 84);
static_assert(std::is_trivially_copyable_v<GameOnlineServices>);

// The names the online code gives the same record.
using OnlineRequestHolder = GameOnlineServices;
using OnlineRequestService = GameOnlineServices;

// The pointer to the services at the game's word (0 before creation and
// after teardown); the frame loop keeps it in onlineRequests too.
be<u32>& GameOnlineServicesInstance();

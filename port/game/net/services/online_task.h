#pragma once

// The short-lived platform session through which statistics are written
// for up to four local players: created with flags 5, the players joined in
// private slots, started, each player's records written, ended and handed
// to the deletion queue. The owner begins it, steps it once per frame,
// asks for the writes and the end, and polls IsBusy before each call; a
// call out of turn aborts the task, and the owner sees the failure through
// the base.

#include <type_traits>

#include "port/game/net/services/online_task_base.h"
#include "port/game/net/services/user_context_queue.h"
#include "port/generated/default/orvendrake_pch.h"

namespace online_task_bit {
inline constexpr u8 kJoinWanted = 0x80;
inline constexpr u8 kFinishing = 0x40;
inline constexpr u8 kJoined = 0x20;
inline constexpr u8 kJoinPending = 0x10;
inline constexpr u8 kStartPending = 0x08;
inline constexpr u8 kWritePending = 0x04;
inline constexpr u8 kEndPending = 0x02;
inline constexpr u8 kKept = 0x01;
inline constexpr u8 kPending = kJoinPending | kStartPending | kWritePending | kEndPending;
}  // namespace online_task_bit

struct OnlineTask {
  static constexpr u32 kMaxPlayers = 4;
  static constexpr u32 kCreateFlags = 5;
  static constexpr u32 kContextId = 0x800A;

  OnlineTaskBase base;                                          // +0
  UserContextQueueRecord queue;                                 // +176
  UserContextEntry entries[UserContextQueueRecord::kCapacity];  // +216
  be<u32> playerUsers[kMaxPlayers];                             // +600
  be<u64> playerIds[kMaxPlayers];                               // +616
  be<u32> playerSlotKinds[kMaxPlayers];                         // +648: always 1, private
  u8 playerCount;                                               // +664
  u8 taskFlags;                                                 // +665: online_task_bit
  u8 padding666[2];                                             // +666
  u8 stepRequest[28];                                           // +668: join, start, write and end, one at a time

  static OnlineTask& At(u32 task) { return *Translate<OnlineTask>(task); }
  static u32 ClassTable();
  static void Init(u32 task);
  static void Destroy(u32 task);
  // A list of more than four players joins the first four.
  static void Begin(u32 task, u32 players);
  static void Update(u32 task);
  // A player index past the players aborts the task.
  static void WriteStats(u32 task, u32 player, u32 count, u32 records);
  static void End(u32 task);
  static u32 IsBusy(u32 task);
  static u32 IsNotJoined(u32 task);
  static u32 GetPlayerCount(u32 task) { return At(task).playerCount; }
  static void ClearFlags(u32 task);
  static void CancelRequest(u32 task);
};
static_assert(offsetof(OnlineTask, queue) == 176 && offsetof(OnlineTask, entries) == 216);
static_assert(offsetof(OnlineTask, playerUsers) == 600 && offsetof(OnlineTask, playerIds) == 616);
static_assert(offsetof(OnlineTask, playerCount) == 664 && offsetof(OnlineTask, stepRequest) == 668);
static_assert(sizeof(OnlineTask) == 696);
static_assert(std::is_trivially_copyable_v<OnlineTask>);

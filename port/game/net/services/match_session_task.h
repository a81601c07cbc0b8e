#pragma once

// The platform session of one multiplayer game as the peer message service
// drives it: the base creates the session (hosted here, or joining the
// host's with its description); the task then joins the local users and
// the remote players, registers with the nonce, starts, writes each
// player's statistics, removes players who left and ends. Every step is one
// request on the task's own block; a step asked for in the wrong state, a
// refused start or a failed request leaves the task faulted (14) until the
// owner aborts it.

#include <type_traits>

#include "port/game/net/services/online_task_base.h"
#include "port/generated/default/orvendrake_pch.h"

struct MatchSessionTask {
  static constexpr u32 kLocalUsers = 2;
  static constexpr u32 kRemotePlayers = 3;
  static constexpr u32 kRegisterReplyBytes = 3592;

  OnlineTaskBase base;  // +0
  be<u32> params;       // +176: the owner's parameter block; 0 when hosting
  be<s32> state;        // +180: match_task_state
  u8 request[28];       // +184
  u8 padding212[4];     // +212
  // The lists a request hands the platform; one request uses them at a
  // time. Local join: user indices then flags; remote join and leave:
  // user ids then (remote join) flags.
  union {
    struct {
      be<u32> users[kLocalUsers];
      be<u32> kinds[kLocalUsers];
    } local;
    struct {
      be<u64> ids[kRemotePlayers];
      be<u32> kinds[kRemotePlayers];
    } remote;
  } arguments;                            // +216
  be<u32> registerReplySize;              // +256
  u8 registerReply[kRegisterReplyBytes];  // +260
  u8 padding3852[4];                      // +3852

  static MatchSessionTask& At(u32 task) { return *Translate<MatchSessionTask>(task); }
  static u32 ClassTable();
  static void Construct(u32 task);
  static void Destroy(u32 task);
  // A new game: `params` 0 hosts a new platform session, else joins the one
  // the block describes. Faulted or failed: nothing; a game under way: 14.
  static void Arm(u32 task, u32 players, u32 params);
  static void Update(u32 task);
  static void Abort(u32 task);
  static void CancelRequest(u32 task);
  static void ResetState(u32 task);

  // More than two local users or three remote players fault the task with a
  // log line: the lists have no room for them.
  static void JoinLocalUsers(u32 task, u32 users, u32 count);
  static void JoinRemotePlayers(u32 task, u32 ids, u32 count);
  static void Register(u32 task, u64 nonce);
  static void Start(u32 task);
  static void WriteStats(u32 task, u64 user_id);
  // At most three ids go out; the rest of the list is zeroed.
  static void LeavePlayers(u32 task, u32 ids, u32 count);
  static void End(u32 task);

  static u32 IsBusy(u32 task);
  static u32 HasFailed(u32 task);
  static u32 IsEnded(u32 task);
  static u32 IsActive(u32 task);
  static u32 HasLocalsJoined(u32 task);
  static u32 HasRemotesJoined(u32 task);
  static u32 IsRegistered(u32 task);
  static u32 HasStarted(u32 task);
  // The task's state, or 14 when the base failed.
  static s32 EffectiveState(u32 task);
};
static_assert(offsetof(MatchSessionTask, params) == 176 && offsetof(MatchSessionTask, request) == 184);
static_assert(offsetof(MatchSessionTask, arguments) == 216 && offsetof(MatchSessionTask, registerReplySize) == 256);
static_assert(sizeof(MatchSessionTask) == 3856);
static_assert(std::is_trivially_copyable_v<MatchSessionTask>);

namespace match_task_state {
inline constexpr s32 kIdle = 0;
inline constexpr s32 kArmed = 1;
inline constexpr s32 kLocalJoinPending = 2;
inline constexpr s32 kLocalJoined = 3;
inline constexpr s32 kRemoteJoinPending = 4;
inline constexpr s32 kRemoteJoined = 5;
inline constexpr s32 kRegisterPending = 6;
inline constexpr s32 kRegistered = 7;
inline constexpr s32 kStartPending = 8;
inline constexpr s32 kStarted = 9;
inline constexpr s32 kWriteStatsPending = 10;
inline constexpr s32 kLeavePending = 11;
inline constexpr s32 kEndPending = 12;
inline constexpr s32 kEnded = 13;
inline constexpr s32 kFaulted = 14;
}  // namespace match_task_state

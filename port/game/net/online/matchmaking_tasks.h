#pragma once

// The two tasks that bring this machine into an online session without the
// script driving each step. The search-and-join task joins the first
// session its search finds and stops, saying why, when there is none or the
// join fails; the search-or-host task hosts a session of its own from its
// stored description when there is none, or when the join fails. Each owns
// its search; the session is shared. A task's creator fills its players
// (and description) and the search's parameters, then sets state 1.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/matchmaking_search.h"
#include "port/generated/default/orvendrake_pch.h"

struct SearchJoinTaskRecord {
  be<u32> classTable;        // +0
  be<u32> session;           // +4
  be<u32> state;             // +8
  be<u32> result;            // +12: why it ended in state 4
  LocalPlayerList players;   // +16
  MatchmakingSearch search;  // +184

  static constexpr u32 kIdle = 0, kSearching = 1, kJoining = 2, kJoined = 3, kEnded = 4;
  static constexpr u32 kNoSession = 1, kJoinFailed = 2;
  // The search-and-join join option.
  static constexpr u32 kJoinOptions = 2;
  static SearchJoinTaskRecord& At(u32 task) { return *Translate<SearchJoinTaskRecord>(task); }
};
static_assert(offsetof(SearchJoinTaskRecord, state) == 8 && offsetof(SearchJoinTaskRecord, search) == 0xB8);

struct SearchOrHostTaskRecord {
  be<u32> classTable;        // +0
  be<u32> session;           // +4: 0 only while idle
  be<u32> state;             // +8
  u8 padding12[4];           // +12
  LocalPlayerList players;   // +16
  u8 hostDescription[48];    // +184: the session hosted when none is joined
  MatchmakingSearch search;  // +232

  static constexpr u32 kIdle = 0, kSearching = 1, kJoining = 2, kHosting = 3, kInSession = 4, kFailed = 5;
  static SearchOrHostTaskRecord& At(u32 task) { return *Translate<SearchOrHostTaskRecord>(task); }
};
static_assert(offsetof(SearchOrHostTaskRecord, hostDescription) == 0xB8 &&
              offsetof(SearchOrHostTaskRecord, search) == 0xE8);

namespace SearchJoinTask {
inline constexpr u32 kSize = sizeof(SearchJoinTaskRecord);
inline constexpr u32 kSearchOffset = offsetof(SearchJoinTaskRecord, search);
inline constexpr u32 kStateOffset = offsetof(SearchJoinTaskRecord, state);
// Idle, for the session, no players, its search constructed.
u32 Construct(u32 task, u32 session);
// The search's step, then the task's in states 1 and 2.
void Update(u32 task);
void Step(u32 task);
void StepJoining(u32 task);
u32 IsJoined(u32 task);
u32 IsActive(u32 task);
// The session back to idle unless the task is idle or joined; the task's
// state stays.
void Abort(u32 task);
void EmptyHook(u32 task);
// The abort, then the search released; the caller frees the memory.
void Release(u32 task);
}  // namespace SearchJoinTask

namespace SearchOrHostTask {
inline constexpr u32 kSize = sizeof(SearchOrHostTaskRecord);
inline constexpr u32 kSearchOffset = offsetof(SearchOrHostTaskRecord, search);
u32 Construct(u32 task, u32 session);
void Update(u32 task);
void StepSearching(u32 task);
void StepJoining(u32 task);
void StepHosting(u32 task);
u32 IsInSession(u32 task);
u32 IsActive(u32 task);
void Abort(u32 task);
void EmptyHook(u32 task);
void Release(u32 task);
}  // namespace SearchOrHostTask

#pragma once

// Who joined, left or changed status since the last tick of an active
// session, kept as the last sixteen events with a name and a display timer.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct RosterEvent {
  be<u32> sequence;  // +0
  be<u32> kind;      // +4: RosterEventKind
  char name[16];     // +8: terminated
  be<u32> timer;     // +24: ticks left to show it
};
static_assert(sizeof(RosterEvent) == 28);

struct RosterEntry {
  char name[16];   // +0: the machine's first player
  be<u16> peerId;  // +16
  u8 rosterFlags;  // +18: RosterEntry::kFlag*
  u8 padding19;    // +19

  static constexpr u8 kFlagStatus = 0x80;      // peerFlags bit 4
  static constexpr u8 kFlagConnection = 0x40;  // connectionKind 3
  static constexpr u8 kFlagSlot = 0x20;        // a player holds a slot
};
static_assert(sizeof(RosterEntry) == 20);

namespace RosterEventKind {
inline constexpr u32 kJoined = 0;
inline constexpr u32 kLeftHeld = 1;  // left while holding a slot over connection kind 3
inline constexpr u32 kLeft = 2;
inline constexpr u32 kStatus = 4;
inline constexpr u32 kNewHost = 5;
}  // namespace RosterEventKind

struct SessionRosterLog {
  be<s32> lastSequence;    // +0: -1 before the first event
  be<u32> readMark;        // +4
  RosterEvent events[16];  // +8: oldest first
  be<u32> rosterCount;     // +456: 0-13
  RosterEntry roster[13];  // +460

  static constexpr u32 kEvents = 16;
  static constexpr u32 kRoster = 13;
  static constexpr u32 kShowTicks = 200;

  static SessionRosterLog& At(u32 log) { return *Translate<SessionRosterLog>(log); }

  static void Construct(u32 log);
  static void Reset(u32 log);
  // The name at `name` is copied within 16 bytes and terminated.
  static void AddEvent(u32 log, u32 kind, u32 name);
  // Timers down; while the global session is active, its leaves, joins
  // and status changes logged and the roster taken again.
  static void Update(u32 log);
  static void LogLeaves(u32 log, u32 session);
  static void LogJoins(u32 log, u32 session);
  static void RebuildRoster(u32 log, u32 session);
};
static_assert(sizeof(SessionRosterLog) == 720);
static_assert(offsetof(SessionRosterLog, rosterCount) == 456 && offsetof(SessionRosterLog, roster) == 460);
static_assert(std::is_trivially_copyable_v<SessionRosterLog>);

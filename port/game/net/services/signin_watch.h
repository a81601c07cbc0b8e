#pragma once

// The sign-in watcher of online play: it watches that a chosen set of local
// users stays signed in online, and reports as one-shot events for the
// scripts when the set falls out of online sign-in and when it is whole
// again. Also the local-player mask of the online settings.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SignInWatcher {
  u8 enabled;             // +0: the per-frame refresh runs
  u8 lostEvent;           // +1: one-shot: the watched users dropped out of online sign-in
  u8 regainedEvent;       // +2: one-shot: all watched users are signed in online (again)
  u8 onlineLatch;         // +3: 1 after a regained event, 0 after a lost one
  be<u32> listener;       // +4: system notification listener, 0 for none
  s8 watchStatus;         // +8: SignInWatchStatus; the status code scripts read (signed)
  s8 lostReason;          // +9: SignInLostReason (signed, as scripts read it)
  u8 watchMask;           // +10: bit i: local user i is watched
  u8 padding11[5];        // +11
  be<u64> watchedIds[4];  // +16: user ids recorded when watching began

  static SignInWatcher& At(u32 watcher) { return *Translate<SignInWatcher>(watcher); }

  static void Construct(u32 watcher);
  // guest 0x824BAAC0
  // While idle or watching: every user of the mask must be signed in
  // online (else the watch is lost, reason 0, and the mask not kept);
  // their ids are recorded, the watch runs and gets its listener when it
  // has none. Any status keeps the mask.
  static void Watch(u32 watcher, u32 mask);
  // Turns the status into the two events and retries a lost watch.
  static void Refresh(u32 watcher);
  // The frame's step: the refresh while enabled, then, while watching,
  // the sign-in changes the listener took.
  static void Pump(u32 watcher);
  // The event before the call; cleared when `clear` is nonzero.
  static u32 TakeRegained(u32 watcher, u32 clear);
  static u32 TakeLost(u32 watcher, u32 clear);
  static void ClearEvents(u32 watcher);
  // Closes the listener; the word keeps its value.
  static void CloseListener(u32 watcher);
};
static_assert(sizeof(SignInWatcher) == 48);
static_assert(offsetof(SignInWatcher, listener) == 4 && offsetof(SignInWatcher, watchStatus) == 8);
static_assert(offsetof(SignInWatcher, watchMask) == 10 && offsetof(SignInWatcher, watchedIds) == 16);
static_assert(std::is_trivially_copyable_v<SignInWatcher>);

namespace SignInWatchStatus {
inline constexpr s8 kIdle = 0;
inline constexpr s8 kWatching = 1;
inline constexpr s8 kLost = 2;
}  // namespace SignInWatchStatus

namespace SignInLostReason {
inline constexpr s8 kNotOnlineAtStart = 0;
inline constexpr s8 kNowLocal = 1;
inline constexpr s8 kSignedOutRefused = 2;
inline constexpr s8 kSignedOut = 3;
}  // namespace SignInLostReason

// The listener's notification areas.
inline constexpr u64 kSignInWatcherAreas = 1;

namespace OnlineSettings {
// Of the online settings record: the byte the caller's argument goes to,
// the mode byte and the local-player mask.
inline constexpr u32 kArgumentByte = 5;
inline constexpr u32 kModeByte = 6;
inline constexpr u32 kPlayerMaskByte = 8;
// guest 0x824AF248
// The mask of the pads whose users are signed in and whose byte of the
// four-byte table at `table` is 1; the argument's low byte to +5. Answers 1.
u32 SetPlayerMask(u32 record, u32 argument, u32 table);
}  // namespace OnlineSettings

#pragma once

// The sign-in watch of online play, which remembers the online user ids of
// the pads it watches and holds a system notification listener, and the
// local-player mask of the online settings. The online status natives read
// the watch record's flags and status code.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SigninWatchRecord {
  u8 enabled;          // +0
  u8 flagA;            // +1: latched, cleared when the watch is disabled
  u8 flagB;            // +2: latched, cleared when the watch is disabled
  u8 flag3;            // +3: cleared when the watch is disabled
  be<u32> listener;    // +4: notification listener handle, 0 for none
  s8 state;            // +8: SigninWatchState; the status code scripts read
  s8 value;            // +9: cleared when the watch fails
  u8 mask;             // +10: pads of the last refresh
  u8 padding11[5];     // +11
  be<u64> userIds[4];  // +16: online user id of pads 0 to 3

  static SigninWatchRecord& At(u32 record) { return *Translate<SigninWatchRecord>(record); }
};
static_assert(sizeof(SigninWatchRecord) == 48);
static_assert(offsetof(SigninWatchRecord, listener) == 4 && offsetof(SigninWatchRecord, state) == 8);
static_assert(offsetof(SigninWatchRecord, mask) == 10 && offsetof(SigninWatchRecord, userIds) == 16);
static_assert(std::is_trivially_copyable_v<SigninWatchRecord>);

namespace SigninWatchState {
inline constexpr s8 kIdle = 0;
inline constexpr s8 kWatching = 1;
inline constexpr s8 kFailed = 2;
}  // namespace SigninWatchState

namespace SigninWatch {
// The listener's notification areas.
inline constexpr u64 kListenerAreas = 1;
// guest 0x824BAAC0
// While idle or watching: every pad of the mask must have its user signed
// in online (else the watch fails); their user ids are kept, the watch
// runs, gets its listener when it has none, and keeps the mask.
void Refresh(u32 record, u32 mask);
}  // namespace SigninWatch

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

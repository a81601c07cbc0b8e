#pragma once

// The piece of a network session that ties it to a platform session: it
// starts the session's platform-session task as host or joiner, steps it
// every frame, reports a failed start and registers the platform session's
// id as the session's key. Beside it, the host handover: the new host sends
// the others the migrated platform session information (message 4), they
// migrate to it and acknowledge (message 5), and once everyone has, the
// new host drops whoever did not.

#include <type_traits>

#include "port/game/net/online/online_session_task.h"
#include "port/generated/default/orvendrake_pch.h"

struct PlatformSessionLink {
  be<u32> state;           // +0: platform_link_state
  u8 padding4[4];          // +4
  OnlineSessionTask task;  // +8
  u8 options;              // +1304: bit 7 SetOption's; the session marks its host there
  u8 padding1305[3];       // +1305
  be<u32> session;         // +1308: the network session that holds the link
  u8 sessionKey[8];        // +1312: the platform session's id, set once
  u8 sessionKeyFlags;      // +1320: bit 7 registered, bit 6 a second id came; bits 0-5 not ours
  u8 padding1321[7];       // +1321

  static constexpr u8 kOptionBit = 0x80;
  static constexpr u8 kKeyFlagsOurs = 0xC0;
  static PlatformSessionLink& At(u32 link) { return *Translate<PlatformSessionLink>(link); }
  static u32 TaskOf(u32 link) { return link + offsetof(PlatformSessionLink, task); }

  static void Construct(u32 link);
  static void Destruct(u32 link);
  static void Reset(u32 link);
  static void BeginJoin(u32 link, u32 players, u32 session, u32 description, u32 closed);
  static void BeginHost(u32 link, u32 players, u32 session, u32 closed);
  static void Update(u32 link);
  static void ClearState(u32 link) { At(link).state = 0; }
  static void SetOption(u32 link, u32 value);
  static u32 GetSessionKey(u32 link) { return link + offsetof(PlatformSessionLink, sessionKey); }
  static u32 GetDescription(u32 link) { return OnlineSessionTask::GetDescription(TaskOf(link)); }
  static u32 IsHosting(u32 link) { return OnlineSessionTask::IsHosting(TaskOf(link)); }
  static u32 IsActive(u32 link) { return At(link).state != 0u ? 1 : 0; }
  static u32 IsRunning(u32 link) { return At(link).state == 3u ? 1 : 0; }
  static u32 HasFailed(u32 link) { return At(link).state == 4u ? 1 : 0; }
};
static_assert(sizeof(PlatformSessionLink) == 1328);
static_assert(offsetof(PlatformSessionLink, task) == 8 && offsetof(PlatformSessionLink, options) == 1304);
static_assert(offsetof(PlatformSessionLink, sessionKey) == 1312 &&
              offsetof(PlatformSessionLink, sessionKeyFlags) == 1320);
static_assert(std::is_trivially_copyable_v<PlatformSessionLink>);

namespace platform_link_state {
inline constexpr u32 kIdle = 0;
inline constexpr u32 kStartingHost = 1;
inline constexpr u32 kStartingJoin = 2;
inline constexpr u32 kRunning = 3;
inline constexpr u32 kFailed = 4;
}  // namespace platform_link_state

namespace host_handover_state {
inline constexpr u32 kNone = 1;
inline constexpr u32 kMigrating = 3;
inline constexpr u32 kAwaitingAcks = 5;
inline constexpr u32 kAwaitingInfo = 6;
}  // namespace host_handover_state

namespace HostHandover {
inline constexpr u32 kSessionInfoMessage = 4;
inline constexpr u32 kAcknowledgeMessage = 5;
inline constexpr u8 kAcknowledged = 0x04;  // in the peer's flag byte
inline constexpr u32 kModeNotice = 2;
inline constexpr u32 kModeHostNotAwaited = 3;
// The process-wide handover state, 1 when none runs.
u32 StateAddress();
u32 GetState();
void SetState(u32 state);
// Message 4 from the expected peer while its information is awaited.
void OnSessionInfo(u32 link, u32 reader, u32 peer);
void OnAcknowledge(u32 link, u32 peer);
void Complete(u32 link);
// The transport's side, once the peers have chosen the new host (the local
// peer's link state 5): the new host migrates and sends its information,
// the others wait for it, migrate and acknowledge.
void Step(u32 link);
}  // namespace HostHandover

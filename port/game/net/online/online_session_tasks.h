#pragma once

// The online session's objects and tasks as the online state block creates,
// steps and releases them. Least forms: the session layer is not built yet,
// so construction zeroes each object's memory, every step leaves its object
// idle (the join task's step leaves the task's state as it is), and each
// operation records its call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace PlayerLinkSet {
inline constexpr u32 kSize = 0x2F0;  // 752 bytes
// Its shared service object, released through its operation +4 at exit.
inline constexpr u32 kSharedServiceOffset = 0x2D4;
u32 Construct(u32 memory);
void Update(u32 set);
// Least forms: the relay's player entries are not built, so adding a
// peer's players only attaches their user ids to its voice queue, and
// removing a peer resets the queue.
void AddPlayers(u32 set, u32 users, u32 count, u32 voice_queue);
void RemovePeer(u32 set, u32 voice_queue);
// Least form: records its call.
void Reset(u32 set);
}  // namespace PlayerLinkSet

namespace OnlineBuffer {
void Update(u32 buffer);
}  // namespace OnlineBuffer

// The session step task (online block +0x14) and the join task (+0x18).
namespace SessionStepTask {
void Step(u32 task);
void Destroy(u32 task);
}  // namespace SessionStepTask

namespace SessionJoinTask {
// The join task's embedded search and its kind word (1 search and join,
// 2 wait for the session).
inline constexpr u32 kSearchOffset = 0xB8;
inline constexpr u32 kKindOffset = 8;
void Destroy(u32 task);
}  // namespace SessionJoinTask

namespace SearchJoinTask {
void Step(u32 task);
}  // namespace SearchJoinTask

namespace SessionWaitTask {
void Step(u32 task);
}  // namespace SessionWaitTask

// The voice relay's per-player indicators. Least forms: the relay's link
// sets are not built, so its first link set is never active and every
// indicator answers 0; loading the local players records the call.
namespace VoiceRelay {
u32 IsFirstLinkSetActive(u32 relay);
void LoadLocalPlayers(u32 relay, u32 players);
u32 RemoteUserFlag(u32 relay, u32 user_id);
u32 LocalUserState(u32 relay, u32 index);
u32 LocalUserFlag(u32 relay, u32 index);
}  // namespace VoiceRelay

// Least form: records its call.
namespace RecentSessionList {
void Add(u32 list, u32 session_info);
}  // namespace RecentSessionList

#pragma once

// The online session's objects and tasks as the online state block creates,
// steps and releases them. Least forms: the session layer is not built yet,
// so construction zeroes each object's memory, every step leaves its object
// idle (the join task's step leaves the task's state as it is), and each
// operation records its call.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The platform-session task inside the session record. Least form: the
// platform sessions are not built, so construction, reset and destruction
// only record their calls; the task's bytes are the session's to clear.
struct OnlineSessionTask {
  be<u32> classWord;    // +0
  be<u32> owner;        // +4
  u8 sessionInfo[72];   // +8: bytes 8-43 the host's network address
  u8 requests[1228];    // +80
  u8 taskFlags;         // +1308: bit 6 the session was created, not joined
  u8 padding1309[3];    // +1309

  static void Construct(u32 task);
  static void Reset(u32 task);
  static void Destroy(u32 task);
};
static_assert(sizeof(OnlineSessionTask) == 1312 && offsetof(OnlineSessionTask, sessionInfo) == 8);
static_assert(std::is_trivially_copyable_v<OnlineSessionTask>);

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

// The platform session's join and create requests. Least forms: the
// platform sessions are not built; a request repeats the session's refusal
// rule on the state word (idle, players, the first not marked), then sets
// the word to 2 (joining) or 1 (creating), else 4. `platform` is the
// session's platform record, `players` a LocalPlayerList.
namespace PlatformSessionRequests {
void BeginJoin(u32 platform, u32 players, u32 session, u32 search_result, u32 flag);
void BeginCreate(u32 platform, u32 players, u32 session, u32 flag);
// A join's search-result record begins with the host's 36-byte address,
// copied into sessionInfo bytes 8-43. Each poll moves a joining or
// creating session to 3 (established); a create sets the task's bit 6.
void Poll(u32 platform);
// Types 4 and 5 of the session's messages. Least forms: record their calls.
void ReceiveMessage(u32 platform, u32 reader, u32 peer);
void ReceiveNotice(u32 platform, u32 peer);
}  // namespace PlatformSessionRequests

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

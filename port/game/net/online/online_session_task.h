#pragma once

// The platform-session task of a network session: it keeps one platform
// session in step with the game's session. Started as host or as joiner, it
// waits for the platform session, then every frame while the network session
// is active publishes the session's settings as properties of its first
// local user, keeps the quality-of-service listener current, lets local
// users and remote players join and leave, and changes the slot counts and
// closed state when the session's settings or population change.

#include <type_traits>

#include "port/game/net/services/online_task_base.h"
#include "port/game/net/services/user_context_queue.h"
#include "port/generated/default/orvendrake_pch.h"

struct OnlineSessionTask {
  static constexpr u32 kMaxLocal = 2;
  static constexpr u32 kMaxRemote = 15;
  static constexpr u32 kDescriptionBytes = 72;
  static constexpr u32 kNonceOffset = 64;  // within the description

  OnlineTaskBase base;                         // +0
  UserContextQueueRecord queue;                // +176
  UserContextEntry entries[16];                // +216
  be<s32> taskState;                           // +600: session_task_state
  u8 taskFlags;                                // +604: session_task_flag
  u8 localUsers[kMaxLocal];                    // +605
  u8 padding607;                               // +607
  be<u32> localSlotKinds[kMaxLocal];           // +608: 1 private, 0 public
  u8 localCount;                               // +616
  u8 padding617[3];                            // +617
  be<u32> localRequestUsers[kMaxLocal];        // +620
  be<u32> localRequestSlotKinds[kMaxLocal];    // +628
  u8 localRequest[28];                         // +636
  be<u16> remoteHandles[kMaxRemote];           // +664
  u8 padding694[2];                            // +694
  be<u64> remoteUserIds[kMaxRemote];           // +696
  be<u32> remoteSlotKinds[kMaxRemote];         // +816
  u8 remoteCount;                              // +876
  u8 padding877[3];                            // +877
  be<u64> remoteRequestIds[kMaxRemote];        // +880
  be<u32> remoteRequestSlotKinds[kMaxRemote];  // +1000
  u8 remoteRequest[28];                        // +1060
  be<u32> session;                             // +1088
  u8 padding1092[4];                           // +1092
  u8 description[kDescriptionBytes];           // +1096: the 60-byte information, the nonce at +64
  u8 modifyRequest[28];                        // +1168
  be<u16> createFlags;                         // +1196
  u8 publicSlots;                              // +1198
  u8 privateSlots;                             // +1199
  u8 sentFlags;                                // +1200: bit 7 the closed state last sent
  u8 published33to34;                          // +1201
  u8 published43to49;                          // +1202
  u8 publishedOpenSlots;                       // +1203
  u8 publishedOpenSlotsCapped;                 // +1204
  u8 publishedOpenPrivateSlots;                // +1205
  u8 published36to38;                          // +1206
  u8 padding1207[89];                          // +1207

  static OnlineSessionTask& At(u32 task) { return *Translate<OnlineSessionTask>(task); }

  static u32 ClassTable();
  static void Construct(u32 task);
  static void Destroy(u32 task);
  // Cancels every request first, so nothing finishes into the cleared task.
  static void Reset(u32 task);
  static void ClearSessionFields(u32 task);
  static void CancelRequests(u32 task);
  // `description` is the 72 bytes of the session to join.
  static void BeginJoin(u32 task, u32 closed, u32 session, u32 description);
  static void BeginHost(u32 task, u32 closed, u32 session);
  static void Update(u32 task);
  // `info` is 60 bytes, or 0 for the task's own.
  static void BeginMigrate(u32 task, u32 info);
  static u32 GetDescription(u32 task) { return task + offsetof(OnlineSessionTask, description); }
  static u32 IsHosting(u32 task);
  static u32 IsFinished(u32 task);
  static u32 IsStarting(u32 task);
  static u32 IsActive(u32 task);
  static void SetPublished33to34(u32 task, u32 value);
  static void SetPublished43to49(u32 task, u32 value);
  static void SetPublishedOpenSlots(u32 task, u32 value);
  static void SetPublishedOpenSlotsCapped(u32 task, u32 value);
  static void SetPublishedOpenPrivateSlots(u32 task, u32 value);
  static void SetPublished36to38(u32 task, u32 value);

  // The membership steps.
  static void StepLocalLeave(u32 task);
  static void StepRemoteLeave(u32 task);
  static void StepLocalJoin(u32 task);
  static void StepRemoteJoin(u32 task);
  static void ComputeSlotCounts(u32 task, s32* public_slots, s32* private_slots);
  static void ComputeFreeSlots(u32 task, s32* free_public, s32* free_private);
  static u32 IsLocalUserJoined(u32 task, u32 user);
  static u32 IsEligiblePeer(u32 task, u32 peer);
  static u32 ShouldJoinRemotePlayer(u32 task, u32 handle, s32 free_public, s32 free_private);
  static u32 ChoosePrivateSlot(u32 peer, s32 free_public, s32 free_private);
  static void RemoveLocalEntry(u32 task, u32 index);
  static void RemoveRemoteEntry(u32 task, u32 index);
};
static_assert(sizeof(OnlineSessionTask) == 1296);
static_assert(offsetof(OnlineSessionTask, queue) == 176 && offsetof(OnlineSessionTask, taskState) == 600);
static_assert(offsetof(OnlineSessionTask, localRequest) == 636 && offsetof(OnlineSessionTask, remoteUserIds) == 696);
static_assert(offsetof(OnlineSessionTask, remoteRequest) == 1060 && offsetof(OnlineSessionTask, description) == 1096);
static_assert(offsetof(OnlineSessionTask, createFlags) == 1196 && offsetof(OnlineSessionTask, published36to38) == 1206);
static_assert(std::is_trivially_copyable_v<OnlineSessionTask>);

namespace session_task_state {
inline constexpr s32 kIdle = 0;
inline constexpr s32 kStarting = 1;
inline constexpr s32 kRunning = 2;
inline constexpr s32 kStopped = 3;
}  // namespace session_task_state

namespace session_task_flag {
inline constexpr u8 kClosed = 0x80;
inline constexpr u8 kHosting = 0x40;
inline constexpr u8 kLocalPending = 0x20;
inline constexpr u8 kRemotePending = 0x10;
inline constexpr u8 kModifyPending = 0x08;
}  // namespace session_task_flag

// The task's class table past the base's seven slots, as byte offsets: our
// own order, the game's callers reach them by these.
namespace session_task_slot {
inline constexpr u32 kCancelRequests = 7 * 4;
inline constexpr u32 kBeginMigrate = 8 * 4;
inline constexpr u32 kGetDescription = 9 * 4;
inline constexpr u32 kIsHosting = 10 * 4;
inline constexpr u32 kIsFinished = 11 * 4;
inline constexpr u32 kIsStarting = 12 * 4;
inline constexpr u32 kIsActive = 13 * 4;
inline constexpr u32 kSetPublished33to34 = 14 * 4;
inline constexpr u32 kSetPublished43to49 = 15 * 4;
inline constexpr u32 kSetPublishedOpenSlots = 16 * 4;
inline constexpr u32 kSetPublishedOpenSlotsCapped = 17 * 4;
inline constexpr u32 kSetPublishedOpenPrivateSlots = 18 * 4;
inline constexpr u32 kSetPublished36to38 = 19 * 4;
inline constexpr u32 kEmpty = 20 * 4;
inline constexpr u32 kCount = 21;
}  // namespace session_task_slot

// Values the platform session publishes.
namespace session_publish {
inline constexpr u32 kJoinInProgressContext = 0x800A;
inline constexpr u32 kGameModeContext = 0x800B;
inline constexpr u32 kQosBitsPerSecond = 16384;
inline constexpr u32 kQosListenData = 13;
inline constexpr u32 kQosListenOff = 2;
inline constexpr u32 kQosBufferBytes = 256;
}  // namespace session_publish

// Whether a peer's players prefer private slots: the peer's mode word,
// which the first join option sets to 1.
u32 PeerPrefersPrivateSlots(u32 peer);

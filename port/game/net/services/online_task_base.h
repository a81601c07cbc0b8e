#pragma once

// The base of the online tasks that own one platform session: it creates
// the session, migrates it to a new host and hands it to the deletion queue,
// each an asynchronous platform request polled once per frame. The derived
// class says when each step may run and with what, through its first seven
// class-table slots.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct OnlineTaskBase {
  static constexpr u32 kInfoBytes = 60;
  be<u32> classTable;  // +0
  be<u32> reserved;    // +4
  u8 createUser;       // +8
  u8 flags;            // +9: online_task_flag
  u8 migrateUser;      // +10
  u8 migrateInfo[60];  // +11
  be<u64> nonce;       // +72
  u8 sessionInfo[60];  // +80
  u8 request[28];      // +140
  be<u32> handle;      // +168: 0 none
  be<u32> state;       // +172: online_task_state

  static OnlineTaskBase& At(u32 task) { return *Translate<OnlineTaskBase>(task); }

  static u32 ClassTable();
  static void Construct(u32 task);
  static void Destroy(u32 task);
  // Destroy without touching the class table.
  static void Shutdown(u32 task);
  // Drops the session at once: cancelled, its handle to the deletion queue.
  static void Discard(u32 task);
  static void ResetState(u32 task);
  static void RequestCreate(u32 task, u32 user);
  static void Abort(u32 task);
  static void Close(u32 task);
  // `info` is 60 bytes to migrate to, or 0 for the task's own.
  static void RequestMigrate(u32 task, u32 info);
  static void Update(u32 task);

  static u32 IsDeletePending(u32 task);
  static u32 IsBusy(u32 task);
  static u32 IsReady(u32 task);
  static u32 IsInUse(u32 task);
  static u32 HasFailed(u32 task);
  static u32 GetHandle(u32 task) { return At(task).handle; }
  static u32 GetSessionInfo(u32 task) { return task + offsetof(OnlineTaskBase, sessionInfo); }
  static u32 GetNonce(u32 task) { return task + offsetof(OnlineTaskBase, nonce); }
  static u32 GetRequest(u32 task) { return task + offsetof(OnlineTaskBase, request); }
};
static_assert(sizeof(OnlineTaskBase) == 176);
static_assert(offsetof(OnlineTaskBase, migrateInfo) == 11 && offsetof(OnlineTaskBase, nonce) == 72);
static_assert(offsetof(OnlineTaskBase, sessionInfo) == 80 && offsetof(OnlineTaskBase, request) == 140);
static_assert(offsetof(OnlineTaskBase, handle) == 168 && offsetof(OnlineTaskBase, state) == 172);
static_assert(std::is_trivially_copyable_v<OnlineTaskBase>);

namespace online_task_flag {
inline constexpr u8 kInUse = 0x80;
inline constexpr u8 kCreatePending = 0x40;
inline constexpr u8 kDeletePending = 0x20;
inline constexpr u8 kMigratePending = 0x10;
inline constexpr u8 kFailed = 0x08;
inline constexpr u8 kMigrated = 0x04;
// What construction, ResetState and Discard keep.
inline constexpr u8 kKept = 0x07;
}  // namespace online_task_flag

namespace online_task_state {
inline constexpr u32 kIdle = 0;
inline constexpr u32 kCreating = 1;
inline constexpr u32 kCreated = 2;
inline constexpr u32 kMigrating = 3;
}  // namespace online_task_state

// The class-table slots every derived task fills, as byte offsets.
namespace online_task_slot {
inline constexpr u32 kCanMigrate = 0 * 4;
inline constexpr u32 kCanCreate = 1 * 4;
inline constexpr u32 kCanDelete = 2 * 4;
inline constexpr u32 kGetCreateFlags = 3 * 4;
inline constexpr u32 kGetPublicSlots = 4 * 4;
inline constexpr u32 kGetPrivateSlots = 5 * 4;
inline constexpr u32 kFillSessionInfo = 6 * 4;  // (task, 60 bytes to fill, u32 force)
inline constexpr u32 kCount = 7;
}  // namespace online_task_slot

// The base's own operations, for derived tables that keep them.
namespace online_task_base_ops {
u32 AnswerTrue(u32 task);
u32 AnswerZero(u32 task);
u32 CreateFlags(u32 task);
void FillNothing(u32 task, u32 info, u32 force);
}  // namespace online_task_base_ops

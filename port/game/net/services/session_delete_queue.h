#pragma once

// The one queue of platform session handles waiting to be deleted: tasks
// hand their session over and forget it, and the queue deletes the sessions
// one after another, closing each handle once its deletion has finished,
// whatever the result.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SessionDeleteQueueRecord {
  static constexpr u32 kCapacity = 16;
  static constexpr u8 kRunning = 0x80;
  be<u32> handles[kCapacity];  // +0: oldest first
  u8 count;                    // +64
  u8 flags;                    // +65: bit 7 the first handle's deletion runs
  u8 padding66[2];             // +66
  u8 request[28];              // +68
};
static_assert(sizeof(SessionDeleteQueueRecord) == 96);
static_assert(offsetof(SessionDeleteQueueRecord, request) == 68);
static_assert(std::is_trivially_copyable_v<SessionDeleteQueueRecord>);

namespace SessionDeleteQueue {
// The process-wide queue, zeroed in every address space.
u32 Instance();
// The handle goes behind the others; the first one's deletion starts at
// once. A handle that finds the queue full is closed at once (the platform
// then ends its session), with a log line, so that none is overwritten.
void Push(u32 handle);
// A finished deletion closes its handle and starts the next.
void Pump();
}  // namespace SessionDeleteQueue

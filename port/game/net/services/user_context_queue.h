#pragma once

// A task's queue of user context and user property writes, sent to the
// platform one at a time, oldest first. The owner keeps the sixteen entries
// right behind the queue. A write's result only ends its request: a failed
// one is dropped like a finished one.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UserContextEntry {
  u8 kind;            // +0: 0 a user context write, else a user property write
  u8 userIndex;       // +1
  u8 padding2[2];     // +2
  be<u32> contextId;  // +4: kind 0
  be<u32> value;      // +8: the context value (kind 0) or the property identifier
  be<u32> valueSize;  // +12: property bytes
  u8 valueBytes[8];   // +16: the property value, passed by address
};
static_assert(sizeof(UserContextEntry) == 24);
static_assert(std::is_trivially_copyable_v<UserContextEntry>);

struct UserContextQueueRecord {
  static constexpr u8 kCapacity = 16;
  static constexpr u8 kRunning = 0x80;
  static constexpr u32 kPropertyId = 0x20000008;
  be<u32> classTable;  // +0
  be<u32> entries;     // +4: the owner's array
  u8 capacity;         // +8
  u8 count;            // +9: waiting, the first one's request may run
  u8 flags;            // +10: bit 7 the first entry's request runs
  u8 padding11;        // +11
  u8 request[28];      // +12
};
static_assert(sizeof(UserContextQueueRecord) == 40);
static_assert(offsetof(UserContextQueueRecord, request) == 12);
static_assert(std::is_trivially_copyable_v<UserContextQueueRecord>);

namespace UserContextQueue {
u32 ClassTable();
void Construct(u32 queue, u32 entries);
// Cancels a running request.
void Destroy(u32 queue);
// Once per frame: the finished head dropped, then the next write sent.
void Pump(u32 queue);
void CompleteHead(u32 queue);
// A write that finds the queue full takes the place of the oldest waiting
// property write (all carry one identifier, so only the newest value
// matters); with none to give way it is dropped with a log line.
void PushContext(u32 queue, u32 user, u32 context_id, u32 value);
void PushProperty(u32 queue, u32 user, u32 value);
// Empty; a running request is cancelled first, so that it writes nothing
// into entries the owner reuses.
void Clear(u32 queue);
u32 IsBusy(u32 queue);
void CancelIfRunning(u32 queue);
}  // namespace UserContextQueue

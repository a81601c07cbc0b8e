#pragma once

// Per-frame traffic counts in bits over the last 200 frames, and the peak
// per-frame byte total seen. The online polling clears the frame's entry
// first and closes the frame last; the voice relay counts the chat it
// queues in counter 1 between the two.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FrameTrafficEntry {
  be<u32> counters[5];
};

struct FrameTrafficHistoryRecord {
  static constexpr u32 kFrames = 200;
  FrameTrafficEntry frames[kFrames];  // +0
  be<u32> frameCount;                 // +4000: frames closed
  be<u32> current;                    // +4004: entry frameCount mod 200
  be<u32> peakBytes;                  // +4008

  static FrameTrafficHistoryRecord& At(u32 history) { return *Translate<FrameTrafficHistoryRecord>(history); }
};
static_assert(sizeof(FrameTrafficHistoryRecord) == 0xFAC && offsetof(FrameTrafficHistoryRecord, current) == 0xFA4);
static_assert(std::is_trivially_copyable_v<FrameTrafficHistoryRecord>);

namespace FrameTrafficHistory {
inline constexpr u32 kSize = sizeof(FrameTrafficHistoryRecord);
u32 Construct(u32 history);
void BeginFrame(u32 history);
void AddToCounter1(u32 history, u32 amount);
void EndFrame(u32 history);
// The entry's bytes, any part of a byte a whole one, never 0; the first
// of seven summary words.
void Summarize(u32 summary, u32 entry);
u32 TotalBytes(u32 entry);
void Destroy(u32 history);
}  // namespace FrameTrafficHistory

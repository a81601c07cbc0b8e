#pragma once

// Button-sequence detectors: each controller advances through a sequence of
// steps when, within the time allowed, a channel's value falls into the
// step's range. Registering a sequence is writing `sequence` and `length`;
// completion is `step` equal to `length` for one frame.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The caller's array, read in place.
struct SequenceStep {
  u8 channel;         // +0: logical channel 0..45
  u8 padding;         // +1
  be<u16> timeLimit;  // +2: frames allowed once the previous step matched
  be<f32> minValue;   // +4
  be<f32> maxValue;   // +8
};
static_assert(sizeof(SequenceStep) == 12);

struct SequenceProgress {
  u8 step;  // steps matched so far
  u8 padding;
  be<u16> timer;  // frames left; 0xFFFF while waiting for the first step
};
static_assert(sizeof(SequenceProgress) == 4);

inline constexpr u32 kSequenceDetectorCount = 32;
inline constexpr u32 kSequenceControllerCount = 16;
inline constexpr u16 kSequenceWaiting = 0xFFFF;

struct SequenceDetector {
  be<u32> sequence;                                     // +0: SequenceStep array, 0 = inactive
  u8 length;                                            // +4
  u8 padding;                                           // +5
  SequenceProgress progress[kSequenceControllerCount];  // +6: per controller index
  u8 tail[2];                                           // +70

  void Clear();
};
static_assert(sizeof(SequenceDetector) == 72);
static_assert(offsetof(SequenceDetector, progress) == 6);
static_assert(std::is_trivially_copyable_v<SequenceDetector>);

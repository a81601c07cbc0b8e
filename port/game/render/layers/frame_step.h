#pragma once

// The frame's fixed-step timing: each frame adds its elapsed time to an
// accumulator and runs as many whole steps of fixed length as fit, up to a
// limit; the remainder below one step carries into the next frame. Two
// frame counters (every step, and steps while nothing pauses) are the
// game's words beside the three pause bytes (core/frame_state/pause_flags.h).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FrameStep {
  be<u32> stepsPerSecond;       // +0x00: 60 after ResetRates
  be<f32> stepTimeScale;        // +0x04: one second in the units of the frame time
  be<f32> timeAccumulator;      // +0x08: frame time not yet spent on whole steps
  be<f32> frameSeconds;         // +0x0C: the last frame's time in the engine's unit
  be<u32> stepCount;            // +0x10: steps of the current frame
  be<u32> stateRate;            // +0x14: 60 after ResetRates
  be<f32> frameValueRequested;  // +0x18: the nominal step time
  be<f32> frameValue;           // +0x1C: its copy for the current frame
  be<f32> reciprocalScales[4];  // +0x20
  u8 stateRateLimit;            // +0x30: the catch-up limit switch
  u8 singleStep;                // +0x31: the hold mode: one step a frame, paused
  u8 padding[2];

  // Adds the system object's frame time and sets the frame's step count.
  static void BeginFrame();
  // 1 in the hold mode, else the frame's step count.
  static u32 GetStepCount();
  static void ResetRates();
  static void ClearStateRateLimit();
};
static_assert(sizeof(FrameStep) == 0x34);
static_assert(offsetof(FrameStep, reciprocalScales) == 0x20);
static_assert(std::is_trivially_copyable_v<FrameStep>);

FrameStep& GetFrameStep();

// guest 0x8267CF00: the frame counters.
struct FrameCounters {
  be<u32> frameCounter;        // +0: every step
  be<u32> activeFrameCounter;  // +4: steps while no pause byte was set
};
static_assert(sizeof(FrameCounters) == 8);
static_assert(std::is_trivially_copyable_v<FrameCounters>);
inline constexpr u32 kFrameCountersAddress = 0x8267CF00;

FrameCounters& GetFrameCounters();

// The frame timing as the frame loop calls it.
inline void ComputeFrameSteps() { FrameStep::BeginFrame(); }
inline u32 GetFrameStepCount() { return FrameStep::GetStepCount(); }
inline void ResetFrameTiming() { FrameStep::ResetRates(); }

// guest 0x8248C748
// frameCounter + 1, and activeFrameCounter + 1 while no pause byte is set.
void AdvanceFrameCounters();

// The game's timing constants (its image's constant data; the values are
// placeholders until read from the image). The system object's frame time
// is in milliseconds.
inline constexpr f32 kStepTimeScale = 1000.0f;
// The frame time's factor into the engine's unit, seconds.
inline constexpr f32 kFrameSecondsPerUnit = 0.001f;
// The nominal step time, in seconds.
inline constexpr f32 kNominalStepTime = 1.0f / 60.0f;
// The four rates whose reciprocals turn step counts into elapsed seconds.
inline constexpr f32 kRateConstant[4] = {60.0f, 60.0f, 60.0f, 60.0f};
inline constexpr u32 kStepsPerSecond = 60;
// Steps a frame may run while the catch-up limit switch is clear.
inline constexpr u32 kShortStepLimit = 4;

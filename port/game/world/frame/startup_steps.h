#pragma once

// The start-up step sequence a start-up script waits out: nine steps,
// numbered by one global word, run one per call.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8267CD3C: the number of the step to run next (0..8).
be<u32>& StartupStepNumber();

inline constexpr u32 kStartupStepCount = 8;

struct StartupStepSequence {
  // guest 0x824A6CD0
  // Runs the step the step number names and moves the number on when the
  // step is done. Answers 1 only at step 8 (the sequence is complete; the
  // frame's clear colour is cleared then), 0 before it and past it.
  static u32 Step(u32 vm);
};

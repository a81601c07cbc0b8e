#pragma once

// A tuning block: 16 working floats followed by the 16 base floats they are
// made from.

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kTuningBlockFloats = 16;

// Each working float = its base float x factor, in single precision.
inline void ScaleTuningBlock(u32 record, f32 factor) {
  be<f32>* floats = Translate<be<f32>>(record);
  for (u32 i = 0; i < kTuningBlockFloats; ++i) {
    floats[i] = f32{floats[kTuningBlockFloats + i]} * factor;
  }
}

#pragma once

// The step that copies a scene target's depth into a smaller set's depth
// buffer. Least form: the shaders and draws are not built; the object
// records the two sets it was bound to, and its operations record their
// calls in the kit's call log.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct DepthDownsampler {
  be<u32> source;       // +0: the scene target
  be<u32> destination;  // +4: the half-size set

  static void Construct(u32 object, u32 source, u32 destination);
  static void Bind(u32 object, u32 source, u32 destination);
  static void Apply(u32 object);
};
static_assert(sizeof(DepthDownsampler) == 8);
static_assert(std::is_trivially_copyable_v<DepthDownsampler>);

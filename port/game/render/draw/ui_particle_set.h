#pragma once

// The two-dimensional particle set a particle widget owns. Least form: the
// particles, their vertex buffers and drawing are not built yet; the set
// keeps the fields its owner reads and its state storage, and records its
// update and draw calls.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct UiParticleSet {
  be<u32> count;       // +0: particles
  be<u32> live;        // +4: 0 = nothing to draw
  be<u32> states;      // +8: 16 bytes per particle, from allocator A
  u8 buffers[3][32];   // +12: the vertex-buffer headers
  be<f32> value108;    // +108
  be<u32> definition;  // +112: the value given at set-up
  be<f32> spreadX;     // +116
  be<f32> spreadY;     // +120

  // guest 0x824C9430 (also called UiParticleSystem2D::Construct): the count,
  // the definition and the state storage; answers the set.
  static u32 Init(u32 set, u32 count, u32 definition);
  // guest 0x824C8A28
  static void Update(u32 set, u32 state_b, u32 parent_state_a, u32 layout, f32 step);
  // guest 0x824C9188
  static void Draw(u32 set, u32 layout);
  // guest 0x824C9340: frees the state storage; the owner frees the set.
  static void Release(u32 set);
};
static_assert(sizeof(UiParticleSet) == 124);
static_assert(offsetof(UiParticleSet, value108) == 108 && offsetof(UiParticleSet, definition) == 112);
static_assert(std::is_trivially_copyable_v<UiParticleSet>);

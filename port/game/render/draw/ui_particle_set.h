#pragma once

// The two-dimensional particle set a particle widget owns: per-particle
// state and three vertex buffers used in turn. Least form: the particles'
// update and drawing are not built yet; they record their calls.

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
  // the definition, the state storage, the vertex buffers and the spreads;
  // a set whose storage cannot all be had owns none of it and has count 0.
  // Answers the set.
  static u32 Init(u32 set, u32 count, u32 definition);
  // guest 0x824C8A28
  static void Update(u32 set, u32 state_b, u32 parent_state_a, u32 layout, f32 step);
  // guest 0x824C9188
  static void Draw(u32 set, u32 layout);
  // guest 0x824C9340: frees the state storage and the vertex buffers and
  // clears their headers; the owner frees the set.
  static void Release(u32 set);
};
static_assert(sizeof(UiParticleSet) == 124);
static_assert(offsetof(UiParticleSet, value108) == 108 && offsetof(UiParticleSet, definition) == 112);
static_assert(std::is_trivially_copyable_v<UiParticleSet>);

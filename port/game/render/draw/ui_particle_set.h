#pragma once

// The two-dimensional particle effect a particle widget owns: a fixed pool
// of particles advanced once a frame straight into one of three vertex
// buffers, used in turn so that the buffer the GPU may still read is never
// written, and handed to the draw queue as one item.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// One particle as the GPU reads it (24 bytes).
struct UiParticleVertex {
  be<f32> x;       // +0
  be<f32> y;       // +4
  be<f32> sizeX;   // +8
  be<f32> sizeY;   // +12
  be<f32> value;   // +16: grows by the particle's growth rate every frame
  be<u32> colour;  // +20: channel k in byte k, the fourth fades
};
static_assert(sizeof(UiParticleVertex) == 24);
static_assert(std::is_trivially_copyable_v<UiParticleVertex>);

// One particle's state beside its vertex (16 bytes).
struct UiParticleState {
  be<f32> velocityX;  // +0
  be<f32> velocityY;  // +4
  be<f32> growth;     // +8: added to the vertex value every frame
  be<s32> life;       // +12: frames left; negative while fading
};
static_assert(sizeof(UiParticleState) == 16);
static_assert(std::is_trivially_copyable_v<UiParticleState>);

struct UiParticleSet {
  be<u32> count;            // +0: the pool's places
  be<u32> live;             // +4: live particles, packed at the front; 0 = nothing to draw
  be<u32> states;           // +8: one UiParticleState per place, from allocator A
  u8 buffers[3][32];        // +12: the vertex-buffer headers, one UiParticleVertex per place
  be<f32> accumulator;      // +108: particles owed to the emitter, the fraction of the last frames
  be<u32> drawingResource;  // +112: the sprite frame given at set-up, drawn with the buffer
  be<f32> spreadX;          // +116: the size change's factors, the frame's extent in texels
  be<f32> spreadY;          // +120

  // guest 0x824C9430 (also called UiParticleSystem2D::Construct): the count,
  // the definition, the state storage, the vertex buffers and the spreads;
  // a set whose storage cannot all be had owns none of it and has count 0.
  // Answers the set.
  static u32 Init(u32 set, u32 count, u32 definition);
  // guest 0x824C8A28: one frame of the particles from the widget's state B
  // (colour, emitter origin and extent, emission rate, the two lives, the
  // scales, time step, gravity, drag, the velocity range and the growing
  // value's range), an attached object's state (colour and position) or 0,
  // the reference layout and the growth step: the live ones moved, faded
  // and the dead dropped, then the new ones the rate owes, written into
  // the frame's buffer.
  static void Update(u32 set, u32 state_b, u32 parent_state_a, u32 layout, f32 step);
  // guest 0x824C9188: queues the frame's buffer, 4 vertices a live
  // particle, mapped through the layout.
  static void Draw(u32 set, u32 layout);
  // guest 0x824C9340: frees the state storage, unbinds every vertex stream
  // and frees the vertex buffers, clearing their headers; the owner frees
  // the set.
  static void Release(u32 set);
  // The buffer (0 to 2) the set's last update wrote, or -1 before its
  // first update.
  static s32 LastWrittenBuffer(u32 set);
};
static_assert(sizeof(UiParticleSet) == 124);
static_assert(offsetof(UiParticleSet, accumulator) == 108 && offsetof(UiParticleSet, drawingResource) == 112);
static_assert(std::is_trivially_copyable_v<UiParticleSet>);

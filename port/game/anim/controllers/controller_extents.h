#pragma once

// The port's record of where each loaded controller may read: the block the
// fix-up checked it against. The keyframe classes and the sampled frames
// keep their reads inside it (their float channels are counted by the
// caller, and the sampled frames by nothing at all); the inert class takes
// its counts from it. Keyed by the controller's address, kept per address
// space, outside guest memory.

#include "port/game/anim/controllers/keyframe_sampling.h"
#include "port/generated/default/orvendrake_pch.h"

struct ControllerExtent {
  u32 start = 0;  // the block, [start, end)
  u32 end = 0;
  // The channel and auxiliary channel counts the inert class writes: the
  // stored ones when the header's areas fit in the block, else 0.
  u32 channels = 0;
  u32 auxChannels = 0;

  LoadedExtent loaded() const { return {start, end}; }
};

// Records the extent of the controller at `controller`. Blocks in use never
// overlap, so the records of an earlier block that overlaps this one (one
// given back and allocated again) are dropped with it.
void RecordControllerExtent(u32 controller, const ControllerExtent& extent);

// The recorded extent; false for a controller no fix-up has seen.
bool FindControllerExtent(u32 controller, ControllerExtent* out);

// The number of controllers recorded.
u32 RecordedControllerCount();

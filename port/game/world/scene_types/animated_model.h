#pragma once

// The animated model slot: a 28-byte record owning one model object and
// the state of the one animation that plays on it. Least form: node lists
// and the models' animation players are not built yet, so an attach makes
// a bare model for any list (as ModelObject::CreateFromNodeList does), no
// animation ever runs on its own, and the model's parts hold no blocks.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace animated_model_state {
inline constexpr s32 kDetached = 0;
inline constexpr s32 kIdle = 1;
inline constexpr s32 kLooping = 2;
inline constexpr s32 kPlayingOnce = 3;
inline constexpr s32 kStopping = 4;
}  // namespace animated_model_state

struct AnimatedModel {
  be<u32> reserved0;     // +0: the pools keep their next link here
  be<u32> reserved1;     // +4: and their previous link here
  be<s32> state;         // +8: animated_model_state
  be<u32> ownTransform;  // +12
  be<u32> animationId;   // +16: 0xFFFFFFFF for none
  be<u32> model;         // +20: the owned ModelObject
  be<u32> spare;         // +24: the pools keep their kind here

  static AnimatedModel& At(u32 record) { return *Translate<AnimatedModel>(record); }

  // guest 0x82447900: nonzero when a model was built from the list's item
  // of that name hash and stored; the parent instance is not used yet.
  static u32 AttachModel(u32 record, u32 node_list, u32 name_hash, u32 parent);
  // guest 0x82447810: 0 in the update in which a stopping animation ends,
  // 1 otherwise; a once-only animation falls back to rest when it ends.
  static u32 UpdateAnimationState(u32 record);
};
static_assert(sizeof(AnimatedModel) == 28);
static_assert(offsetof(AnimatedModel, state) == 8 && offsetof(AnimatedModel, model) == 20);
static_assert(std::is_trivially_copyable_v<AnimatedModel>);

// The name used elsewhere for the same record.
using AnimatedSceneItem = AnimatedModel;

// Tests stand in for a node list that lacks an item: after `attaches`
// further successful attaches of `name_hash`, the next ones fail. Off
// unless a test sets it; Clear turns it off again.
namespace animated_model_testing {
void MissingItemAfter(u32 name_hash, u32 attaches);
void Clear();
}  // namespace animated_model_testing

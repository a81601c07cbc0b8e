#pragma once

// The animated model slot: a 28-byte record owning one model object and
// the state of the one animation that plays on it. The model's player is
// its InstanceGroup component.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GuestVector4;

namespace animated_model_state {
inline constexpr s32 kDetached = 0;
inline constexpr s32 kIdle = 1;
inline constexpr s32 kLooping = 2;
inline constexpr s32 kPlayingOnce = 3;
inline constexpr s32 kStopping = 4;
}  // namespace animated_model_state

// The animation that resets and initialisation start.
inline constexpr u32 kRestAnimationId = 0x9268B9EF;
inline constexpr u32 kNoAnimation = 0xFFFFFFFF;
// The repeat count holders pass for looping animations.
inline constexpr s32 kRepeatForever = 0x7FFFFFFF;

struct AnimatedModel {
  be<u32> reserved0;     // +0: the pools keep their next link here
  be<u32> reserved1;     // +4: and their previous link here
  be<s32> state;         // +8: animated_model_state
  be<u32> ownTransform;  // +12: 1 placed at the origin, 0 under a parent instance
  be<u32> animationId;   // +16: kNoAnimation for none
  be<u32> model;         // +20: the owned ModelObject
  be<u32> spare;         // +24: the pools keep their kind here

  static AnimatedModel& At(u32 record) { return *Translate<AnimatedModel>(record); }

  static void Construct(u32 record);
  // A new record with a model of the list's node `model_id`, or 0 (nothing
  // stays allocated).
  static u32 Create(u32 node_list, u32 model_id);
  // As Create, with the node list of the group's registered entry.
  static u32 CreateById(u32 group_id, u32 model_id);
  // As CreateById, for the fixed group and the model named `name`.
  static u32 CreateByName(u32 name);
  // Deletes the model and frees the record; nothing for 0.
  static void Destroy(u32 record);
  // Deletes the model; the record stays.
  static void ReleaseModel(u32 record);

  // guest 0x82447900: nonzero when a model of the list's node `model_id`
  // was made and stored, under `parent` when given; an owned model is
  // deleted first.
  static u32 AttachModel(u32 record, u32 node_list, u32 model_id, u32 parent);
  // The player back to rest, the parts' flags and blocks cleared.
  static void InitModelParts(u32 record);
  // The player's answer (low byte nonzero: started); 0 without a player.
  static u32 StartAnimation(u32 record, u32 animation, s32 repeat, u32 show_parts);
  // The part-block total that decided the new state.
  static u32 ResetAnimation(u32 record, u32 hide_parts);
  // guest 0x82447810: 0 in the update in which a stopping animation ends,
  // 1 otherwise; a once-only animation falls back to rest when it ends.
  static u32 UpdateAnimationState(u32 record);
  // The model's second operation with 0 and the vector.
  static void SetModelVector(u32 record, const GuestVector4* vector);
  static void Draw(u32 record);
  static void NoOperation(u32 record);
};
static_assert(sizeof(AnimatedModel) == 28);
static_assert(offsetof(AnimatedModel, state) == 8 && offsetof(AnimatedModel, ownTransform) == 12);
static_assert(offsetof(AnimatedModel, animationId) == 16 && offsetof(AnimatedModel, model) == 20);
static_assert(std::is_trivially_copyable_v<AnimatedModel>);

// The fixed texts of the game image: the group CreateByName looks in (22
// characters) and the name models are made under. Placeholder texts: the
// image's own are not known.
inline constexpr char kAnimatedModelGroupName[] = "animated_model_groups0";
inline constexpr char kAnimatedModelObjectName[] = "animated_model";
static_assert(sizeof(kAnimatedModelGroupName) == 23);
u32 AnimatedModelGroupNameText();
u32 AnimatedModelObjectNameText();

#pragma once

// The scene game mode's cast: up to 26 animated models, driven by clip
// requests to their animation controllers. The cast plays clips by name
// identifier, waits for one-shot clips by polling the controller, and
// freezes clips at a fraction of their length to show gauges.

#include <iterator>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kActorSlotCount = 26;

// Fixed roles of the cast's slots.
namespace actor_slot {
inline constexpr u32 kLeadPose = 0;
inline constexpr u32 kCue = 1;
inline constexpr u32 kReference = 2;
inline constexpr u32 kGaugeTrigger = 3;
inline constexpr u32 kReturn4 = 4;
inline constexpr u32 kCueSecondA = 13;
inline constexpr u32 kCueSecondB = 14;
inline constexpr u32 kLead = 24;
inline constexpr u32 kAlternate = 25;
}  // namespace actor_slot

struct ActorSet {
  be<u32> slots[kActorSlotCount];  // +0: ModelObject each, 0 for an empty slot
  be<u32> scene;                   // +104
  u8 resetPending;                 // +108: asks for the pose sequence
  u8 padding109[3];
  be<u32> castState;  // +112: the cue sequence, 0 to 3
  u8 introPending;    // +116
  u8 poseApplied;     // +117
  u8 gaugesShown;     // +118
  u8 leadFlag;        // +119: drives the lead slot
  u8 leadState;       // +120: the lead slot's latch
  u8 padding121[3];

  static ActorSet& At(u32 cast) { return *Translate<ActorSet>(cast); }

  // The controller of a slot's model; 0 for an empty slot or a model
  // without one.
  u32 Controller(u32 slot) const;
  // A clip request to a slot whose model has a controller; nothing
  // otherwise.
  void PlayClip(u32 slot, u32 clip, f32 speed, u32 loops) const;
  // The clip of the controller's first track; a controller without tracks
  // (or of a kind that keeps none) plays kNoTrackClipId.
  static u32 FirstTrackClip(u32 controller);

  bool IsSlotBusy(u32 slot) const;
  // Slot 2 plays the base clip, or has nothing to play (also called
  // CheckDefinitionTypeHash).
  static bool IsReferenceSlotAtBase(u32 cast);
  // Steps every shown model, slot 0 first.
  void StepModels() const;
  // Freezes the clip at the fraction of the length the controller reported
  // before the request.
  void PlayClipAtFraction(u32 clip, u32 slot, f32 fraction) const;
  f32 GetSlot0Progress() const;

  // The pose broadcasts over the 23 addressed slots.
  static void PlayPose(u32 cast);
  static void ReleasePose(u32 cast);
};
static_assert(sizeof(ActorSet) == 124);
static_assert(offsetof(ActorSet, scene) == 104 && offsetof(ActorSet, resetPending) == 108);
static_assert(offsetof(ActorSet, castState) == 112 && offsetof(ActorSet, introPending) == 116);
static_assert(offsetof(ActorSet, leadFlag) == 119 && offsetof(ActorSet, leadState) == 120);
static_assert(std::is_trivially_copyable_v<ActorSet>);

// The order in which the pose broadcasts address the cast (5, 6 and 24 are
// left out).
inline constexpr u32 kPoseBroadcastOrder[] = {1,  13, 14, 0,  2, 25, 3, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 4, 7,  8, 9,  10, 11, 12};
static_assert(std::size(kPoseBroadcastOrder) == 23);

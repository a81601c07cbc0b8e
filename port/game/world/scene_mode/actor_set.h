#pragma once

// The scene game mode's cast: up to 26 animated models, driven by clip
// requests to their animation controllers. The cast plays clips by name
// identifier, waits for one-shot clips by polling the controller, and
// freezes clips at a fraction of their length to show gauges.

#include <iterator>
#include <type_traits>

#include "port/game/core/maths/quaternion.h"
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

  // Fills the 26 slots from the set's scene, every model at the position;
  // the shown state follows the scene's second-layer copy.
  static void Build(u32 cast, const GuestVector4* position);
  static void Rebuild(u32 cast, u32 scene, const GuestVector4* position);
  static void AdvanceAll(u32 cast);
  // Deletes every model and empties the slots.
  static void DestroyAll(u32 cast);
  static void SetSlotShown(u32 cast, u32 slot, u32 shown);
  static void DrawSlot(u32 cast, u32 slot);
  // 0 without a model or controller; kNoTrackClipId without a first track.
  static u32 GetSlotClipId(u32 cast, u32 slot);
  static void PlayClipOnSlot(u32 cast, u32 clip, u32 loops, u32 slot, f32 speed);
  static f32 GetSlot2ClipTime(u32 cast);
  // Hiding also marks the model as hidden by the mode.
  static void HideModel(u32 model);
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

// The name identifiers the cast is instantiated from, by slot.
inline constexpr u32 kActorNameIds[kActorSlotCount] = {
    0xE8274202, 0x50D42C1C, 0x144B20BC, 0xC3ECC05D, 0x69FD28A9, 0x21896A63, 0x53098C4C, 0xE1442D91, 0xF2DBAA7F,
    0xE87BA60A, 0xA941F9BF, 0x44D9BC47, 0xAC193B43, 0x9514042B, 0xD6C51D92, 0xE6368B01, 0x43EE01CD, 0xBDA4B707,
    0x686E73A8, 0xEC3BD7AC, 0xBEF8EBB7, 0x24334982, 0x989927EB, 0x135CB133, 0x855F18B6, 0xF3E3E09B};

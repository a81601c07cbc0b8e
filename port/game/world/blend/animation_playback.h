#pragma once

// The 80-byte playback record of a running animation: its time line, a
// blend weight with timed fades in and out, two track identifiers and a
// completion call. The records are reached by guest address through the
// image's tables; the position step moves a layer part of the way toward
// its target position on a loop whose length its source answers.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The image's empty and full weights and the two wrap thresholds of the
// position step (the backward one is the image's half).
inline constexpr u32 kPlaybackZeroConstant = 0x820E3A40;
inline constexpr u32 kPlaybackFullConstant = 0x820BF7A4;
inline constexpr u32 kPlaybackForwardWrapShare = 0x820E3C18;
inline constexpr u32 kPlaybackBackwardWrapShare = 0x8252C92C;
// Time-line units (clip frames) per second of the frame step: the port's
// choice for the image's time scale.
inline constexpr f32 kPlaybackTimeScale = 30.0f;
// Loops of a playback that never ends.
inline constexpr u32 kPlaybackEndlessLoops = 0x7FFFFFFF;
// Flag bit of a playback that reached its end.
inline constexpr u32 kPlaybackEndedFlag = 0x2;
// The identifier of no track.
inline constexpr u32 kPlaybackNoTrack = 0xD3F77803;

// Also called FadeWeightState and AnimationLayer.
struct AnimationPlayback {
  be<f32> speed;            // +0x00: negative plays backward; the position step's direction
  be<f32> time;             // +0x04: the position step's target
  be<f32> previousTime;     // +0x08: before the last advance; the position step's current position
  be<f32> word0C;           // +0x0C: the position step's result
  be<f32> appliedTime;      // +0x10
  be<f32> length;           // +0x14
  be<f32> weight;           // +0x18: kept between the empty and full weights
  be<f32> fadeInRate;       // +0x1C: added per step while above the empty weight
  be<f32> fadeOutRate;      // +0x20: subtracted per step while above the empty weight
  be<u32> flags;            // +0x24: kPlaybackEndedFlag
  be<u32> loops;            // +0x28: 0 plays once; the position step wraps while non-zero
  be<u32> trackId;          // +0x2C
  be<u32> secondId;         // +0x30
  be<u32> word34;           // +0x34
  be<u32> trackResource;    // +0x38: the position step's source; its +8 answers the loop length
  be<u32> next;             // +0x3C
  be<u32> callback;         // +0x40: a guest function, 0 for none
  be<u32> callbackArgs[3];  // +0x44

  static AnimationPlayback& At(u32 record) { return *Translate<AnimationPlayback>(record); }

  // guest 0x82443E40: weight full, no fade, no completion, no tracks; the
  // words +4..+15 keep their values.
  static void Reset(u32 record);
  // guest 0x82443EA8: the same body under a second table entry.
  static void ResetAlternate(u32 record);
  // guest 0x82443DD8: and a third.
  static void ResetCopy(u32 record);
  // guest 0x82443F48 (also called FadeIn): the weight restarts empty and climbs to full in
  // duration / (frame step) steps.
  static void StartFadeIn(u32 record, f32 duration);
  // guest 0x82443F10 (also called FadeOut): stops a fade-in; the weight falls to empty in
  // duration / (frame step) steps from wherever it is.
  static void StartFadeOut(u32 record, f32 duration);
  // guest 0x82443D48 (also called FadeWeightState::Step): one step of the
  // fade; a fade-in goes first.
  static void StepFade(u32 record);
  // One frame of the time line: loops wrap with the run-time remainder, and
  // a play-once playback stops at its end (going forward, the completion
  // runs).
  static void AdvanceTime(u32 record);
  // guest 0x82443D30 (also called SetCompletion)
  static void SetCallback(u32 record, u32 function, u32 a, u32 b, u32 c);
  // guest 0x82443D18
  static void ClearCompletion(u32 record);
  // guest 0x82443DB0 (also called InvokeCallback): the completion
  // function's answer, 0 without one.
  static u32 RunCompletion(u32 record);
  // guest 0x82443F78 (also called AnimationLayer::AdvanceTime and
  // SampleLayer): the next position, also stored at +0x0C.
  static f32 AdvancePosition(u32 record, u32 factor);
};
static_assert(sizeof(AnimationPlayback) == 80);
static_assert(offsetof(AnimationPlayback, weight) == 24 && offsetof(AnimationPlayback, fadeOutRate) == 32);
static_assert(offsetof(AnimationPlayback, loops) == 0x28 && offsetof(AnimationPlayback, trackId) == 44);
static_assert(offsetof(AnimationPlayback, trackResource) == 0x38 && offsetof(AnimationPlayback, callback) == 64);
static_assert(std::is_trivially_copyable_v<AnimationPlayback>);

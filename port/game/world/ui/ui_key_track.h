#pragma once

// Widget key tracks: arrays of keys sorted by frame, each key a complete set
// of animated values, and their evaluation at a time into a widget's
// states. Three key layouts share the first 40 bytes: the base widgets'
// 40-byte keys, the 56-byte keys of the generic kinds (with four corner
// colours) and the particle kind's 100-byte keys.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The first 40 bytes of every key, and the layout of a widget's evaluated
// state.
struct UiKey40 {
  be<u32> keyId;   // +0: the label scripts and widget methods address a key by
  be<u32> frame;   // +4: an integer frame number
  u8 tint[3];      // +8
  u8 opacity;      // +11
  be<f32> x;       // +12
  be<f32> y;       // +16
  be<f32> scaleX;  // +20
  be<f32> scaleY;  // +24
  u8 unused28[2];  // +28: not written by the evaluators
  be<u16> shown;   // +30: stepped; 0 hides the widget and its children
  be<f32> angle;   // +32
  be<f32> depth;   // +36: the draw-order value, never masked
};
static_assert(sizeof(UiKey40) == 40);
static_assert(offsetof(UiKey40, opacity) == 11 && offsetof(UiKey40, x) == 12 && offsetof(UiKey40, shown) == 30);
static_assert(offsetof(UiKey40, angle) == 32 && offsetof(UiKey40, depth) == 36);
static_assert(std::is_trivially_copyable_v<UiKey40>);

struct UiKey56 {
  UiKey40 head;    // +0
  u8 corners[16];  // +40: four corner colours, same byte order as the tint
};
static_assert(sizeof(UiKey56) == 56);
static_assert(std::is_trivially_copyable_v<UiKey56>);

struct UiKey100 {
  UiKey40 head;            // +0
  be<u32> extendedId;      // +40
  be<s32> counts[3];       // +44
  be<f32> parameters[11];  // +56
};
static_assert(sizeof(UiKey100) == 100 && offsetof(UiKey100, parameters) == 56);
static_assert(std::is_trivially_copyable_v<UiKey100>);

// A set bit keeps the evaluators from writing those channels of state A;
// state B then receives state A's values for them.
namespace UiKeyChannelMask {
inline constexpr u8 kPosition = 0x02;  // x and y
inline constexpr u8 kAngle = 0x04;
inline constexpr u8 kScale = 0x08;  // scale x and y
inline constexpr u8 kTint0 = 0x10;
inline constexpr u8 kTint1 = 0x20;
inline constexpr u8 kTint2 = 0x40;
inline constexpr u8 kOpacity = 0x80;
}  // namespace UiKeyChannelMask

// The ease mode word: this value selects the cosine ease, any other the
// linear factor.
inline constexpr u32 kUiKeyEaseCosine = 1;

// One byte per draw list of a draw group (draw order up to 200, above);
// set when an evaluation moves between keys of different depths, cleared
// by the draw pass once it has re-sorted the list.
inline constexpr u32 kUiDrawListResortPending = 0x8267D03C;

// The track header: a 20-byte record of a definition set's track table.
struct UiKeyTrack {
  be<u32> key;    // +0: its key in the track table
  be<u32> keys;   // +4: the key array, sorted by ascending frame
  be<u16> count;  // +8
  // +12 and +16: the image's width and height, which the drawers read
  // with the record as a widget's size record (UiBaseSize).
  u8 unused10[10];  // +10

  // guest 0x82423148: the 56-byte key whose frame is `frame`, or 0.
  static u32 FindKey56AtFrame(u32 track, u32 frame);
  // guest 0x82423190
  static u32 FindKey100AtFrame(u32 track, u32 frame);
  // guest 0x824231D8: the first 56-byte key with the id, or 0.
  static u32 FindKey56ById(u32 track, u32 key_id);
  // guest 0x82423220
  static u32 FindKey100ById(u32 track, u32 key_id);
  // guest 0x82423268
  static u32 FindKey40ById(u32 track, u32 key_id);
  // guest 0x824232B8
  static u32 GetKeys(u32 track);

  // guest 0x82423E68: the track of 56-byte keys at time `t` (in frames)
  // into state A (40 bytes) and state B (56 bytes). `unused` is not read.
  static void Evaluate56(u32 track, u32 state_a, u32 state_b, u32 unused, u32 ease, u8 mask, f64 t);
  // guest 0x824232C0: a track of 40-byte keys into one 40-byte state. A
  // held key writes everything but its id; a blend writes neither the id
  // nor the masked channels. A track without keys leaves the state alone.
  static void Evaluate(u32 track, u32 state, f32 t, u32 ease, u8 mask);
  // guest 0x82423818: a track of 100-byte keys into a 40-byte state A and
  // a 100-byte state B. A held key is copied whole into both, whatever the
  // mask; a blend fills state A as Evaluate does and state B from it and
  // the blended tail.
  static void EvaluateExtended(u32 track, u32 state_a, u32 state_b, u32 ease, u8 mask, f32 t);
};
static_assert(sizeof(UiKeyTrack) == 20 && offsetof(UiKeyTrack, count) == 8);
static_assert(std::is_trivially_copyable_v<UiKeyTrack>);

// The index of the key the evaluators start from at `frame` in a track of
// `count` (at least 1) keys of `stride` bytes: up to 11 keys are scanned,
// longer tracks bisected.
u32 FindUiKeySegment(u32 keys, u32 stride, u32 count, u32 frame);

namespace ui_key_track_testing {
// The same search reading every frame by guest address, as the game does,
// for tests to hold the host-pointer bisection to.
u32 FindSegmentByGuestAddress(u32 keys, u32 stride, u32 count, u32 frame);
// The search with the stride fixed as each evaluator's is (40, 56, 100).
u32 FindSegmentAsTheEvaluatorsDo(u32 keys, u32 stride, u32 count, u32 frame);
}  // namespace ui_key_track_testing

// The cosine ease of an interpolation factor.
f32 EaseUiKeyFactor(f32 factor);

#pragma once

// The five controller classes, one per track encoding. They are one
// program over the key width, the value width and the dequantisation, so
// one template holds them (the 16-bit class's whole-controller evaluation
// apart). Their operations are reached through the class
// tables (slot 0 the destructor, 1 the whole controller, 2 to 4 the
// single-channel methods, 5 the cursor walk).

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/track_encoding.h"
#include "port/generated/default/orvendrake_pch.h"

template <class Enc>
struct CurveController : AnimController {
  // Every transform channel into poses, every switch track into bit 0 of
  // its channel's byte, every auxiliary channel into aux and every scalar
  // track into scalars, in one pass over both streams. Bit 0 of options
  // keeps the outputs of absent tracks as they are; a set bit of the skip
  // bits locks a scalar track. switchStates, scalars and scalarMask may be
  // null.
  void EvaluateAll(ChannelPose* poses, AuxChannelValue* aux, be<f32>* scalars, u8* switchStates,
                   const AnimDefaults* defaults, f32 time, const ScalarMaskRecord* scalarMask, u32 options);

  // One channel (the low 8 bits of the index): its first vector (three
  // floats, the fourth left), its normalised rotation, or all three parts.
  // An absent part copies the channel's 16-byte default.
  void EvaluateVector(f32 time, AnimVector4* out, const AnimDefaults* defaults, u32 channel);
  void EvaluateRotation(f32 time, AnimVector4* out, const AnimDefaults* defaults, u32 channel);
  void EvaluatePose(f32 time, ChannelPose* pose, const AnimDefaults* defaults, u32 channel);

  // Moves the two cursors (guest words holding stream addresses) past every
  // track of the channels before `channel`. Answers 0, moving nothing, when
  // the channel is not below the channel count.
  s32 SkipChannels(u32 mask, be<u32>* keyCursor, be<u32>* valueCursor, u32 channel);

  // The load constructor: the class table into word 0, and `valueData`
  // made an address.
  static void ConstructLoaded(u32 object, u32 loadBase);

 private:
  struct Cursors {
    u32 key;
    u32 value;
  };
  s32 Skip(u32 mask, Cursors& cursors, u32 channel) const;
  // The cursors at `channel`'s tracks: a skip from the streams' starts,
  // resuming where this thread's last skip over the same controller stopped
  // when that was at or before `channel`.
  s32 SkipFromStart(Cursors& cursors, u32 channel) const;
  // After SkipFromStart to `channel` and every transform track of it read:
  // the cursors past its tracks, for the next channel's skip.
  void RememberPassed(TrackNibble nibble, Cursors cursors, u32 channel) const;
  // Moves the cursors past the three transform tracks a nibble names.
  static void PassTransformTracks(TrackNibble nibble, Cursors& cursors);
  // The cursors past channels [from, to) of the mask. By value: a local
  // whose address went out would be written in halves and read whole.
  Cursors Walk(u32 mask, Cursors cursors, u32 from, u32 to) const;
};

// This encoding's whole-controller evaluation is the quantised pose
// evaluation (quantised_pose.cpp), with rules of its own.
template <>
void CurveController<Encoding16x16>::EvaluateAll(ChannelPose* poses, AuxChannelValue* aux, be<f32>* scalars,
                                                 u8* switchStates, const AnimDefaults* defaults, f32 time,
                                                 const ScalarMaskRecord* scalarMask, u32 options);

using CurveController16x16 = CurveController<Encoding16x16>;
using CurveController8x16 = CurveController<Encoding8x16>;
using CurveController16xFloat = CurveController<Encoding16xFloat>;
using CurveController16x8 = CurveController<Encoding16x8>;
using CurveController8x8 = CurveController<Encoding8x8>;

static_assert(sizeof(CurveController8x8) == sizeof(AnimController));
static_assert(std::is_trivially_copyable_v<CurveController8x8>);

// The class table of each encoding, and the encoding of a class table (false
// when the table is none of the five).
u32 CurveControllerClassTable(CurveEncoding encoding);
bool CurveEncodingOfClassTable(u32 table, CurveEncoding* encoding);

// Slots of the class tables, by byte offset.
namespace anim_slot {
inline constexpr u32 kDestruct = 0;
inline constexpr u32 kEvaluateAll = 4;
inline constexpr u32 kEvaluateVector = 8;
inline constexpr u32 kEvaluateRotation = 12;
inline constexpr u32 kEvaluatePose = 16;
inline constexpr u32 kSkipChannels = 20;
inline constexpr u32 kSlotCount = 6;
}  // namespace anim_slot

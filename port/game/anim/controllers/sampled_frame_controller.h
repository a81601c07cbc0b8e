#pragma once

// The controller of type code 0: no keys and no curves, a run of frames
// sampled at a fixed rate, each a record of the raw floats of every present
// sub-track in walk order (channels: translation 3, rotation 4, scale 3;
// planar items: offset 2, rotation 1, scale 2; bit 3 of a nibble takes no
// room). The time picks two neighbouring frames and every value is
// interpolated between them.
//
//   +8   N channels          +12  M planar items
//   +20  F, the bytes of one frame (not relocated: code 0 keeps it)
//   +24  P = (N + M + 7) / 8 words of presence nibbles
//   +24 + 4P  frames 0, 1, 2, ... of F bytes each
//
// The stored data says nothing of how many frames there are: the frames
// read are kept inside the block the fix-up checked the controller against
// (controller_extents.h), and a time past the last whole frame holds it.
//
// Class table: slot 0 the destructor, 1 EvaluateAll, 2 to 4 the generic
// channel getters.

#include <string>
#include <type_traits>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/generated/default/orvendrake_pch.h"

struct SampledFrameController : AnimController {
  u32 frameSize() const { return valueData; }

  // Slot 1, with the whole-controller argument list; reads only poseOut,
  // planarOut, defaults and time. Frames fi and fi + 1 of x = time * R (R
  // the image's half factor, the frame rate per key unit) are interpolated
  // by the fraction of x; an absent sub-track always gets its default; a
  // rotation is normalised. A translation's or scale's fourth float is
  // written 0. A null output is not written.
  void EvaluateAll(ChannelPose* poseOut, AuxChannelValue* planarOut, be<f32>* floatOut, u8* switchOut,
                   const AnimDefaults* defaults, f32 time, const ScalarMaskRecord* floatMask, u32 flags);

  // The load constructor: the class table into word 0; +20 stays.
  static void ConstructLoaded(u32 object, u32 loadBase);

  // Whether the presence flags fit in [blockStart, blockEnd), F is a
  // multiple of 4 that matches the floats the presence bits call for, and
  // at least one whole frame lies inside when F is not 0. False with the
  // reason in `why`.
  bool CheckLoaded(u32 blockStart, u32 blockEnd, std::string* why) const;
};
static_assert(sizeof(SampledFrameController) == sizeof(AnimController));
static_assert(std::is_trivially_copyable_v<SampledFrameController>);

u32 SampledFrameClassTable();

// The floats one frame holds for a channel's or a planar item's nibble.
constexpr u32 ChannelFrameFloats(u32 nibble) {
  return ((nibble & 1) ? 3 : 0) + ((nibble & 2) ? 4 : 0) + ((nibble & 4) ? 3 : 0);
}
constexpr u32 PlanarFrameFloats(u32 nibble) {
  return ((nibble & 1) ? 2 : 0) + ((nibble & 2) ? 1 : 0) + ((nibble & 4) ? 2 : 0);
}

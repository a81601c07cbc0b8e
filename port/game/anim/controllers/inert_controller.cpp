/*
 * Writes rest values for a controller whose animation data is not read. The evaluator and the
 * getters look up the recorded channel counts by the controller's address, then copy 16-byte
 * vectors from the default arrays the caller passes in; without a record the counts are zero, so
 * no channel or planar output is written. The number of float channels comes from the defaults
 * instead of the record. The functions are collected in slot order in a guest class table, whose
 * address InertControllerClassTable hands out.
 */
#include "port/game/anim/controllers/inert_controller.h"

#include <array>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/controller_extents.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The counts the fix-up left for the inert class; none without a record.
ControllerExtent CountsOf(u32 controller) {
  ControllerExtent extent;
  if (!FindControllerExtent(controller, &extent)) {
    return {};
  }
  return extent;
}

void CopyVector(u32 out, u32 array, u32 channel) { tol::memory::Copy(out, array + 16 * channel, 16); }

}  // namespace

u32 InertAnimController::Destruct(u32 object, u32 /*flags*/) {
  Store<u32>(object, AnimControllerBaseTable());
  return object;
}

void InertAnimController::EvaluateAll(u32 controller, u32 poseOut, u32 planarOut, u32 floatOut, u32 switchOut,
                                      u32 defaults, f32 /*time*/, u32 floatMask, u32 flags) {
  if ((flags & 1) != 0) {
    return;  // absent sub-tracks keep their outputs
  }
  const ControllerExtent counts = CountsOf(controller);
  const AnimDefaults& d = *Translate<AnimDefaults>(defaults);
  for (u32 c = 0; c < counts.channels; ++c) {
    if (poseOut != 0) {
      const u32 pose = poseOut + 48 * c;
      // A pose is 48 bytes and a default vector 16, so channel 2 is written at poseOut + 96 from
      // byte 32 of the three arrays. All 16 bytes are copied, the fourth component included.
      CopyVector(pose + offsetof(ChannelPose, firstVector), d.firstVectorDefaults, c);
      CopyVector(pose + offsetof(ChannelPose, rotation), d.rotationDefaults, c);
      CopyVector(pose + offsetof(ChannelPose, secondVector), d.secondVectorDefaults, c);
    }
    if (switchOut != 0) {
      // Only bit 0 is set; the other bits of the caller's byte survive.
      Store<u8>(switchOut + c, static_cast<u8>(Load<u8>(switchOut + c) | 1u));
    }
  }
  if (planarOut != 0) {
    // One copy covers all planar items at 20 bytes each, so the default array must hold at least
    // the recorded count of them.
    tol::memory::Copy(planarOut, d.auxDefaults, 20 * counts.auxChannels);
  }
  // Without a mask record no float is written, even when floatOut is given.
  if (floatOut != 0 && floatMask != 0) {
    const u32 skip = Load<u32>(floatMask + offsetof(ScalarMaskRecord, scalarSkipBits));
    const u32 s = d.scalarCount;
    for (u32 f = 0; f < s; ++f) {
      // Skip bits run from the least significant end of each word: float 37 is bit 5 of the word
      // at skip + 4. A set bit leaves the caller's float as it was.
      if (((Load<u32>(skip + 4 * (f / 32)) >> (f % 32)) & 1) == 0) {
        Store<u32>(floatOut + 4 * f, Load<u32>(d.scalarDefaults + 4 * f));
      }
    }
  }
}

void InertAnimController::GetChannelTranslation(u32 controller, u32 out, u32 pose, u32 channel, f32 /*time*/) {
  // Only the low byte selects the channel, so 258 reads as channel 2. A channel at or past the
  // count leaves out untouched.
  const u32 c = channel & 0xFF;
  if (c < CountsOf(controller).channels) {
    CopyVector(out, Translate<AnimDefaults>(pose)->firstVectorDefaults, c);
  }
}

void InertAnimController::GetChannelRotation(u32 controller, u32 out, u32 pose, u32 channel, f32 /*time*/) {
  const u32 c = channel & 0xFF;
  if (c < CountsOf(controller).channels) {
    CopyVector(out, Translate<AnimDefaults>(pose)->rotationDefaults, c);
  }
}

void InertAnimController::GetChannelTransform(u32 controller, u32 out, u32 pose, u32 channel, f32 /*time*/) {
  const u32 c = channel & 0xFF;
  if (c < CountsOf(controller).channels) {
    const AnimDefaults& d = *Translate<AnimDefaults>(pose);
    CopyVector(out + offsetof(ChannelPose, firstVector), d.firstVectorDefaults, c);
    CopyVector(out + offsetof(ChannelPose, rotation), d.rotationDefaults, c);
    CopyVector(out + offsetof(ChannelPose, secondVector), d.secondVectorDefaults, c);
  }
}

// Nothing to walk: the streams of a refused controller are not read.
s32 InertAnimController::SkipChannels(u32 /*controller*/, u32 /*flags*/, u32 /*keyCursor*/, u32 /*valueCursor*/,
                                      u32 /*channel*/) {
  return 0;
}

namespace {

namespace a = orv::addr;

GUEST_FUNCTION(a::kInertControllerDestruct, InertAnimController::Destruct);
GUEST_FUNCTION(a::kInertControllerEvaluateAll, InertAnimController::EvaluateAll);
GUEST_FUNCTION(a::kInertControllerGetChannelTranslation, InertAnimController::GetChannelTranslation);
GUEST_FUNCTION(a::kInertControllerGetChannelRotation, InertAnimController::GetChannelRotation);
GUEST_FUNCTION(a::kInertControllerGetChannelTransform, InertAnimController::GetChannelTransform);
GUEST_FUNCTION(a::kInertControllerSkipChannels, InertAnimController::SkipChannels);

using ClassTable = std::array<be<u32>, anim_slot::kSlotCount>;

GuestGlobal<ClassTable> g_table("InertAnimController class table",
                                ClassTable{a::kInertControllerDestruct, a::kInertControllerEvaluateAll,
                                           a::kInertControllerGetChannelTranslation,
                                           a::kInertControllerGetChannelRotation,
                                           a::kInertControllerGetChannelTransform, a::kInertControllerSkipChannels});

}  // namespace

u32 InertControllerClassTable() { return g_table.address(); }

#pragma once

// What the keyframe, quantised and sampled-frame tests share: controllers
// encoded as a disk holds them, placed in a block of the game allocator
// and loaded by the resource fix-up's controller loop; calls of every slot;
// and a reference that evaluates the abstract curves in double precision.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/anim/controllers/curve_test_support.h"
#include "port/game/anim/controllers/keyframe_controller.h"
#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/port_addresses.h"

inline void PrintTo(KeyframeClass c, std::ostream* os) { *os << KeyframeClassName(c); }

namespace keyframe_test {

using namespace anim_test;
using orv::testing::AuxTracks;
using orv::testing::EncodedResource;
using orv::testing::MakeTrack;
using orv::testing::SwitchTrack;

inline std::string ClassParamName(const ::testing::TestParamInfo<KeyframeClass>& info) {
  std::string name = KeyframeClassName(info.param);
  return name.substr(0, name.size() - std::strlen("Controller"));
}

// Smooth curves: points between 4 and 8, coefficients within a half.
inline CurveTrack SmoothTrack(u32 components, std::vector<u32> endTimes, u32 period, u32 salt) {
  return MakeTrack(components, std::move(endTimes), period, [salt](u32 j, u32 e) {
    u32 h = (salt * 2654435761u) ^ (j * 40503u) ^ (e * 97u);
    f32 unit = static_cast<f32>(h % 1000) / 1000.0f;
    return e % 3 == 0 ? 4.0f + 4.0f * unit : unit - 0.5f;
  });
}

// A track whose key k reads k (k + 1) / 2 + (k + 1) u: continuous, with a
// slope of its own per key, so the value says which key a time fell in and
// at which fraction.
inline CurveTrack KeyAndFractionTrack(u32 components, std::vector<u32> endTimes, u32 period) {
  return MakeTrack(components, std::move(endTimes), period, [](u32, u32 e) {
    const f32 key = static_cast<f32>(e / 3);
    switch (e % 3) {
      case 0:
        return key * (key + 1) / 2;  // v, the end of the key before
      case 1:
        return key + 1;  // a
      default:
        return 0.0f;  // b
    }
  });
}
inline f32 KeyAndFractionValue(u32 key, f32 u) {
  return static_cast<f32>(key * (key + 1) / 2) + static_cast<f32>(key + 1) * u;
}

// The abstract curve of a track at `time`, in double precision over the
// segment fraction in single precision: the quotient, or the product with
// a reciprocal refined once that the sequential class's whole pose forms.
struct Reference {
  static ReferenceSegment Segment(const PlacedTrack& track, f32 time, bool unloopedFromZero = false,
                                  bool refined = false) {
    if (!(time >= 0.0f)) {
      time = 0.0f;
    }
    const auto [index, local, len] = SpanAt(track, time, unloopedFromZero);
    if (refined) {
      f32 r = 1.0f / len;
      return {index, local * (r - r * (r * len - 1.0f))};
    }
    return {index, local / len};
  }
  static std::vector<f32> Sample(const PlacedTrack& track, f32 time, bool unloopedFromZero = false,
                                 bool refined = false) {
    ReferenceSegment seg = Segment(track, time, unloopedFromZero, refined);
    std::vector<f32> out(track.components);
    for (u32 j = 0; j < track.components; ++j) {
      out[j] = static_cast<f32>(CubicAt(track, seg.index, j, seg.s));
    }
    return out;
  }
  static std::vector<f32> Rotation(const PlacedTrack& track, f32 time) { return ReferenceRotation(track, time); }
};

// Guest memory, the image constants, and controllers loaded through the
// resource fix-up from blocks of allocator A.
class KeyframeFixture : public ControllerFixture {
 protected:
  void SetUp() override {
    ControllerFixture::SetUp();
    image_.FloatAt(kQuaternionAngleFactor, 0.5f);
  }

  // The resource of these controllers in a block of its own, loaded.
  std::vector<BuiltController> LoadAll(const std::vector<ControllerSpec>& specs, u32* resourceOut = nullptr) {
    EncodedResource encoded = orv::testing::EncodeResource(specs);
    const u32 block = AllocateMemory(static_cast<u32>(encoded.bytes.size()));
    EXPECT_NE(block, 0u);
    tol::memory::Write(block, encoded.bytes.data(), static_cast<u32>(encoded.bytes.size()));
    orv::testing::RunControllerFixups(block, block);
    for (BuiltController& c : encoded.controllers) {
      c.Rebase(block);
    }
    if (resourceOut != nullptr) {
      *resourceOut = block;
    }
    return encoded.controllers;
  }
  BuiltController Loaded(const ControllerSpec& spec) { return LoadAll({spec})[0]; }

  static ControllerSpec KeyframeSpec(KeyframeClass c, u32 channels, u32 planar = 0, u32 floats = 0) {
    ControllerSpec spec;
    spec.keyframe = c;
    spec.channels.resize(channels);
    spec.aux.resize(planar);
    spec.scalars.resize(floats);
    return spec;
  }
};

// Slot calls with the register frames the game uses.
inline void EvaluateAll(u32 controller, u32 poseOut, u32 planarOut, u32 floatOut, u32 switchOut, u32 defaults, f32 time,
                        u32 floatMask, u32 flags) {
  GuestVirtualCall<void>(controller, anim_slot::kEvaluateAll, poseOut, planarOut, floatOut, switchOut, defaults, time,
                         floatMask, flags);
}
inline void GetChannelTranslation(u32 controller, u32 out, u32 pose, u32 channel, f32 time) {
  GuestVirtualCall<void>(controller, anim_slot::kEvaluateVector, out, pose, channel, time);
}
inline void GetChannelRotation(u32 controller, u32 out, u32 pose, u32 channel, f32 time) {
  GuestVirtualCall<void>(controller, anim_slot::kEvaluateRotation, out, pose, channel, time);
}
inline void GetChannelTransform(u32 controller, u32 out, u32 pose, u32 channel, f32 time) {
  GuestVirtualCall<void>(controller, anim_slot::kEvaluatePose, out, pose, channel, time);
}
// The generic getters of the base class, whatever the controller's class.
inline void GenericGetter(u32 address, u32 controller, u32 out, u32 pose, u32 channel, f32 time) {
  GuestCall<void>(address, controller, out, pose, channel, time);
}

}  // namespace keyframe_test

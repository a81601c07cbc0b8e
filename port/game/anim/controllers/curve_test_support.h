#pragma once

// What the controller tests share: a fixture over the five encodings that
// calls the methods directly or through their dispatch slots, defaults
// records with recognisable entries, and references worked out apart from
// the methods: the key index by std::upper_bound, the segment parameter in
// single precision and the cubic in double precision.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/track_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

// Test names and failure messages name the class.
inline void PrintTo(CurveEncoding encoding, std::ostream* os) { *os << CurveEncodingName(encoding); }

namespace anim_test {

using orv::testing::BuiltController;
using orv::testing::ControllerSpec;
using orv::testing::CurveTrack;
using orv::testing::PlacedTrack;

enum class CallPath { kDirect, kSlot };

// A fresh seed for each run, or ORV_TEST_SEED to repeat one.
inline u32 TestSeed() {
  if (const char* fixed = std::getenv("ORV_TEST_SEED")) {
    return static_cast<u32>(std::strtoul(fixed, nullptr, 10));
  }
  return std::random_device{}();
}

inline void PrintTo(CallPath path, std::ostream* os) { *os << (path == CallPath::kDirect ? "direct" : "slot"); }

inline std::string ParamName(CurveEncoding encoding, CallPath path) {
  return std::string(CurveEncodingName(encoding)).substr(std::strlen("CurveController")) +
         (path == CallPath::kDirect ? "_direct" : "_slot");
}

// Calls `f` with the controller at `address` as its class.
template <typename F>
decltype(auto) AsClass(CurveEncoding encoding, u32 address, F&& f) {
  switch (encoding) {
    case CurveEncoding::k16x16:
      return f(*Translate<CurveController16x16>(address));
    case CurveEncoding::k8x16:
      return f(*Translate<CurveController8x16>(address));
    case CurveEncoding::k16xFloat:
      return f(*Translate<CurveController16xFloat>(address));
    case CurveEncoding::k16x8:
      return f(*Translate<CurveController16x8>(address));
    case CurveEncoding::k8x8:
      break;
  }
  return f(*Translate<CurveController8x8>(address));
}

// Distance in units in the last place between two floats of one sign.
inline u32 UlpDistance(f32 a, f32 b) {
  if (a == b) {
    return 0;
  }
  if (std::isnan(a) || std::isnan(b)) {
    return std::numeric_limits<u32>::max();
  }
  auto key = [](f32 v) {
    s32 bits = std::bit_cast<s32>(v);
    return bits < 0 ? static_cast<s64>(std::numeric_limits<s32>::min()) - bits : static_cast<s64>(bits);
  };
  return static_cast<u32>(std::min<s64>(std::llabs(key(a) - key(b)), std::numeric_limits<u32>::max()));
}

struct ReferenceSegment {
  s32 index;
  f32 s;
};

// The segment and its parameter as the single-channel methods form them.
// The segment holding `time`, the time into it and its length; an
// unlooped track may read from time zero instead.
struct SegmentSpan {
  s32 index;
  f32 local;
  f32 len;
};
inline SegmentSpan SpanAt(const PlacedTrack& track, f32 time, bool unloopedFromZero = false) {
  s32 whole = TruncateToS32(time);
  f32 frac = time - static_cast<f32>(whole);
  s32 t = track.period != 0 ? whole % static_cast<s32>(track.period) : (unloopedFromZero ? 0 : whole);
  auto it = std::upper_bound(track.endTimes.begin(), track.endTimes.end(), t,
                             [](s32 value, u32 key) { return value < static_cast<s32>(key); });
  s32 index = it == track.endTimes.end() ? static_cast<s32>(track.endTimes.size()) - 1
                                         : static_cast<s32>(it - track.endTimes.begin());
  s32 previous = index > 0 ? static_cast<s32>(track.endTimes[index - 1]) : 0;
  f32 local = static_cast<f32>(t - previous) + frac;
  f32 len = static_cast<f32>(static_cast<s32>(track.endTimes[index]) - previous);
  return {index, local, len};
}
inline ReferenceSegment SegmentAt(const PlacedTrack& track, f32 time) {
  const SegmentSpan span = SpanAt(track, time);
  return {span.index, span.local / span.len};
}

// The cubic of component j of a segment, in double precision over the
// values the methods read.
inline double CubicAt(const PlacedTrack& track, s32 index, u32 j, double s) {
  const u32 n = track.components;
  auto at = [&](u32 entry) { return static_cast<double>(track.decoded[entry * n + j]); };
  u32 first = 3 * static_cast<u32>(index);
  double p = at(first);
  double a = at(first + 1);
  double b = at(first + 2);
  double q = at(first + 3);
  double d = q - (a + b + p);
  return p + a * s + b * s * s + d * s * s * s;
}

// The track sampled at `time` as the single-channel methods sample it, each
// component rounded once from double precision.
inline std::vector<f32> ReferenceSample(const PlacedTrack& track, f32 time) {
  ReferenceSegment seg = SegmentAt(track, time);
  std::vector<f32> out(track.components);
  for (u32 j = 0; j < track.components; ++j) {
    out[j] = static_cast<f32>(CubicAt(track, seg.index, j, seg.s));
  }
  return out;
}

// A rotation reference: the sampled quaternion normalised in double precision.
inline std::vector<f32> ReferenceRotation(const PlacedTrack& track, f32 time) {
  ReferenceSegment seg = SegmentAt(track, time);
  double q[4];
  double n = 0;
  for (u32 j = 0; j < 4; ++j) {
    q[j] = CubicAt(track, seg.index, j, seg.s);
    n += q[j] * q[j];
  }
  std::vector<f32> out(4);
  for (u32 j = 0; j < 4; ++j) {
    out[j] = static_cast<f32>(q[j] / std::sqrt(n));
  }
  return out;
}

inline f32 FloatAt(u32 address) { return Load<f32>(address); }

// Rotation components compared in units in the last place of 1, the
// length of a unit quaternion (small components have finer ulps of their
// own that the normalisation's rounding does not respect).
inline ::testing::AssertionResult NearUnitComponent(f32 a, f32 b, u32 ulps) {
  double diff = std::fabs(static_cast<double>(a) - b);
  if (diff <= ulps * std::ldexp(1.0, -23)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << a << " and " << b << " differ by " << diff / std::ldexp(1.0, -23)
                                       << " ulp of 1";
}

// Fresh guest memory, the image constants the samplers read, and room for
// controllers, outputs and defaults.
class ControllerFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    SetSteps(1.0f / 65535.0f, 1.0f / 255.0f);
    CurveUnitConstant().get() = 1.0f;
    CurveHalfConstant().get() = 0.5f;
    CurveThreeHalvesConstant().get() = 1.5f;
  }

  static void SetSteps(f32 step16, f32 step8) {
    for (auto& lane : CurveStep16().get()) {
      lane = step16;
    }
    CurveStep8().get() = step8;
  }

  BuiltController Build(const ControllerSpec& spec) {
    u32 at = image_.Reserve(ControllerBytes(spec) + 16, 16);
    BuiltController built = orv::testing::BuildController(spec, at);
    EXPECT_TRUE(Translate<AnimController>(built.address)->ValidateTracks(built.blockStart, built.blockEnd))
        << "the builder's controller is refused";
    return built;
  }

  // A defaults record for `channels` transform channels, `aux` auxiliary
  // channels and `scalars` scalar tracks. Entry c of the vector arrays holds
  // 1000 + 100 c + 10 k + lane (k = 0, 1, 2 for the three arrays).
  u32 Defaults(u32 channels, u32 aux = 0, u32 scalars = 0) {
    u32 record = image_.Reserve(sizeof(AnimDefaults), 16);
    AnimDefaults& d = *Translate<AnimDefaults>(record);
    u32 entries = std::max<u32>(channels, 1);
    u32 arrays[3];
    for (u32 k = 0; k < 3; ++k) {
      arrays[k] = image_.Reserve(16 * entries, 16);
      for (u32 c = 0; c < entries; ++c) {
        for (u32 lane = 0; lane < 4; ++lane) {
          Store<f32>(arrays[k] + 16 * c + 4 * lane, DefaultValue(c, k, lane));
        }
      }
    }
    d.firstVectorDefaults = arrays[0];
    d.rotationDefaults = arrays[1];
    d.secondVectorDefaults = arrays[2];
    d.auxDefaults = image_.Reserve(20 * std::max<u32>(aux, 1), 4);
    for (u32 a = 0; a < aux; ++a) {
      for (u32 i = 0; i < 5; ++i) {
        Store<f32>(d.auxDefaults + 20 * a + 4 * i, AuxDefaultValue(a, i));
      }
    }
    d.scalarCount = scalars;
    d.scalarDefaults = image_.Reserve(4 * std::max<u32>(scalars, 1), 4);
    for (u32 j = 0; j < scalars; ++j) {
      Store<f32>(d.scalarDefaults + 4 * j, ScalarDefaultValue(j));
    }
    return record;
  }
  static f32 DefaultValue(u32 c, u32 k, u32 lane) { return static_cast<f32>(1000 + 100 * c + 10 * k + lane); }
  static f32 AuxDefaultValue(u32 a, u32 i) { return static_cast<f32>(-500 - 10 * static_cast<int>(a) - i); }
  static f32 ScalarDefaultValue(u32 j) { return static_cast<f32>(-2000 - static_cast<int>(j)); }

  u32 Output(u32 bytes, u8 fill = 0xCD) {
    u32 out = image_.Reserve(bytes, 16);
    tol::memory::Fill(out, fill, bytes);
    return out;
  }

  // A skip mask record whose bits are `words`.
  u32 SkipMask(const std::vector<u32>& words) {
    u32 record = image_.Reserve(sizeof(ScalarMaskRecord), 4);
    u32 bits = image_.Reserve(4 * static_cast<u32>(std::max<size_t>(words.size(), 1)), 4);
    for (size_t i = 0; i < words.size(); ++i) {
      Store<u32>(bits + 4 * static_cast<u32>(i), words[i]);
    }
    Translate<ScalarMaskRecord>(record)->scalarSkipBits = bits;
    return record;
  }

  std::vector<u8> Bytes(u32 address, u32 size) {
    std::vector<u8> bytes(size);
    tol::memory::Read(bytes.data(), address, size);
    return bytes;
  }

  orv::testing::ImageBuilder image_;
};

// The methods of one encoding, called directly or through the class table.
class ControllerCalls {
 public:
  ControllerCalls(CurveEncoding encoding, CallPath path) : encoding_(encoding), path_(path) {}

  void EvaluateVector(u32 controller, f32 time, u32 out, u32 defaults, u32 channel) const {
    if (path_ == CallPath::kSlot) {
      GuestVirtualCall<void>(controller, anim_slot::kEvaluateVector, time, out, defaults, channel);
      return;
    }
    AsClass(encoding_, controller, [&](auto& c) {
      c.EvaluateVector(time, Translate<AnimVector4>(out), Translate<AnimDefaults>(defaults), channel);
    });
  }
  void EvaluateRotation(u32 controller, f32 time, u32 out, u32 defaults, u32 channel) const {
    if (path_ == CallPath::kSlot) {
      GuestVirtualCall<void>(controller, anim_slot::kEvaluateRotation, time, out, defaults, channel);
      return;
    }
    AsClass(encoding_, controller, [&](auto& c) {
      c.EvaluateRotation(time, Translate<AnimVector4>(out), Translate<AnimDefaults>(defaults), channel);
    });
  }
  void EvaluatePose(u32 controller, f32 time, u32 pose, u32 defaults, u32 channel) const {
    if (path_ == CallPath::kSlot) {
      GuestVirtualCall<void>(controller, anim_slot::kEvaluatePose, time, pose, defaults, channel);
      return;
    }
    AsClass(encoding_, controller, [&](auto& c) {
      c.EvaluatePose(time, Translate<ChannelPose>(pose), Translate<AnimDefaults>(defaults), channel);
    });
  }
  s32 SkipChannels(u32 controller, u32 mask, u32 keyCursor, u32 valueCursor, u32 channel) const {
    if (path_ == CallPath::kSlot) {
      return GuestVirtualCall<s32>(controller, anim_slot::kSkipChannels, mask, keyCursor, valueCursor, channel);
    }
    return AsClass(encoding_, controller, [&](auto& c) {
      return c.SkipChannels(mask, Translate<be<u32>>(keyCursor), Translate<be<u32>>(valueCursor), channel);
    });
  }
  void EvaluateAll(u32 controller, u32 poses, u32 aux, u32 scalars, u32 switchStates, u32 defaults, f32 time,
                   u32 scalarMask, u32 options) const {
    if (path_ == CallPath::kSlot) {
      GuestVirtualCall<void>(controller, anim_slot::kEvaluateAll, poses, aux, scalars, switchStates, defaults, time,
                             scalarMask, options);
      return;
    }
    auto ptr = [](auto* tag, u32 a) { return a != 0 ? Translate<std::remove_pointer_t<decltype(tag)>>(a) : nullptr; };
    AsClass(encoding_, controller, [&](auto& c) {
      c.EvaluateAll(ptr(static_cast<ChannelPose*>(nullptr), poses), ptr(static_cast<AuxChannelValue*>(nullptr), aux),
                    ptr(static_cast<be<f32>*>(nullptr), scalars), ptr(static_cast<u8*>(nullptr), switchStates),
                    Translate<AnimDefaults>(defaults), time, ptr(static_cast<ScalarMaskRecord*>(nullptr), scalarMask),
                    options);
    });
  }

 private:
  CurveEncoding encoding_;
  CallPath path_;
};

}  // namespace anim_test

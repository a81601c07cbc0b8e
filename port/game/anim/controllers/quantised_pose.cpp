// The whole-controller evaluation of the 16-bit class: one pass over its
// streams as the keyframe classes' pose evaluation makes it, over values
// stored as u16 codes with an offset o and a scale c per track: a code q
// reads as o + c (k q), k lane j of the step vector for component j of a
// channel's tracks and the one scalar step for auxiliary and scalar tracks.
// The data was checked at load (AnimController::ValidateTracks).
#include <array>
#include <bit>
#include <cstring>

#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/keyframe_sampling.h"

namespace {

// The whole guest space: the streams of a checked controller need no
// further bound.
constexpr LoadedExtent kChecked{0, u64{1} << 32};

void CopyDefault(void* out, u32 array, u64 entry, u32 size) {
  std::memcpy(out, Translate<u8>(static_cast<u32>(array + entry)), size);
}

// Which tracks a sample reads and how.
enum class TrackKind {
  kChannel,  // lane j of the step vector, refined reciprocal, the channel cubic
  kAux,      // the scalar step, quotient, the auxiliary cubic
  kScalar,   // as kAux, and a loop length of 0 reads from time 0
};

class QuantisedSampler {
 public:
  explicit QuantisedSampler(f32 time)
      : time_(SplitKeyframeTime(time)), one_(CurveUnitConstant().get()), scalarStep_(CurveStep16Scalar().get()) {
    const auto& lanes = CurveStep16().get();
    for (u32 j = 0; j < 4; ++j) {
      step_[j] = lanes[j];
    }
  }

  template <u32 N, TrackKind kKind>
  ORV_CURVE_INLINE void Sample(u32& key, u32& value, f32* out) const {
    const KeyRun<u16> run = KeyRunAt<u16>(key);
    const s32 t = run.loop == 0 && kKind == TrackKind::kScalar ? 0 : WrapKeyTime(time_.whole, run.loop);
    const KeySegment seg = FindSegment(run, t);
    const f32 u =
        SegmentFractionOf(run, seg, time_.frac,
                          kKind == TrackKind::kChannel ? SegmentFraction::kRefined : SegmentFraction::kQuotient, one_);
    const f32 u2 = u * u;
    const f32 u3 = u * u2;
    const u8* record = Translate<u8>(value);
    const f32 o = ReadBeF32(record);
    const f32 c = ReadBeF32(record + 4);
    const u8* base = record + 8 + static_cast<std::ptrdiff_t>(6 * N) * seg.index;
    for (u32 j = 0; j < N; ++j) {
      const f32 k = kKind == TrackKind::kChannel ? step_[j] : scalarStep_;
      auto read = [&](u32 at) { return o + c * (k * static_cast<f32>(ReadBe16(base + 2 * at))); };
      const f32 v = read(j);
      const f32 a = read(N + j);
      const f32 b = read(2 * N + j);
      const f32 next = read(3 * N + j);
      const f32 e = next - (v + (a + b));
      if constexpr (kKind == TrackKind::kChannel) {
        out[j] = ((u * a + v) + u2 * b) + u3 * e;
      } else {
        out[j] = v + (a * u + (b * u2 + e * u3));
      }
    }
    key = static_cast<u32>(run.next);
    value = NextValueRecord(value, 8 + 2 * N * (3 * run.count + 1));
  }

  template <u32 N>
  ORV_CURVE_INLINE static void Pass(u32& key, u32& value) {
    const u32 count = Load<u16>(key + 2);
    key += 4 + 2 * count;
    value = NextValueRecord(value, 8 + 2 * N * (3 * count + 1));
  }

  ORV_CURVE_INLINE s32 SwitchIndex(u32& key) const {
    const KeyRun<u16> run = KeyRunAt<u16>(key);
    key = static_cast<u32>(run.next);
    return FindSegment(run, WrapKeyTime(time_.whole, run.loop)).index;
  }

 private:
  KeyframeTime time_;
  f32 one_;
  f32 scalarStep_;
  f32 step_[4];
};

// A sampled translation or scale: x, y and z and a fourth lane of zero bits,
// all four ANDed with the image's lane mask.
void StoreMasked(AnimVector4& slot, const f32 v[3], const std::array<be<u32>, 4>& mask) {
  for (u32 j = 0; j < 4; ++j) {
    const u32 bits = j < 3 ? std::bit_cast<u32>(v[j]) : 0u;
    slot.value[j] = std::bit_cast<f32>(bits & mask[j]);
  }
}

// The skip bits of the caller's mask record, least significant bit first.
class SkipBits {
 public:
  explicit SkipBits(u32 address) : address_(address) {}
  bool Take() {
    if (position_ % 32 == 0) {
      word_ = Load<u32>(address_ + position_ / 8);
    }
    return ((word_ >> (position_++ % 32)) & 1) != 0;
  }

 private:
  u32 address_;
  u32 position_ = 0;
  u32 word_ = 0;
};

}  // namespace

template <>
ORV_FMA_CLONES void CurveController<Encoding16x16>::EvaluateAll(ChannelPose* poses, AuxChannelValue* aux,
                                                                be<f32>* scalars, u8* switchStates,
                                                                const AnimDefaults* defaults, f32 time,
                                                                const ScalarMaskRecord* scalarMask, u32 options) {
  const QuantisedSampler sampler(time);
  const std::array<be<u32>, 4> laneMask = CurveLaneMask().get();
  const bool keep = (options & 1) != 0;
  // A channel with something animated gets the defaults of its absent parts
  // unless bit 0 alone is set; one with nothing animated, and a missing
  // switch, only when bits 0 and 1 are both clear.
  const bool partDefaults = !(keep && (options & 2) == 0);
  const bool idleDefaults = (options & 3) == 0;
  u32 key = keyStream();
  u32 value = valueData;
  PresenceBits mask(kChecked, trackMask());

  const u32 channels = channelCount;
  for (u32 c = 0; c < channels; ++c) {
    const TrackNibble nibble{mask.Take(4)};
    const u32 entry = 16 * c;
    const bool defaultsHere = (nibble.bits & 7) == 0 ? idleDefaults : partDefaults;
    if (poses != nullptr) {
      ChannelPose& pose = poses[c];
      f32 v[4];
      if (nibble.firstVector()) {
        sampler.Sample<kVectorComponents, TrackKind::kChannel>(key, value, v);
        StoreMasked(pose.firstVector, v, laneMask);
      } else if (defaultsHere) {
        CopyDefault(&pose.firstVector, defaults->firstVectorDefaults, entry, 16);
      }
      if (nibble.rotation()) {
        sampler.Sample<kRotationComponents, TrackKind::kChannel>(key, value, v);
        NormaliseKeyframeRotation(v, 0.5f, 1.5f);
        for (u32 j = 0; j < 4; ++j) {
          pose.rotation.value[j] = v[j];
        }
      } else if (defaultsHere) {
        CopyDefault(&pose.rotation, defaults->rotationDefaults, entry, 16);
      }
      if (nibble.secondVector()) {
        sampler.Sample<kVectorComponents, TrackKind::kChannel>(key, value, v);
        StoreMasked(pose.secondVector, v, laneMask);
      } else if (defaultsHere) {
        CopyDefault(&pose.secondVector, defaults->secondVectorDefaults, entry, 16);
      }
    } else {
      if (nibble.firstVector()) QuantisedSampler::Pass<kVectorComponents>(key, value);
      if (nibble.rotation()) QuantisedSampler::Pass<kRotationComponents>(key, value);
      if (nibble.secondVector()) QuantisedSampler::Pass<kVectorComponents>(key, value);
    }
    if (switchStates == nullptr) {
      if (nibble.switchTrack()) {
        key += 4 + 2 * Load<u16>(key + 2);
      }
    } else {
      u8& state = switchStates[c];
      if (nibble.switchTrack()) {
        const s32 index = sampler.SwitchIndex(key);
        state = (index & 1) != 0 ? static_cast<u8>(state & ~1u) : static_cast<u8>(state | 1u);
      } else if (idleDefaults) {
        state = static_cast<u8>(state | 1u);
      }
    }
  }

  const u32 auxCount = auxChannelCount;
  for (u32 a = 0; a < auxCount; ++a) {
    const u32 nibble = mask.Take(4);
    if (aux == nullptr) {
      if (nibble & 1) QuantisedSampler::Pass<kPairComponents>(key, value);
      if (nibble & 2) QuantisedSampler::Pass<kSingleComponent>(key, value);
      if (nibble & 4) QuantisedSampler::Pass<kPairComponents>(key, value);
      continue;
    }
    AuxChannelValue& out = aux[a];
    const u32 def = 20 * a;
    f32 v[2];
    if (nibble & 1) {
      sampler.Sample<kPairComponents, TrackKind::kAux>(key, value, v);
      out.firstPair[0] = v[0];
      out.firstPair[1] = v[1];
    } else if (!keep) {
      CopyDefault(out.firstPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, firstPair), 8);
    }
    if (nibble & 2) {
      sampler.Sample<kSingleComponent, TrackKind::kAux>(key, value, v);
      out.middleValue = v[0];
    } else if (!keep) {
      CopyDefault(&out.middleValue, defaults->auxDefaults, def + offsetof(AuxChannelValue, middleValue), 4);
    }
    if (nibble & 4) {
      sampler.Sample<kPairComponents, TrackKind::kAux>(key, value, v);
      out.secondPair[0] = v[0];
      out.secondPair[1] = v[1];
    } else if (!keep) {
      CopyDefault(out.secondPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, secondPair), 8);
    }
  }

  const u32 scalarCount = scalarTrackCount;
  if (scalarMask == nullptr || scalars == nullptr || scalarCount == 0) {
    return;
  }
  SkipBits skip(scalarMask->scalarSkipBits);
  for (u32 j = 0; j < scalarCount; ++j) {
    const bool keyed = mask.Take(1) != 0;
    const bool locked = skip.Take();
    if (keyed && !locked) {
      f32 v;
      sampler.Sample<kSingleComponent, TrackKind::kScalar>(key, value, &v);
      scalars[j] = v;
    } else if (keyed) {
      QuantisedSampler::Pass<kSingleComponent>(key, value);
    } else if (!locked && !keep) {
      CopyDefault(&scalars[j], defaults->scalarDefaults, 4 * j, 4);
    }
  }
}

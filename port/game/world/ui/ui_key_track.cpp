#include "port/game/world/ui/ui_key_track.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/crt/crt_math.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/render/draw/ui_image_constants.h"

namespace {

constexpr u32 kStride40 = sizeof(UiKey40);
constexpr u32 kStride56 = sizeof(UiKey56);
constexpr u32 kStride100 = sizeof(UiKey100);

u32 KeyAt(u32 keys, u32 stride, u32 index) { return keys + index * stride; }
u32 FrameOf(u32 key) { return Load<u32>(key + offsetof(UiKey40, frame)); }

// The exact-frame bisection over a track's keys. The bounds compare signed:
// the game compared them unsigned, so a frame below the first key took the
// upper bound below 0 and read far outside the track.
u32 FindAtFrame(u32 track, u32 stride, u32 frame) {
  if (track == 0) {
    return 0;
  }
  const UiKeyTrack& t = *Translate<UiKeyTrack>(track);
  s32 lower = 0;
  s32 upper = static_cast<s32>(u32{t.count}) - 1;
  while (lower <= upper) {
    const u32 middle = (static_cast<u32>(lower) + static_cast<u32>(upper)) / 2;
    const u32 key = KeyAt(t.keys, stride, middle);
    const u32 at = FrameOf(key);
    if (at < frame) {
      lower = static_cast<s32>(middle) + 1;
    } else if (at > frame) {
      upper = static_cast<s32>(middle) - 1;
    } else {
      return key;
    }
  }
  return 0;
}

u32 FindById(u32 track, u32 stride, u32 key_id) {
  if (track == 0) {
    return 0;
  }
  const UiKeyTrack& t = *Translate<UiKeyTrack>(track);
  for (u32 i = 0; i < t.count; ++i) {
    const u32 key = KeyAt(t.keys, stride, i);
    if (Load<u32>(key) == key_id) {
      return key;
    }
  }
  return 0;
}

// a - b rounded once to single precision, as a single-precision subtract of
// two doubles does: the double difference is exact but for an error term
// that only matters when it lies halfway between two floats.
[[gnu::always_inline]] inline f32 SubtractToSingle(f64 a, f64 b) {
  const f64 s = a - b;
  const f64 back = s - a;
  const f64 error = (a - (s - back)) + (-b - back);
  const f32 r = static_cast<f32>(s);
  if (error == 0 || !std::isfinite(r) || static_cast<f64>(r) == s) {
    return r;
  }
  const f32 other = std::nextafter(r, s > r ? INFINITY : -INFINITY);
  const f64 halfway = (static_cast<f64>(r) + static_cast<f64>(other)) / 2;
  if (s != halfway) {
    return r;
  }
  // The exact difference lies past the halfway point on the error's side.
  return (error > 0) == (other > r) ? other : r;
}

// d of an integer channel: the difference of the two values in single
// precision times the factor, truncated to 64 bits.
[[gnu::always_inline]] inline s64 IntegerStep(f32 from, f32 to, f32 f) {
  const f32 difference = to - from;
  return TruncateToS64(difference * f);
}

[[gnu::always_inline]] inline u8 StepByte(u8 from, u8 to, f32 f) {
  return static_cast<u8>(from + static_cast<u64>(IntegerStep(static_cast<f32>(from), static_cast<f32>(to), f)));
}

// Below this factor a byte's step stays inside 32 bits, where the
// saturating conversion is the plain one.
constexpr f32 kPlainByteFactor = 4194304.0f;  // 2^22

// The corner bytes' steps with a factor known to be below the bound.
[[gnu::always_inline]] inline u8 StepBytePlain(u8 from, u8 to, f32 f) {
  const f32 difference = static_cast<f32>(to) - static_cast<f32>(from);
  return static_cast<u8>(from + static_cast<u32>(static_cast<s32>(difference * f)));
}

// StepByte, through the plain form where the factor allows it.
[[gnu::always_inline]] inline u8 StepByteEither(u8 from, u8 to, f32 f, bool plain) {
  return plain ? StepBytePlain(from, to, f) : StepByte(from, to, f);
}

[[gnu::always_inline]] inline f32 StepFloat(f32 from, f32 to, f32 f) { return std::fmaf(to - from, f, from); }

// The channels of a key the mask can keep from being written, from `c`.
[[gnu::always_inline]] inline void CopyChannels(UiKey40& out, const UiKey40& c, u8 mask) {
  if ((mask & UiKeyChannelMask::kPosition) == 0) {
    out.x = c.x;
    out.y = c.y;
  }
  if ((mask & UiKeyChannelMask::kScale) == 0) {
    out.scaleX = c.scaleX;
    out.scaleY = c.scaleY;
  }
  if ((mask & UiKeyChannelMask::kTint0) == 0) out.tint[0] = c.tint[0];
  if ((mask & UiKeyChannelMask::kTint1) == 0) out.tint[1] = c.tint[1];
  if ((mask & UiKeyChannelMask::kTint2) == 0) out.tint[2] = c.tint[2];
  if ((mask & UiKeyChannelMask::kOpacity) == 0) out.opacity = c.opacity;
  if ((mask & UiKeyChannelMask::kAngle) == 0) out.angle = c.angle;
}

// The same channels between c and n at factor f, in the evaluators' order.
[[gnu::always_inline]] inline void StepChannels(UiKey40& out, const UiKey40& c, const UiKey40& n, u8 mask, f32 f) {
  if ((mask & UiKeyChannelMask::kPosition) == 0) {
    out.x = StepFloat(c.x, n.x, f);
    out.y = StepFloat(c.y, n.y, f);
  }
  if ((mask & UiKeyChannelMask::kScale) == 0) {
    out.scaleX = StepFloat(c.scaleX, n.scaleX, f);
    out.scaleY = StepFloat(c.scaleY, n.scaleY, f);
  }
  const bool plain = std::fabs(f) < kPlainByteFactor;
  if ((mask & UiKeyChannelMask::kTint0) == 0) out.tint[0] = StepByteEither(c.tint[0], n.tint[0], f, plain);
  if ((mask & UiKeyChannelMask::kTint1) == 0) out.tint[1] = StepByteEither(c.tint[1], n.tint[1], f, plain);
  if ((mask & UiKeyChannelMask::kTint2) == 0) out.tint[2] = StepByteEither(c.tint[2], n.tint[2], f, plain);
  if ((mask & UiKeyChannelMask::kOpacity) == 0) out.opacity = StepByteEither(c.opacity, n.opacity, f, plain);
  if ((mask & UiKeyChannelMask::kAngle) == 0) out.angle = StepFloat(c.angle, n.angle, f);
}

// State B's copy of state A: every field but the id, the frame and the two
// bytes no evaluator writes.
[[gnu::always_inline]] inline void CopyStateAIntoB(UiKey40& b, const UiKey40& a) {
  std::memcpy(b.tint, a.tint, offsetof(UiKey40, unused28) - offsetof(UiKey40, tint));
  std::memcpy(&b.shown, &a.shown, sizeof(UiKey40) - offsetof(UiKey40, shown));
}

// The bisection of tracks of more than 11 keys, one branch at a time, as
// the game runs it; `frame_at` reads key i's frame.
template <typename FrameAt>
[[gnu::always_inline]] inline u32 Bisect(FrameAt frame_at, u32 last, u32 frame) {
  s32 lower = 0;
  s32 upper = static_cast<s32>(last);
  while (lower <= upper) {
    const u32 m = (static_cast<u32>(lower) + static_cast<u32>(upper)) / 2;
    const u32 at = frame_at(m);
    if (frame < at) {
      upper = static_cast<s32>(m) - 1;
      continue;
    }
    if (frame == at || m == last || frame <= frame_at(m + 1)) {
      return m;
    }
    lower = static_cast<s32>(m) + 1;
  }
  // The frame lies before the first key.
  return 0;
}

u32 BisectByGuestAddress(u32 keys, u32 stride, u32 last, u32 frame) {
  return Bisect([&](u32 i) { return FrameOf(KeyAt(keys, stride, i)); }, last, frame);
}

// A key array below the high range is bisected by host pointer, with the
// stride a constant where the caller's is: each middle's frame is then
// one multiply-free address and one read after the branch that chose it.
template <u32 kStride>
[[gnu::always_inline]] inline u32 FindSegmentOf(u32 keys, u32 stride, u32 count, u32 frame) {
  if constexpr (kStride != 0) {
    stride = kStride;
  }
  const u32 last = count - 1;
  if (last <= 10) {
    u32 i = 0;
    while (i != last && FrameOf(KeyAt(keys, stride, i + 1)) < frame) {
      ++i;
    }
    return i;
  }
  if (u64{keys} + u64{count} * stride > 0xE0000000u) [[unlikely]] {
    return BisectByGuestAddress(keys, stride, last, frame);
  }
  const u8* const host = Translate<const u8>(keys) + offsetof(UiKey40, frame);
  return Bisect(
      [&](u32 i) {
        u32 word;
        std::memcpy(&word, host + static_cast<size_t>(i) * stride, sizeof(word));
        return tol::ByteSwap(word);
      },
      last, frame);
}

enum class Tail {
  kNone,      // 40-byte keys, state A only
  kCorners,   // 56-byte keys: four corner colours
  kExtended,  // 100-byte keys: an id, three counts, eleven parameters
};

template <Tail kTail>
struct KeyOf;
template <>
struct KeyOf<Tail::kNone> {
  using Type = UiKey40;
};
template <>
struct KeyOf<Tail::kCorners> {
  using Type = UiKey56;
};
template <>
struct KeyOf<Tail::kExtended> {
  using Type = UiKey100;
};

template <Tail kTail, typename Key = typename KeyOf<kTail>::Type>
[[gnu::always_inline]] inline void CopyTail(Key& b, const Key& c) {
  if constexpr (kTail != Tail::kNone) {
    std::memcpy(reinterpret_cast<u8*>(&b) + sizeof(UiKey40), reinterpret_cast<const u8*>(&c) + sizeof(UiKey40),
                sizeof(Key) - sizeof(UiKey40));
  }
}

template <Tail kTail, typename Key = typename KeyOf<kTail>::Type>
[[gnu::always_inline]] inline void InterpolateTail(Key& b, const Key& c, const Key& n, f32 f) {
  if constexpr (kTail == Tail::kCorners) {
    if (std::fabs(f) < kPlainByteFactor) {
      // Worked on copies, so the steps of all sixteen go together.
      std::array<u8, 16> from, to, out;
      std::memcpy(from.data(), c.corners, 16);
      std::memcpy(to.data(), n.corners, 16);
      for (u32 k = 0; k < 16; ++k) {
        out[k] = StepBytePlain(from[k], to[k], f);
      }
      std::memcpy(b.corners, out.data(), 16);
    } else {
      for (u32 k = 0; k < 16; ++k) {
        b.corners[k] = StepByte(c.corners[k], n.corners[k], f);
      }
    }
  } else if constexpr (kTail == Tail::kExtended) {
    b.extendedId = c.extendedId;
    for (u32 i = 0; i < 3; ++i) {
      const s32 from = c.counts[i];
      const f32 p = (static_cast<f32>(s32{n.counts[i]}) - static_cast<f32>(from)) * f;
      const s32 d = i == 0 ? static_cast<s32>(static_cast<u32>(TruncateToS64(p))) : TruncateToS32(p);
      b.counts[i] = static_cast<s32>(static_cast<u32>(from) + static_cast<u32>(d));
    }
    for (u32 i = 0; i < 11; ++i) {
      b.parameters[i] = StepFloat(c.parameters[i], n.parameters[i], f);
    }
  }
}

template <Tail kTail>
ORV_FMA_CLONES void EvaluatePlan(u32 track, u32 a, u32 b, u32 ease, u8 mask, f64 t) {
  using Key = typename KeyOf<kTail>::Type;
  constexpr u32 stride = sizeof(Key);
  if (track == 0) {
    return;
  }
  const UiKeyTrack& tr = *Translate<UiKeyTrack>(track);
  const u32 count = tr.count;
  // A track without keys evaluates to nothing; the game read a key before
  // the array.
  if (count == 0) {
    return;
  }
  const u32 keys = tr.keys;
  UiKey40& out = *Translate<UiKey40>(a);
  if (count == 1) {
    const Key& only = *Translate<Key>(keys);
    std::memcpy(&out, &only, sizeof(UiKey40));
    if constexpr (kTail != Tail::kNone) {
      std::memcpy(Translate<Key>(b), &only, sizeof(Key));
    }
    return;
  }
  const u32 frame = static_cast<u32>(static_cast<u64>(TruncateToS64(t)));
  const u32 index = FindSegmentOf<stride>(keys, stride, count, frame);
  const Key& c = *Translate<Key>(keys + index * stride);
  const UiKey40& ch = reinterpret_cast<const UiKey40&>(c);
  const u32 c_frame = ch.frame;

  if (frame <= c_frame || index == count - 1) {
    out.keyId = ch.keyId;
    out.frame = c_frame;
    out.depth = ch.depth;
    CopyChannels(out, ch, mask);
    out.shown = ch.shown;
    if constexpr (kTail != Tail::kNone) {
      Key& second = *Translate<Key>(b);
      CopyStateAIntoB(reinterpret_cast<UiKey40&>(second), out);
      CopyTail<kTail>(second, c);
    }
    return;
  }

  const Key& n = *Translate<Key>(keys + (index + 1) * stride);
  const UiKey40& nh = reinterpret_cast<const UiKey40&>(n);
  const u32 n_frame = nh.frame;
  const f32 from = static_cast<f32>(c_frame);
  const f32 to = static_cast<f32>(n_frame);
  f32 f = SubtractToSingle(t, from) / (to - from);
  if (ease == kUiKeyEaseCosine) {
    f = EaseUiKeyFactor(f);
  }
  out.frame = c_frame + static_cast<u32>(static_cast<u64>(IntegerStep(from, to, f)));
  StepChannels(out, ch, nh, mask, f);
  const f32 c_depth = ch.depth;
  const f32 n_depth = nh.depth;
  out.depth = StepFloat(c_depth, n_depth, f);
  if (!(c_depth == n_depth)) {
    Store<u8>(kUiDrawListResortPending, 1);
    Store<u8>(kUiDrawListResortPending + 1, 1);
  }
  out.shown = frame == n_frame ? nh.shown : ch.shown;
  if constexpr (kTail != Tail::kNone) {
    Key& second = *Translate<Key>(b);
    CopyStateAIntoB(reinterpret_cast<UiKey40&>(second), out);
    InterpolateTail<kTail>(second, c, n, f);
  }
}

// The evaluators' frame: the time truncated toward zero through the 64-bit
// conversion (which saturates and takes a NaN to 0), as an unsigned frame;
// -1.5 becomes 4294967295.
u32 FrameOfTime(f32 t) { return static_cast<u32>(static_cast<u64>(TruncateToS64(t))); }

// The basic evaluator's segment start: short tracks are scanned to the
// first key whose successor lies past the frame (so a frame on a key
// starts from that key), longer ones bisected as the other evaluators do.
// A scan that finds none answers the last key.
u32 FindBasicSegment(u32 keys, u32 count, u32 frame) {
  const u32 last = count - 1;
  if (last > 10) {
    return FindSegmentOf<kStride40>(keys, kStride40, count, frame);
  }
  for (u32 i = 0; i < last; ++i) {
    if (FrameOf(KeyAt(keys, kStride40, i + 1)) > frame) {
      return i;
    }
  }
  return last;
}

// A held key of the basic evaluator: everything but the id.
void HoldBasic(UiKey40& out, const UiKey40& c, u8 mask) {
  out.frame = c.frame;
  CopyChannels(out, c, mask);
  out.shown = c.shown;
  out.depth = c.depth;
}

// State A between keys c and n at time t; answers the factor used. The id
// is not written.
[[gnu::always_inline]] inline f32 InterpolateBasic(UiKey40& out, const UiKey40& c, const UiKey40& n, f32 t, u32 ease,
                                                   u8 mask, u32 frame) {
  const u32 c_frame = c.frame;
  const u32 n_frame = n.frame;
  const f32 from = static_cast<f32>(c_frame);
  const f32 to = static_cast<f32>(n_frame);
  f32 f = (t - from) / (to - from);
  if (ease == kUiKeyEaseCosine) {
    f = EaseUiKeyFactor(f);
  }
  out.frame = c_frame + static_cast<u32>(static_cast<u64>(IntegerStep(from, to, f)));
  StepChannels(out, c, n, mask, f);
  const f32 c_depth = c.depth;
  const f32 n_depth = n.depth;
  out.depth = StepFloat(c_depth, n_depth, f);
  if (!(c_depth == n_depth)) {
    Store<u8>(kUiDrawListResortPending, 1);
    Store<u8>(kUiDrawListResortPending + 1, 1);
  }
  out.shown = frame == n_frame ? n.shown : c.shown;
  return f;
}

}  // namespace

u32 FindUiKeySegment(u32 keys, u32 stride, u32 count, u32 frame) {
  return FindSegmentOf<0>(keys, stride, count, frame);
}

namespace ui_key_track_testing {
u32 FindSegmentAsTheEvaluatorsDo(u32 keys, u32 stride, u32 count, u32 frame) {
  switch (stride) {
    case kStride40:
      return FindSegmentOf<kStride40>(keys, stride, count, frame);
    case kStride56:
      return FindSegmentOf<kStride56>(keys, stride, count, frame);
    case kStride100:
      return FindSegmentOf<kStride100>(keys, stride, count, frame);
    default:
      return FindUiKeySegment(keys, stride, count, frame);
  }
}

u32 FindSegmentByGuestAddress(u32 keys, u32 stride, u32 count, u32 frame) {
  const u32 last = count - 1;
  if (last <= 10) {
    return FindUiKeySegment(keys, stride, count, frame);
  }
  return BisectByGuestAddress(keys, stride, last, frame);
}
}  // namespace ui_key_track_testing

f32 EaseUiKeyFactor(f32 factor) {
  const f32 one = UiOneConstant().get();
  const f32 angle = UiEaseAngleConstant().get() * factor;
  const f32 cosine = static_cast<f32>(crt::cos(angle));
  const f32 sum = cosine + one;
  return std::fmaf(-sum, UiHalfConstant().get(), one);
}

// guest 0x82423148
u32 UiKeyTrack::FindKey56AtFrame(u32 track, u32 frame) { return FindAtFrame(track, kStride56, frame); }
GUEST_FUNCTION(0x82423148, UiKeyTrack::FindKey56AtFrame);

// guest 0x82423190
u32 UiKeyTrack::FindKey100AtFrame(u32 track, u32 frame) { return FindAtFrame(track, kStride100, frame); }
GUEST_FUNCTION(0x82423190, UiKeyTrack::FindKey100AtFrame);

// guest 0x824231D8
u32 UiKeyTrack::FindKey56ById(u32 track, u32 key_id) { return FindById(track, kStride56, key_id); }
GUEST_FUNCTION(0x824231D8, UiKeyTrack::FindKey56ById);

// guest 0x82423220
u32 UiKeyTrack::FindKey100ById(u32 track, u32 key_id) { return FindById(track, kStride100, key_id); }
GUEST_FUNCTION(0x82423220, UiKeyTrack::FindKey100ById);

// guest 0x82423268
u32 UiKeyTrack::FindKey40ById(u32 track, u32 key_id) { return FindById(track, kStride40, key_id); }
GUEST_FUNCTION(0x82423268, UiKeyTrack::FindKey40ById);

// guest 0x824232B8
u32 UiKeyTrack::GetKeys(u32 track) { return Translate<UiKeyTrack>(track)->keys; }
GUEST_FUNCTION(0x824232B8, UiKeyTrack::GetKeys);

// guest 0x82423E68
void UiKeyTrack::Evaluate56(u32 track, u32 state_a, u32 state_b, u32 /*unused*/, u32 ease, u8 mask, f64 t) {
  EvaluatePlan<Tail::kCorners>(track, state_a, state_b, ease, mask, t);
}
GUEST_FUNCTION(0x82423E68, UiKeyTrack::Evaluate56);

// guest 0x824232C0
namespace {

// The basic evaluator's body, with fused multiply-add instructions where
// the processor has them (the steps are fused either way).
ORV_FMA_CLONES void EvaluateBasic(u32 track, u32 state, f32 t, u32 ease, u8 mask) {
  if (track == 0) {
    return;
  }
  const UiKeyTrack& tr = *Translate<UiKeyTrack>(track);
  const u32 count = tr.count;
  // A track without keys leaves the state as it was; the game read the key
  // before the array.
  if (count == 0) {
    return;
  }
  const u32 keys = tr.keys;
  UiKey40& out = *Translate<UiKey40>(state);
  if (count == 1) {
    const UiKey40& only = *Translate<UiKey40>(keys);
    out.keyId = only.keyId;
    out.frame = only.frame;
    out.shown = only.shown;
    CopyChannels(out, only, mask);
    out.depth = only.depth;
    return;
  }
  const u32 frame = FrameOfTime(t);
  const u32 last = count - 1;
  const u32 index = FindBasicSegment(keys, count, frame);
  const UiKey40& c = *Translate<UiKey40>(KeyAt(keys, kStride40, index));
  if (frame < u32{c.frame} || index >= last) {
    HoldBasic(out, c, mask);
    return;
  }
  const UiKey40& n = *Translate<UiKey40>(KeyAt(keys, kStride40, index + 1));
  InterpolateBasic(out, c, n, t, ease, mask, frame);
}

}  // namespace

void UiKeyTrack::Evaluate(u32 track, u32 state, f32 t, u32 ease, u8 mask) {
  EvaluateBasic(track, state, t, ease, mask);
}
GUEST_FUNCTION(0x824232C0, UiKeyTrack::Evaluate);

// guest 0x82423818
namespace {

ORV_FMA_CLONES void EvaluateExtendedPlan(u32 track, u32 state_a, u32 state_b, u32 ease, u8 mask, f32 t) {
  if (track == 0) {
    return;
  }
  const UiKeyTrack& tr = *Translate<UiKeyTrack>(track);
  const u32 count = tr.count;
  if (count == 0) {
    return;
  }
  const u32 keys = tr.keys;
  UiKey40& out = *Translate<UiKey40>(state_a);
  UiKey100& second = *Translate<UiKey100>(state_b);
  const u32 frame = FrameOfTime(t);
  const u32 index = count == 1 ? 0u : FindSegmentOf<kStride100>(keys, kStride100, count, frame);
  const UiKey100& c = *Translate<UiKey100>(KeyAt(keys, kStride100, index));
  // One key, a time on or before the segment's start, or past the last
  // key: the key whole, whatever the mask.
  if (count == 1 || frame <= u32{c.head.frame} || index >= count - 1) {
    std::memcpy(&out, &c, sizeof(UiKey40));
    std::memcpy(&second, &c, sizeof(UiKey100));
    return;
  }
  const UiKey100& n = *Translate<UiKey100>(KeyAt(keys, kStride100, index + 1));
  const f32 f = InterpolateBasic(out, c.head, n.head, t, ease, mask, frame);
  CopyStateAIntoB(second.head, out);
  InterpolateTail<Tail::kExtended>(second, c, n, f);
}

}  // namespace

void UiKeyTrack::EvaluateExtended(u32 track, u32 state_a, u32 state_b, u32 ease, u8 mask, f32 t) {
  EvaluateExtendedPlan(track, state_a, state_b, ease, mask, t);
}
GUEST_FUNCTION(0x82423818, UiKeyTrack::EvaluateExtended);

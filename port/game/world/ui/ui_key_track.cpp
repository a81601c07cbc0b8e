#include "port/game/world/ui/ui_key_track.h"

#include <cmath>

#include "platform/crt/crt_math.h"
#include "port/game/core/containers/float_to_int.h"
#include "port/game/core/input/ppc_arith.h"
#include "port/game/world/ui/ui_image_constants.h"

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
f32 SubtractToSingle(f64 a, f64 b) {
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
s64 IntegerStep(f32 from, f32 to, f32 f) {
  const f32 difference = to - from;
  return TruncateToS64(difference * f);
}

void StepByte(u32 out, u32 c, u32 n, u32 offset, f32 f) {
  const u8 from = Load<u8>(c + offset);
  const s64 d = IntegerStep(static_cast<f32>(from), static_cast<f32>(Load<u8>(n + offset)), f);
  Store<u8>(out + offset, static_cast<u8>(from + static_cast<u64>(d)));
}

void StepFloat(u32 out, u32 c, u32 n, u32 offset, f32 f) {
  const f32 from = Load<f32>(c + offset);
  Store<f32>(out + offset, std::fmaf(Load<f32>(n + offset) - from, f, from));
}

struct Channel {
  u32 offset;
  u8 mask;
  bool isFloat;
};
// In the evaluators' order.
constexpr Channel kChannels[] = {
    {offsetof(UiKey40, x), UiKeyChannelMask::kPosition, true},
    {offsetof(UiKey40, y), UiKeyChannelMask::kPosition, true},
    {offsetof(UiKey40, scaleX), UiKeyChannelMask::kScale, true},
    {offsetof(UiKey40, scaleY), UiKeyChannelMask::kScale, true},
    {offsetof(UiKey40, tint) + 0, UiKeyChannelMask::kTint0, false},
    {offsetof(UiKey40, tint) + 1, UiKeyChannelMask::kTint1, false},
    {offsetof(UiKey40, tint) + 2, UiKeyChannelMask::kTint2, false},
    {offsetof(UiKey40, opacity), UiKeyChannelMask::kOpacity, false},
    {offsetof(UiKey40, angle), UiKeyChannelMask::kAngle, true},
};

void CopyChannels(u32 out, u32 key, u8 mask) {
  for (const Channel& c : kChannels) {
    if ((mask & c.mask) != 0) {
      continue;
    }
    if (c.isFloat) {
      Store<u32>(out + c.offset, Load<u32>(key + c.offset));
    } else {
      Store<u8>(out + c.offset, Load<u8>(key + c.offset));
    }
  }
}

// State B's copy of state A: every field but the id, the frame and the two
// bytes no evaluator writes.
void CopyStateAIntoB(u32 b, u32 a) {
  tol::memory::Copy(b + offsetof(UiKey40, tint), a + offsetof(UiKey40, tint), 20);
  tol::memory::Copy(b + offsetof(UiKey40, shown), a + offsetof(UiKey40, shown), 10);
}

enum class Tail {
  kNone,      // 40-byte keys, state A only
  kCorners,   // 56-byte keys: four corner colours
  kExtended,  // 100-byte keys: an id, three counts, eleven parameters
};

constexpr u32 StrideOf(Tail tail) {
  return tail == Tail::kNone ? kStride40 : tail == Tail::kCorners ? kStride56 : kStride100;
}

template <Tail kTail>
void CopyTail(u32 b, u32 c) {
  if constexpr (kTail == Tail::kCorners) {
    tol::memory::Copy(b + offsetof(UiKey56, corners), c + offsetof(UiKey56, corners), 16);
  } else if constexpr (kTail == Tail::kExtended) {
    tol::memory::Copy(b + sizeof(UiKey40), c + sizeof(UiKey40), sizeof(UiKey100) - sizeof(UiKey40));
  }
}

template <Tail kTail>
void InterpolateTail(u32 b, u32 c, u32 n, f32 f) {
  if constexpr (kTail == Tail::kCorners) {
    for (u32 k = offsetof(UiKey56, corners); k < sizeof(UiKey56); ++k) {
      StepByte(b, c, n, k, f);
    }
  } else if constexpr (kTail == Tail::kExtended) {
    Store<u32>(b + offsetof(UiKey100, extendedId), Load<u32>(c + offsetof(UiKey100, extendedId)));
    for (u32 i = 0; i < 3; ++i) {
      const u32 k = offsetof(UiKey100, counts) + 4 * i;
      const s32 from = Load<s32>(c + k);
      const f32 p = (static_cast<f32>(Load<s32>(n + k)) - static_cast<f32>(from)) * f;
      const s32 d = i == 0 ? static_cast<s32>(static_cast<u32>(TruncateToS64(p))) : TruncateToS32(p);
      Store<s32>(b + k, static_cast<s32>(static_cast<u32>(from) + static_cast<u32>(d)));
    }
    for (u32 i = 0; i < 11; ++i) {
      StepFloat(b, c, n, offsetof(UiKey100, parameters) + 4 * i, f);
    }
  }
}

template <Tail kTail>
void EvaluatePlan(u32 track, u32 a, u32 b, u32 ease, u8 mask, f64 t) {
  constexpr u32 stride = StrideOf(kTail);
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
  if (count == 1) {
    tol::memory::Copy(a, keys, sizeof(UiKey40));
    if constexpr (kTail != Tail::kNone) {
      tol::memory::Copy(b, keys, stride);
    }
    return;
  }
  const u32 frame = static_cast<u32>(static_cast<u64>(TruncateToS64(t)));
  const u32 index = FindUiKeySegment(keys, stride, count, frame);
  const u32 c = KeyAt(keys, stride, index);
  const u32 c_frame = FrameOf(c);

  if (frame <= c_frame || index == count - 1) {
    Store<u32>(a + offsetof(UiKey40, keyId), Load<u32>(c + offsetof(UiKey40, keyId)));
    Store<u32>(a + offsetof(UiKey40, frame), c_frame);
    Store<u32>(a + offsetof(UiKey40, depth), Load<u32>(c + offsetof(UiKey40, depth)));
    CopyChannels(a, c, mask);
    Store<u16>(a + offsetof(UiKey40, shown), Load<u16>(c + offsetof(UiKey40, shown)));
    if constexpr (kTail != Tail::kNone) {
      CopyStateAIntoB(b, a);
      CopyTail<kTail>(b, c);
    }
    return;
  }

  const u32 n = c + stride;
  const u32 n_frame = FrameOf(n);
  const f32 from = static_cast<f32>(c_frame);
  const f32 to = static_cast<f32>(n_frame);
  f32 f = SubtractToSingle(t, from) / (to - from);
  if (ease == kUiKeyEaseCosine) {
    f = EaseUiKeyFactor(f);
  }
  const s64 d_frame = IntegerStep(from, to, f);
  Store<u32>(a + offsetof(UiKey40, frame), c_frame + static_cast<u32>(static_cast<u64>(d_frame)));
  for (const Channel& ch : kChannels) {
    if ((mask & ch.mask) != 0) {
      continue;
    }
    if (ch.isFloat) {
      StepFloat(a, c, n, ch.offset, f);
    } else {
      StepByte(a, c, n, ch.offset, f);
    }
  }
  StepFloat(a, c, n, offsetof(UiKey40, depth), f);
  if (!(Load<f32>(c + offsetof(UiKey40, depth)) == Load<f32>(n + offsetof(UiKey40, depth)))) {
    Store<u8>(kUiDrawListResortPending, 1);
    Store<u8>(kUiDrawListResortPending + 1, 1);
  }
  const u32 shown_from = frame == n_frame ? n : c;
  Store<u16>(a + offsetof(UiKey40, shown), Load<u16>(shown_from + offsetof(UiKey40, shown)));
  if constexpr (kTail != Tail::kNone) {
    CopyStateAIntoB(b, a);
    InterpolateTail<kTail>(b, c, n, f);
  }
}

}  // namespace

u32 FindUiKeySegment(u32 keys, u32 stride, u32 count, u32 frame) {
  const u32 last = count - 1;
  if (last <= 10) {
    u32 i = 0;
    while (i != last && FrameOf(KeyAt(keys, stride, i + 1)) < frame) {
      ++i;
    }
    return i;
  }
  s32 lower = 0;
  s32 upper = static_cast<s32>(last);
  while (lower <= upper) {
    const u32 m = (static_cast<u32>(lower) + static_cast<u32>(upper)) / 2;
    const u32 at = FrameOf(KeyAt(keys, stride, m));
    if (frame < at) {
      upper = static_cast<s32>(m) - 1;
      continue;
    }
    if (frame == at || m == last || frame <= FrameOf(KeyAt(keys, stride, m + 1))) {
      return m;
    }
    lower = static_cast<s32>(m) + 1;
  }
  // The frame lies before the first key.
  return 0;
}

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
void UiKeyTrack::Evaluate(u32 track, u32 state, f32 t, u32 ease, u8 mask) {
  EvaluatePlan<Tail::kNone>(track, state, 0, ease, mask, t);
}
GUEST_FUNCTION(0x824232C0, UiKeyTrack::Evaluate);

// guest 0x82423818
void UiKeyTrack::EvaluateExtended(u32 track, u32 state_a, u32 state_b, u32 ease, u8 mask, f32 t) {
  EvaluatePlan<Tail::kExtended>(track, state_a, state_b, ease, mask, t);
}
GUEST_FUNCTION(0x82423818, UiKeyTrack::EvaluateExtended);

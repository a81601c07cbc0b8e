#include "port/game/anim/controllers/curve_controller.h"

#include <array>
#include <cstring>

#include "kit/core/kept_results.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/generated/default/port_addresses.h"

namespace {

constexpr SegmentDivide kDivision = SegmentDivide::kDivision;
constexpr SegmentDivide kRefined = SegmentDivide::kRefinedReciprocal;

void CopyDefault(void* out, u32 array, u32 entry, u32 size) { std::memcpy(out, Translate<u8>(array + entry), size); }

void StoreFloats(be<f32>* out, const f32* values, u32 count) {
  for (u32 j = 0; j < count; ++j) {
    out[j] = values[j];
  }
}

// The track mask (or the scalar skip bits) as one stream of bits, least
// significant bit of each big-endian word first. A word is loaded only when
// one of its bits is taken, so nothing past the last needed word is read.
class MaskBits {
 public:
  explicit MaskBits(u32 address) : address_(address) {}
  // Takes n bits (1 or 4; a nibble never straddles two words).
  u32 Take(u32 n) {
    u32 shift = position_ % 32;
    if (shift == 0) {
      word_ = Load<u32>(address_ + position_ / 8);
    }
    position_ += n;
    return (word_ >> shift) & ((1u << n) - 1);
  }

 private:
  u32 address_;
  u32 position_ = 0;
  u32 word_ = 0;
};

}  // namespace

template <class Enc>
ORV_CURVE_INLINE void CurveController<Enc>::PassTransformTracks(TrackNibble nibble, Cursors& cursors) {
  using Sampler = TrackSampler<Enc>;
  if (nibble.firstVector()) {
    Sampler::template Pass<kVectorComponents>(cursors.key, cursors.value);
  }
  if (nibble.rotation()) {
    Sampler::template Pass<kRotationComponents>(cursors.key, cursors.value);
  }
  if (nibble.secondVector()) {
    Sampler::template Pass<kVectorComponents>(cursors.key, cursors.value);
  }
}

template <class Enc>
typename CurveController<Enc>::Cursors CurveController<Enc>::Walk(u32 mask, Cursors cursors, u32 from, u32 to) const {
  using Sampler = TrackSampler<Enc>;
  u32 word = from % 8 != 0 ? Load<u32>(mask + 4 * (from / 8)) : 0;
  for (u32 k = from; k < to; ++k) {
    // The next mask word is read only when a channel of it is walked.
    if (k % 8 == 0) {
      word = Load<u32>(mask + 4 * (k / 8));
    }
    TrackNibble nibble{(word >> (4 * (k % 8))) & 0xF};
    PassTransformTracks(nibble, cursors);
    if (nibble.switchTrack()) {
      cursors.key = Sampler::PassKeyList(cursors.key);
    }
  }
  return cursors;
}

template <class Enc>
s32 CurveController<Enc>::Skip(u32 mask, Cursors& cursors, u32 channel) const {
  u32 c = channel & 0xFF;
  if (static_cast<s32>(c) >= static_cast<s32>(static_cast<u32>(channelCount))) {
    return 0;
  }
  cursors = Walk(mask, cursors, 0, c);
  return 1;
}

namespace {

// Where the last skip from a controller's stream starts stopped on this
// thread, and where the tracks of that channel end when the last call read
// them all. Callers taking the channels in turn (a pose built one channel
// at a time) then walk no channel a call instead of every earlier one. It
// holds while the memory and the generation of controllers are the ones it
// was taken with (a controller is only ever changed by being made or
// destroyed).
// The two cursors are kept as one word (the key cursor in its low half),
// written and read whole: the next call's read then takes them straight
// from the last call's write instead of waiting for two writes to land.
struct SkipMark {
  u32 channel = 0;
  u64 cursors = 0;
};
constexpr u64 PackCursors(u32 key, u32 value) { return static_cast<u64>(value) << 32 | key; }
constexpr u32 KeyCursorOf(u64 cursors) { return static_cast<u32>(cursors); }
constexpr u32 ValueCursorOf(u64 cursors) { return static_cast<u32>(cursors >> 32); }
struct SkipMemo {
  const u8* memory = nullptr;  // the address space, by its base
  u32 generation = 0;
  u32 controller = 0;
  SkipMark at;
  // The channel after `at`'s, once its tracks were passed.
  bool hasNext = false;
  SkipMark next;
};
thread_local SkipMemo t_skip_memo;
tol::debug::KeptResultCounter g_skip_memo_count("curve channel walk");

}  // namespace

template <class Enc>
ORV_CURVE_INLINE s32 CurveController<Enc>::SkipFromStart(Cursors& cursors, u32 channel) const {
  u32 c = channel & 0xFF;
  if (static_cast<s32>(c) >= static_cast<s32>(static_cast<u32>(channelCount))) {
    return 0;
  }
  SkipMemo& memo = t_skip_memo;
  const u8* memory = tol::memory::Base();
  const u32 generation = AnimControllerGeneration();
  const u32 controller = address();
  u32 from = 0;
  const bool same = memo.memory == memory && memo.generation == generation && memo.controller == controller;
  bool hit = false;
  if (same && memo.hasNext && memo.next.channel <= c) {
    hit = true;
    from = memo.next.channel;
    cursors = {KeyCursorOf(memo.next.cursors), ValueCursorOf(memo.next.cursors)};
  } else if (same && memo.at.channel <= c) {
    hit = true;
    from = memo.at.channel;
    cursors = {KeyCursorOf(memo.at.cursors), ValueCursorOf(memo.at.cursors)};
  } else {
    cursors = {keyStream(), valueData};
  }
  g_skip_memo_count.Count(hit);
  if (from < c) {
    cursors = Walk(trackMask(), cursors, from, c);
  }
  if (!same) {
    memo.memory = memory;
    memo.generation = generation;
    memo.controller = controller;
  }
  memo.at = {c, PackCursors(cursors.key, cursors.value)};
  memo.hasNext = false;
  return 1;
}

template <class Enc>
ORV_CURVE_INLINE void CurveController<Enc>::RememberPassed(TrackNibble nibble, Cursors cursors, u32 channel) const {
  if (nibble.switchTrack()) {
    cursors.key = TrackSampler<Enc>::PassKeyList(cursors.key);
  }
  SkipMemo& memo = t_skip_memo;
  memo.hasNext = true;
  memo.next = {(channel & 0xFF) + 1, PackCursors(cursors.key, cursors.value)};
}

template <class Enc>
s32 CurveController<Enc>::SkipChannels(u32 mask, be<u32>* keyCursor, be<u32>* valueCursor, u32 channel) {
  Cursors cursors{*keyCursor, *valueCursor};
  if (Skip(mask, cursors, channel) == 0) {
    return 0;
  }
  *keyCursor = cursors.key;
  *valueCursor = cursors.value;
  return 1;
}

// The single-channel methods do nothing for a channel at or above the
// channel count: its nibble and cursors would lie past the streams and its
// default entries past the caller's arrays.

template <class Enc>
ORV_FMA_CLONES void CurveController<Enc>::EvaluateVector(f32 time, AnimVector4* out, const AnimDefaults* defaults,
                                                         u32 channel) {
  Cursors cursors;
  if (SkipFromStart(cursors, channel) == 0) {
    return;
  }
  u32 entry = 16 * (channel & 0xFF);
  if (!ChannelNibble(channel).firstVector()) {
    CopyDefault(out, defaults->firstVectorDefaults, entry, 16);
    return;
  }
  f32 v[3];
  TrackSampler<Enc>(time).template Sample<kVectorComponents, kDivision>(cursors.key, cursors.value, v);
  StoreFloats(out->value, v, 3);
}

template <class Enc>
ORV_FMA_CLONES void CurveController<Enc>::EvaluateRotation(f32 time, AnimVector4* out, const AnimDefaults* defaults,
                                                           u32 channel) {
  Cursors cursors;
  if (SkipFromStart(cursors, channel) == 0) {
    return;
  }
  u32 entry = 16 * (channel & 0xFF);
  TrackNibble nibble = ChannelNibble(channel);
  if (!nibble.rotation()) {
    CopyDefault(out, defaults->rotationDefaults, entry, 16);
    return;
  }
  if (nibble.firstVector()) {
    TrackSampler<Enc>::template Pass<kVectorComponents>(cursors.key, cursors.value);
  }
  f32 q[4];
  TrackSampler<Enc>(time).template Sample<kRotationComponents, kDivision>(cursors.key, cursors.value, q);
  NormaliseRotation(q);
  StoreFloats(out->value, q, 4);
}

template <class Enc>
ORV_FMA_CLONES void CurveController<Enc>::EvaluatePose(f32 time, ChannelPose* pose, const AnimDefaults* defaults,
                                                       u32 channel) {
  using Sampler = TrackSampler<Enc>;
  Cursors cursors;
  if (SkipFromStart(cursors, channel) == 0) {
    return;
  }
  u32 entry = 16 * (channel & 0xFF);
  TrackNibble nibble = ChannelNibble(channel);
  Sampler sampler(time);
  // The cursors of every part first, and the mark for the next channel's
  // call with them. Then the rotation is sampled, the vectors, and only
  // then is the rotation normalised: that normalisation ends the longest
  // chain of the call, and the later it comes in the call the further the
  // processor gets into the next call while it waits. Sampling only reads
  // the streams, so the order of the samples changes no value; the pose is
  // still written part by part in order.
  Cursors first = cursors;
  Cursors rotation = cursors;
  if (nibble.firstVector()) {
    Sampler::template Pass<kVectorComponents>(rotation.key, rotation.value);
  }
  Cursors second = rotation;
  if (nibble.rotation()) {
    Sampler::template Pass<kRotationComponents>(second.key, second.value);
  }
  Cursors past = second;
  if (nibble.secondVector()) {
    Sampler::template Pass<kVectorComponents>(past.key, past.value);
  }
  RememberPassed(nibble, past, channel);
  f32 q[4];
  if (nibble.rotation()) {
    sampler.template Sample<kRotationComponents, kDivision>(rotation.key, rotation.value, q);
  }
  f32 v1[3];
  if (nibble.firstVector()) {
    sampler.template Sample<kVectorComponents, kDivision>(first.key, first.value, v1);
  }
  f32 v2[3];
  if (nibble.secondVector()) {
    sampler.template Sample<kVectorComponents, kDivision>(second.key, second.value, v2);
  }
  if (nibble.rotation()) {
    NormaliseRotation(q);
  }
  if (nibble.firstVector()) {
    StoreFloats(pose->firstVector.value, v1, 3);
  } else {
    CopyDefault(&pose->firstVector, defaults->firstVectorDefaults, entry, 16);
  }
  if (nibble.rotation()) {
    StoreFloats(pose->rotation.value, q, 4);
  } else {
    CopyDefault(&pose->rotation, defaults->rotationDefaults, entry, 16);
  }
  if (nibble.secondVector()) {
    StoreFloats(pose->secondVector.value, v2, 3);
  } else {
    CopyDefault(&pose->secondVector, defaults->secondVectorDefaults, entry, 16);
  }
}

template <class Enc>
ORV_FMA_CLONES void CurveController<Enc>::EvaluateAll(ChannelPose* poses, AuxChannelValue* aux, be<f32>* scalars,
                                                      u8* switchStates, const AnimDefaults* defaults, f32 time,
                                                      const ScalarMaskRecord* scalarMask, u32 options) {
  using Sampler = TrackSampler<Enc>;
  const bool keepUnkeyed = (options & 1) != 0;
  const f32 half = CurveHalfConstant().get();
  const f32 threeHalves = CurveThreeHalvesConstant().get();
  const Sampler sampler(time);
  Cursors cursors{keyStream(), valueData};
  MaskBits mask(trackMask());

  // A null output array with a positive count still moves the cursors
  // past its tracks and is never written (nor its defaults read).
  const s32 channels = static_cast<s32>(static_cast<u32>(channelCount));
  // Channels go in blocks: a block's tracks are sampled, then its rotations
  // normalised, then its outputs written, each in channel order. Each
  // normalisation is a long chain of dependent steps; a block's chains are
  // independent, so they overlap instead of each waiting for the last. (The
  // outputs are the caller's arrays, never the streams the block reads.)
  constexpr s32 kBlock = 16;
  struct Sampled {
    TrackNibble nibble;
    s32 switchIndex;
    f32 first[3];
    f32 rotation[4];
    f32 second[3];
  };
  for (s32 blockStart = 0; blockStart < channels; blockStart += kBlock) {
    const s32 blockEnd = channels - blockStart < kBlock ? channels : blockStart + kBlock;
    Sampled block[kBlock];
    for (s32 c = blockStart; c < blockEnd; ++c) {
      Sampled& at = block[c - blockStart];
      at.nibble = TrackNibble{mask.Take(4)};
      const TrackNibble nibble = at.nibble;
      if (poses != nullptr) {
        if (nibble.firstVector()) {
          sampler.template Sample<kVectorComponents, kRefined>(cursors.key, cursors.value, at.first);
        }
        if (nibble.rotation()) {
          sampler.template Sample<kRotationComponents, kRefined>(cursors.key, cursors.value, at.rotation);
        }
        if (nibble.secondVector()) {
          sampler.template Sample<kVectorComponents, kRefined>(cursors.key, cursors.value, at.second);
        }
      } else {
        PassTransformTracks(nibble, cursors);
      }
      if (nibble.switchTrack()) {
        if (switchStates == nullptr) {
          cursors.key = Sampler::PassKeyList(cursors.key);
        } else {
          at.switchIndex = sampler.SwitchIndex(cursors.key);
        }
      }
    }
    if (poses != nullptr) {
      // The second stages four rotations at a time.
      f32* rotations[kBlock];
      s32 count = 0;
      for (s32 i = 0; i < blockEnd - blockStart; ++i) {
        if (block[i].nibble.rotation()) {
          NormaliseRotationFirstStage(block[i].rotation, half, threeHalves);
          rotations[count++] = block[i].rotation;
        }
      }
      s32 r = 0;
      for (; r + 4 <= count; r += 4) {
        NormaliseRotations4(rotations[r], rotations[r + 1], rotations[r + 2], rotations[r + 3]);
      }
      for (; r < count; ++r) {
        NormaliseRotation(rotations[r]);
      }
    }
    for (s32 c = blockStart; c < blockEnd; ++c) {
      const Sampled& at = block[c - blockStart];
      const TrackNibble nibble = at.nibble;
      if (poses != nullptr) {
        ChannelPose& pose = poses[c];
        u32 entry = 16 * static_cast<u32>(c);
        if (nibble.firstVector()) {
          StoreFloats(pose.firstVector.value, at.first, 3);
        } else if (!keepUnkeyed) {
          CopyDefault(&pose.firstVector, defaults->firstVectorDefaults, entry, 16);
        }
        if (nibble.rotation()) {
          StoreFloats(pose.rotation.value, at.rotation, 4);
        } else if (!keepUnkeyed) {
          CopyDefault(&pose.rotation, defaults->rotationDefaults, entry, 16);
        }
        if (nibble.secondVector()) {
          StoreFloats(pose.secondVector.value, at.second, 3);
        } else if (!keepUnkeyed) {
          CopyDefault(&pose.secondVector, defaults->secondVectorDefaults, entry, 16);
        }
      }
      if (switchStates != nullptr) {
        u8& state = switchStates[c];
        if (nibble.switchTrack()) {
          state = (at.switchIndex & 1) != 0 ? static_cast<u8>(state & ~1u) : static_cast<u8>(state | 1u);
        } else if (!keepUnkeyed) {
          state = static_cast<u8>(state | 1u);
        }
      }
    }
  }

  // Auxiliary channels: bit 0 the first pair, bit 1 the middle value, bit
  // 2 the second pair; bit 3 has no tracks.
  const s32 auxCount = static_cast<s32>(static_cast<u32>(auxChannelCount));
  for (s32 a = 0; a < auxCount; ++a) {
    TrackNibble nibble{mask.Take(4)};
    if (aux == nullptr) {
      if (nibble.bits & 1) {
        Sampler::template Pass<kPairComponents>(cursors.key, cursors.value);
      }
      if (nibble.bits & 2) {
        Sampler::template Pass<kSingleComponent>(cursors.key, cursors.value);
      }
      if (nibble.bits & 4) {
        Sampler::template Pass<kPairComponents>(cursors.key, cursors.value);
      }
      continue;
    }
    AuxChannelValue& out = aux[a];
    u32 def = defaults->auxDefaults + 20 * static_cast<u32>(a);
    f32 v[2];
    if (nibble.bits & 1) {
      sampler.template Sample<kPairComponents, kDivision>(cursors.key, cursors.value, v);
      StoreFloats(out.firstPair, v, 2);
    } else if (!keepUnkeyed) {
      CopyDefault(out.firstPair, def, offsetof(AuxChannelValue, firstPair), 8);
    }
    if (nibble.bits & 2) {
      sampler.template Sample<kSingleComponent, kDivision>(cursors.key, cursors.value, v);
      out.middleValue = v[0];
    } else if (!keepUnkeyed) {
      CopyDefault(&out.middleValue, def, offsetof(AuxChannelValue, middleValue), 4);
    }
    if (nibble.bits & 4) {
      sampler.template Sample<kPairComponents, kDivision>(cursors.key, cursors.value, v);
      StoreFloats(out.secondPair, v, 2);
    } else if (!keepUnkeyed) {
      CopyDefault(out.secondPair, def, offsetof(AuxChannelValue, secondPair), 8);
    }
  }

  // Scalar tracks, the last data of both streams: read only with a mask
  // record and an output.
  const s32 scalarCount = static_cast<s32>(static_cast<u32>(scalarTrackCount));
  if (scalarMask != nullptr && scalars != nullptr && scalarCount > 0) {
    MaskBits skip(scalarMask->scalarSkipBits);
    for (s32 j = 0; j < scalarCount; ++j) {
      bool keyed = mask.Take(1) != 0;
      bool locked = skip.Take(1) != 0;
      if (keyed && !locked) {
        f32 v;
        sampler.template Sample<kSingleComponent, kDivision>(cursors.key, cursors.value, &v);
        scalars[j] = v;
      } else if (keyed) {
        Sampler::template Pass<kSingleComponent>(cursors.key, cursors.value);
      } else if (!locked && !keepUnkeyed) {
        CopyDefault(&scalars[j], defaults->scalarDefaults, 4 * static_cast<u32>(j), 4);
      }
    }
  }
}

template <class Enc>
void CurveController<Enc>::ConstructLoaded(u32 object, u32 loadBase) {
  Store<u32>(object, CurveControllerClassTable(EncodingOf<Enc>()));
  RelocateOffsetWord(object + offsetof(AnimController, valueData), loadBase);
}

template struct CurveController<Encoding16x16>;
template struct CurveController<Encoding8x16>;
template struct CurveController<Encoding16xFloat>;
template struct CurveController<Encoding16x8>;
template struct CurveController<Encoding8x8>;

namespace {

namespace a = orv::addr;

GUEST_FUNCTION(a::kCurveController16x16EvaluateAll, CurveController16x16::EvaluateAll);
GUEST_FUNCTION(a::kCurveController16x16EvaluateVector, CurveController16x16::EvaluateVector);
GUEST_FUNCTION(a::kCurveController16x16EvaluateRotation, CurveController16x16::EvaluateRotation);
GUEST_FUNCTION(a::kCurveController16x16EvaluatePose, CurveController16x16::EvaluatePose);
GUEST_FUNCTION(a::kCurveController16x16SkipChannels, CurveController16x16::SkipChannels);
GUEST_FUNCTION(a::kCurveController8x16EvaluateAll, CurveController8x16::EvaluateAll);
GUEST_FUNCTION(a::kCurveController8x16EvaluateVector, CurveController8x16::EvaluateVector);
GUEST_FUNCTION(a::kCurveController8x16EvaluateRotation, CurveController8x16::EvaluateRotation);
GUEST_FUNCTION(a::kCurveController8x16EvaluatePose, CurveController8x16::EvaluatePose);
GUEST_FUNCTION(a::kCurveController8x16SkipChannels, CurveController8x16::SkipChannels);
GUEST_FUNCTION(a::kCurveController16xFloatEvaluateAll, CurveController16xFloat::EvaluateAll);
GUEST_FUNCTION(a::kCurveController16xFloatEvaluateVector, CurveController16xFloat::EvaluateVector);
GUEST_FUNCTION(a::kCurveController16xFloatEvaluateRotation, CurveController16xFloat::EvaluateRotation);
GUEST_FUNCTION(a::kCurveController16xFloatEvaluatePose, CurveController16xFloat::EvaluatePose);
GUEST_FUNCTION(a::kCurveController16xFloatSkipChannels, CurveController16xFloat::SkipChannels);
GUEST_FUNCTION(a::kCurveController16x8EvaluateAll, CurveController16x8::EvaluateAll);
GUEST_FUNCTION(a::kCurveController16x8EvaluateVector, CurveController16x8::EvaluateVector);
GUEST_FUNCTION(a::kCurveController16x8EvaluateRotation, CurveController16x8::EvaluateRotation);
GUEST_FUNCTION(a::kCurveController16x8EvaluatePose, CurveController16x8::EvaluatePose);
GUEST_FUNCTION(a::kCurveController16x8SkipChannels, CurveController16x8::SkipChannels);
GUEST_FUNCTION(a::kCurveController8x8EvaluateAll, CurveController8x8::EvaluateAll);
GUEST_FUNCTION(a::kCurveController8x8EvaluateVector, CurveController8x8::EvaluateVector);
GUEST_FUNCTION(a::kCurveController8x8EvaluateRotation, CurveController8x8::EvaluateRotation);
GUEST_FUNCTION(a::kCurveController8x8EvaluatePose, CurveController8x8::EvaluatePose);
GUEST_FUNCTION(a::kCurveController8x8SkipChannels, CurveController8x8::SkipChannels);

using ClassTable = std::array<be<u32>, anim_slot::kSlotCount>;

// The class tables as the image's data holds them.
GuestGlobal<ClassTable> g_table_16x16("CurveController16x16 class table",
                                      ClassTable{a::kAnimControllerDestruct, a::kCurveController16x16EvaluateAll,
                                                 a::kCurveController16x16EvaluateVector,
                                                 a::kCurveController16x16EvaluateRotation,
                                                 a::kCurveController16x16EvaluatePose,
                                                 a::kCurveController16x16SkipChannels});
GuestGlobal<ClassTable> g_table_8x16("CurveController8x16 class table",
                                     ClassTable{
                                         a::kAnimControllerDestruct, a::kCurveController8x16EvaluateAll,
                                         a::kCurveController8x16EvaluateVector, a::kCurveController8x16EvaluateRotation,
                                         a::kCurveController8x16EvaluatePose, a::kCurveController8x16SkipChannels});
GuestGlobal<ClassTable> g_table_16xfloat("CurveController16xFloat class table",
                                         ClassTable{a::kAnimControllerDestruct, a::kCurveController16xFloatEvaluateAll,
                                                    a::kCurveController16xFloatEvaluateVector,
                                                    a::kCurveController16xFloatEvaluateRotation,
                                                    a::kCurveController16xFloatEvaluatePose,
                                                    a::kCurveController16xFloatSkipChannels});
GuestGlobal<ClassTable> g_table_16x8("CurveController16x8 class table",
                                     ClassTable{
                                         a::kAnimControllerDestruct, a::kCurveController16x8EvaluateAll,
                                         a::kCurveController16x8EvaluateVector, a::kCurveController16x8EvaluateRotation,
                                         a::kCurveController16x8EvaluatePose, a::kCurveController16x8SkipChannels});
GuestGlobal<ClassTable> g_table_8x8("CurveController8x8 class table",
                                    ClassTable{a::kAnimControllerDestruct, a::kCurveController8x8EvaluateAll,
                                               a::kCurveController8x8EvaluateVector,
                                               a::kCurveController8x8EvaluateRotation,
                                               a::kCurveController8x8EvaluatePose, a::kCurveController8x8SkipChannels});

}  // namespace

u32 CurveControllerClassTable(CurveEncoding encoding) {
  switch (encoding) {
    case CurveEncoding::k16x16:
      return g_table_16x16.address();
    case CurveEncoding::k8x16:
      return g_table_8x16.address();
    case CurveEncoding::k16xFloat:
      return g_table_16xfloat.address();
    case CurveEncoding::k16x8:
      return g_table_16x8.address();
    case CurveEncoding::k8x8:
      return g_table_8x8.address();
  }
  return 0;
}

bool CurveEncodingOfClassTable(u32 table, CurveEncoding* encoding) {
  for (CurveEncoding e : kCurveEncodings) {
    if (CurveControllerClassTable(e) == table) {
      *encoding = e;
      return true;
    }
  }
  return false;
}

const char* CurveEncodingName(CurveEncoding encoding) {
  switch (encoding) {
    case CurveEncoding::k16x16:
      return "CurveController16x16";
    case CurveEncoding::k8x16:
      return "CurveController8x16";
    case CurveEncoding::k16xFloat:
      return "CurveController16xFloat";
    case CurveEncoding::k16x8:
      return "CurveController16x8";
    case CurveEncoding::k8x8:
      return "CurveController8x8";
  }
  return "?";
}

/*
 * Evaluates keyframed animation controllers of four layouts that share one template, and checks
 * them at load. A controller is a 24-byte header, an optional channel table, presence flags and a
 * key stream, with its value records behind valueData. The key and value cursors run in step, so a
 * sub-track that is present has to be sampled or passed before the next can be found. CheckLoaded
 * needs valueData already relocated by ConstructLoaded. At run time SubTracks tests its reads
 * against the recorded extent, and a failed test leads to the caller's defaults, unless the flags
 * keep the old output.
 */
#include "port/game/anim/controllers/keyframe_controller.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "port/game/anim/controllers/controller_extents.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/keyframe_sampling.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The bytes are copied as they lie, without byte-order conversion, because source and target are
// both guest data. The 64-bit sum is cut to a 32-bit guest address here.
void CopyDefault(void* out, u32 array, u64 entry, u32 size) {
  std::memcpy(out, Translate<u8>(static_cast<u32>(array + entry)), size);
}

// Elements past count are left alone, so a sampled translation does not touch the vector's fourth
// float.
void StoreFloats(be<f32>* out, const f32* values, u32 count) {
  for (u32 j = 0; j < count; ++j) {
    out[j] = values[j];
  }
}

// The caller's skip bits, least significant bit of each big-endian word
// first, a word read when its first bit is taken.
class SkipBits {
 public:
  explicit SkipBits(u32 address) : address_(address) {}
  bool Take() {
    u32 shift = position_ % 32;
    if (shift == 0) {
      // Position 64 gives byte 64 / 8 = 8, the third word. A word is loaded only on its first bit,
      // so the array is read no further than the bits taken.
      word_ = Load<u32>(address_ + position_ / 8);
    }
    ++position_;
    return ((word_ >> shift) & 1) != 0;
  }

 private:
  u32 address_;
  u32 position_ = 0;
  u32 word_ = 0;
};

// Component counts of the sub-tracks.
constexpr u32 kTranslation = 3;
constexpr u32 kRotation = 4;
constexpr u32 kScale = 3;
constexpr u32 kPlanarPair = 2;
constexpr u32 kPlanarRotation = 1;
constexpr u32 kFloat = 1;

// Reads the sub-tracks of one controller at a pair of cursors, each checked
// against the extent before it is read. Once one fails, every later one
// does: the cursors past it are not known.
template <KeyframeClass kClass>
class SubTracks {
 public:
  using Key = typename KeyframeController<kClass>::Key;
  static constexpr KeyframeLayout kLayout = KeyframeLayoutOf(kClass);

  SubTracks(const LoadedExtent& extent, KeyframeTime time, SegmentFraction form, f32 one)
      : extent_(extent), time_(time), form_(form), one_(one) {}

  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }

  // Samples an N-component sub-track into out[0..N) and moves the cursors
  // past it. A float channel of loop length 0 reads from time 0 when
  // `unloopedFromZero` says so.
  template <u32 N>
  [[gnu::always_inline]] bool Sample(u64& key, u64& value, f32* out, bool unloopedFromZero = false) {
    KeyRun<Key> run;
    // An earlier failure is tested before the cursor is used, and a new one is remembered. out is
    // not written on a failing path, which lets callers store a default instead.
    if (!ok_ || !ReadKeyRun<Key>(extent_, key, &run)) {
      return Fail(), false;
    }
    const u64 size = kLayout.RecordSize(N, run.count);
    // The whole record is checked once, so the reads below need no test of their own. A value
    // cursor off a 4-byte boundary is refused too.
    if ((value & 3) != 0 || !extent_.Holds(value, size)) {
      return Fail(), false;
    }
    // Only the whole part becomes 0 for an unlooped float channel; time_.frac still goes into the
    // fraction, so a time split into 7 and 0.25 is sampled as 0 and 0.25.
    s32 t = run.loop == 0 && unloopedFromZero ? 0 : WrapKeyTime(time_.whole, run.loop);
    KeySegment seg = FindSegment(run, t);
    const f32 u = SegmentFractionOf(run, seg, time_.frac, form_, one_);
    const f32 u2 = u * u;
    const f32 u3 = u * u2;
    const u8* base = Translate<u8>(static_cast<u32>(value));
    if constexpr (kLayout.polynomial) {
      // A key owns 16 bytes per component, so for N = 3 segment 2 begins at byte 96. The four
      // coefficients of a component lie together, cubic term first and constant last.
      const u8* record = base + static_cast<std::ptrdiff_t>(16 * N) * seg.index;
      for (u32 j = 0; j < N; ++j) {
        const u8* c = record + 16 * j;
        f32 c3 = ReadBeF32(c);
        f32 c2 = ReadBeF32(c + 4);
        f32 c1 = ReadBeF32(c + 8);
        f32 c0 = ReadBeF32(c + 12);
        // Coefficients 8, 4, 2, 1 at u = 0.5 give 1 + (1 + (1 + 1)) = 4. Keep the grouping:
        // floating-point sums can round differently in another order.
        out[j] = c0 + (c3 * u3 + (c2 * u2 + c1 * u));
      }
    } else {
      // Here the floats are grouped by kind: N start values, N of a, N of b. The stride is 12 * N
      // bytes and the N floats after it are the next segment's start values, so even the last
      // segment needs one more set behind its own.
      const u8* record = base + static_cast<std::ptrdiff_t>(12 * N) * seg.index;
      for (u32 j = 0; j < N; ++j) {
        f32 v = ReadBeF32(record + 4 * j);
        f32 a = ReadBeF32(record + 4 * (N + j));
        f32 b = ReadBeF32(record + 4 * (2 * N + j));
        f32 next = ReadBeF32(record + 4 * (3 * N + j));
        // c3 makes the curve end on the next start value: at u = 1 the sum v + a + b + c3 is next.
        // With v = 1, a = 2, b = 3 and next = 10, c3 is 4, and u = 0.5 gives 1 + (0.75 + (0.5 +
        // 1)) = 3.25.
        f32 c3 = next - ((v + a) + b);
        out[j] = v + (b * u2 + (c3 * u3 + a * u));
      }
    }
    key = run.next;
    value += size;
    return true;
  }

  // Moves the cursors past an N-component sub-track without reading its
  // values.
  template <u32 N>
  bool Pass(u64& key, u64& value) {
    KeyRun<Key> run;
    if (!ok_ || !ReadKeyRun<Key>(extent_, key, &run)) {
      return Fail(), false;
    }
    key = run.next;
    // The value cursor moves by the size Sample would use but is not tested here; the next Sample
    // tests it before reading.
    value += kLayout.RecordSize(N, run.count);
    return true;
  }

  // A key-only sub-track: its key run passed, or its key index.
  bool PassKeys(u64& key) {
    KeyRun<Key> run;
    if (!ok_ || !ReadKeyRun<Key>(extent_, key, &run)) {
      return Fail(), false;
    }
    key = run.next;
    return true;
  }
  // Finds the segment that holds the wrapped time; EvaluateAll uses its parity as the switch
  // state. index is not written on failure.
  bool SwitchIndex(u64& key, s32* index) {
    KeyRun<Key> run;
    if (!ok_ || !ReadKeyRun<Key>(extent_, key, &run)) {
      return Fail(), false;
    }
    *index = FindSegment(run, WrapKeyTime(time_.whole, run.loop)).index;
    key = run.next;
    return true;
  }

 private:
  LoadedExtent extent_;
  KeyframeTime time_;
  SegmentFraction form_;
  f32 one_;
  bool ok_ = true;
};

// The extent the fix-up recorded, or an empty one that holds nothing.
LoadedExtent ExtentOf(u32 controller) {
  ControllerExtent e;
  return FindControllerExtent(controller, &e) ? e.loaded() : LoadedExtent{};
}

// Walks the sub-tracks of channels 0 to channel - 1 from the cursors, the
// nibbles from the presence word at `presence` on.
template <KeyframeClass kClass>
bool WalkChannels(SubTracks<kClass>& tracks, PresenceBits& bits, u32 channel, u64& key, u64& value) {
  // Nibble bits 1, 2, 4 and 8 stand for translation, rotation, scale and switch, and the streams
  // hold the present ones in that order. Nibble 0xB passes a translation, a rotation and a switch,
  // the last moving the key cursor alone. On failure key and value may already have moved part of
  // the way.
  for (u32 k = 0; k < channel; ++k) {
    u32 nibble = bits.Take(4);
    if (!bits.ok()) {
      return false;
    }
    if ((nibble & 1) && !tracks.template Pass<kTranslation>(key, value)) {
      return false;
    }
    if ((nibble & 2) && !tracks.template Pass<kRotation>(key, value)) {
      return false;
    }
    if ((nibble & 4) && !tracks.template Pass<kScale>(key, value)) {
      return false;
    }
    if ((nibble & 8) && !tracks.PassKeys(key)) {
      return false;
    }
  }
  return true;
}

// Where the getters find one channel: its nibble and the cursors of its
// first sub-track.
struct ChannelPlace {
  u32 nibble;
  u64 key;
  u64 value;
};

}  // namespace

template <KeyframeClass kClass>
s32 KeyframeController<kClass>::SeekChannel(u32 flags, be<u32>* keyCursor, be<u32>* valueCursor,
                                            u32 channel) requires(kClass == KeyframeClass::kSequentialCubic) {
  // The low byte alone picks the channel, so 258 seeks channel 2. A channel at or past the count
  // answers 0 with the cursors unmoved.
  const u32 c = channel & 0xFF;
  if (static_cast<s32>(c) >= static_cast<s32>(static_cast<u32>(channelCount))) {
    return 0;
  }
  const LoadedExtent extent = ExtentOf(address());
  SubTracks<kClass> tracks(extent, KeyframeTime{0, 0}, SegmentFraction::kQuotient, 1.0f);
  // flags is used as the guest address of the presence words, not as option bits. The walk starts
  // at channel 0, so the caller's cursors must stand at the start of both streams.
  PresenceBits bits(extent, flags);
  // The walk runs on local copies, and the caller's cursors are written back only after it
  // succeeds, so an answer of 0 leaves them as they were.
  u64 key = *keyCursor;
  u64 value = *valueCursor;
  if (!WalkChannels(tracks, bits, c, key, value)) {
    return 0;
  }
  *keyCursor = static_cast<u32>(key);
  *valueCursor = static_cast<u32>(value);
  return 1;
}

namespace {

// Finds channel c (below N) of a controller for the getters; false when its
// place lies outside the extent.
template <KeyframeClass kClass>
bool FindChannel(const KeyframeController<kClass>& self, const LoadedExtent& extent, const AnimDefaults* pose, u32 c,
                 ChannelPlace* place) {
  constexpr KeyframeLayout kLayout = KeyframeLayoutOf(kClass);
  const u64 n = self.channelCount;
  // The flags start after the header and the channel table, and their length depends on the float
  // count in the caller's defaults. A pose with another count could put the key stream at the
  // wrong place. The sums are 64-bit so that large counts do not wrap around before the extent
  // test.
  const u64 presence = self.address() + 24 + u64{kLayout.entryBytes} * n;
  const u64 keyStream = presence + 4 * PresenceWordCount(n + self.auxChannelCount, pose->scalarCount);
  const u64 word = presence + 4 * (c / 8);
  if (!extent.Holds(word, 4)) {
    return false;
  }
  // Eight nibbles fill a word, lowest first: channel 10 is in the word at presence + 4, shifted
  // right by 8.
  place->nibble = (Load<u32>(static_cast<u32>(word)) >> (4 * (c % 8))) & 0xF;
  // Without a channel table the place is found by passing the sub-tracks of the channels before c,
  // so the cost grows with c. With one, the entry gives both cursors directly, and testing what
  // they point at is left to the sub-track reads.
  if constexpr (kLayout.entryBytes == 0) {
    SubTracks<kClass> tracks(extent, KeyframeTime{0, 0}, SegmentFraction::kQuotient, 1.0f);
    PresenceBits bits(extent, presence);
    place->key = keyStream;
    place->value = self.valueData;
    return WalkChannels(tracks, bits, c, place->key, place->value);
  } else {
    const u64 entry = self.address() + 24 + u64{kLayout.entryBytes} * c;
    if (!extent.Holds(entry, kLayout.entryBytes)) {
      return false;
    }
    u64 keyOffset;
    u64 valueOffset;
    if constexpr (kLayout.entryBytes == 4) {
      keyOffset = Load<u16>(static_cast<u32>(entry));
      valueOffset = Load<u16>(static_cast<u32>(entry + 2));
    } else {
      keyOffset = Load<u32>(static_cast<u32>(entry));
      valueOffset = Load<u32>(static_cast<u32>(entry + 4));
    }
    place->key = keyStream + keyOffset;
    // Key offsets count bytes from the key stream, while value offsets count units of valueUnit
    // bytes from valueData: with a unit of 4, offset 10 means byte 40.
    place->value = u64{self.valueData} + kLayout.valueUnit * valueOffset;
    return true;
  }
}

// The getters use literal constants and the quotient fraction in all four classes, whereas
// EvaluateAll takes its constants from the curve accessors and uses the refined fraction for the
// sequential layout. A change to one path does not reach the other.
void NormaliseForGetter(f32 q[4]) { NormaliseKeyframeRotation(q, 0.5f, 1.5f); }

}  // namespace

template <KeyframeClass kClass>
void KeyframeController<kClass>::GetChannelTranslation(AnimVector4* out, const AnimDefaults* pose, u32 channel,
                                                       f32 time) {
  const u32 c = channel & 0xFF;
  if (c >= channelCount) {
    return;
  }
  const LoadedExtent extent = ExtentOf(address());
  ChannelPlace place;
  // The translation is the first sub-track of its channel, so the cursors fit it as found. place
  // is not initialised and may be read only after FindChannel succeeds.
  if (FindChannel(*this, extent, pose, c, &place) && (place.nibble & 1)) {
    SubTracks<kClass> tracks(extent, SplitKeyframeTime(time), SegmentFraction::kQuotient, 1.0f);
    f32 v[kTranslation];
    if (tracks.template Sample<kTranslation>(place.key, place.value, v)) {
      StoreFloats(out->value, v, kTranslation);
      return;
    }
  }
  CopyDefault(out, pose->firstVectorDefaults, 16 * c, 16);
}

template <KeyframeClass kClass>
void KeyframeController<kClass>::GetChannelRotation(AnimVector4* out, const AnimDefaults* pose, u32 channel, f32 time) {
  const u32 c = channel & 0xFF;
  if (c >= channelCount) {
    return;
  }
  const LoadedExtent extent = ExtentOf(address());
  ChannelPlace place;
  if (FindChannel(*this, extent, pose, c, &place) && (place.nibble & 2)) {
    SubTracks<kClass> tracks(extent, SplitKeyframeTime(time), SegmentFraction::kQuotient, 1.0f);
    f32 q[kRotation];
    // The translation precedes the rotation in both streams and has to be passed first when its
    // bit is set; otherwise its keys would be read as the rotation's.
    if ((!(place.nibble & 1) || tracks.template Pass<kTranslation>(place.key, place.value)) &&
        tracks.template Sample<kRotation>(place.key, place.value, q)) {
      NormaliseForGetter(q);
      StoreFloats(out->value, q, kRotation);
      return;
    }
  }
  CopyDefault(out, pose->rotationDefaults, 16 * c, 16);
}

template <KeyframeClass kClass>
void KeyframeController<kClass>::GetChannelTransform(ChannelPose* out, const AnimDefaults* pose, u32 channel,
                                                     f32 time) {
  const u32 c = channel & 0xFF;
  if (c >= channelCount) {
    return;
  }
  const LoadedExtent extent = ExtentOf(address());
  // place starts zeroed because FindChannel can fail before it sets the nibble, which is read
  // below either way.
  ChannelPlace place{};
  SubTracks<kClass> tracks(extent, SplitKeyframeTime(time), SegmentFraction::kQuotient, 1.0f);
  if (!FindChannel(*this, extent, pose, c, &place)) {
    // Failing the reader turns each Sample below into a default copy, so one path serves both
    // cases.
    tracks.Fail();
  }
  f32 v[4];
  if ((place.nibble & 1) && tracks.template Sample<kTranslation>(place.key, place.value, v)) {
    StoreFloats(out->firstVector.value, v, kTranslation);
  } else {
    CopyDefault(&out->firstVector, pose->firstVectorDefaults, 16 * c, 16);
  }
  // A failure carries forward: if the translation was sampled but the rotation's data do not fit,
  // rotation and scale both take defaults while the translation stays.
  if ((place.nibble & 2) && tracks.template Sample<kRotation>(place.key, place.value, v)) {
    NormaliseForGetter(v);
    StoreFloats(out->rotation.value, v, kRotation);
  } else {
    CopyDefault(&out->rotation, pose->rotationDefaults, 16 * c, 16);
  }
  if ((place.nibble & 4) && tracks.template Sample<kScale>(place.key, place.value, v)) {
    StoreFloats(out->secondVector.value, v, kScale);
  } else {
    CopyDefault(&out->secondVector, pose->secondVectorDefaults, 16 * c, 16);
  }
}

template <KeyframeClass kClass>
void KeyframeController<kClass>::EvaluateAll(ChannelPose* poseOut, AuxChannelValue* planarOut, be<f32>* floatOut,
                                             u8* switchOut, const AnimDefaults* defaults, f32 time,
                                             const ScalarMaskRecord* floatMask, u32 flags) {
  constexpr bool kSequential = kLayout.sequential;
  const LoadedExtent extent = ExtentOf(address());
  const u64 n = channelCount;
  const u64 m = auxChannelCount;
  const u64 s = defaults->scalarCount;
  const u64 presence = address() + 24 + u64{kLayout.entryBytes} * n;
  // The key stream's start depends on the float count, so defaults must be valid even when no
  // output is wanted.
  u64 key = presence + 4 * PresenceWordCount(n + m, s);
  u64 value = valueData;
  SubTracks<kClass> tracks(extent, SplitKeyframeTime(time),
                           kSequential ? SegmentFraction::kRefined : SegmentFraction::kQuotient,
                           kSequential ? f32{CurveUnitConstant().get()} : 1.0f);
  const f32 half = kSequential ? f32{CurveHalfConstant().get()} : 0.5f;
  const f32 threeHalves = kSequential ? f32{CurveThreeHalvesConstant().get()} : 1.5f;
  PresenceBits bits(extent, presence);

  // Which absent outputs get their defaults.
  const bool keep = (flags & 1) != 0;
  // For the sequential layout flags 0 turns both settings below on, 1 turns both off, and 2 or 3
  // leave only channelDefaults on. For the other layouts bit 0 alone decides. Float channels look
  // at keep in all layouts.
  const bool bothClear = (flags & 3) == 0;
  const bool channelDefaults = kSequential ? !(keep && (flags & 2) == 0) : !keep;
  const bool idleDefaults = kSequential ? bothClear : !keep;  // channels with nothing animated, switches, planar items

  f32 v[4];
  for (u64 c = 0; c < n; ++c) {
    const u32 nibble = bits.Take(4);
    if (!bits.ok()) {
      // The loop goes on with a failed reader, so the remaining outputs still get the defaults the
      // flags allow.
      tracks.Fail();
    }
    const u64 entry = 16 * c;
    // The switch bit is masked off: a channel with nibble 8 has no vector data and counts as idle.
    const bool defaultsHere = (nibble & 7) == 0 ? idleDefaults : channelDefaults;
    if (poseOut != nullptr) {
      ChannelPose& pose = poseOut[c];
      if ((nibble & 1) && tracks.template Sample<kTranslation>(key, value, v)) {
        StoreFloats(pose.firstVector.value, v, kTranslation);
      } else if (defaultsHere) {
        CopyDefault(&pose.firstVector, defaults->firstVectorDefaults, entry, 16);
      }
      if ((nibble & 2) && tracks.template Sample<kRotation>(key, value, v)) {
        NormaliseKeyframeRotation(v, half, threeHalves);
        StoreFloats(pose.rotation.value, v, kRotation);
      } else if (defaultsHere) {
        CopyDefault(&pose.rotation, defaults->rotationDefaults, entry, 16);
      }
      if ((nibble & 4) && tracks.template Sample<kScale>(key, value, v)) {
        StoreFloats(pose.secondVector.value, v, kScale);
      } else if (defaultsHere) {
        CopyDefault(&pose.secondVector, defaults->secondVectorDefaults, entry, 16);
      }
    } else {
      // With no pose wanted the cursors still have to advance, or the switches and planar items
      // that follow would be read from the wrong place.
      if (nibble & 1) tracks.template Pass<kTranslation>(key, value);
      if (nibble & 2) tracks.template Pass<kRotation>(key, value);
      if (nibble & 4) tracks.template Pass<kScale>(key, value);
    }
    if (switchOut == nullptr) {
      if (nibble & 8) {
        tracks.PassKeys(key);
      }
    } else {
      u8& state = switchOut[c];
      s32 index;
      if ((nibble & 8) && tracks.SwitchIndex(key, &index)) {
        // Bit 0 is set in even segments and cleared in odd ones, with the other bits kept: segment
        // 0 turns 0x10 into 0x11, segment 1 turns it back.
        state = (index & 1) != 0 ? static_cast<u8>(state & ~1u) : static_cast<u8>(state | 1u);
      } else if (idleDefaults) {
        state = static_cast<u8>(state | 1u);
      }
    }
  }

  // Planar items continue the same nibbles and cursors right after the last channel. Bit 8 of
  // their nibble is not looked at.
  for (u64 p = 0; p < m; ++p) {
    const u32 nibble = bits.Take(4);
    if (!bits.ok()) {
      tracks.Fail();
    }
    if (planarOut == nullptr) {
      if (nibble & 1) tracks.template Pass<kPlanarPair>(key, value);
      if (nibble & 2) tracks.template Pass<kPlanarRotation>(key, value);
      if (nibble & 4) tracks.template Pass<kPlanarPair>(key, value);
      continue;
    }
    AuxChannelValue& out = planarOut[p];
    const u64 def = 20 * p;
    if ((nibble & 1) && tracks.template Sample<kPlanarPair>(key, value, v)) {
      StoreFloats(out.firstPair, v, kPlanarPair);
    } else if (idleDefaults) {
      CopyDefault(out.firstPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, firstPair), 8);
    }
    if ((nibble & 2) && tracks.template Sample<kPlanarRotation>(key, value, v)) {
      out.middleValue = v[0];
    } else if (idleDefaults) {
      CopyDefault(&out.middleValue, defaults->auxDefaults, def + offsetof(AuxChannelValue, middleValue), 4);
    }
    if ((nibble & 4) && tracks.template Sample<kPlanarPair>(key, value, v)) {
      StoreFloats(out.secondPair, v, kPlanarPair);
    } else if (idleDefaults) {
      CopyDefault(out.secondPair, defaults->auxDefaults, def + offsetof(AuxChannelValue, secondPair), 8);
    }
  }

  // Float channels: the last data of both streams, read only with an output
  // and a skip mask.
  if (floatOut == nullptr || floatMask == nullptr || s == 0) {
    return;
  }
  SkipBits skip(floatMask->scalarSkipBits);
  for (u64 f = 0; f < s; ++f) {
    // The presence bit and the skip bit are both taken for each float before either is acted on,
    // which keeps the two bit streams in step. The presence bits go on directly after the last
    // nibble.
    const bool present = bits.Take(1) != 0;
    if (!bits.ok()) {
      tracks.Fail();
    }
    const bool locked = skip.Take();
    if (present && !locked) {
      if (tracks.template Sample<kFloat>(key, value, v, kSequential)) {
        floatOut[f] = v[0];
        continue;
      }
    } else if (present) {
      // The mask withholds the output, not the data: a skipped float that is present is passed so
      // that the next one is found.
      tracks.template Pass<kFloat>(key, value);
      continue;
    }
    if (!locked && !keep) {
      CopyDefault(&floatOut[f], defaults->scalarDefaults, 4 * f, 4);
    }
  }
}

template <KeyframeClass kClass>
void KeyframeController<kClass>::ConstructLoaded(u32 object, u32 loadBase) {
  // The word at offset 0 becomes the class table, and valueData turns from an offset into an
  // address. CheckLoaded compares valueData with block addresses, so this has to run first.
  Store<u32>(object, KeyframeClassTable(kClass));
  RelocateOffsetWord(object + offsetof(AnimController, valueData), loadBase);
}

namespace {

// The load check's walk of the channel and planar sub-tracks.
template <KeyframeClass kClass>
class LoadWalk {
 public:
  using Key = typename KeyframeController<kClass>::Key;
  static constexpr KeyframeLayout kLayout = KeyframeLayoutOf(kClass);

  LoadWalk(const LoadedExtent& extent, u32 blockStart, u64 key, u64 value)
      : extent_(extent), base_(blockStart), key_(key), value_(value) {}

  bool SubTrack(u32 components, std::string& why) {
    // The two leading fields are tested on their own first, because the count in the second
    // decides how many bytes the full test must cover.
    if (!extent_.Holds(key_, 2 * kLayout.keyWidth)) {
      why = fmt::format("key run at offset {:#x} crosses the block end", key_ - base_);
      return false;
    }
    const u8* header = Translate<u8>(static_cast<u32>(key_));
    const u32 count = ReadKey<Key>(header + kLayout.keyWidth);
    if (count == 0) {
      why = fmt::format("key run at offset {:#x} has no keys", key_ - base_);
      return false;
    }
    if (!extent_.Holds(key_, kLayout.KeyRunSize(count))) {
      why = fmt::format("key run at offset {:#x} of {} keys ({} bytes) crosses the block end", key_ - base_, count,
                        kLayout.KeyRunSize(count));
      return false;
    }
    u32 previous = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 t = ReadKey<Key>(header + (2 + i) * kLayout.keyWidth);
      // Equal end times are allowed and falling ones are not, since the key search expects sorted
      // lists: 10, 20, 20 passes, while 10, 20, 15 stops at key 2.
      if (t < previous) {
        why = fmt::format("key run at offset {:#x}: end time {} of key {} is below the {} before it", key_ - base_, t,
                          i, previous);
        return false;
      }
      previous = t;
    }
    key_ += kLayout.KeyRunSize(count);
    // No components means a switch, which has keys but no value record.
    if (components == 0) {
      return true;
    }
    const u64 size = kLayout.RecordSize(components, count);
    if (!extent_.Holds(value_, size)) {
      why = fmt::format("value record at offset {:#x} of {} bytes crosses the block end", value_ - base_, size);
      return false;
    }
    value_ += size;
    return true;
  }

 private:
  LoadedExtent extent_;
  u64 base_;
  u64 key_;
  u64 value_;
};

}  // namespace

template <KeyframeClass kClass>
bool KeyframeController<kClass>::CheckLoaded(u32 blockStart, u32 blockEnd, std::string* why) const {
  const LoadedExtent extent{blockStart, blockEnd};
  const u64 self = address();
  const u64 n = channelCount;
  const u64 m = auxChannelCount;
  const u64 presence = self + 24 + u64{kLayout.entryBytes} * n;
  const u64 words = PresenceWordCount(n + m, 0);
  const u64 keyStream = presence + 4 * words;
  if (keyStream > blockEnd) {
    *why = fmt::format(
        "{} channels and {} planar items need {} bytes of channel table and presence flags, past the "
        "block end {:#x} bytes on",
        n, m, keyStream - self - 24, blockEnd - self);
    return false;
  }
  const u32 values = valueData;
  if ((values & 3) != 0) {
    *why = fmt::format("value block at offset {:#x} is not 4-byte aligned", values - blockStart);
    return false;
  }
  if (values < blockStart || values > blockEnd) {
    *why = fmt::format("value block at {:#x} lies outside the block", values);
    return false;
  }
  if constexpr (kLayout.entryBytes != 0) {
    for (u64 c = 0; c < n; ++c) {
      const u32 entry = static_cast<u32>(self + 24 + kLayout.entryBytes * c);
      const u64 keyOffset = kLayout.entryBytes == 4 ? Load<u16>(entry) : Load<u32>(entry);
      const u64 valueOffset = kLayout.entryBytes == 4 ? Load<u16>(entry + 2) : Load<u32>(entry + 4);
      // Offsets are measured from the earliest possible key stream start. One that lands exactly
      // on blockEnd passes, as a channel without sub-tracks reads nothing there.
      if (keyStream + keyOffset > blockEnd || (kLayout.keyWidth == 2 && (keyOffset & 1) != 0)) {
        *why =
            fmt::format("channel {}: key offset {:#x} lies outside the block or off a 16-bit boundary", c, keyOffset);
        return false;
      }
      if (values + u64{kLayout.valueUnit} * valueOffset > blockEnd) {
        *why = fmt::format("channel {}: value offset {:#x} ({} bytes) lies outside the block", c, valueOffset,
                           u64{kLayout.valueUnit} * valueOffset);
        return false;
      }
    }
  }
  // The key stream follows presence flags whose size counts the caller's
  // float channels too, which the load does not know: the walk is tried
  // after the fewest words they can take and after each further one, and
  // the first that reads as the data is taken. Evaluation checks what it
  // reads against the block whatever the count.
  std::string first;
  for (u64 extra = 0; extra < kFloatWordsTried; ++extra) {
    const u64 start = keyStream + 4 * extra;
    if (start > blockEnd) {
      break;
    }
    std::string reason;
    if (WalkLoaded(extent, blockStart, presence, start, values, &reason)) {
      return true;
    }
    // Only the first attempt's reason is kept, because it is the one reported when the later
    // starts fail as well.
    if (extra == 0) {
      first = std::move(reason);
    }
  }
  *why = std::move(first);
  return false;
}

template <KeyframeClass kClass>
bool KeyframeController<kClass>::WalkLoaded(const LoadedExtent& extent, u32 blockStart, u64 presence, u64 keyStream,
                                            u32 values, std::string* why) const {
  // The walk takes the sub-tracks back to back from the start of both streams in all layouts; the
  // channel table's offsets are not followed here.
  LoadWalk<kClass> walk(extent, blockStart, keyStream, values);
  PresenceBits bits(extent, presence);
  constexpr u32 kChannelComponents[4] = {kTranslation, kRotation, kScale, 0};
  constexpr u32 kPlanarComponents[3] = {kPlanarPair, kPlanarRotation, kPlanarPair};
  constexpr const char* kChannelParts[4] = {"translation", "rotation", "scale", "switch"};
  constexpr const char* kPlanarParts[3] = {"offset", "rotation", "scale"};
  std::string reason;
  const u64 n = channelCount;
  const u64 m = auxChannelCount;
  for (u64 c = 0; c < n; ++c) {
    // CheckLoaded has already seen that the words holding these nibbles end inside the block, so
    // bits.ok() is not asked.
    const u32 nibble = bits.Take(4);
    for (u32 b = 0; b < 4; ++b) {
      if ((nibble >> b) & 1 && !walk.SubTrack(kChannelComponents[b], reason)) {
        *why = fmt::format("channel {} {}: {}", c, kChannelParts[b], reason);
        return false;
      }
    }
  }
  for (u64 p = 0; p < m; ++p) {
    const u32 nibble = bits.Take(4);
    for (u32 b = 0; b < 3; ++b) {
      if ((nibble >> b) & 1 && !walk.SubTrack(kPlanarComponents[b], reason)) {
        *why = fmt::format("planar item {} {}: {}", p, kPlanarParts[b], reason);
        return false;
      }
    }
  }
  return true;
}

// The member bodies are defined in this source file, so other source files link against these four
// instantiations. A new class needs its own line here, a class table, and a case in both switches
// below. SeekChannel is constrained and exists for the sequential class alone.
template struct KeyframeController<KeyframeClass::kSequentialCubic>;
template struct KeyframeController<KeyframeClass::kIndexedCubic>;
template struct KeyframeController<KeyframeClass::kCompactPoly>;
template struct KeyframeController<KeyframeClass::kIndexedPoly>;

namespace {

namespace a = orv::addr;

GUEST_FUNCTION(a::kSequentialCubicEvaluateAll, SequentialCubicController::EvaluateAll);
GUEST_FUNCTION(a::kSequentialCubicGetChannelTranslation, SequentialCubicController::GetChannelTranslation);
GUEST_FUNCTION(a::kSequentialCubicGetChannelRotation, SequentialCubicController::GetChannelRotation);
GUEST_FUNCTION(a::kSequentialCubicGetChannelTransform, SequentialCubicController::GetChannelTransform);
GUEST_FUNCTION(a::kSequentialCubicSeekChannel, SequentialCubicController::SeekChannel);
GUEST_FUNCTION(a::kIndexedCubicEvaluateAll, IndexedCubicController::EvaluateAll);
GUEST_FUNCTION(a::kIndexedCubicGetChannelTranslation, IndexedCubicController::GetChannelTranslation);
GUEST_FUNCTION(a::kIndexedCubicGetChannelRotation, IndexedCubicController::GetChannelRotation);
GUEST_FUNCTION(a::kIndexedCubicGetChannelTransform, IndexedCubicController::GetChannelTransform);
GUEST_FUNCTION(a::kCompactPolyEvaluateAll, CompactPolyController::EvaluateAll);
GUEST_FUNCTION(a::kCompactPolyGetChannelTranslation, CompactPolyController::GetChannelTranslation);
GUEST_FUNCTION(a::kCompactPolyGetChannelRotation, CompactPolyController::GetChannelRotation);
GUEST_FUNCTION(a::kCompactPolyGetChannelTransform, CompactPolyController::GetChannelTransform);
GUEST_FUNCTION(a::kIndexedPolyEvaluateAll, IndexedPolyController::EvaluateAll);
GUEST_FUNCTION(a::kIndexedPolyGetChannelTranslation, IndexedPolyController::GetChannelTranslation);
GUEST_FUNCTION(a::kIndexedPolyGetChannelRotation, IndexedPolyController::GetChannelRotation);
GUEST_FUNCTION(a::kIndexedPolyGetChannelTransform, IndexedPolyController::GetChannelTransform);

using SequentialTable = std::array<be<u32>, anim_slot::kSlotCount>;
using IndexedTable = std::array<be<u32>, anim_slot::kSlotCount - 1>;

// Entries stand in slot order, so their position decides which function a call reaches. The
// indexed tables below are one slot shorter: they have no SeekChannel entry, and that slot must
// not be called through them.
GuestGlobal<SequentialTable> g_sequential("SequentialCubicController class table",
                                          SequentialTable{a::kAnimControllerDestruct, a::kSequentialCubicEvaluateAll,
                                                          a::kSequentialCubicGetChannelTranslation,
                                                          a::kSequentialCubicGetChannelRotation,
                                                          a::kSequentialCubicGetChannelTransform,
                                                          a::kSequentialCubicSeekChannel});
GuestGlobal<IndexedTable> g_indexed_cubic("IndexedCubicController class table",
                                          IndexedTable{a::kAnimControllerDestruct, a::kIndexedCubicEvaluateAll,
                                                       a::kIndexedCubicGetChannelTranslation,
                                                       a::kIndexedCubicGetChannelRotation,
                                                       a::kIndexedCubicGetChannelTransform});
GuestGlobal<IndexedTable> g_compact_poly("CompactPolyController class table",
                                         IndexedTable{a::kAnimControllerDestruct, a::kCompactPolyEvaluateAll,
                                                      a::kCompactPolyGetChannelTranslation,
                                                      a::kCompactPolyGetChannelRotation,
                                                      a::kCompactPolyGetChannelTransform});
GuestGlobal<IndexedTable> g_indexed_poly("IndexedPolyController class table",
                                         IndexedTable{a::kAnimControllerDestruct, a::kIndexedPolyEvaluateAll,
                                                      a::kIndexedPolyGetChannelTranslation,
                                                      a::kIndexedPolyGetChannelRotation,
                                                      a::kIndexedPolyGetChannelTransform});

}  // namespace

const char* KeyframeClassName(KeyframeClass c) {
  switch (c) {
    case KeyframeClass::kSequentialCubic:
      return "SequentialCubicController";
    case KeyframeClass::kIndexedCubic:
      return "IndexedCubicController";
    case KeyframeClass::kCompactPoly:
      return "CompactPolyController";
    case KeyframeClass::kIndexedPoly:
      return "IndexedPolyController";
  }
  return "?";
}

u32 KeyframeClassTable(KeyframeClass c) {
  switch (c) {
    case KeyframeClass::kSequentialCubic:
      return g_sequential.address();
    case KeyframeClass::kIndexedCubic:
      return g_indexed_cubic.address();
    case KeyframeClass::kCompactPoly:
      return g_compact_poly.address();
    case KeyframeClass::kIndexedPoly:
      return g_indexed_poly.address();
  }
  return 0;
}

// Compares the address with the table of each listed class in turn. c is left unwritten when none
// matches, so test the answer before using it.
bool KeyframeClassOfTable(u32 table, KeyframeClass* c) {
  for (KeyframeClass k : kKeyframeClasses) {
    if (KeyframeClassTable(k) == table) {
      *c = k;
      return true;
    }
  }
  return false;
}

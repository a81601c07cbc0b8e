/*
 * Turns a ControllerSpec into the big-endian bytes of a controller, together with a
 * BuiltController that records where each part landed and what its values decode to.
 * EncodeController picks one of three encoders. The curve and keyframe encoders first make a Plan,
 * whose track order fixes the mask bits, the key runs and the value records alike; the sampled one
 * writes its frames directly. BuildController places one controller in memory and runs its fix-up,
 * while EncodeResource packs several behind a table that RunControllerFixups relocates once the
 * bytes are loaded. Input that fails a check here ends the process through Fail.
 */
#include "port/game/anim/controllers/track_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"
#include "port/game/anim/controllers/sampled_frame_controller.h"

namespace orv::testing {

namespace {

// The pointers lead into the ControllerSpec, so the spec must outlive the plan. A switch track has
// 0 components, which is how the encoders know that it has a key run but no value record.
struct PendingTrack {
  const CurveTrack* curve = nullptr;  // null for a switch track
  const SwitchTrack* keys = nullptr;
  u32 components = 0;
  bool channelTrack = false;  // a transform channel's, not an auxiliary or scalar one
};

// Every present track in stream order, and the mask bits that say so.
struct Plan {
  std::vector<PendingTrack> tracks;
  std::vector<u32> maskWords;
  // These three hold indices into tracks, or -1 for an absent one. The same indices serve
  // BuiltController::tracks, because PutKeyRuns appends one placed track for each planned one in
  // the same order.
  std::vector<std::array<int, 4>> channelTracks;
  std::vector<std::array<int, 3>> auxTracks;
  std::vector<int> scalarTracks;
};

Plan MakePlan(const ControllerSpec& spec) {
  Plan plan;
  // Channels and auxiliary items take four bits each and scalars one. Two channels, one auxiliary
  // item and five scalars need 12 + 5 = 17 bits, which round up to one word.
  u32 bits = static_cast<u32>(spec.scalars.size() + 4 * (spec.channels.size() + spec.aux.size()));
  plan.maskWords.assign((bits + 31) / 32, 0);
  u32 position = 0;
  auto set = [&](u32 p) { plan.maskWords[p / 32] |= 1u << (p % 32); };
  auto add = [&](const CurveTrack* curve, const SwitchTrack* keys, u32 components, bool channel) {
    plan.tracks.push_back({curve, keys, components, channel});
    return static_cast<int>(plan.tracks.size() - 1);
  };
  for (const ChannelTracks& c : spec.channels) {
    std::array<int, 4> index = {-1, -1, -1, -1};
    const std::optional<CurveTrack>* curves[3] = {&c.firstVector, &c.rotation, &c.secondVector};
    const u32 components[3] = {kVectorComponents, kRotationComponents, kVectorComponents};
    for (u32 b = 0; b < 3; ++b) {
      if (curves[b]->has_value()) {
        set(position + b);
        index[b] = add(&curves[b]->value(), nullptr, components[b], true);
      }
    }
    // Bit 3 of a channel comes after its three curves, so its key run follows theirs in the
    // stream.
    if (c.switchTrack) {
      set(position + 3);
      index[3] = add(nullptr, &*c.switchTrack, 0, true);
    }
    plan.channelTracks.push_back(index);
    position += 4;
  }
  for (const AuxTracks& a : spec.aux) {
    std::array<int, 3> index = {-1, -1, -1};
    const std::optional<CurveTrack>* curves[3] = {&a.firstPair, &a.middleValue, &a.secondPair};
    const u32 components[3] = {kPairComponents, kSingleComponent, kPairComponents};
    for (u32 b = 0; b < 3; ++b) {
      if (curves[b]->has_value()) {
        set(position + b);
        index[b] = add(&curves[b]->value(), nullptr, components[b], false);
      }
    }
    // On an auxiliary item bit 3 only sets the mask bit: no track is added, so no keys or values
    // follow from it.
    if (a.bit3) {
      set(position + 3);
    }
    plan.auxTracks.push_back(index);
    position += 4;
  }
  for (const std::optional<CurveTrack>& s : spec.scalars) {
    if (s) {
      set(position);
      plan.scalarTracks.push_back(add(&*s, nullptr, kSingleComponent, false));
    } else {
      plan.scalarTracks.push_back(-1);
    }
    // The position moves on for an absent scalar too, since its clear bit still holds its place in
    // the mask.
    position += 1;
  }
  return plan;
}

// One of curve and keys is set in each planned track, so a null curve means that keys can be read.
const std::vector<u32>& EndTimes(const PendingTrack& t) { return t.curve ? t.curve->endTimes : t.keys->endTimes; }
u32 Period(const PendingTrack& t) { return t.curve ? t.curve->period : t.keys->period; }

[[noreturn]] void Fail(const std::string& what) {
  fmt::print(stderr, "track builder: {}\n", what);
  std::abort();
}

// The image's step for component j of a track.
f32 StepOf(CurveEncoding encoding, const PendingTrack& t, u32 j) {
  // The step has to be the one the evaluation uses, or the codes written would decode to other
  // values. Only the 16-bit encodings can have a step per component; the 8-bit ones share one, and
  // there j has no effect.
  const TrackLayout layout = LayoutOf(encoding);
  if (layout.valueKind == ValueKind::kU16) {
    // The 16-bit class's auxiliary and scalar tracks take the one scalar
    // step in its whole-controller evaluation.
    if (encoding == CurveEncoding::k16x16 && !t.channelTrack) {
      return CurveStep16Scalar().get();
    }
    return CurveStep16().get()[j];
  }
  return CurveStep8().get();
}

u32 MaxCode(ValueKind kind) { return kind == ValueKind::kU16 ? 0xFFFF : 0xFF; }

// Big-endian writes into a growing byte vector.
class Bytes {
 public:
  // Keeps a reference and no pointer into the data, so two writers over one vector can take turns,
  // as they do in EncodeResource, even when one of them makes it grow.
  explicit Bytes(std::vector<u8>& bytes) : bytes_(bytes) {}
  void Put8(u32 at, u32 v) { Room(at, 1)[0] = static_cast<u8>(v); }
  // High byte first: 0x1234 becomes 12 34. Bits above the low 16 are dropped, so the callers check
  // ranges beforehand.
  void Put16(u32 at, u32 v) {
    u8* p = Room(at, 2);
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
  }
  void Put32(u32 at, u32 v) {
    u8* p = Room(at, 4);
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<u8>(v >> (24 - 8 * i));
    }
  }
  void PutF32(u32 at, f32 v) { Put32(at, std::bit_cast<u32>(v)); }
  void PutKey(u32 width, u32 at, u32 v) {
    if (width == 1) {
      Put8(at, v);
    } else {
      Put16(at, v);
    }
  }
  // Writes no value; it only makes the vector reach end, so that padding after the last write is
  // part of the bytes.
  void Reserve(u32 end) { Room(end, 0); }

 private:
  u8* Room(u32 at, u32 n) {
    // The sum is taken in size_t so that it cannot wrap at 32 bits. New bytes are 0, which is what
    // alignment gaps hold. The returned pointer is good only until the next growth.
    if (bytes_.size() < size_t{at} + n) {
      bytes_.resize(size_t{at} + n, 0);
    }
    return bytes_.data() + at;
  }
  std::vector<u8>& bytes_;
};

// Fills in what is known before anything is laid out; the encoder adds the type code, the key
// stream, the value data and the block end as it reaches them.
BuiltController Skeleton(const ControllerSpec& spec, const Plan& plan, u32 offset) {
  BuiltController built;
  built.encoding = spec.encoding;
  built.keyframe = spec.keyframe;
  built.address = offset;
  built.blockStart = offset;
  built.channelTracks = plan.channelTracks;
  built.auxTracks = plan.auxTracks;
  built.scalarTracks = plan.scalarTracks;
  return built;
}

// Word +20 is left to the caller, because the value data's position is known only after the key
// runs. The spec may replace the scalar count at +16; the mask and the tracks still follow
// spec.scalars.
void PutHeader(Bytes& out, const ControllerSpec& spec, u32 offset, u32 code) {
  out.Put32(offset + 0, code);
  out.Put32(offset + 4, 0);
  out.Put32(offset + 8, static_cast<u32>(spec.channels.size()));
  out.Put32(offset + 12, static_cast<u32>(spec.aux.size()));
  out.Put32(offset + 16, spec.word16.value_or(static_cast<u32>(spec.scalars.size())));
}

// The key runs of every track from `key` on, in stream order.
u32 PutKeyRuns(Bytes& out, const Plan& plan, u32 width, u32 key, BuiltController& built) {
  for (const PendingTrack& t : plan.tracks) {
    const std::vector<u32>& times = EndTimes(t);
    // Period, count and end times are each stored in one key, so all of them must fit its width,
    // the count included.
    const u32 limit = width == 1 ? 0xFF : 0xFFFF;
    if (times.size() > limit || Period(t) > limit ||
        std::any_of(times.begin(), times.end(), [&](u32 v) { return v > limit; })) {
      Fail("a key run does not fit its key width");
    }
    PlacedTrack placed;
    placed.components = t.components;
    placed.period = Period(t);
    placed.endTimes = times;
    placed.keyList = key;
    // A run is the period, the count and then the end times. With 1-byte keys, period 10 and end
    // times 4 and 10 it is 10, 2, 4, 10, and the next run starts 4 bytes on. Runs are not padded,
    // so the returned end may be unaligned.
    out.PutKey(width, key, placed.period);
    out.PutKey(width, key + width, static_cast<u32>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
      out.PutKey(width, key + width * (2 + static_cast<u32>(i)), times[i]);
    }
    key += width * (2 + static_cast<u32>(times.size()));
    built.tracks.push_back(std::move(placed));
  }
  return key;
}

void CheckValueCount(const PendingTrack& t) {
  const u32 n = static_cast<u32>(t.curve->endTimes.size());
  // Each component has one starting entry and three more per key: 3 components with 2 keys need 3
  // * (1 + 6) = 21. Codes are counted when there are any, otherwise values. The track must have a
  // curve, so callers skip switch tracks first.
  const u32 entries = t.components * (1 + 3 * n);
  if (t.curve->codes.empty() ? t.curve->values.size() != entries : t.curve->codes.size() != entries) {
    Fail("a track's values do not match its components and keys");
  }
}

BuiltController EncodeCurve(const ControllerSpec& spec, Bytes& out, u32 offset) {
  Plan plan = MakePlan(spec);
  const TrackLayout layout = LayoutOf(spec.encoding);
  BuiltController built = Skeleton(spec, plan, offset);
  // Relies on the order of the CurveEncoding enumerators, whose numbers follow the type codes from
  // 6 up.
  built.typeCode = 6 + static_cast<u32>(spec.encoding);
  PutHeader(out, spec, offset, built.typeCode);
  for (size_t i = 0; i < plan.maskWords.size(); ++i) {
    out.Put32(offset + 24 + static_cast<u32>(i) * 4, plan.maskWords[i]);
  }
  built.keyStream = offset + 24 + 4 * static_cast<u32>(plan.maskWords.size());
  const u32 key = PutKeyRuns(out, plan, layout.keyWidth, built.keyStream, built);

  // Value records, each on a 4-byte boundary.
  u32 value = (key + 3) & ~3u;
  built.valueData = value;
  // A position in the byte vector, counted from the same origin as offset and not from the
  // controller's start.
  out.Put32(offset + 20, value);
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const PendingTrack& t = plan.tracks[i];
    if (t.components == 0) {
      continue;
    }
    CheckValueCount(t);
    PlacedTrack& placed = built.tracks[i];
    const CurveTrack& curve = *t.curve;
    const u32 n = static_cast<u32>(curve.endTimes.size());
    const u32 entries = t.components * (1 + 3 * n);
    placed.valueRecord = value;
    placed.recordSize = layout.RecordSize(t.components, n);
    placed.decoded.resize(entries);
    // Two floats, the offset and the range, come before the entries in the record.
    const u32 data = value + 8;
    // Float entries need no scaling, so the two leading floats are 0 and decoded is exactly what
    // was stored. Codes given for such a track are stored as their numeric values.
    if (layout.valueKind == ValueKind::kF32) {
      out.PutF32(value, 0.0f);
      out.PutF32(value + 4, 0.0f);
      for (u32 e = 0; e < entries; ++e) {
        f32 v = curve.codes.empty() ? curve.values[e] : static_cast<f32>(curve.codes[e]);
        out.PutF32(data + 4 * e, v);
        placed.decoded[e] = v;
      }
    } else {
      f32 lo = curve.offset;
      f32 range = curve.scale;
      if (curve.codes.empty()) {
        // One range serves all components of the track. CheckValueCount has made sure that there
        // is at least one value, so both iterators can be read.
        auto [min, max] = std::minmax_element(curve.values.begin(), curve.values.end());
        lo = *min;
        range = *max - *min;
      }
      out.PutF32(value, lo);
      out.PutF32(value + 4, range);
      for (u32 e = 0; e < entries; ++e) {
        // Entries are interleaved by component, so the remainder tells which component's step
        // applies.
        const u32 j = e % t.components;
        const f32 step = StepOf(spec.encoding, t, j);
        u32 code;
        if (!curve.codes.empty()) {
          code = curve.codes[e];
        } else if (range == 0 || step == 0) {
          // A constant track has range 0. Code 0 avoids the division and decodes to lo, the
          // constant itself.
          code = 0;
        } else {
          // With lo 2, range 4 and a step of 0.01, the value 3 gives (3 - 2) / 4 / 0.01 = 25, and
          // 25 * 0.01 * 4 + 2 is 3 again.
          double q = std::nearbyint((static_cast<double>(curve.values[e]) - lo) / range / step);
          // Rounding or the size of the step can put q just outside the codes; clamping before the
          // cast keeps it from wrapping.
          code = static_cast<u32>(std::clamp(q, 0.0, static_cast<double>(MaxCode(layout.valueKind))));
        }
        if (layout.valueKind == ValueKind::kU16) {
          out.Put16(data + 2 * e, code);
        } else {
          out.Put8(data + e, code);
        }
        // Holds what the stored code yields and not the value asked for, so quantisation error is
        // already in it. The fused form rounds the product and the sum once.
        placed.decoded[e] = std::fmaf(static_cast<f32>(code) * step, range, lo);
      }
    }
    value = NextValueRecord(value, placed.recordSize);
  }
  // The next record's position may lie past the last byte written, so the vector is extended to
  // match blockEnd.
  out.Reserve(value);
  built.blockEnd = value;
  return built;
}

BuiltController EncodeKeyframe(const ControllerSpec& spec, Bytes& out, u32 offset) {
  Plan plan = MakePlan(spec);
  const KeyframeClass k = *spec.keyframe;
  const KeyframeLayout layout = KeyframeLayoutOf(k);
  BuiltController built = Skeleton(spec, plan, offset);
  built.typeCode = static_cast<u32>(KeyframeTypeCode(k));
  PutHeader(out, spec, offset, built.typeCode);
  const u32 n = static_cast<u32>(spec.channels.size());
  // The channel table sits between the header and the presence words; a class with entryBytes 0
  // has none, and its presence words start at +24.
  const u32 presence = offset + 24 + layout.entryBytes * n;
  for (size_t i = 0; i < plan.maskWords.size(); ++i) {
    out.Put32(presence + static_cast<u32>(i) * 4, plan.maskWords[i]);
  }
  built.keyStream = presence + 4 * static_cast<u32>(plan.maskWords.size());
  const u32 keyEnd = PutKeyRuns(out, plan, layout.keyWidth, built.keyStream, built);

  const u32 valueStart = (keyEnd + 3) & ~3u;
  built.valueData = valueStart;
  out.Put32(offset + 20, valueStart);
  u32 value = valueStart;
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const PendingTrack& t = plan.tracks[i];
    if (t.components == 0) {
      continue;
    }
    CheckValueCount(t);
    if (!t.curve->codes.empty()) {
      Fail("the keyframe classes store floats, not codes");
    }
    PlacedTrack& placed = built.tracks[i];
    const u32 c = t.components;
    const u32 keys = static_cast<u32>(t.curve->endTimes.size());
    const std::vector<f32>& v = t.curve->values;
    placed.valueRecord = value;
    placed.recordSize = static_cast<u32>(layout.RecordSize(c, keys));
    placed.decoded = v;
    if (layout.polynomial) {
      for (u32 key = 0; key < keys; ++key) {
        for (u32 j = 0; j < c; ++j) {
          // Key k starts at entry 3k, and its end q at 3k + 3 is the start p of the next key, so
          // neighbouring segments share a value.
          const double p = v[(3 * key) * c + j];
          const double a = v[(3 * key + 1) * c + j];
          const double b = v[(3 * key + 2) * c + j];
          const double q = v[(3 * key + 3) * c + j];
          const u32 at = value + 16 * (key * c + j);
          // Coefficients run from the cubic down to the constant, so t = 0 gives p and t = 1 gives
          // q. For p = 1, a = 2, b = 3, q = 10 they are 4, 3, 2, 1, whose sum is 10. The
          // subtraction is done in double and rounded once when stored.
          out.PutF32(at, static_cast<f32>(q - p - a - b));
          out.PutF32(at + 4, static_cast<f32>(b));
          out.PutF32(at + 8, static_cast<f32>(a));
          out.PutF32(at + 12, static_cast<f32>(p));
        }
      }
    } else {
      for (size_t e = 0; e < v.size(); ++e) {
        out.PutF32(value + 4 * static_cast<u32>(e), v[e]);
      }
    }
    value += placed.recordSize;
  }
  out.Reserve(value);
  built.blockEnd = value;

  // The channel table: each channel's first sub-track, or where it would be.
  if (layout.entryBytes != 0) {
    // Channel tracks come first in the stream, so adding up their sizes in channel order gives
    // each channel's start. This needs the finished tracks, which is why the table is written
    // last.
    u32 key = built.keyStream;
    u32 val = valueStart;
    for (u32 ch = 0; ch < n; ++ch) {
      const u32 keyOffset = key - built.keyStream;
      // Value offsets count units and not bytes: with a unit of 4, a channel 40 bytes in gets 10.
      // The check below rejects a start that the division would round down.
      const u32 valueOffset = (val - valueStart) / layout.valueUnit;
      if ((val - valueStart) % layout.valueUnit != 0) {
        Fail("a channel's values do not start on a unit of its table");
      }
      const u32 entry = offset + 24 + layout.entryBytes * ch;
      if (layout.entryBytes == 4) {
        if (keyOffset > 0xFFFF || valueOffset > 0xFFFF) {
          Fail("a channel's offsets do not fit the compact table");
        }
        out.Put16(entry, keyOffset);
        out.Put16(entry + 2, valueOffset);
      } else {
        out.Put32(entry, keyOffset);
        out.Put32(entry + 4, valueOffset);
      }
      // A channel without tracks adds nothing, so the channel after it gets the same two offsets.
      for (int index : plan.channelTracks[ch]) {
        if (index < 0) {
          continue;
        }
        const PlacedTrack& placed = built.tracks[static_cast<size_t>(index)];
        key += layout.KeyRunSize(static_cast<u32>(placed.endTimes.size()));
        val += placed.recordSize;
      }
    }
  }
  return built;
}

BuiltController EncodeSampled(const ControllerSpec& spec, Bytes& out, u32 offset) {
  const SampledFrames& s = *spec.sampled;
  BuiltController built;
  built.sampled = true;
  built.typeCode = 0;
  built.address = offset;
  built.blockStart = offset;
  const u32 n = static_cast<u32>(s.channelNibbles.size());
  const u32 m = static_cast<u32>(s.planarNibbles.size());
  u32 floats = 0;
  for (u32 nibble : s.channelNibbles) floats += ChannelFrameFloats(nibble);
  for (u32 nibble : s.planarNibbles) floats += PlanarFrameFloats(nibble);
  // A frame size in the spec overrides the computed one, which allows a stored size that disagrees
  // with the presence nibbles.
  const u32 frameSize = s.frameSize.value_or(4 * floats);
  out.Put32(offset + 0, 0);
  out.Put32(offset + 4, 0);
  out.Put32(offset + 8, n);
  out.Put32(offset + 12, m);
  out.Put32(offset + 16, spec.word16.value_or(0));
  out.Put32(offset + 20, frameSize);
  const u32 words = (n + m + 7) / 8;
  std::vector<u32> presence(words, 0);
  u32 position = 0;
  for (u32 nibble : s.channelNibbles) {
    // Eight nibbles to a word, lowest first, planar items straight after the channels: channels 7
    // and 2 with planar item 5 give 0x527. The mask keeps an oversized nibble out of its
    // neighbours.
    presence[position / 8] |= (nibble & 0xF) << (4 * (position % 8));
    ++position;
  }
  for (u32 nibble : s.planarNibbles) {
    presence[position / 8] |= (nibble & 0xF) << (4 * (position % 8));
    ++position;
  }
  for (u32 w = 0; w < words; ++w) {
    out.Put32(offset + 24 + 4 * w, presence[w]);
  }
  u32 at = offset + 24 + 4 * words;
  built.keyStream = at;
  // Frames go back to back at the lengths the spec gives them, and no frame count is stored;
  // blockEnd is what bounds them.
  for (const std::vector<f32>& frame : s.frames) {
    for (f32 v : frame) {
      out.PutF32(at, v);
      at += 4;
    }
  }
  out.Reserve(at);
  built.blockEnd = at;
  return built;
}

}  // namespace

// Turns positions in the byte vector into addresses, so it must run once per controller. A switch
// track has no value record, and its valueRecord is left alone.
void BuiltController::Rebase(u32 base) {
  address += base;
  blockStart += base;
  blockEnd += base;
  keyStream += base;
  valueData += base;
  for (PlacedTrack& t : tracks) {
    t.keyList += base;
    if (t.components != 0) {
      t.valueRecord += base;
    }
  }
}

BuiltController EncodeController(const ControllerSpec& spec, std::vector<u8>& bytes, u32 offset) {
  if ((offset & 3) != 0) {
    Fail("controllers start on a 4-byte boundary");
  }
  Bytes out(bytes);
  // A sampled spec takes precedence over a keyframe class, and the curve encoding applies when
  // neither is set.
  if (spec.sampled) {
    return EncodeSampled(spec, out, offset);
  }
  if (spec.keyframe) {
    return EncodeKeyframe(spec, out, offset);
  }
  return EncodeCurve(spec, out, offset);
}

u32 ControllerBytes(const ControllerSpec& spec) {
  std::vector<u8> bytes;
  // Encoded at offset 0, the end of the block equals the size.
  return EncodeController(spec, bytes, 0).blockEnd;
}

BuiltController BuildController(const ControllerSpec& spec, u32 at) {
  std::vector<u8> bytes;
  BuiltController built = EncodeController(spec, bytes, 0);
  tol::memory::Write(at, bytes.data(), static_cast<u32>(bytes.size()));
  // Must come before the fix-up, which takes the block's end as an address and works on the bytes
  // already written.
  built.Rebase(at);
  AnimController::FixupInBlock(at, at, at, built.blockEnd);
  return built;
}

EncodedResource EncodeResource(const std::vector<ControllerSpec>& specs) {
  EncodedResource resource;
  Bytes out(resource.bytes);
  const u32 count = static_cast<u32>(specs.size());
  out.Reserve(kResourceHeaderBytes);
  out.Put32(kResourceControllerCount, count);
  out.Put32(kResourceControllerTable, kResourceHeaderBytes);
  u32 at = kResourceHeaderBytes + 12 * count;
  for (u32 i = 0; i < count; ++i) {
    // Rounds up to 16 bytes from the start of the resource, so 52 becomes 64; the gap is
    // zero-filled.
    at = (at + 15) & ~15u;
    BuiltController built = EncodeController(specs[i], resource.bytes, at);
    const u32 entry = kResourceHeaderBytes + 12 * i;
    out.Put32(entry, at);
    out.Put32(entry + 4, 0);
    out.Put32(entry + 8, 0x1D000000u + i);
    at = built.blockEnd;
    resource.controllers.push_back(std::move(built));
  }
  // Done after the loop because the final size is known only then. The controllers share one
  // block, the whole resource, and their positions stay relative to its start.
  for (BuiltController& built : resource.controllers) {
    built.blockStart = 0;
    built.blockEnd = static_cast<u32>(resource.bytes.size());
  }
  return resource;
}

void RunControllerFixups(u32 resource, u32 loadBase) {
  // The table word goes first because the loop finds the entries through it. Within an entry, word
  // 0 must be relocated before it is loaded as the controller's address for the class fix-up.
  RelocateOffsetWord(resource + kResourceControllerTable, loadBase);
  for (u32 i = 0; i < Load<u32>(resource + kResourceControllerCount); ++i) {
    const u32 entry = Load<u32>(resource + kResourceControllerTable) + 12 * i;
    RelocateOffsetWord(entry + 4, loadBase);
    RelocateOffsetWord(entry + 0, loadBase);
    AnimController::FixupVtableByType(Load<u32>(entry), loadBase);
  }
}

const PlacedTrack* BuiltController::Channel(u32 c, u32 bit) const {
  // A channel or bit out of range throws, while an absent track gives null. The pointer leads into
  // tracks and lasts only as long as that vector is unchanged.
  int i = channelTracks.at(c).at(bit);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

const PlacedTrack* BuiltController::Aux(u32 a, u32 bit) const {
  // Only bits 0 to 2 can be asked for: an auxiliary item's bit 3 has no track, and at() throws for
  // it.
  int i = auxTracks.at(a).at(bit);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

const PlacedTrack* BuiltController::Scalar(u32 j) const {
  int i = scalarTracks.at(j);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

}  // namespace orv::testing

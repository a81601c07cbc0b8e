#include "port/game/anim/controllers/track_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/curve_sampling.h"

namespace orv::testing {

namespace {

struct PendingTrack {
  const CurveTrack* curve = nullptr;    // null for a switch track
  const SwitchTrack* keys = nullptr;
  u32 components = 0;
};

// Every present track in stream order, and the mask bits that say so.
struct Plan {
  std::vector<PendingTrack> tracks;
  std::vector<u32> maskWords;
  std::vector<std::array<int, 4>> channelTracks;
  std::vector<std::array<int, 3>> auxTracks;
  std::vector<int> scalarTracks;
};

Plan MakePlan(const ControllerSpec& spec) {
  Plan plan;
  u32 bits = static_cast<u32>(spec.scalars.size() + 4 * (spec.channels.size() + spec.aux.size()));
  plan.maskWords.assign((bits + 31) / 32, 0);
  u32 position = 0;
  auto set = [&](u32 p) { plan.maskWords[p / 32] |= 1u << (p % 32); };
  auto add = [&](const CurveTrack* curve, const SwitchTrack* keys, u32 components) {
    plan.tracks.push_back({curve, keys, components});
    return static_cast<int>(plan.tracks.size() - 1);
  };
  for (const ChannelTracks& c : spec.channels) {
    std::array<int, 4> index = {-1, -1, -1, -1};
    const std::optional<CurveTrack>* curves[3] = {&c.firstVector, &c.rotation, &c.secondVector};
    const u32 components[3] = {kVectorComponents, kRotationComponents, kVectorComponents};
    for (u32 b = 0; b < 3; ++b) {
      if (curves[b]->has_value()) {
        set(position + b);
        index[b] = add(&curves[b]->value(), nullptr, components[b]);
      }
    }
    if (c.switchTrack) {
      set(position + 3);
      index[3] = add(nullptr, &*c.switchTrack, 0);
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
        index[b] = add(&curves[b]->value(), nullptr, components[b]);
      }
    }
    if (a.bit3) {
      set(position + 3);
    }
    plan.auxTracks.push_back(index);
    position += 4;
  }
  for (const std::optional<CurveTrack>& s : spec.scalars) {
    if (s) {
      set(position);
      plan.scalarTracks.push_back(add(&*s, nullptr, kSingleComponent));
    } else {
      plan.scalarTracks.push_back(-1);
    }
    position += 1;
  }
  return plan;
}

const std::vector<u32>& EndTimes(const PendingTrack& t) { return t.curve ? t.curve->endTimes : t.keys->endTimes; }
u32 Period(const PendingTrack& t) { return t.curve ? t.curve->period : t.keys->period; }

[[noreturn]] void Fail(const char* what) {
  fmt::print(stderr, "track builder: {}\n", what);
  std::abort();
}

// The image's step for component j.
f32 StepOf(ValueKind kind, u32 j) {
  if (kind == ValueKind::kU16) {
    return CurveStep16().get()[j];
  }
  return CurveStep8().get();
}

u32 MaxCode(ValueKind kind) { return kind == ValueKind::kU16 ? 0xFFFF : 0xFF; }

}  // namespace

u32 ControllerBytes(const ControllerSpec& spec) {
  Plan plan = MakePlan(spec);
  TrackLayout layout = LayoutOf(spec.encoding);
  u32 keys = 0;
  u32 values = 0;
  for (const PendingTrack& t : plan.tracks) {
    u32 n = static_cast<u32>(EndTimes(t).size());
    keys += layout.KeyListSize(n);
    if (t.components != 0) {
      values = NextValueRecord(values, layout.RecordSize(t.components, n));
    }
  }
  u32 header = 24 + 4 * static_cast<u32>(plan.maskWords.size());
  return ((header + keys + 3) & ~3u) + values;
}

BuiltController BuildController(const ControllerSpec& spec, u32 at) {
  if ((at & 3) != 0) {
    Fail("controllers start on a 4-byte boundary");
  }
  Plan plan = MakePlan(spec);
  TrackLayout layout = LayoutOf(spec.encoding);
  BuiltController built;
  built.encoding = spec.encoding;
  built.address = at;
  built.blockStart = at;
  built.channelTracks = plan.channelTracks;
  built.auxTracks = plan.auxTracks;
  built.scalarTracks = plan.scalarTracks;

  Store<u32>(at + 0, CurveControllerClassTable(spec.encoding));
  Store<u32>(at + 4, 0);
  Store<u32>(at + 8, static_cast<u32>(spec.channels.size()));
  Store<u32>(at + 12, static_cast<u32>(spec.aux.size()));
  Store<u32>(at + 16, static_cast<u32>(spec.scalars.size()));
  for (size_t i = 0; i < plan.maskWords.size(); ++i) {
    Store<u32>(at + 24 + static_cast<u32>(i) * 4, plan.maskWords[i]);
  }
  built.keyStream = at + 24 + 4 * static_cast<u32>(plan.maskWords.size());

  // Key lists, packed.
  u32 key = built.keyStream;
  for (const PendingTrack& t : plan.tracks) {
    const std::vector<u32>& times = EndTimes(t);
    PlacedTrack placed;
    placed.components = t.components;
    placed.period = Period(t);
    placed.endTimes = times;
    placed.keyList = key;
    auto put = [&](u32 address, u32 v) {
      if (layout.keyWidth == 1) {
        Store<u8>(address, static_cast<u8>(v));
      } else {
        Store<u16>(address, static_cast<u16>(v));
      }
    };
    put(key, placed.period);
    put(key + layout.keyWidth, static_cast<u32>(times.size()));
    for (size_t i = 0; i < times.size(); ++i) {
      put(key + layout.keyWidth * (2 + static_cast<u32>(i)), times[i]);
    }
    key += layout.KeyListSize(static_cast<u32>(times.size()));
    built.tracks.push_back(std::move(placed));
  }

  // Value records, each on a 4-byte boundary.
  u32 value = (key + 3) & ~3u;
  built.valueData = value;
  Store<u32>(at + 20, value);
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const PendingTrack& t = plan.tracks[i];
    if (t.components == 0) {
      continue;
    }
    PlacedTrack& placed = built.tracks[i];
    const CurveTrack& curve = *t.curve;
    const u32 n = static_cast<u32>(curve.endTimes.size());
    const u32 entries = t.components * (1 + 3 * n);
    if (curve.codes.empty() ? curve.values.size() != entries : curve.codes.size() != entries) {
      Fail("a track's values do not match its components and keys");
    }
    placed.valueRecord = value;
    placed.recordSize = layout.RecordSize(t.components, n);
    placed.decoded.resize(entries);
    const u32 data = value + 8;
    if (layout.valueKind == ValueKind::kF32) {
      Store<f32>(value, 0.0f);
      Store<f32>(value + 4, 0.0f);
      for (u32 e = 0; e < entries; ++e) {
        f32 v = curve.codes.empty() ? curve.values[e] : static_cast<f32>(curve.codes[e]);
        Store<f32>(data + 4 * e, v);
        placed.decoded[e] = v;
      }
    } else {
      f32 offset = curve.offset;
      f32 scale = curve.scale;
      if (curve.codes.empty()) {
        auto [lo, hi] = std::minmax_element(curve.values.begin(), curve.values.end());
        offset = *lo;
        scale = *hi - *lo;
      }
      Store<f32>(value, offset);
      Store<f32>(value + 4, scale);
      for (u32 e = 0; e < entries; ++e) {
        u32 j = e % t.components;
        f32 step = StepOf(layout.valueKind, j);
        u32 code;
        if (!curve.codes.empty()) {
          code = curve.codes[e];
        } else if (scale == 0 || step == 0) {
          code = 0;
        } else {
          double q = std::nearbyint((static_cast<double>(curve.values[e]) - offset) / scale / step);
          code = static_cast<u32>(std::clamp(q, 0.0, static_cast<double>(MaxCode(layout.valueKind))));
        }
        if (layout.valueKind == ValueKind::kU16) {
          Store<u16>(data + 2 * e, static_cast<u16>(code));
        } else {
          Store<u8>(data + e, static_cast<u8>(code));
        }
        placed.decoded[e] = std::fmaf(static_cast<f32>(code) * step, scale, offset);
      }
    }
    value = NextValueRecord(value, placed.recordSize);
  }
  built.blockEnd = value;
  return built;
}

const PlacedTrack* BuiltController::Channel(u32 c, u32 bit) const {
  int i = channelTracks.at(c).at(bit);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

const PlacedTrack* BuiltController::Aux(u32 a, u32 bit) const {
  int i = auxTracks.at(a).at(bit);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

const PlacedTrack* BuiltController::Scalar(u32 j) const {
  int i = scalarTracks.at(j);
  return i < 0 ? nullptr : &tracks[static_cast<size_t>(i)];
}

}  // namespace orv::testing

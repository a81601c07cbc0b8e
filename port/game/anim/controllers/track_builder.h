#pragma once

// Test support: builds animation controllers of any of the five encodings
// in guest memory from float curves. Quantised encodings store each track
// with its own offset and scale (the track's smallest value and its range)
// and the image's current dequantisation steps. The controller gets the
// class table of its encoding, so its methods are reached through the
// dispatch slots as a loaded one's are.

#include <array>
#include <optional>
#include <vector>

#include "port/game/anim/controllers/track_encoding.h"
#include "port/generated/default/orvendrake_pch.h"

namespace orv::testing {

// A curve track of N components. `values` holds N * (1 + 3 * keys) floats
// in stored order: the start point's N values, then for each key the N
// values of c1, of c2 and of the end point. `codes`, when given, are stored as they are
// by the quantised encodings, with `offset` and `scale`.
struct CurveTrack {
  u32 period = 0;
  std::vector<u32> endTimes;
  std::vector<f32> values;
  std::vector<u32> codes;
  f32 offset = 0;
  f32 scale = 0;
};

// A switch track: keys only.
struct SwitchTrack {
  u32 period = 0;
  std::vector<u32> endTimes;
};

struct ChannelTracks {
  std::optional<CurveTrack> firstVector;
  std::optional<CurveTrack> rotation;
  std::optional<CurveTrack> secondVector;
  std::optional<SwitchTrack> switchTrack;
};

struct AuxTracks {
  std::optional<CurveTrack> firstPair;
  std::optional<CurveTrack> middleValue;
  std::optional<CurveTrack> secondPair;
  bool bit3 = false;  // a set bit with no tracks behind it
};

struct ControllerSpec {
  CurveEncoding encoding = CurveEncoding::k16x16;
  std::vector<ChannelTracks> channels;
  std::vector<AuxTracks> aux;
  std::vector<std::optional<CurveTrack>> scalars;
};

// Where a track went and what its methods will read from it.
struct PlacedTrack {
  u32 components = 0;  // 0 for a switch track
  u32 period = 0;
  std::vector<u32> endTimes;
  u32 keyList = 0;
  u32 valueRecord = 0;  // 0 for a switch track
  u32 recordSize = 0;   // before rounding
  // The stored values as floats, dequantised as the image's steps say, in
  // stored order.
  std::vector<f32> decoded;
};

struct BuiltController {
  CurveEncoding encoding = CurveEncoding::k16x16;
  u32 address = 0;
  u32 blockStart = 0;
  u32 blockEnd = 0;  // one past the last byte of the last value record, rounded to 4
  u32 keyStream = 0;
  u32 valueData = 0;
  std::vector<PlacedTrack> tracks;  // in stream order

  // The track of transform channel c, bit b (nullptr when absent).
  const PlacedTrack* Channel(u32 c, u32 bit) const;
  const PlacedTrack* Aux(u32 a, u32 bit) const;
  const PlacedTrack* Scalar(u32 j) const;

  // Filled by the builder: index into `tracks` or -1, per channel and bit.
  std::vector<std::array<int, 4>> channelTracks;
  std::vector<std::array<int, 3>> auxTracks;
  std::vector<int> scalarTracks;
};

// Bytes the controller needs, header to the end of its value stream.
u32 ControllerBytes(const ControllerSpec& spec);

// Writes the controller at `at` (4-byte aligned): header, mask, key stream,
// then the value stream at the next 4-byte boundary.
BuiltController BuildController(const ControllerSpec& spec, u32 at);

// A vector or rotation track of K keys with the given end times whose
// values follow from `value(component, entry)`, entry 0 the start point and
// then c1, c2 and the end point of each key.
template <typename F>
CurveTrack MakeTrack(u32 components, std::vector<u32> endTimes, u32 period, F value) {
  CurveTrack track;
  track.period = period;
  track.endTimes = std::move(endTimes);
  u32 entries = 1 + 3 * static_cast<u32>(track.endTimes.size());
  track.values.resize(entries * components);
  for (u32 e = 0; e < entries; ++e) {
    for (u32 j = 0; j < components; ++j) {
      track.values[e * components + j] = value(j, e);
    }
  }
  return track;
}

}  // namespace orv::testing

#pragma once

// Test support: an encoder of animation controllers of every class from
// abstract tracks (loop length, end times, curve values), into guest memory
// or into the bytes of a resource block as a disk holds it.
//
// A curve track's values are the points and coefficients of its cubics in
// stored order: the start point's N values, then for each key the N values
// of c1, of c2 and of the end point (v, a, b per key and the closing v of
// the end-matched classes, which store them as they are; the polynomial
// classes store c3 = v' - v - a - b, c2 = b, c1 = a, c0 = v per key and
// component). The quantised classes store each track with its own offset
// and scale (the track's smallest value and its range, or those given with
// `codes`) over the image's current dequantisation steps.
//
// The same spec describes every class: `channels` are the transform
// channels (first vector = translation, rotation, second vector = scale,
// switch), `aux` the auxiliary channels (planar items of the keyframe
// classes) and `scalars` the scalar tracks (float channels).

#include <array>
#include <optional>
#include <vector>

#include "port/game/anim/controllers/keyframe_controller.h"
#include "port/game/anim/controllers/track_encoding.h"
#include "port/generated/default/orvendrake_pch.h"

namespace orv::testing {

// A curve track of N components. `values` holds N * (1 + 3 * keys) floats
// in stored order. `codes`, when given, are stored as they are by the
// quantised encodings, with `offset` and `scale`.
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

// The sampled-frame class: its nibbles and its frames of raw floats.
struct SampledFrames {
  std::vector<u32> channelNibbles;
  std::vector<u32> planarNibbles;
  std::vector<std::vector<f32>> frames;
  std::optional<u32> frameSize;  // stored instead of 4 x the floats of a frame
};

struct ControllerSpec {
  CurveEncoding encoding = CurveEncoding::k16x16;
  std::optional<KeyframeClass> keyframe;  // a keyframe class instead of `encoding`
  std::optional<SampledFrames> sampled;   // the sampled-frame class instead
  std::vector<ChannelTracks> channels;
  std::vector<AuxTracks> aux;
  std::vector<std::optional<CurveTrack>> scalars;
  std::optional<u32> word16;  // stored at +16 instead of the scalar count
};

// Where a track went and what its methods will read from it.
struct PlacedTrack {
  u32 components = 0;  // 0 for a switch track
  u32 period = 0;
  std::vector<u32> endTimes;
  u32 keyList = 0;
  u32 valueRecord = 0;  // 0 for a switch track
  u32 recordSize = 0;   // before rounding
  // The stored values as floats in the abstract order (start point, then
  // c1, c2 and end point per key), dequantised as the image's steps say.
  std::vector<f32> decoded;
};

struct BuiltController {
  CurveEncoding encoding = CurveEncoding::k16x16;
  std::optional<KeyframeClass> keyframe;
  bool sampled = false;
  u32 typeCode = 0;
  u32 address = 0;
  u32 blockStart = 0;
  u32 blockEnd = 0;   // one past the last byte of the last value record, rounded to 4
  u32 keyStream = 0;  // the sampled class: its first frame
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

  // Every address moved by `base` (an encoded controller placed there).
  void Rebase(u32 base);
};

// Bytes the controller needs, header to the end of its value stream.
u32 ControllerBytes(const ControllerSpec& spec);

// Encodes the controller at `offset` of `bytes` (4-byte aligned; the bytes
// grow as needed) as a disk holds it: its type code in word 0 and at +20
// its value block's offset from the start of `bytes`. The answer's
// addresses are offsets from that start.
BuiltController EncodeController(const ControllerSpec& spec, std::vector<u8>& bytes, u32 offset);

// Writes the controller at `at` (4-byte aligned) and loads it as a block of
// its own (AnimController::FixupInBlock with the block [at, end)): it has
// its class table, its value block's address and its extent.
BuiltController BuildController(const ControllerSpec& spec, u32 at);

// A render resource block as a disk holds it: a 0x64-byte header whose
// controller count (+0x4C) and controller table offset (+0x50) describe
// 12-byte entries {controller offset, offset of a second record (here the
// block start), identifier (here 0x1D000000 + index)}, then the
// controllers. The controllers' addresses are offsets from the block start.
struct EncodedResource {
  std::vector<u8> bytes;
  std::vector<BuiltController> controllers;
};
inline constexpr u32 kResourceControllerCount = 0x4C;
inline constexpr u32 kResourceControllerTable = 0x50;
inline constexpr u32 kResourceHeaderBytes = 0x64;
EncodedResource EncodeResource(const std::vector<ControllerSpec>& specs);

// The controller step of the render resource fix-up over a resource placed
// at `resource`: the table offset relocated, then for each entry in order
// its +4 and +0 relocated and the controller at +0 given its class by
// AnimController::FixupVtableByType.
void RunControllerFixups(u32 resource, u32 loadBase);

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

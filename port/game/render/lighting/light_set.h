#pragma once

// The light set of a lit draw: at most eight lights of the current render
// view that pass their light test, ordered by type, with a lighting key
// and per-slot vectors in world space and in the space of the light space
// that owns the set (the draw's world matrix at its last refresh).
//
// The lighting block is these two records: the light space holds the
// transform snapshot, the light set the selection and its light codes.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct alignas(16) LightSpace {
  u8 head[16];          // +0
  be<f32> world[16];    // +16: the transform cache's world matrix at the refresh
  be<f32> toSpace[16];  // +80: rows R0..R3 taking world vectors into this space
  // +144: x, y, z the lengths of the world copy's first three rows (w is
  // left alone); copied into the +1024 slots of types 5 and 6.
  be<f32> scale[4];
};
static_assert(offsetof(LightSpace, world) == 16 && offsetof(LightSpace, toSpace) == 80);
static_assert(offsetof(LightSpace, scale) == 144);

inline constexpr u32 kLightSlots = 8;

struct alignas(16) LightSet {
  // +0: the projected view of the type-4 light of each entry of
  // typeFourParameters, entry k's at +64 k.
  be<f32> projection[kLightSlots][16];
  be<f32> direction[kLightSlots][4];        // +512: world space
  be<f32> spaceDirection[kLightSlots][4];   // +640: the space's, normalised, w 0
  be<f32> position[kLightSlots][4];         // +768: world space
  be<f32> spacePosition[kLightSlots][4];    // +896
  be<f32> cone[kLightSlots][4];             // +1024: cone cosines, or the space's scale
  be<f32> colour[kLightSlots][4];           // +1152: w tells the type
  be<f32> mainB[4];                         // +1280: the view's main light vector B
  be<f32> spaceMainB[4];                    // +1296: B in the space, normalised, w 0
  be<f32> mainA[4];                         // +1312
  be<u32> typeFourParameters[kLightSlots];  // +1328
  be<u32> codes;                            // +1360: 4 bits per slot, see BuildLightCodes
  be<u16> modes;                            // +1364: 2 bits per slot, kinds 3 to 5
  be<u16> kindFourFlags;                    // +1366: bit 0 when a kind-4 light is selected
  be<u32> count;                            // +1368: selected lights, 0..8
  u8 pad1372[8];
  be<u32> runEnd[5];  // +1380: ends of the runs of types 2..6
  u8 pad1400[4];
  be<u32> typeFourCount;  // +1404: entries of typeFourParameters
  u8 otherKind;           // +1408: a light of kind 3 to 6 is selected
  u8 mainLightFlag;       // +1409: the view's own main light; reserves slot 0
  u8 pad1410[14];

  // guest 0x824C5AA8: the whole update for the light space, with the
  // argument every light test is given.
  static void Update(u32 space, u32 set, u32 test_argument);
  // guest 0x82144CE8 and 0x82144E60: slot i of a point (type 3) or type-4
  // light: position, direction, colour and cone cosines; the type-4 filler
  // also appends the light's parameter word.
  static void FillPointSlot(u32 record, u32 set, u32 slot);
  static void FillTypeFourSlot(u32 record, u32 set, u32 slot);

  // Completes a type-4 light's slot after FillTypeFourSlot: the projected
  // view of the light (BuildProjectedView from its node matrix: the eye at
  // its position, row +48, looking along its direction, row +32, row +16
  // up; the cone's larger angle the field of view) into the projection of
  // the list entry just appended. Nothing without an entry. The slot and
  // offset the update passes are not read.
  static void FillTypeFourExtra(u32 record, u32 set, u32 slot, u32 offset);
};
static_assert(offsetof(LightSet, projection) == 0 && offsetof(LightSet, direction) == 512 &&
              offsetof(LightSet, colour) == 1152);
static_assert(offsetof(LightSet, mainB) == 1280 && offsetof(LightSet, mainA) == 1312);
static_assert(offsetof(LightSet, typeFourParameters) == 1328 && offsetof(LightSet, codes) == 1360);
static_assert(offsetof(LightSet, modes) == 1364 && offsetof(LightSet, kindFourFlags) == 1366);
static_assert(offsetof(LightSet, count) == 1368);
static_assert(offsetof(LightSet, runEnd) == 1380 && offsetof(LightSet, typeFourCount) == 1404);
static_assert(offsetof(LightSet, otherKind) == 1408 && offsetof(LightSet, mainLightFlag) == 1409);
static_assert(std::is_trivially_copyable_v<LightSet>);

namespace LightingBlock {
// Takes the transform cache's world matrix into the space, the lengths of
// its rows into the scale (0 for a zero row), the cache's inverse world
// (brought up to date first) into the rows, and clears the matrix-change
// flags.
void SnapshotTransforms(u32 space);
// Encodes the selected lights, which come in ascending kind order, into the
// set's codes, modes, kind-4 flag, other-kind flag and run ends. Each run
// stops at the first light of another kind; lights after an out-of-order
// one get no code. Only sets bits: the update clears the words first.
void BuildLightCodes(u32 set, u32 lights);
// The block's per-frame update is the light set's.
inline void Update(u32 space, u32 set, u32 test_argument) { LightSet::Update(space, set, test_argument); }
}  // namespace LightingBlock

// Offers `light` with its strength (four lanes at `key`) to the selection
// of `*count` lights: appended while fewer than eight are held; otherwise
// the weakest from `first_replaceable` on (the earliest among equals) is
// dropped, the rest close up and the light goes last, when it is stronger
// in every lane.
void InsertSelectedLight(u32 light, u32 count, u32 keys, u32 lights, u32 first_replaceable, u32 key);

// Image constants the update reads.
inline constexpr u32 kDefaultMainLightA = 0x82532950;
inline constexpr u32 kDefaultMainLightB = 0x82532960;
inline constexpr u32 kLightTestThreshold = 0x825348F0;  // element 2
inline constexpr u32 kConeEqualStep = 0x820BBDF0;       // K1
inline constexpr u32 kConeFloor = 0x820E3A40;           // K0
inline constexpr u32 kConeAngleScale = 0x8252C92C;      // C

#pragma once

// Constants of the game image and its data section that the board field
// and the beam code read. The port's image carries placeholder values in
// one block of the globals; a loaded image brings its own, and tests set
// the ones they need.

#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/generated/default/orvendrake_pch.h"

struct FieldImageConstants {
  be<f32> word0;                    // +0: unused; cell centres take the board's half-cell factor
  be<f32> clockStep;                // +4: what the field clock advances by
  be<f32> reverseRate;              // +8: closing and restart plays; also the sign of the edge normals
  be<f32> trackValueScale;          // +12: model D's track value is length * scale / divisor
  be<f32> trackValueDivisor;        // +16
  be<f32> firstPhaseEnd;            // +20: progress below it picks the first handle
  be<f32> secondPhaseEnd;           // +24: progress below it (and not below the first) picks the second
  be<f32> markerHeight;             // +28: raised above the cell centre
  be<f32> fieldRate;                // +32: first float of the field's running plays
  be<f32> finishRate;               // +36: first float of E's and F's closing plays
  be<f32> mainTrackScale;           // +40: model A's track value is D's length * scale / divisor
  be<f32> markerStart;              // +44: markers start at this fraction of the counts; the slots' show rate
  be<f32> closingRateD;             // +48: first float of D's closing play
  be<f32> mainTrackDivisor;         // +52
  be<f32> reachFactor;              // +56: diagonals added to the field's span to give the reach
  be<f32> fixedPointScale;          // +60: cell tests compare coordinates at this scale
  GuestVector4 linkC;               // +64: the link overlay's fifth vector
  GuestVector4 linkA;               // +80: its third
  GuestVector4 linkB;               // +96: its fourth
  GuestVector4 directionThreshold;  // +112: a direction lane above every lane counts as positive
  GuestVector4 probe;               // +128: lane factors that stretch a direction into a probe segment
  GuestVector4 pathStyle[3];        // +144: the three style vectors of every beam-path line
  be<f64> sideAngle[3];             // +192: the headings of a controller's sides 1 to 3
  be<u32> words216[2];              // +216
};
static_assert(sizeof(FieldImageConstants) == 224);
static_assert(offsetof(FieldImageConstants, linkC) == 64 && offsetof(FieldImageConstants, probe) == 128);
static_assert(offsetof(FieldImageConstants, sideAngle) == 192);
static_assert(std::is_trivially_copyable_v<FieldImageConstants>);

FieldImageConstants& FieldImage();

// Name texts of the game image, as guest addresses of zero-terminated
// texts: the render-instance names of the field's models A to J (index 0
// is A's and B's, 1 is C's, ... 8 is J's), the effect slots' name, the
// effect slots' seven-character off track and the beam segments' model name.
u32 FieldModelName(u32 index);
inline constexpr u32 kFieldModelNameCount = 9;
u32 FieldSlotName();
u32 FieldSlotOffTrackName();
inline constexpr u32 kFieldSlotOffTrackLength = 7;
u32 BeamSegmentModelName();

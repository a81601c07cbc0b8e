#pragma once

// The data the built-in kinds 3, 5, 7, 8 and 13 read: the names of their
// targets, the azimuths of kind 5, the pitch values and step of kind 3 and
// the rate and scale of kind 13. They are the image's data; until its
// values are known each sits in the port's globals block with a
// placeholder value, and tests write the values they need.

#include "port/generated/default/orvendrake_pch.h"

namespace ActionKindData {

// The byte lengths the names are hashed over.
inline constexpr u32 kKind3NameLength = 4;
inline constexpr u32 kKind5NameLength = 4;
inline constexpr u32 kKind7NameLength = 9;
inline constexpr u32 kKind8NameLength = 10;
inline constexpr u32 kKind13NameLength = 13;

inline constexpr u32 kAzimuthCount = 4;
inline constexpr u32 kKind3ValueCount = 9;

// Guest addresses of the names' bytes.
u32 Kind3Name();
u32 Kind5Name();
u32 Kind7Name();
u32 Kind8Name();
u32 Kind13Name();
// Four doubles, radians, in the order the sweep uses them.
u32 Kind5Azimuths();
// Nine floats, the fifth 1.0.
u32 Kind3Values();
// Floats: the ramp step of kind 3, the rate and the scale of kind 13.
u32 Kind3Step();
u32 Kind13Rate();
u32 Kind13Scale();

}  // namespace ActionKindData

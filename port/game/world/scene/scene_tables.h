#pragma once

// The two 25-entry tables of the game image that give scene objects their
// outlines: the class table, searched by a scene file's class identifier,
// and the shape table, searched by the shape identifier when an outline is
// rebuilt. Both are data of the image, used in place.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct SceneObjectClass {
  be<u32> points;  // +0: {f32 x, f32 y} pairs
  be<u32> word04;  // +4
  be<u32> count;   // +8
  be<u32> key;     // +12
  be<u32> colour;  // +16: ARGB, class table only
  be<u32> word14;  // +20
};
static_assert(sizeof(SceneObjectClass) == 24);
static_assert(offsetof(SceneObjectClass, key) == 12 && offsetof(SceneObjectClass, colour) == 16);
static_assert(std::is_trivially_copyable_v<SceneObjectClass>);

// The shape table's entries have the class table's layout.
using SceneShape = SceneObjectClass;

inline constexpr u32 kSceneObjectClassTable = 0x82533B80;
inline constexpr u32 kSceneShapeTable = 0x825334B0;
inline constexpr u32 kSceneTableEntries = 25;

// guest 0x824442D8: the first class entry whose key is the identifier, or 0.
// Also called FindSceneObjectClass.
u32 FindOutlineTemplate(u32 identifier);
// guest 0x82445108: the first shape entry whose key is the identifier, or 0.
u32 FindSceneShape(u32 identifier);

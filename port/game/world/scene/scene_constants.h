#pragma once

// Constants and globals of the game image that the scene code reads at
// their guest addresses. The port's own image carries placeholder values
// for the constants; a loaded image brings its own.

#include "port/game/render/draw/ui_image_constants.h"
#include "port/generated/default/orvendrake_pch.h"

// The empty value (C0), the unit value (K) and the half-extent factor (H).
inline f32 SceneZero() { return UiZeroConstant().get(); }
inline f32 SceneOne() { return UiOneConstant().get(); }
inline f32 SceneHalfExtent() { return UiHalfConstant().get(); }

// Where a polygon's bounds start: a large positive minimum and a large
// negative maximum.
inline constexpr u32 kSceneBoundsStartMin = 0x820E3B2C;
inline constexpr u32 kSceneBoundsStartMax = 0x820E3C28;
// Quarter turns per radian, a double.
inline constexpr u32 kSceneQuarterTurnFactor = 0x820E3B80;
// The centre offsets of a kind-5 object at an odd quarter turn; the first is
// also the factor of a model's scale vector and the contact probe's length.
inline constexpr u32 kSceneKind5CentreX = 0x8252BD24;
inline constexpr u32 kSceneKind5CentreY = 0x8252C9C4;
// The port's choices for the contact query's values that the image keeps
// and no record of it gives: edges no longer than the epsilon keep their
// raw direction, and outlines that reach past a limit slide one way only.
inline constexpr f32 kSceneContactEdgeEpsilon = 1.0e-5f;
inline constexpr f32 kSceneContactUpperLimit = 2000.0f;
inline constexpr f32 kSceneContactLowerLimit = -2000.0f;
// The crossing parameters given to parallel lines.
inline constexpr u32 kSceneParallelParameter = 0x82527130;
// The height of the track plane, given to objects and groups.
inline constexpr u32 kSceneTrackHeight = 0x8252C718;
// A link shape's speed and angle units.
inline constexpr u32 kSceneLinkUnit = 0x820E3A6C;
// The vector a model's scale takes each time its transform is set.
inline constexpr u32 kSceneModelScaleVector = 0x82000950;
// The rotation of every object but those of kind 13; start-up copies it.
inline constexpr u32 kSceneUnitRotation = 0x8315DB70;

// The header settings of a scene file and their defaults.
inline constexpr u32 kSceneTrackLength = 0x8252C71C;
inline constexpr u32 kSceneTrackLengthReset = 0x8252AB60;
inline constexpr u32 kSceneSetting20 = 0x8252C748;
inline constexpr u32 kSceneSetting20Default = 0x8252C74C;
inline constexpr u32 kSceneSetting24 = 0x8252C944;
inline constexpr u32 kSceneSetting24Default = 0x820E3BBC;
inline constexpr u32 kSceneColour = 0x8252C73C;
inline constexpr u32 kSceneColourDefault = 0xCC624100;

inline f32 SceneFloat(u32 address) { return Load<f32>(address); }

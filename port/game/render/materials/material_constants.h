#pragma once

// The shader constants of a material draw: the vertex shader's constant
// table walked into the device's vertex registers from register 0, and the
// colour test of a material's parameters.

#include "port/generated/default/orvendrake_pch.h"

// The codes of a vertex-constant table, in the order they are taken. A
// table is walked once in this order; a word that is not the code expected
// next is left for the later steps, and the first word no remaining step
// takes ends the table.
namespace vertex_constant {
inline constexpr u32 kCombined = 0;        // only as the first word: world x view x projection
inline constexpr u32 kWorld = 1;
inline constexpr u32 kInverseView = 2;     // of the view, or world x view for an extra object that asks
inline constexpr u32 kView = 3;
inline constexpr u32 kProjection = 4;
inline constexpr u32 kShadowSlices1 = 14;  // 14..17: world x the texture matrix of 1..4 slices
inline constexpr u32 kShadowSlices4 = 17;
inline constexpr u32 kEye = 18;
inline constexpr u32 kEyeInObject = 19;
inline constexpr u32 kInverseWorldTransposed = 21;
inline constexpr u32 kExtraScales = 31;
inline constexpr u32 kExtraColour = 32;
inline constexpr u32 kExtraVector = 33;
inline constexpr u32 kFacingQuad = 34;
inline constexpr u32 kIndexScale = 73;
inline constexpr u32 kTransformFirst = 5;  // 5..12: two registers of a transform entry each
inline constexpr u32 kTransformLast = 12;
inline constexpr u32 kPassSlotFirst = 22;  // 22..29: three registers of a pass settings slot each
inline constexpr u32 kPassSlotLast = 29;
inline constexpr u32 kRegisterCount = 256;
// A selection byte that names no transform entry.
inline constexpr u8 kNoTransform = 255;
}  // namespace vertex_constant

// The extra object a draw may hand the vertex constants.
namespace material_extra {
inline constexpr u32 kIntensity = 12;  // f32
inline constexpr u32 kScale = 16;      // f32
inline constexpr u32 kSettings = 48;   // the settings record
inline constexpr u32 kVector = 76;     // four words
// In the settings record.
inline constexpr u32 kSettingsW = 128;          // f32
inline constexpr u32 kSettingsColour = 136;     // four bytes
inline constexpr u32 kSettingsQuadSize = 84;    // f32
inline constexpr u32 kSettingsScaleX = 144;     // f32
inline constexpr u32 kSettingsScaleY = 148;     // f32
inline constexpr u32 kSettingsFlags = 200;      // bit 2: code 2 inverts world x view
}  // namespace material_extra

// The image's constants the constants are built with (port values).
struct MaterialConstantValues {
  f32 extraScalesW = 1.0f;
  f32 colourScale = 1.0f / 255.0f;
  f32 quadSizeFactor = 1.0f;
  f32 indexScale = 1.0f;
  f32 indexW = 0.0f;
  f32 colourThreshold = 0.0f;
};
MaterialConstantValues& MaterialConstantImageValues();

namespace MaterialConstants {
// Walks the vertex-constant table into the device's vertex registers from
// register 0 and marks their groups dirty. `selection` is the batch's
// selection record (eight transform-entry bytes), `extra` an extra object
// or 0, `batch` the mesh batch. A block that would pass register 255 ends
// the walk with a log line; a transform slot the drawn instance has no
// entry for, or no drawn instance, writes nothing; the extra object's
// codes write zeros without one.
void SetVertex(u32 material, u32 table, u32 selection, u32 extra, u32 batch);
// The pixel shader's constants from its table, the draw's float
// parameters and the two flag bytes. Least form: records its call.
void SetPixel(u32 material, u32 table, u32 values, u8 extra_blend, u8 lit);
}  // namespace MaterialConstants

namespace Material {
// guest 0x82408F28: 1 when the material has colour parameters that are not
// all at or below the image's threshold: any first parameter element of
// another kind than 11, or one of its three values above the threshold. The
// shared pass's render bin draws only such materials.
u32 HasActiveColour(u32 material);
}  // namespace Material

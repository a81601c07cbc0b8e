#pragma once

// The shader constants of a material draw: the vertex shader's constant
// table walked into the device's vertex registers from register 0, and the
// colour test of a material's parameters.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// The codes of a vertex-constant table, in the order they are taken. A
// table is walked once in this order; a word that is not the code expected
// next is left for the later steps, and the first word no remaining step
// takes ends the table.
namespace vertex_constant {
inline constexpr u32 kCombined = 0;  // only as the first word: world x view x projection
inline constexpr u32 kWorld = 1;
inline constexpr u32 kInverseView = 2;  // of the view, or world x view for an extra object that asks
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
inline constexpr u32 kSettingsW = 128;        // f32
inline constexpr u32 kSettingsColour = 136;   // four bytes
inline constexpr u32 kSettingsQuadSize = 84;  // f32
inline constexpr u32 kSettingsScaleX = 144;   // f32
inline constexpr u32 kSettingsScaleY = 148;   // f32
inline constexpr u32 kSettingsFlags = 200;    // bit 2: code 2 inverts world x view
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
// The pixel shader's constants: walks the shader's `count` binding words in
// their fixed order into the device's pixel registers and marks their
// groups in its pixel dirty word. `values` is the draw's evaluated float
// parameters; `space` non-zero selects the world-space light vectors,
// `lead` non-zero puts the leading light apart. Code-104 entries that would
// pass register 255 end the walk with a log line.
void UploadVertexShaderConstants(u32 part, u32 words, u32 count, u32 values, u8 space, u8 lead);
// The whole light arrays from c56 (code 19); the caller marks the groups.
void UploadLightArrayConstants(u8 lead, u8 space);
}  // namespace MaterialConstants

// The binding codes of a pixel shader, in the order they are taken.
namespace pixel_constant {
inline constexpr u32 kSceneParameters = 0;
inline constexpr u32 kPreScene = 1;
inline constexpr u32 kSceneRange = 2;
inline constexpr u32 kTarget = 3;
inline constexpr u32 kViewDirection = 4;
inline constexpr u32 kEyeInSpace = 5;
inline constexpr u32 kEyePosition = 6;
inline constexpr u32 kViewColour = 7;
inline constexpr u32 kPartValue = 8;
inline constexpr u32 kPartParameter = 9;
inline constexpr u32 kPartParameterPair = 10;
inline constexpr u32 kCombiner = 11;
inline constexpr u32 kFixedVectors = 12;
inline constexpr u32 kShadowBlock = 13;
inline constexpr u32 kWorldRows = 14;
inline constexpr u32 kIrradiance = 15;
inline constexpr u32 kTenValues = 16;
inline constexpr u32 kTenValuesAgain = 17;
inline constexpr u32 kSixteenTriples = 18;
inline constexpr u32 kLightArrays = 19;
inline constexpr u32 kStageFirst = 20;  // 20..27: texture stage k at c176 + k
inline constexpr u32 kStageLast = 27;
inline constexpr u32 kValuesFirst = 83;  // 83..102: n = code - 82 registers from c184
inline constexpr u32 kValuesLast = 102;
inline constexpr u32 kParameterQuad = 104;  // three words: 104, unused, four byte indices
inline constexpr u32 kStageRegister = 176;
inline constexpr u32 kValuesRegister = 184;
inline constexpr u32 kQuadRegister = 204;
// The stage's words past the binding record that the upload reads.
inline constexpr u32 kStageSourceFlags = 12;  // bit 0: the value is an instance parameter index
inline constexpr u32 kStageValue = 16;
// The part's words.
inline constexpr u32 kPartIndexCode9 = 0x45;
inline constexpr u32 kPartIndexCode10 = 0x50;
inline constexpr u32 kPartValueCode8 = 0x54;
inline constexpr u32 kPartCombiner = 0x48;
}  // namespace pixel_constant

// The light block the shared effect fills for each draw, the render-state
// record the batch draws hand it. Fixture form: the fields the pixel
// constants read, filled by its users until the effect writes it.
struct EffectParameterBlock {
  static constexpr u32 kLights = 8;
  be<f32> lightVectors1[2][kLights][4];  // world-space copy, then object-space
  be<f32> lightVectors2[2][kLights][4];
  be<f32> lightValues1[kLights][4];
  be<f32> lightValues2[kLights][4];
  be<f32> leadLightVector[2][4];  // world, object
  be<f32> leadLightValue[4];
  be<u32> lightsEnabled;
  be<u32> lightClassEnd[5];  // e1 <= ... <= e5 <= 8
};
static_assert(std::is_trivially_copyable_v<EffectParameterBlock>);
EffectParameterBlock& EffectParameters();
u32 EffectParametersAddress();

// The renderer's values and the image's constants the pixel constants read
// (c1 takes the view shading vector the pre-scene pass writes).
struct PixelConstantSources {
  f32 sceneRangeFactor = 1.0f;
  f32 sceneRangeStart = 0.0f;
  f32 sceneRangeEnd = 1.0f;
  f32 fixedVectorA[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  f32 fixedVectorB[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  f32 defaultTargetWidth = 1280.0f;
  f32 defaultTargetHeight = 720.0f;
};
PixelConstantSources& PixelConstantValues();

// ORs mask into the device's pending word `index`; answers the new word.
u64 OrDeviceDirtyMask(u32 index, u64 mask);
// The dirty mask of groups first..last; with last = first - 1 every group
// from first to 63.
u64 DirtyGroupRange(u32 first, u32 last);

namespace Material {
// guest 0x82408F28: 1 when the material has colour parameters that are not
// all at or below the image's threshold: any first parameter element of
// another kind than 11, or one of its three values above the threshold. The
// shared pass's render bin draws only such materials.
u32 HasActiveColour(u32 material);
}  // namespace Material

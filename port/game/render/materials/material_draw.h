#pragma once

// The material draws: the shader pair chosen through the shader caches by
// keys built from the material and the pass, kept in the material while
// its keys still match; the shader constants, textures, alpha reference,
// face mode and blend state the material decides. A variant draws depth
// only and one draws with a fixed shader variant.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// What the current pass asks of every material draw (the port's layout).
struct MaterialPassSettings {
  be<u32> passWords[2];  // +0: request words 5 and 6
  u8 firstOption;        // +8: asks for request flag 0x80
  u8 secondOption;       // +9: with a lit draw, flag 0x200
  u8 pad10[2];
  be<u32> receiver;           // +12: with a receiver word, flag 0x1000
  be<u32> extraTextureCount;  // +16
  be<u32> extraTextures;      // +20: extraTextureCount texture stages, bound after the material's
  u8 pad24[8];
  be<f32> slots[8][16];  // +32: the first 48 bytes of each feed vertex codes 22..29
};
static_assert(offsetof(MaterialPassSettings, slots) == 32 && sizeof(MaterialPassSettings) == 32 + 8 * 64);
static_assert(std::is_trivially_copyable_v<MaterialPassSettings>);
MaterialPassSettings& GlobalMaterialPassSettings();

// The switches the draw reads.
struct MaterialSwitchBytes {
  u8 accentSuppress;    // keeps request flag 0x400 off
  u8 sceneDepthSwitch;  // lets materials sample the scene depth on sampler 14
  u8 softFeature;       // lets request flag 0x4000000 through
  u8 pad;
};
MaterialSwitchBytes& GlobalMaterialSwitchBytes();

// The states the material draws last gave the device: the face mode, the
// blend mode and a third word. Passes reset them to 3, 5 and -1.
struct MaterialStateWords {
  be<u32> faceMode;
  be<u32> blendMode;
  be<u32> third;
};
MaterialStateWords& MaterialStateCache();

// The image's values the draws use (port values).
struct MaterialDrawValues {
  f32 sceneDepthThreshold = 0.0f;
};
MaterialDrawValues& MaterialDrawImageValues();

// The most float parameters a material may carry; a material with more is
// not drawn.
inline constexpr u32 kMaterialMaxFloatParameters = 130;
// Stages at or above this are not bound.
inline constexpr u32 kMaterialTextureStageLimit = 16;
inline constexpr u32 kSceneDepthSampler = 14;

// The full draw: 1 when a shader pair was bound and the material's state
// set, 0 when no pair could be had (only sampler 14 has changed then).
// `strides` is the two-word stream description, `selection` the batch's
// selection record, `extra` an extra object for the vertex constants or 0.
u32 MaterialDraw(u32 material, u32 draw_flags, u32 layout, u32 strides, u32 batch, u32 selection, u8 lit, u8 accent,
                 u32 receiver, u32 extra);
// Depth only, with the depth set's shaders (a pixel shader only for an
// alpha-tested material); 1 when they were bound, 0 when one is missing.
// The simple and shadow-caster draws set their batches up with it.
u32 MaterialDrawDepthOnly(u32 material, u32 batch);
// The material's constants and textures under the fixed variant's shaders;
// 1 when bound, 0 when not.
u32 MaterialDrawFixedVariant(u32 material, u32 batch);
// The material set-up of the post-scene pass: not 0 lets the batch be
// drawn. A least form: it records its call with its arguments and answers
// the byte set here (1 at start); nothing says more of it than that
// contract.
u8 MaterialDrawPostScene(u32 material, u32 batch);
struct MaterialDrawStandInAnswers {
  u8 postScene = 1;
};
MaterialDrawStandInAnswers& MaterialDrawStandIns();
// Stores the face mode and culls nothing for mode 2, back faces otherwise.
void SetFaceModeCached(u32 face_mode);

namespace Material {
// Texture slot `slot` of the material; a slot not below its texture count
// is ignored.
void SetTexture(u32 material, u32 slot, u32 texture);
// The visitor's second class-table operation with each texture in order,
// until one answers 0; answers 0.
u32 VisitTextures(u32 material, u32 visitor);
}  // namespace Material

// The set names of the two built-in variants, in guest memory.
u32 MaterialDepthSetName();
u32 MaterialFixedSetName();

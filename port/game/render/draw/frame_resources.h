#pragma once

// What the frame passes need besides the render-target sets, made once at
// game initialisation: the views' effect parameters, the two item
// collectors, the tinted draw's shader triple, the seven full-screen
// shader holders and one small texture per view slot.

#include <array>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// One view's effect parameters, written by game code and read by the
// post-scene and final passes.
struct ViewEffectParams {
  be<f32> combine0[4];        // +0x00
  be<f32> combine2[4];        // +0x10
  be<f32> combine1[4];        // +0x20: also the feedback draw's tint
  be<f32> composite[5][4];    // +0x30: parameters 0 to 4
  be<f32> compositeScalar2;   // +0x80
  be<f32> filterStrength;     // +0x84: the camera filter runs above 0.0
  be<f32> filterParameter;    // +0x88
  be<f32> compositeScalar1;   // +0x8C
  be<u32> filterPresetIndex;  // +0x90
  u8 combineEnable;           // +0x94: 0 adds the tinted feedback image
  u8 padding[11];
};
static_assert(sizeof(ViewEffectParams) == 160);
static_assert(offsetof(ViewEffectParams, composite) == 0x30);
static_assert(offsetof(ViewEffectParams, composite) + 3 * 16 == 0x60 &&
              offsetof(ViewEffectParams, composite) + 4 * 16 == 0x70);
static_assert(offsetof(ViewEffectParams, compositeScalar2) == 0x80 &&
              offsetof(ViewEffectParams, compositeScalar1) == 0x8C);
static_assert(std::is_trivially_copyable_v<ViewEffectParams>);

inline constexpr u32 kViewEffectRecords = 0x8307D9A0;
ViewEffectParams& ViewEffects(u32 view);

// Nonzero lets cameras of the special kind have the stencil-to-alpha step
// and the camera filter. Least form: a port global, 0 at load; nothing sets
// it yet.
u8& ViewEffectsEnabled();

// The image's constants the records start from: E0 to E2 are three rows of
// one table, E3 one vector. Placeholder values until the image supplies them.
struct ViewEffectImageValues {
  be<f32> rows[3][4];  // E0, E1, E2
  be<f32> e3[4];
};
ViewEffectImageValues& ViewEffectConstants();

inline constexpr u32 kCollectorCapacity = 1000;
// The two collectors' class tables.
u32 ItemCollectorTableA();
u32 ItemCollectorTableB();

inline constexpr u32 kSmallTextureEdge = 8;
be<u32>& ViewSmallTexture(u32 view);

namespace FrameRenderer {
void CreateResources();
// The triple and the seven holders, each 0 when it cannot be had.
void CreateShaderHolders();
void InitViewEffectParams();
// Empties both collectors that exist; capacity and storage stay.
void ClearItemLists();
}  // namespace FrameRenderer

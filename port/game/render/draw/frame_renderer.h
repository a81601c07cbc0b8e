#pragma once

// The frame renderer: its resources and surfaces, its passes around the
// scene, the render-target sets of the view slots and the capture-valid
// byte. Least form: the mid-scene pass is not built yet; it records its
// name in the kit's call log.

#include <array>

#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_resources.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/draw/full_screen_draw.h"
#include "port/game/render/draw/target_memory.h"
#include "port/generated/default/orvendrake_pch.h"

namespace FrameRenderer {
// Start-up's name for the cube target's creation.
inline void CreateSurfaces() { CreateCubeTarget(); }
void MidScenePass();
// After the view's scene and debug geometry: resolves the scene target,
// builds the half-size images from the two item collectors, adds the last
// frame's eighth-size image back and rebuilds the quarter and eighth ones.
// A view past the four, or one missing a set or downsampler, is skipped.
// Both passes record their names in the kit's call log.
void PostScenePass(u32 view);
// Once per frame after the post-scene passes: filters the scene targets of
// special cameras, begins the output target and composites every view into
// its rectangle. The output target is left begun for the UI.
void FinalPass();

// Pixel register 0 := (0, 0, 0, a), then the whole target through the
// sixth full-screen shader (holder 6) without a texture.
void FillBlackAlpha(f32 a);
// Registers 0 to 2 := p, q, r, 3 := (MaterialScale, 0, 0, 0); `second` on
// sampler 1 clamped; the whole target through the first full-screen
// shader (holder 1) with `first` on sampler 0.
void CombineTextures(u32 first, u32 second, const std::array<f32, 4>& p, const std::array<f32, 4>& q,
                     const std::array<f32, 4>& r);
// The camera filter of one scene target (its colour and depth textures)
// with strength s and parameter p; writes the components it derives back
// into the filter block.
void ApplyCameraFilter(u32 colour, u32 depth, f32 s, f32 p);
// One view's images composited into `rect` (left, top, width, height).
void DrawComposite(const std::array<f32, 4>& rect, u32 scene, u32 half_a, u32 quarter, u32 eighth, u32 half_b,
                   u32 params0to2, u32 param3, u32 param4, f32 a, f32 b);

// The special camera kind the effects are for.
inline constexpr u32 kSpecialCameraKind = 0xE8A34D1A;
// When set, the layout every view is composited with instead of its own.
be<u32>& ViewLayoutOverride();
// guest 0x8252AB7C: the alternative composite's per-view floats.
be<f32>& CompositeViewFloat(u32 view);
// Words the final pass zeroes for the views it composited.
be<u32>& FinalPassViewWord(u32 view);
// The image's letterbox height (L) and centring (H) factors and the depth
// bias the first collector draws with. Placeholders until the image is read.
be<f32>& LetterboxHeightFactor();
be<f32>& LetterboxCentreFactor();
be<f32>& CollectorDepthBias();

inline constexpr u32 kViewSlotCount = kViewSetCount;
// guest 0x8267CAA8: the scene set of a view slot (a slot past the four
// reads 0).
be<u32>& ViewRenderTargetSet(u32 view);
// guest 0x8267CA55: 1 while the capture target holds a picture the next
// pre-scene pass composites into its view's set and the final pass shows.
u8& CaptureValid();

// The set the passes draw into while a game mode renders into its own set
// (0 otherwise); the material and pre-pass switches the mode clears.
be<u32>& PassTargetSet();
u8& MaterialPassFlag();
u8& PrePassFlag();

// The object the pre-scene pass reads; cleared by the debug viewer on exit.
be<u32>& PreScenePassObject();

// What the passes read besides the targets: a clear vector, three rows and
// a scale. Least form: the port's global; no pass reads it yet.
struct PassParameters {
  be<f32> clear[4];
  be<f32> rows[3][4];
  be<f32> scale;
  be<u32> padding[3];
};
static_assert(sizeof(PassParameters) == 80);
PassParameters& PassParameterRecord();
// The image's vector a game mode resets the three rows to (the port's
// value until the image supplies it).
const std::array<f32, 4>& PassDefaultVector();
}  // namespace FrameRenderer

// Draw participants a render sequence walks twice: a singly linked list
// (the link after the class table) and the anchor pushed onto it between
// the walks. Least form: no participant is built yet, so the list is empty
// unless a test fills it; the slots are the port's.
namespace DeferredDraw {
inline constexpr u32 kLinkOffset = 4;
inline constexpr u32 kDrawSlot = 0x00;     // (entry, draw request, 0)
inline constexpr u32 kPrepareSlot = 0x04;  // (entry)
be<u32>& List();
be<u32>& Anchor();
}  // namespace DeferredDraw

// guest 0x8267CB38: the four views' blend inputs, which the pre-scene pass
// makes the shading vector from and the final pass reads.
GuestGlobal<std::array<be<f32>, 4>>& FinalPassFactors();
// The material parameters' global scale and its switch.
be<f32>& MaterialScale();
u8& MaterialScaleEnabled();

// guest 0x8267D0E8: the render-item bucket items are added to, the head of
// the chain of render contexts (buckets and bins, each one's second word
// linking the next): the pre-scene pass chains the two item collectors
// there, the frame pushes the main bin on them while it draws the scene
// lists (its render list), a layer view's draw pushes the main bin too
// (the renderer's active record), and the match's effects push the
// two-dimensional render context (the renderer's current context).
be<u32>& RenderContextChain();
// The context becomes the chain's first, its link taking the old first.
void PushRenderContext(u32 context);
// guest 0x824A5BD8: the chain emptied.
void ClearRenderContextChain();
// The flush operation (fifth slot) of every context of the chain, first
// to last.
void FlushRenderContexts();
inline constexpr u32 kRenderContextFlushSlot = 16;

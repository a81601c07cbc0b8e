#pragma once

// The frame renderer: its resources and surfaces, its passes around the
// scene, the render-target sets of the view slots and the capture-valid
// byte. Least forms: the mid-, post-scene and final passes are not built
// yet; each records its name in the kit's call log and keeps the state the
// frame reads.

#include <array>

#include "port/game/render/draw/frame_render_targets.h"
#include "port/game/render/draw/frame_resources.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/draw/full_screen_draw.h"
#include "port/game/render/draw/target_memory.h"
#include "port/generated/default/orvendrake_pch.h"

// The full-screen shaders of the frame passes. Least form: not built; the
// call is recorded.
namespace FullScreenShaders {
void Create();
}

namespace FrameRenderer {
// Start-up's name for the cube target's creation.
inline void CreateSurfaces() { CreateCubeTarget(); }
void MidScenePass();
void PostScenePass(u32 view);
void FinalPass();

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
// the chain of buckets (each one's second word links the next) the frame
// loop calls its render contexts; the pre-scene pass chains the two item
// collectors there.
be<u32>& RenderContextChain();
// The flush operation (fifth slot) of every context of the chain, first
// to last.
void FlushRenderContexts();
inline constexpr u32 kRenderContextFlushSlot = 16;

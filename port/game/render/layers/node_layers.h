#pragma once

// The engine's four object layers: each holds its object lists and a layer
// view, through which a layer bound to a UI element is drawn by the UI
// instead of by the scene draws. The per-frame operations go over the
// layers in order 0..3 and record their names in the kit's call log.

#include <type_traits>

#include "port/game/core/classes/layer_hook.h"
#include "port/game/render/layers/object_lists.h"
#include "port/generated/default/orvendrake_pch.h"

struct LayerView {
  // The image's view class, and the base class its destructor leaves.
  static constexpr u32 kClassTable = 0x820E6D18;
  static constexpr u32 kBaseClassTable = 0x820E6D24;

  be<u32> classTable;      // +0
  be<u32> key;             // +4: registered under it in the view tree
  be<u32> treeWord;        // +8
  be<u32> left;            // +12
  be<u32> right;           // +16
  be<u32> parent;          // +20
  be<u32> layerIndex;      // +24
  be<u32> cameraInstance;  // +28
  u8 bound;                // +32: the scene draws skip a bound layer
  u8 padding[3];

  // The render view a layer view draws in, restored after.
  static constexpr u32 kRenderViewId = 0x4F786326;

  // The UI's draw of an element that refers to the view: the layer into
  // the element's rectangle. The two middle arguments are not read;
  // answers 1.
  static u32 Draw(LayerView* view, u32 unused_a, u32 unused_b, u32 element);
  // The layer drawn with the camera instance's first camera into a
  // viewport given as fractions of the screen, over a cleared depth; the
  // renderer's words it switches are put back after. Nothing without a
  // camera.
  static void DrawInViewport(LayerView* view, f32 x, f32 y, f32 width, f32 height);
};
static_assert(sizeof(LayerView) == 36);
static_assert(offsetof(LayerView, bound) == 32);
static_assert(std::is_trivially_copyable_v<LayerView>);

// The UI element a layer view is drawn into: its rectangle in pixels of the
// screen size the system object answers. Left and top are its first two
// floats; right and bottom sit at the port's place, the two words after.
struct UiElement {
  be<f32> left;    // +0
  be<f32> top;     // +4
  be<f32> right;   // +8
  be<f32> bottom;  // +12
};
static_assert(sizeof(UiElement) == 16);

namespace NodeLayers {
inline constexpr u32 kCount = 4;
inline constexpr u32 kViews = 0x83081780;
inline constexpr u32 kLists = 0x83081750;

// Once per fixed step: the enabled models' update (bare instances are not
// visited).
void Update();
// Hands the 16-byte vector at `vector` to every layer's objects and cameras.
void BroadcastVector(u32 vector);
// The full draw of one layer, and the light-weight one of the shadow pass:
// a negative layer draws every layer whose view is not bound, a layer of
// 0..3 itself unless its view is bound, 4 and up nothing.
void DrawAll(s32 layer);
void DrawSimple(s32 layer);
// Destroys the contents of all four layers; the views keep their binding.
void DestroyAll();

ObjectLists& Lists(u32 layer);
LayerView& View(u32 layer);

// The view tree the UI finds bound views in: a LinkedTree (unsigned keys at
// +4, links from +8) whose root word sits beside the UI layout tree's root.
inline constexpr u32 kViewTreeRoot = 0x83082BD4;
// Binds the layer's view to a UI element's key with the camera of a render
// instance: nothing when another node holds the key already; a view
// registered under an earlier key is taken out first.
void BindView(u32 layer, u32 key, u32 instance);
// Unbinds the layer's view (the scene draws take it again) and takes the
// node holding its key out of the tree; key, layer and instance stay.
void UnbindView(u32 layer);
}  // namespace NodeLayers

// Before main: the four layers' lists empty, the four views named and
// unlinked. At exit the lists are destroyed from the fourth to the first and
// the views take their base class back.
void InitNodeLayerLists();
void DestroyNodeLayerLists();
void InitNodeLayers();
void DestroyNodeLayers();

// The game state's part of the shadow pass (its parts' update), installed by
// the frame before main.
LayerHook<void(u32 game_state)>& ShadowPassGameStateHook();

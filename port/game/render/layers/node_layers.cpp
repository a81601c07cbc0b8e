/*
 * Runs the four object layers and draws a layer through its view. The lists and views are two
 * parallel arrays at fixed guest addresses, sharing the layer number as index. BindView sets a
 * view's bound byte and puts it in the view tree; from then on DrawLayers skips that layer, and
 * LayerView::Draw shows it inside a UI element's rectangle until UnbindView. Start-up fills both
 * arrays and registers the exit routines that tear them down.
 */
#include "port/game/render/layers/node_layers.h"

#include <array>

#include <cmath>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maps/avl_tree.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/camera/shadow_pass.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/instance/renderer_draw_state.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/generated/default/port_addresses.h"

namespace {

using tol::system::CallLog;

const GuestGlobal<std::array<ObjectLists, NodeLayers::kCount>> g_lists(NodeLayers::kLists);
const GuestGlobal<std::array<LayerView, NodeLayers::kCount>> g_views(NodeLayers::kViews);

constexpr u32 kDestroyNodeLayerLists = 0x824E2698;
constexpr u32 kDestroyNodeLayers = 0x824E26E8;

// The 5-character name the four views are registered under (the image's
// text; the port's is invented, of the same length).
constexpr u32 kViewName = 0x820E6D10;
constexpr u32 kViewNameLength = 5;
// Registers the text during static initialisation; the extra byte is the terminating zero, which
// InitNodeLayers leaves out of the hash.
struct ViewNameData {
  ViewNameData() { tol::memory::RegisterGlobalInitializer(kViewName, "Layer", kViewNameLength + 1); }
};
const ViewNameData g_view_name;

}  // namespace

// guest 0x824DEE10
void InitNodeLayerLists() {
  for (ObjectLists& lists : g_lists.get()) {
    lists = ObjectLists{};
  }
  RegisterExitRoutine(kDestroyNodeLayerLists);
}
GUEST_FUNCTION(0x824DEE10, InitNodeLayerLists);

// guest 0x824E2698: the fourth layer's objects go first.
void DestroyNodeLayerLists() {
  // The test runs before the decrement, so the body sees 3, 2, 1, 0 and the unsigned counter never
  // indexes with a wrapped value.
  for (u32 layer = NodeLayers::kCount; layer-- > 0;) {
    ObjectLists::DestroyAll(&g_lists.get()[layer]);
  }
}
GUEST_FUNCTION(0x824E2698, DestroyNodeLayerLists);

// guest 0x824DEE68: each view unlinked, unbound and named; its layer
// index and camera are the image's.
void InitNodeLayers() {
  // All four views start with the same key, so until a view is bound its key does not tell it
  // apart from the others.
  const u32 key = HashNameLookup2(kViewName, kViewNameLength, kNameSeed);
  for (LayerView& view : g_views.get()) {
    view.key = key;
    view.treeWord = 0;
    view.left = 0;
    view.right = 0;
    view.parent = 0;
    view.classTable = LayerView::kClassTable;
    view.bound = 0;
  }
  RegisterExitRoutine(kDestroyNodeLayers);
}
GUEST_FUNCTION(0x824DEE68, InitNodeLayers);

// guest 0x824E26E8
void DestroyNodeLayers() {
  for (u32 layer = NodeLayers::kCount; layer-- > 0;) {
    // Only the class table changes; key, tree links and binding stay as they are.
    g_views.get()[layer].classTable = LayerView::kBaseClassTable;
  }
}
GUEST_FUNCTION(0x824E26E8, DestroyNodeLayers);

namespace {
const StaticInitialiserRegistrar g_lists_init(0x824DEE10, &InitNodeLayerLists);
const StaticInitialiserRegistrar g_views_init(0x824DEE68, &InitNodeLayers);
}  // namespace

void NodeLayers::Update() {
  CallLog::Record("NodeLayers::Update");
  // Bound layers are updated as well; binding affects only who draws a layer.
  for (ObjectLists& lists : g_lists.get()) {
    ObjectChain::UpdateEnabled(&lists);
  }
}

void NodeLayers::BroadcastVector(u32 vector) {
  CallLog::Record("NodeLayers::BroadcastVector");
  for (ObjectLists& lists : g_lists.get()) {
    ObjectLists::BroadcastVector(&lists, vector);
  }
}

namespace {

// A negative layer draws every layer whose view is not bound, in order; a
// layer of 0..3 itself unless bound; 4 and up nothing.
template <typename Draw>
void DrawLayers(s32 layer, Draw draw) {
  // The comparison is signed so that a negative layer gets past it and reaches the loop.
  if (layer >= static_cast<s32>(NodeLayers::kCount)) {
    return;
  }
  for (u32 l = 0; l < NodeLayers::kCount; ++l) {
    // With layer 2 bound, a request for -1 draws 0, 1 and 3, and a request for 2 draws nothing.
    if ((layer < 0 || static_cast<u32>(layer) == l) && g_views.get()[l].bound == 0) {
      draw(&g_lists.get()[l]);
    }
  }
}

}  // namespace

void NodeLayers::DrawAll(s32 layer) {
  CallLog::Record("NodeLayers::DrawAll");
  DrawLayers(layer, ObjectLists::DrawAll);
}

void NodeLayers::DrawSimple(s32 layer) {
  CallLog::Record("NodeLayers::DrawSimple");
  DrawLayers(layer, ObjectLists::DrawAllSimple);
}

void NodeLayers::DestroyAll() {
  CallLog::Record("NodeLayers::DestroyAll");
  for (ObjectLists& lists : g_lists.get()) {
    ObjectLists::DestroyAll(&lists);
  }
}

void NodeLayers::BindView(u32 layer, u32 key, u32 instance) {
  // Checked before anything is written, so a refused call leaves the view as it was. This includes
  // a key the view itself already holds: to give it another instance under the same key, call
  // UnbindView first.
  if (LinkedTree::Find(kViewTreeRoot, key) != 0) {
    return;
  }
  LayerView& view = g_views.get()[layer % kCount];
  const u32 address = tol::memory::HostToGuest(&view);
  // The old node must go while the view still has its old key, since the tree is searched by key.
  // Comparing addresses matters because the starting key is shared: a node found under it may be
  // another layer's view.
  if (LinkedTree::Find(kViewTreeRoot, view.key) == address) {
    LinkedTree::Remove(kViewTreeRoot, address);
  }
  // Keeps the number as given, while the view was picked by its remainder: 6 uses view 2 but
  // stores 6, and DrawInViewport then draws no lists for it.
  view.layerIndex = layer;
  view.key = key;
  view.cameraInstance = instance;
  view.bound = 1;
  // Inserted last, because the node has to carry its new key when the tree places it.
  LinkedTree::Insert(kViewTreeRoot, address);
}

void NodeLayers::UnbindView(u32 layer) {
  LayerView& view = g_views.get()[layer % kCount];
  // Cleared whether or not the tree holds the key, so the scene draws take the layer back in
  // either case.
  view.bound = 0;
  if (Load<u32>(kViewTreeRoot) != 0) {
    if (const u32 node = LinkedTree::Find(kViewTreeRoot, view.key); node != 0) {
      LinkedTree::Remove(kViewTreeRoot, node);
    }
  }
}

ObjectLists& NodeLayers::Lists(u32 layer) { return g_lists.get()[layer % kCount]; }
LayerView& NodeLayers::View(u32 layer) { return g_views.get()[layer % kCount]; }

// The layer view's draws.

namespace {

constexpr u32 kClearDepthOnly = 0x10;

// The first camera attached to the instance, 0 when its definition has none.
u32 FirstCamera(u32 instance) {
  // The attachment count sits in the definition, but the table of attached cameras belongs to the
  // instance. A count of 0 returns before the table's first word is read.
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0 || Load<u32>(definition + kDefinitionAttachmentCountOffset) == 0) {
    return 0;
  }
  const u32 table = Load<u32>(instance + kRenderInstanceAttachmentTableOffset);
  return table != 0 ? Load<u32>(table) : 0;
}

}  // namespace

u32 LayerView::Draw(LayerView* view, u32, u32, u32 element) {
  const u32 system = SystemServicesInstance();
  const f32 w = static_cast<f32>(system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenWidth) : 0u);
  const f32 h = static_cast<f32>(system != 0 ? GuestVirtualCall<u32>(system, system_slot::kGetScreenHeight) : 0u);
  const UiElement& e = *Translate<UiElement>(element);
  const f32 inverse_w = 1.0f / w;
  const f32 inverse_h = 1.0f / h;
  const f32 fx = e.left * inverse_w;
  const f32 fy = e.top * inverse_h;
  // The fused step rounds only once. On a 1280 by 720 screen, an element from (320, 180) to (960,
  // 540) gives x and y 0.25 and width and height 0.5.
  DrawInViewport(view, fx, fy, std::fmaf(e.right, inverse_w, -fx), std::fmaf(e.bottom, inverse_h, -fy));
  return 1;
}
GUEST_FUNCTION(orv::addr::kLayerViewDraw, LayerView::Draw);

void LayerView::DrawInViewport(LayerView* view, f32 x, f32 y, f32 width, f32 height) {
  if (view->cameraInstance == 0) {
    return;
  }
  const u32 camera = FirstCamera(view->cameraInstance);
  if (camera == 0) {
    return;
  }
  // Both early returns lie above this point, so a view without a camera leaves the renderer
  // untouched.
  u8& flag = FrameRenderer::CaptureValid();
  const u8 saved_flag = flag;
  RendererDrawState::DrawMode() = RendererDrawState::kLayerViewDrawMode;
  flag = 0;
  // The argument -1 stands for no view slot.
  GuestVirtualCall<void>(camera, ViewSlots::kCameraSlotUpdateSlot, static_cast<u32>(-1));
  GuestVirtualCall<void>(camera, ViewSlots::kCameraPrepareSlot);
  // Has to stay set until SelectActiveCamera below has run, so that the layer's camera is the
  // active one while it is refreshed.
  OverrideCamera() = camera;
  RenderStates::SetOpaque3D();

  // When this render view does not exist, the current one stays in use and is not switched back
  // later.
  const u32 layer_render_view = RenderView::Find(kRenderViewId);
  const u32 previous_render_view = CurrentRenderView();
  if (layer_render_view != 0) {
    RenderView::MakeCurrent(layer_render_view);
  }
  SetFullScreenViewport(x, y, width, height);
  PushRenderList();
  GpuClear(DrawDevice(), 0, 0, kClearDepthOnly, 0, 0.0f, 0);
  // Only the four layers have lists; a view bound under another number
  // draws nothing of its own.
  if (view->layerIndex < NodeLayers::kCount) {
    ObjectLists::DrawAll(&g_lists.get()[view->layerIndex]);
  }
  // The chain is emptied, not returned to its earlier content, and this happens before the camera
  // refresh.
  ClearRenderContextChain();
  SelectActiveCamera(1);
  // Only the capture flag and the render view get their saved values back. Draw mode, viewport and
  // override camera go to fixed values, so a caller that had set them must set them again.
  RendererDrawState::DrawMode() = 0;
  SetFullScreenViewport(0.0f, 0.0f, 1.0f, 1.0f);
  if (layer_render_view != 0 && previous_render_view != 0) {
    RenderView::MakeCurrent(previous_render_view);
  }
  RenderStates::SetOverlay2D(0);
  flag = saved_flag;
  OverrideCamera() = 0;
}
GUEST_FUNCTION(orv::addr::kLayerViewDrawInViewport, LayerView::DrawInViewport);

// The static inside the function is built on first use, so an installer running during static
// initialisation finds it ready whatever the order of the source files.
LayerHook<void(u32)>& ShadowPassGameStateHook() {
  static LayerHook<void(u32)> hook;
  return hook;
}

namespace {

// The casters of a view: its layer's simple draw, the game state's parts
// and the scripts' shadow-pass hook.
void DrawShadowCastersOfLayers(u32 app, u32 view) {
  UnbindCachedVertexLayout();
  // The view number doubles as the layer number: views 0 to 3 draw their own layer unless it is
  // bound, and 4 and up add no layer objects, though the two steps below still run.
  NodeLayers::DrawSimple(static_cast<s32>(view));
  const GameApp& g = *Translate<GameApp>(app);
  if (g.gameState != 0u) {
    ShadowPassGameStateHook()(g.gameState);
  }
  ScriptInstancePool::RunShadowPassHook();
}

// Installed during static initialisation; the shadow pass reaches this code through the hook, not
// by a direct call.
const LayerHookInstaller<void(u32, u32)> g_shadow_casters(DrawShadowCastersHook(), &DrawShadowCastersOfLayers);

}  // namespace

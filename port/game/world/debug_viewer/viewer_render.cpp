/*
 * Draws one frame of the debug viewer: the clear, the two menu pages, the status text and the
 * grid, then the object groups or just the current selection. State is taken from the current
 * DebugViewer again and again instead of being held, and the options are script values reached
 * through binding words. Groups are drawn through their ObjectLists, a single menu item through a
 * hierarchy walk that looks for it. RenderSimple is a second, smaller path over the same groups,
 * without menus or a render context.
 */
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/classes/debug_text.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/hierarchy/hierarchy_draw.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/pose_targets.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/debug_viewer/viewer_overlays.h"
#include "port/game/world/debug_viewer/viewer_render_context.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_menu_text.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// What the clear takes from the image: the depth and the colour scale.
constexpr f32 kClearDepth = 1.0f;
// Maps a colour component of 0 to 1 onto the 0 to 255 of one byte.
constexpr f32 kClearColourScale = 255.0f;
constexpr u32 kMenuDrawArgument = 0xFFFFFF00;
constexpr u32 kSearchWalkCapacity = 256;

const PropertyMenuText g_loading_a("DebugViewer loading text A", "loading");
const PropertyMenuText g_loading_b("DebugViewer loading text B", "loading.");
const PropertyMenuText g_statistics_format("DebugViewer statistics format", "%u %u %u %u %u %u");

DebugViewer& Viewer() { return *CurrentDebugViewer(); }

// A binding word of 0 reads as 0, so an option that was never bound acts as switched off.
s32 IntOf(u32 binding) { return binding != 0 ? Translate<ScriptValue>(binding)->ToInt() : 0; }

// The index is not checked here: callers keep it from 0 to groupCount - 1 and test that groups is
// not 0 first.
ViewerObjectGroup& Group(s32 i) {
  return *Translate<ViewerObjectGroup>(Viewer().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
}
u32 ListsOf(ViewerObjectGroup& g) { return tol::memory::HostToGuest(&g.lists); }

u32 Device() { return DeviceInstance().get(); }

bool IsActive(u32 page) { return page != 0 && Translate<PropertyPage>(page)->isOpen != 0; }

// The overlay rule: bounds and hierarchy by their choices, the normal
// drawing unless one of them asks for the overlay alone.
template <typename Bounds, typename Hierarchy, typename Normal>
void Overlaid(Bounds bounds, Hierarchy hierarchy, Normal normal) {
  // Both choices are read before anything is drawn, so the three steps agree. Choice 0 leaves an
  // overlay out, 2 draws it in place of the normal drawing, and any other value draws it as well.
  // With b = 1 and h = 2 both overlays are drawn and the normal drawing is skipped.
  const s32 b = IntOf(Viewer().choiceB);
  const s32 h = IntOf(Viewer().choiceC);
  if (b != 0) {
    bounds();
  }
  if (h != 0) {
    hierarchy();
  }
  if (b != 2 && h != 2) {
    normal();
  }
}

void DrawGroup(ViewerObjectGroup& g) {
  const u32 lists = ListsOf(g);
  Overlaid([&] { DrawGroupBounds(lists); }, [&] { DrawGroupHierarchy(lists); },
           [&] { ObjectLists::DrawAll(&g.lists); });
}

// Draws one item of an instance by walking its node hierarchy with a request that names the item.
// Returns 1 when the request's result is no longer 0 after the walk, and 0 at once when the
// definition, node states or node table is missing.
u32 DrawItemInInstance(u32 instance, u32 item) {
  const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
  if (definition == 0) {
    return 0;
  }
  const RenderResource& r = *Translate<RenderResource>(definition);
  const u32 node_states = Load<u32>(instance + kRenderInstanceNodeStatesOffset);
  if (node_states == 0 || r.nodeTable == 0) {
    return 0;
  }
  GuestStackFrame frame(sizeof(DrawRequest));
  DrawRequest& request = *Translate<DrawRequest>(frame.address());
  request.target = item;
  // Cleared before the walk, since this word alone tells whether the item was found.
  request.result = 0;
  ScopedHierarchyWalkStack stack(kSearchWalkCapacity, r.nodeCount);
  // Holds the instance for the length of the walk and then goes to 0, not back to an earlier
  // value, so this must not run inside another draw that relies on the word.
  CurrentDrawObject() = instance;
  SceneNode::DrawSubtree(stack.address(), Load<u32>(instance + kRenderInstanceBoneMatricesOffset), r.nodeTable,
                         node_states, frame.address());
  CurrentDrawObject() = 0;
  return request.result != 0 ? 1u : 0u;
}

// Searches the list's own instances first, then the chain of each model, and stops at the first
// instance that draws the item. An item found in two instances is therefore drawn once.
u32 DrawItemInObjectLists(ObjectLists& lists, u32 item) {
  u32 walked = 0;
  // The count ends the search on a list whose links loop. The model list and each model's chain
  // are limited in the same way.
  for (u32 r = lists.instances; r != 0 && walked < kViewerMaxListObjects; ++walked) {
    if (DrawItemInInstance(r, item) != 0) {
      return 1;
    }
    r = Load<u32>(r + kRenderInstanceNextOffset);
  }
  walked = 0;
  for (u32 o = lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
    u32 chained = 0;
    for (u32 r = ModelObject::At(o).firstInstance; r != 0 && chained < kViewerMaxListObjects; ++chained) {
      if (DrawItemInInstance(r, item) != 0) {
        return 1;
      }
      r = Load<u32>(r + kRenderInstanceNextOffset);
    }
    o = ModelObject::At(o).next;
  }
  return 0;
}

// The clear is for the frame's output: without the system object's current
// output set there is nothing to clear.
bool HasOutputSet() {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return false;
  }
  const SystemServices& s = *Translate<SystemServices>(system);
  // The range test must come first, as the index is then used to read targets.
  return s.currentTarget < 2u && s.targets[s.currentTarget] != 0u;
}

void Clear() {
  const u32 device = Device();
  const u32 background = Viewer().vectorF;
  if (device == 0 || background == 0 || !HasOutputSet()) {
    return;
  }
  // The product is truncated and not clamped: 0.5 gives 127.5 and so 127. The vector has to hold 0
  // to 1, as a larger value would spill into the next byte.
  const auto component = [&](u32 lane) {
    return static_cast<u32>(static_cast<s32>(Load<f32>(background + lane * 4) * kClearColourScale));
  };
  // Lanes 0, 1 and 2 go to bits 16 to 23, 8 to 15 and 0 to 7. A vector of 1, 0.5, 0 gives
  // 0xFF7F00.
  const u32 colour = component(0) << 16 | component(1) << 8 | component(2);
  GpuClear(device, 0, 0, kGpuClearColor, colour, kClearDepth, 0);
}

void StatusText() {
  DebugViewer& v = Viewer();
  if (v.loadState == 0) {
    // Bit 9 of the frame counter picks the text, so it changes after 512 frames: 0 to 511 use text
    // A, 512 to 1023 text B.
    SpillVarArgRegisters((RenderFrameCounter().get() & 0x200) != 0 ? g_loading_b.address() : g_loading_a.address());
  }
  if (!IsActive(v.mainMenu)) {
    SpillVarArgRegisters(g_statistics_format.address(), v.statistics[4].value(), v.statistics[5].value(),
                         v.statistics[2].value(), v.statistics[0].value(), v.statistics[1].value(),
                         v.statistics[3].value());
    Camera::UpdateMatrices(ViewerCamera());
    f32 column[4];
    Camera::GetViewColumnY(ViewerCamera(), column);
    SpillVarArgRegisters(g_statistics_format.address(), column[0], column[1], column[2]);
  }
}

}  // namespace

// Takes the item from the userWord of the object menu's current entry and tries the groups in
// order until one draws it. A result of 0 (menu closed, no entry, no item, or not found) lets
// Render fall back to the other selections.
u32 DebugViewer::DrawSelectedItem() {
  if (!IsActive(Viewer().objectMenu)) {
    return 0;
  }
  const u32 child = Translate<PropertyPage>(Viewer().objectMenu)->currentItem;
  const u32 item = child != 0 ? Translate<PropertyItem>(child)->userWord.value() : 0u;
  if (item == 0) {
    return 0;
  }
  for (s32 i = 0; i < Viewer().groupCount && Viewer().groups != 0; ++i) {
    if (DrawItemInObjectLists(Group(i).lists, item) != 0) {
      return 1;
    }
  }
  return 0;
}

// The context is linked and the fill mode changed before the scene is drawn, and both are undone
// after it. An early return added in between would leave the chain pointing into a stack frame
// that is gone.
void DebugViewer::Render() {
  if (CurrentDebugViewer() == nullptr) {
    return;
  }
  Clear();
  if (Viewer().mainMenu != 0) {
    property_call::Draw(Viewer().mainMenu, kMenuDrawArgument);
  }
  if (Viewer().objectMenu != 0) {
    property_call::Draw(Viewer().objectMenu, kMenuDrawArgument);
  }
  StatusText();
  DrawGrid();

  // Read once and kept, as the same value must decide the linking before the drawing and the
  // unlinking after it.
  const s32 pass_mode = IntOf(Viewer().choiceA);
  // The 16 spare bytes leave room to round the start up to a multiple of 16: an address ending in
  // hex 4 moves up by 12, and the context still fits.
  GuestStackFrame frame(sizeof(ViewerRenderContext) + 16);
  const u32 context = ViewerRenderContext::Construct((frame.address() + 15) & ~15u);
  const u32 chain = RenderContextChain();
  if (pass_mode == 2 && chain != 0) {
    Store<u32>(chain + 4, context);
  }
  const u32 device = Device();
  if (device != 0 && Viewer().switchE != 0 && Translate<ScriptValue>(Viewer().switchE)->ToUInt() != 0) {
    GpuSetFillMode(device, kGpuFillWireframe);
  }
  if (Viewer().toggleFlag != 0) {
    WalkGroupObjects();
  }

  // With switchF on, the tries go from the narrowest to the widest: the menu's item, the selected
  // instance, the selected group. When none applies, all groups are drawn, just as with switchF
  // off.
  bool drawn = false;
  if (IntOf(Viewer().switchF) != 0) {
    if (IsActive(Viewer().objectMenu)) {
      drawn = DrawSelectedItem() != 0;
    }
    if (!drawn && Viewer().selectedInstance != 0) {
      const u32 instance = Viewer().selectedInstance;
      Overlaid([&] { DrawInstanceBounds(instance); }, [&] { DrawInstanceHierarchy(instance); },
               [&] { RenderInstance::PrepareFrame(instance); });
      drawn = true;
    }
    // selectedGroup is -1 when no group is selected; the upper bound keeps an index past the
    // table's end away from Group.
    if (!drawn && Viewer().selectedGroup >= 0 && Viewer().selectedGroup < Viewer().groupCount && Viewer().groups != 0) {
      DrawGroup(Group(Viewer().selectedGroup));
      drawn = true;
    }
  }
  if (!drawn) {
    for (s32 i = 0; i < Viewer().groupCount && Viewer().groups != 0; ++i) {
      DrawGroup(Group(i));
    }
  }
  // Mode 1 calls the chain head's flush operation. Mode 2 cuts the link again before the context
  // on this stack is destroyed.
  if (const u32 first = RenderContextChain(); first != 0) {
    if (pass_mode == 1) {
      GuestVirtualCall<void>(first, kRenderContextFlushSlot);
    } else if (pass_mode == 2) {
      Store<u32>(first + 4, 0);
    }
  }
  if (device != 0) {
    // Set to solid even if wireframe was not switched on, so that later drawing does not inherit
    // it.
    GpuSetFillMode(device, kGpuFillSolid);
  }
  // Flag 0, because the context lies on the stack and must not be freed as a heap block.
  ViewerRenderContext::Destroy(context, 0);
}
GUEST_FUNCTION(a::kDebugViewerRender, DebugViewer::Render);

// Draws only while switchC is not 0. With switchF on and an instance selected, that instance alone
// is drawn; the menu's item and the selected group play no part here, so with only those chosen
// all groups are drawn.
void DebugViewer::RenderSimple() {
  if (CurrentDebugViewer() == nullptr || IntOf(Viewer().switchC) == 0) {
    return;
  }
  if (IntOf(Viewer().switchF) != 0 && Viewer().selectedInstance != 0) {
    const u32 instance = Viewer().selectedInstance;
    const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset);
    CurrentDrawObject() = instance;
    SceneNode::DrawSimple(definition, Load<u32>(instance + kRenderInstanceBoneMatricesOffset),
                          Load<u32>(instance + kRenderInstanceNodeStatesOffset));
    CurrentDrawObject() = 0;
    return;
  }
  for (s32 i = 0; i < Viewer().groupCount && Viewer().groups != 0; ++i) {
    ObjectLists::DrawAllSimple(&Group(i).lists);
  }
}
GUEST_FUNCTION(a::kDebugViewerRenderSimple, DebugViewer::RenderSimple);

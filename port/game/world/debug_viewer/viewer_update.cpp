/*
 * Runs the viewer's step for one frame: the pad drives the menus, then the scene is built or
 * updated, and the menu's values go to the camera and the view. Update returns 1 to end the viewer
 * and 0 to go on. loadState steers it: 0 waits for the scene's resource, 1 runs SceneStep. Menu
 * actions can change the viewer, so its fields are read again after calls instead of being kept.
 */
#include <cmath>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// Bits of a channel's byte in buttonFlags. Held channels go through the repeat timing, pressed
// ones act at once.
constexpr u8 kHeldBit = 0x01;
constexpr u8 kPressedBit = 0x10;

namespace channel {
constexpr u32 kPrevious = 23;
constexpr u32 kNext = 24;
constexpr u32 kStepBack = 25;
constexpr u32 kStepOn = 26;
constexpr u32 kLeave = 28;
constexpr u32 kActivate = 31;
constexpr u32 kSecondary = 32;
constexpr u32 kClose = 33;
}  // namespace channel

// Null without a system object, an input manager or a primary controller; Held and Pressed then
// read as false.
const InputController* PrimaryPad() {
  const u32 system = GetSystemServices();
  const InputManager* manager = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  if (manager == nullptr || manager->hasPrimary == 0) {
    return nullptr;
  }
  return manager->ControllerAt(manager->primaryController);
}

bool Held(u32 c) {
  const InputController* pad = PrimaryPad();
  return pad != nullptr && (pad->buttonFlags[0][c] & kHeldBit) != 0;
}
bool Pressed(u32 c) {
  const InputController* pad = PrimaryPad();
  return pad != nullptr && (pad->buttonFlags[0][c] & kPressedBit) != 0;
}

DebugViewer& Viewer() { return *CurrentDebugViewer(); }

bool IsActive(u32 page) { return page != 0 && Translate<PropertyPage>(page)->isOpen != 0; }
void SetActive(u32 page, u8 open) {
  if (page != 0) {
    Translate<PropertyPage>(page)->isOpen = open;
  }
}
// A binding an unfinished start left 0 reads as 0.
s32 IntOf(u32 binding) { return binding != 0 ? Translate<ScriptValue>(binding)->ToInt() : 0; }
f32 FloatOf(u32 binding) { return binding != 0 ? Translate<ScriptValue>(binding)->ToFloat() : 0.0f; }

// Which menu the pad drives: the viewer is read again after every
// operation, as an entry's action may change it.
using MenuOf = u32 (*)();
u32 MainMenu() { return Viewer().mainMenu; }
u32 ObjectMenu() { return Viewer().objectMenu; }

// Runs the operation when the channel's repeat fires, so a held button goes on stepping. Letting
// go sets the channel's repeat state to 0, so the next hold starts afresh.
void Repeat(u32 c, MenuOf menu, void (*operation)(u32)) {
  if (Held(c)) {
    // The repeat is asked before the menu is tested, so its timing goes on even with no menu.
    if (DebugViewer::ChannelRepeatFires(c) != 0 && menu() != 0) {
      operation(menu());
    }
  } else {
    Viewer().channelRepeat[c] = 0;
  }
}

void Navigate(MenuOf menu) {
  Repeat(channel::kNext, menu, property_call::SelectNext);
  Repeat(channel::kPrevious, menu, property_call::SelectPrevious);
  Repeat(channel::kStepBack, menu, property_call::Left);
  Repeat(channel::kStepOn, menu, property_call::Right);
  if (Pressed(channel::kActivate) && menu() != 0) {
    property_call::Activate(menu());
  }
}

// One menu gets the pad at a time, and the main menu wins when both are open. In the main menu,
// close first leaves an open sub page and shuts the menu only at its top level. The two flags are
// read once at the start, so the press that opens the main menu does not also activate its current
// entry.
void MenuInput() {
  const bool main_active = IsActive(Viewer().mainMenu);
  const bool object_active = IsActive(Viewer().objectMenu);
  if (!main_active && !object_active) {
    if (Pressed(channel::kActivate)) {
      SetActive(Viewer().mainMenu, 1);
    }
  } else if (!main_active) {
    Navigate(ObjectMenu);
    if (Pressed(channel::kClose)) {
      SetActive(Viewer().objectMenu, 0);
    }
    if (Pressed(channel::kSecondary) && Viewer().objectMenu != 0) {
      property_call::Alternate(Viewer().objectMenu, 0);
    }
  } else {
    Navigate(MainMenu);
    // Tested again, because an action run by Navigate may have taken the menu away.
    if (Pressed(channel::kClose) && Viewer().mainMenu != 0) {
      if (Translate<PropertyPage>(Viewer().mainMenu)->openSubPage == 0) {
        SetActive(Viewer().mainMenu, 0);
      } else {
        property_call::Back(Viewer().mainMenu);
      }
    }
  }
  // A rebuild asked for by an entry's action runs now that none runs.
  RunPendingObjectMenuRebuild();
}

// Runs only once the scene is built. Switches the drawing camera when the choice has changed,
// passes the debug input on, and updates the groups if that option is on.
void SceneStep() {
  DebugViewer& v = Viewer();
  const u8 menu_shown = IsActive(v.mainMenu) || IsActive(v.objectMenu) ? 1 : 0;
  const u32 camera = IntOf(v.cameraChoice) == 0 ? ViewerCamera() : AltViewerCamera();
  if (GetDrawingCamera() != camera) {
    // Slot 0 is used below, so at least one view must count as present.
    if (ViewCount() == 0) {
      ViewCount() = 1;
    }
    // While slot 0 holds the viewer's own camera and that camera is in use, only the selection
    // changes and the slot stays as it is. Otherwise the camera goes into slot 0 itself, which
    // then needs a layout and an aspect ratio.
    if (UseViewerCamera() != 0 && ViewCamera(0) == ViewerCamera()) {
      ViewerSelectedCamera() = camera;
      ViewSlots::RebuildCameraView(camera);
    } else {
      ViewCamera(0) = camera;
      ViewSlots::RebuildCameraView(camera);
      if (ViewLayoutTable() == 0) {
        ViewLayoutTable() = DefaultViewLayoutTable();
      }
      Camera& c = *Translate<Camera>(camera);
      // Computed only once a layout table is set. The dirty mark makes the projection take up the
      // new ratio.
      c.base.aspectRatio = ComputeViewAspect(0);
      c.base.projectionDirty = 1;
    }
  }
  ReadDebugInput(camera, menu_shown);
  if (IntOf(Viewer().updateGroups) != 0) {
    for (s32 i = 0; i < Viewer().groupCount && Viewer().groups != 0; ++i) {
      ViewerObjectGroup& g =
          *Translate<ViewerObjectGroup>(Viewer().groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
      ObjectChain::UpdateEnabled(&g.lists);
    }
  }
}

}  // namespace

s32 DebugViewer::Update() {
  if (CurrentDebugViewer() == nullptr) {
    return 1;
  }
  if (Pressed(channel::kLeave)) {
    return 1;
  }
  MenuInput();

  // Fetched after MenuInput, as a menu action may have started a load and set loadState back to 0.
  DebugViewer& v = Viewer();
  if (v.loadState == 0) {
    const u32 layer = FileSystemInstance();
    // Without a file layer there is nothing to wait for, so the scene is built at once.
    if (layer == 0 || ResourceManager::IsPending(layer, v.address() + offsetof(DebugViewer, sceneName)) == 0) {
      BuildScene();
      // The first SceneStep comes with the next call, as this one has already taken the loading
      // branch.
      Viewer().loadState = 1;
    }
  } else if (v.loadState == 1) {
    SceneStep();
  }

  if (IsActive(Viewer().mainMenu)) {
    const u32 view = CurrentRenderView();
    if (view != 0 && Load<u8>(view + kRenderViewCameraEditOffset) != 0 && Viewer().viewCameraVector != 0) {
      if (const u32 camera = Load<u32>(view + kRenderViewLayerCameraOffset); camera != 0) {
        const u32 edit = camera + kCameraEditVectorOffset;
        for (u32 i = 0; i < 3; ++i) {
          Store<f32>(edit + i * 4, Load<f32>(Viewer().viewCameraVector + i * 4));
        }
        // The fourth value is set to 0 and not copied, so the menu controls only the first three.
        Store<f32>(edit + 12, 0.0f);
      }
    }
    const f32 track = FloatOf(Viewer().trackValue);
    // An unordered compare counts as a change.
    if (!(track == Viewer().appliedTrackValue)) {
      // A NaN is stored too and still compares unequal, so it is applied on each call while the
      // main menu is open.
      Viewer().appliedTrackValue = track;
      ApplyTrackValue();
    }
  }
  // The entry's valueSlot holds the binding of the chosen view id. A missing entry or slot gives
  // id 0. The view is selected on each call that gets this far, whether or not a menu is open.
  const u32 view_entry = Viewer().viewEntry;
  const u32 slot = view_entry != 0 ? Translate<PropertyEnumItem>(view_entry)->valueSlot.value() : 0u;
  SetCurrentViewById(static_cast<u32>(IntOf(slot)));
  return 0;
}
GUEST_FUNCTION(a::kDebugViewerUpdate, DebugViewer::Update);

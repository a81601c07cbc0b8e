/*
 * Sets up the debug viewer: the viewer object, its main menu, the group table, the first view and
 * the base scene. Menu entries hand back value slots or items that are stored in the viewer's
 * fields, and those fields are 0 when no menu could be made. The order matters: the bindings are
 * cleared before the entries are made, the view entry exists before views are added, and the base
 * scene has finished loading before its entry is looked up. The object menu is built near the end,
 * once the group table is in place.
 */
#include <array>
#include <cstring>

#include "port/game/core/browser/directory_browser.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/debug_viewer/batch_property_tree.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_menu_entries.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/property_menu/property_command_item.h"
#include "port/game/world/property_menu/property_enum_item.h"
#include "port/game/world/property_menu/property_menu_text.h"
#include "port/game/world/property_menu/property_node.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
namespace vc = viewer_constants;

// The viewer's labels: texts of the port, one per name the mode gives them.
#define VIEWER_TEXT(id, text) const PropertyMenuText id("DebugViewer " #id, text)
// kM0 is the menu's title, the kF texts label entries that run a function, the kN texts name
// entries that hold a value, and the kQ texts label options.
VIEWER_TEXT(kM0, "Debug viewer");
VIEWER_TEXT(kF1, "Reload scene");
VIEWER_TEXT(kF2, "Reset camera");
VIEWER_TEXT(kF3, "Objects");
VIEWER_TEXT(kF4, "Walk group objects");
VIEWER_TEXT(kF5, "Dump hierarchy");
VIEWER_TEXT(kF6, "Reset tracks");
VIEWER_TEXT(kN1, "viewer_grid");
VIEWER_TEXT(kN2, "viewer_update_groups");
VIEWER_TEXT(kN3, "viewer_track_value");
VIEWER_TEXT(kN4, "viewer_play_all");
VIEWER_TEXT(kN5, "viewer_wireframe");
VIEWER_TEXT(kN6, "viewer_view");
VIEWER_TEXT(kN7, "viewer_simple_render");
VIEWER_TEXT(kN8, "viewer_render_pass");
VIEWER_TEXT(kN9, "viewer_camera");
VIEWER_TEXT(kN10, "viewer_bounds");
VIEWER_TEXT(kN11, "viewer_hierarchy");
VIEWER_TEXT(kN12, "viewer_selection_only");
VIEWER_TEXT(kN13, "viewer_focus");
VIEWER_TEXT(kN14, "viewer_scale_a");
VIEWER_TEXT(kN15, "viewer_scale_b");
VIEWER_TEXT(kN16, "viewer_offset_a");
VIEWER_TEXT(kN17, "viewer_offset_b");
VIEWER_TEXT(kN18, "viewer_limit");
VIEWER_TEXT(kN19, "viewer_light");
VIEWER_TEXT(kN20, "viewer_lighting");
VIEWER_TEXT(kN21, "viewer_colour_a");
VIEWER_TEXT(kN22, "viewer_colour_b");
VIEWER_TEXT(kN23, "viewer_colour_c");
VIEWER_TEXT(kN24, "viewer_blend");
VIEWER_TEXT(kN25, "viewer_view_camera");
VIEWER_TEXT(kN26, "viewer_background");
VIEWER_TEXT(kQ0, "off");
VIEWER_TEXT(kQ1, "xy");
VIEWER_TEXT(kQ2, "xz");
VIEWER_TEXT(kQ3, "yz");
VIEWER_TEXT(kQ4, "xy+xz");
VIEWER_TEXT(kQ5, "xy+yz");
VIEWER_TEXT(kQ6, "xz+yz");
VIEWER_TEXT(kQ7, "all");
VIEWER_TEXT(kQ8, "on");
VIEWER_TEXT(kQ9, "yes");
VIEWER_TEXT(kQ10, "none");
VIEWER_TEXT(kQ11, "with scene");
// The name of the first view, which Init adds before the one for the base instance.
VIEWER_TEXT(kV1, "viewer");
#undef VIEWER_TEXT
// The names whose lengths the mode hashes by count.
const PropertyMenuText kG1("DebugViewer kG1", "light_x");
const PropertyMenuText kG2("DebugViewer kG2", "light_y_a");
const PropertyMenuText kG3("DebugViewer kG3", "light_zz");
const PropertyMenuText kV2("DebugViewer kV2", "viewer_base_instance");
// sizeof counts the terminator, so "light_x" gives 8 and its length below is 7. Changing a text
// stops the build here until the length is updated too.
static_assert(sizeof("light_x") == 8 && sizeof("light_y_a") == 10 && sizeof("light_zz") == 9);
static_assert(sizeof("viewer_base_instance") == 21);
constexpr u32 kG1Length = 7;
constexpr u32 kG2Length = 9;
constexpr u32 kG3Length = 8;
constexpr u32 kV2Length = 20;

// The game's variables the start reads: W1 (also the track value's start
// and the material scale), W2, W3.
GuestGlobal<be<f32>> g_w1("DebugViewer W1", be<f32>(1.0f));
GuestGlobal<be<f32>> g_w2("DebugViewer W2", be<f32>(0.0f));
GuestGlobal<be<f32>> g_w3("DebugViewer W3", be<f32>(0.5f));

constexpr u32 kResourceKindScene = 2;

// The action is the guest address of a function bound with GUEST_FUNCTION, not a host pointer. If
// memory runs out, the menu simply lacks this entry.
void AddFunctionEntry(u32 menu, u32 label, u32 action) {
  const u32 entry = AllocateMemory(sizeof(PropertyCommandItem));
  if (entry == 0) {
    return;
  }
  PropertyCommandItem::Construct(entry, label, action);
  if (menu != 0) {
    PropertyPage::AddItem(menu, entry);
  }
}

// The three floats are written into the caller's stack frame, so the returned address is valid
// only while that frame exists. The frame must have room for 12 bytes.
u32 Vector3(f32 x, f32 y, f32 z, GuestStackFrame& frame) {
  const u32 v = frame.address();
  Store<f32>(v, x);
  Store<f32>(v + 4, y);
  Store<f32>(v + 8, z);
  return v;
}

u32 AddVector(u32 menu, u32 name, f32 x, f32 y, f32 z) {
  // Declared here so that it outlasts the call that reads the vector.
  GuestStackFrame frame(12);
  return AddVectorMenuEntry(menu, name, Vector3(x, y, z, frame));
}

// A slot of 0 means the entry was not made, and the value is then dropped. Init can therefore set
// its starting values without asking whether there is a menu.
void SetInt(u32 slot, s32 value) {
  if (slot != 0) {
    Translate<ScriptValue>(slot)->SetInt(value);
  }
}

// The length is passed separately and leaves out the terminator; a wrong count would hash to a
// different variable.
u32 GlobalSlot(u32 name, u32 length) {
  return tol::memory::HostToGuest(GlobalValue::Acquire(HashNameLookup2(name, length, kNameSeed)));
}

// The main menu's bound fields, before its entries are made.
void ClearMenuBindings(DebugViewer& v) {
  // A binding added to the menu belongs in this list too, or it keeps its old value when no menu
  // is made.
  for (be<u32>* field :
       {&v.gridPlanes, &v.updateGroups, &v.trackValue, &v.switchD,          &v.switchE, &v.viewEntry, &v.switchC,
        &v.choiceA,    &v.cameraChoice, &v.choiceB,    &v.choiceC,          &v.switchF, &v.switchG,   &v.floatA,
        &v.floatB,     &v.floatC,       &v.floatD,     &v.floatE,           &v.vectorA, &v.switchH,   &v.vectorB,
        &v.vectorC,    &v.vectorD,      &v.floatF,     &v.viewCameraVector, &v.vectorF}) {
    *field = 0;
  }
}

}  // namespace

void DebugViewer::Init() {
  // Read once here, then used both for the track value entry and for the material scale at the
  // end, so the two agree.
  const f32 w1 = g_w1.get();
  Camera::Construct(ViewerCamera());
  // An existing viewer is kept and set up again; a new one is constructed before its address is
  // published.
  if (DebugViewerInstance().get() == 0) {
    const u32 viewer = AllocateMemory(sizeof(DebugViewer));
    if (viewer == 0) {
      // Without memory for the viewer nothing else is set up, though the camera has already been
      // constructed.
      return;
    }
    DebugViewer::Construct(viewer);
    DebugViewerInstance().get() = viewer;
  }
  DebugViewer& v = *CurrentDebugViewer();
  // The property builder's set-up: the mesh-item entries the visitor makes.
  BatchPropertyNodeClassWords() = {PropertyActionNodeClassTable(), a::kFrameMeshItemAction, 0};

  v.fileEntry = 0;
  // A failed allocation leaves fileEntry at 0, and the menu then goes without a file entry.
  if (const u32 browser = AllocateMemory(sizeof(DirectoryBrowser)); browser != 0) {
    v.fileEntry = DirectoryBrowser::Construct(browser, a::kDebugViewerLoadSceneByName);
  }
  v.mainMenu = 0;
  if (const u32 page = AllocateMemory(sizeof(PropertyPage)); page != 0) {
    v.mainMenu = PropertyPage::Construct(page, kM0.address());
  }
  const u32 menu = v.mainMenu;
  // Entries no main menu holds would never be freed: without the menu none
  // is made, and the bindings read as 0.
  ClearMenuBindings(v);
  // The browser was made before the page, so when the page fails it has to be destroyed here and
  // its address cleared.
  if (menu == 0 && v.fileEntry != 0) {
    property_call::Destroy(v.fileEntry, 1);
    v.fileEntry = 0;
  }
  if (menu != 0) {
    AddFunctionEntry(menu, kF1.address(), a::kDebugViewerLoadSelectedScene);
    if (v.fileEntry != 0) {
      PropertyPage::AddItem(menu, v.fileEntry);
    }

    if (const u32 entry = AllocateMemory(sizeof(PropertyEnumItem)); entry != 0) {
      {
        // The inner scope ends this stack frame before the options are added. The value is
        // released first, while its memory is still valid.
        GuestStackFrame frame(sizeof(ScriptValue));
        ScriptValue* zero = Translate<ScriptValue>(frame.address())->Construct(0, ScriptType::Int);
        PropertyEnumItem::Construct(entry, kN1.address(), 0, zero);
        zero->Release();
      }
      const std::array<std::pair<u32, s32>, 8> choices = {{{kQ0.address(), 0},
                                                           {kQ1.address(), 1},
                                                           {kQ2.address(), 2},
                                                           {kQ3.address(), 4},
                                                           {kQ4.address(), 3},
                                                           {kQ5.address(), 6},
                                                           {kQ6.address(), 5},
                                                           {kQ7.address(), 7}}};
      for (const auto& [label, value] : choices) {
        // Each option gets its own temporary value, released before its frame goes away at the end
        // of the pass.
        GuestStackFrame frame(sizeof(ScriptValue));
        ScriptValue* temp =
            Translate<ScriptValue>(frame.address())->Construct(static_cast<u32>(value), ScriptType::Int);
        PropertyEnumItem::AddOption(entry, label, temp);
        temp->Release();
      }
      PropertyPage::AddItem(menu, entry);
      // The field holds the entry's value slot, not the entry, so readers see the current choice
      // directly.
      v.gridPlanes = Translate<PropertyEnumItem>(entry)->valueSlot;
    }

    v.updateGroups = AddSwitchMenuEntry(menu, kN2.address(), kQ0.address(), kQ8.address());
    v.trackValue = AddFloatMenuEntry(menu, kN3.address(), w1, vc::kTrackLowerBound, vc::kInitialTrackValue);
    v.switchD = AddSwitchMenuEntry(menu, kN4.address(), kQ0.address(), kQ9.address());
    v.switchE = AddSwitchMenuEntry(menu, kN5.address(), kQ0.address(), kQ9.address());
    // Unlike gridPlanes, this field holds the item itself, because AddView appends an option to it
    // for each view. It starts without options.
    v.viewEntry = AddIntMenuEntry(menu, kN6.address());
    v.switchC = AddSwitchMenuEntry(menu, kN7.address(), kQ0.address(), kQ8.address());
    v.choiceA = AddChoiceMenuEntry(menu, kN8.address(), kQ10.address(), kQ11.address());
    v.cameraChoice = AddSwitchMenuEntry(menu, kN9.address(), kQ2.address(), kQ0.address());
    AddFunctionEntry(menu, kF2.address(), a::kDebugViewerResetCameraVector);
    v.choiceB = AddChoiceMenuEntry(menu, kN10.address(), kQ10.address(), kQ11.address());
    v.choiceC = AddChoiceMenuEntry(menu, kN11.address(), kQ10.address(), kQ11.address());
    AddFunctionEntry(menu, kF3.address(), a::kDebugViewerShowObjectMenu);
    AddFunctionEntry(menu, kF4.address(), a::kDebugViewerFlipToggle);
    v.switchF = AddSwitchMenuEntry(menu, kN12.address(), kQ0.address(), kQ9.address());
    v.switchG = AddSwitchMenuEntry(menu, kN13.address(), kQ0.address(), kQ9.address());
    // This address is bound to DebugViewer::DumpHierarchy in viewer_dump.cpp.
    AddFunctionEntry(menu, kF5.address(), a::kDebugViewerDumpHierarchy);
    AddFunctionEntry(menu, kF6.address(), a::kDebugViewerResetTracks);
    v.floatA = AddFloatMenuEntry(menu, kN14.address(), vc::kScaleValue, g_w2.get(), vc::kScaleUpperA);
    v.floatB = AddFloatMenuEntry(menu, kN15.address(), vc::kScaleValue, g_w2.get(), vc::kScaleUpperB);
    v.floatC = AddFloatMenuEntry(menu, kN16.address(), vc::kInitialTrackValue, vc::kOffsetLowerBound, vc::kFloatStep);
    v.floatD =
        AddFloatMenuEntry(menu, kN17.address(), vc::kInitialTrackValue, vc::kOffsetLowerBound, vc::kInitialTrackValue);
    v.floatE = AddFloatMenuEntry(menu, kN18.address(), vc::kLimitValue, g_w2.get(), vc::kLimitValue);
  }

  // The three variables are acquired whether or not there is a menu, so these fields do not depend
  // on it.
  v.globalX = GlobalSlot(kG1.address(), kG1Length);
  v.globalY = GlobalSlot(kG2.address(), kG2Length);
  v.globalZ = GlobalSlot(kG3.address(), kG3Length);
  // Read before the second group of entries, because the first vector there starts from these
  // values.
  const f32 gz = Translate<ScriptValue>(v.globalZ)->ToFloat();
  const f32 gy = Translate<ScriptValue>(v.globalY)->ToFloat();
  const f32 gx = Translate<ScriptValue>(v.globalX)->ToFloat();

  // The menu is filled in two stages only because vectorA needs the variables acquired in between.
  if (menu != 0) {
    v.vectorA = AddVector(menu, kN19.address(), gx, gy, gz);
    v.switchH = AddSwitchMenuEntry(menu, kN20.address(), kQ0.address(), kQ9.address());
    const f32 one = vc::kInitialTrackValue;
    const f32 step = vc::kFloatStep;
    v.vectorB = AddVector(menu, kN21.address(), one, one, one);
    v.vectorC = AddVector(menu, kN22.address(), step, step, step);
    v.vectorD = AddVector(menu, kN23.address(), step, step, step);
    v.floatF = AddFloatMenuEntry(menu, kN24.address(), one, vc::kTrackLowerBound, one);
    v.viewCameraVector = AddVector(menu, kN25.address(), step, step, step);
    // The middle component comes from the game's variable and the outer two are fixed.
    v.vectorF = AddVector(menu, kN26.address(), vc::kLightX, g_w3.get(), vc::kLightZ);
  }

  // The starting values are written through the slots once all entries exist. Without a menu every
  // slot is 0 and these calls do nothing.
  SetInt(v.gridPlanes, 0);
  SetInt(v.updateGroups, 1);
  SetInt(v.switchC, 1);
  SetInt(v.switchD, 1);
  SetInt(v.choiceA, 0);

  // The count and the table have to agree, since code that walks the groups trusts the count. It
  // is therefore set back to 0 when the allocation fails.
  v.groupCount = static_cast<s32>(kViewerInitialGroupCount);
  v.groups = NewGroupTable(kViewerInitialGroupCount);
  // Without a table there are no records to count.
  if (v.groups == 0) {
    v.groupCount = 0;
  }
  // Must come before the first AddView, which registers its view at the position this count gives.
  v.viewCount = 0;
  AddView(kV1.address());

  if (const u32 layer = FileSystemInstance(); layer != 0) {
    // The request is followed by a wait for the same resource, so the lookup below does not run
    // while the scene is still loading.
    ResourceManager::Acquire(layer, ViewerBaseResourceName(), kResourceKindScene, 0);
    ResourceManager::WaitForResource(layer, ViewerBaseResourceName());
  }
  // The base view and its instances are made only when the name is found; otherwise baseEntry is
  // 0.
  if (const u32 entry = GlobalIdMap::Find(HashNameLookup2(kV2.address(), kV2Length, kNameSeed)); entry != 0) {
    v.baseEntry = entry;
    AddView(kV2.address());
    v.baseInstances = InstanceList::CreateInstances(Load<u32>(entry + 8));
  } else {
    v.baseEntry = 0;
  }
  // Comes after the group table is made, because the menu's entries are built from its records.
  RebuildObjectMenu();

  for (auto& f : FinalPassFactors().get()) {
    f = vc::kFinalPassFactor;
  }
  MaterialScaleEnabled() = 0;
  // The scale is stored although the switch above is off, so turning it on later starts from W1.
  MaterialScale() = w1;
}
GUEST_FUNCTION(a::kDebugViewerInit, DebugViewer::Init);

// Returns the same guest text that Init hashes and passes to AddView, so the name is written in
// one place.
u32 ViewerBaseInstanceName() { return kV2.address(); }
u32 ViewerFirstViewName() { return kV1.address(); }

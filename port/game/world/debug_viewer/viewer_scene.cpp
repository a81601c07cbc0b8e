/*
 * Loads, builds and takes down the scene that the debug viewer shows. A load drops the groups of
 * the registered scene entries, releases the resource named by sceneName, acquires the new one and
 * sets loadState to 0. BuildScene runs later, once the resource is no longer pending, and makes a
 * group and a view for each registered entry but the base one. Exit releases the groups before the
 * scene they were built from.
 */
#include <cstring>

#include "port/game/core/browser/directory_browser.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/draw/frame_renderer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/property_menu/property_menu_text.h"
#include "port/game/world/property_menu/property_page.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

const PropertyMenuText g_base_resource("DebugViewer base resource", "viewer/base.res");

// Registered scene entries: the name (second word) and the definition
// (third word).
constexpr u32 kEntryNameOffset = 4;
constexpr u32 kEntryDefinitionOffset = 8;
// A map that loops is walked at most this far.
constexpr u32 kMaxMapEntries = 1u << 16;
constexpr u32 kResourceKindScene = 2;

DebugViewer& Viewer() { return *CurrentDebugViewer(); }

ViewerObjectGroup* Group(const DebugViewer& v, s32 i) {
  return Translate<ViewerObjectGroup>(v.groups + static_cast<u32>(i) * sizeof(ViewerObjectGroup));
}

u32 FileLayer() { return FileSystemInstance(); }

// Calls f(entry) for every registered scene entry but the base one, in key
// order; the map's end is read again after every entry.
template <typename F>
void ForEachSceneEntry(F&& f) {
  OrderedMap map = GlobalIdMap::Map();
  u32 walked = 0;
  for (u32 node = map.Begin(); node != map.Head() && walked < kMaxMapEntries; ++walked) {
    const u32 entry = Translate<OrderedMapNode>(node)->value;
    if (entry != 0 && entry != Viewer().baseEntry) {
      f(entry);
    }
    // The map is fetched again because f may have changed it. The node itself must outlive f, as
    // the step to the next one starts from it.
    node = GlobalIdMap::Map().Next(node);
    map = GlobalIdMap::Map();
  }
}

// The current view's edited camera vector, when the view edits its camera.
u32 ViewEditVector() {
  const u32 view = CurrentRenderView();
  if (view == 0 || Load<u8>(view + kRenderViewCameraEditOffset) == 0) {
    return 0;
  }
  const u32 camera = Load<u32>(view + kRenderViewLayerCameraOffset);
  // The offset is added only to a real camera, so 0 can stand for "no vector" and the caller needs
  // just one test.
  return camera != 0 ? camera + kCameraEditVectorOffset : 0u;
}

// Also drops the open sub page, so the main menu next opens at its top level.
void ClearMainMenuState() {
  if (const u32 menu = Viewer().mainMenu; menu != 0) {
    PropertyPage& p = *Translate<PropertyPage>(menu);
    p.openSubPage = 0;
    p.isOpen = 0;
  }
}

// Shared by both loads once sceneName holds the scene to load.
void AcquireScene() {
  DebugViewer& v = Viewer();
  if (const u32 layer = FileLayer(); layer != 0) {
    ResourceManager::Acquire(layer, v.address() + offsetof(DebugViewer, sceneName), kResourceKindScene, 0);
  }
  if (v.fileEntry != 0) {
    DirectoryBrowser& b = *Translate<DirectoryBrowser>(v.fileEntry);
    // Sends the browser back to its root before the scan, so the numbered files listed are the
    // ones found there.
    std::memcpy(b.path, b.root, kBrowserTextSize);
    ScanNumberedFiles(v.fileEntry);
  }
  // With 0, Update waits until the resource is no longer pending, builds the scene and then sets
  // 1.
  v.loadState = 0;
  ClearMainMenuState();
}

void ReleaseScene() {
  if (const u32 layer = FileLayer(); layer != 0) {
    ResourceManager::Release(layer, Viewer().address() + offsetof(DebugViewer, sceneName));
  }
}

}  // namespace

u32 ViewerBaseResourceName() { return g_base_resource.address(); }

// The selection is dropped first, as it could otherwise point at an instance of a released group,
// and the empty frames run before any release. The old scene's entries must still be registered,
// because the groups are found by the entries' names; both loads therefore call this before
// ReleaseScene.
void DebugViewer::ReleaseRegisteredGroups() {
  DebugViewer& v = Viewer();
  v.selectedInstance = 0;
  v.selectedGroup = -1;
  RunEmptyFrames();
  ForEachSceneEntry([](u32 entry) {
    if (ViewerObjectGroup* g = FindGroupByName(Load<u32>(entry + kEntryNameOffset)); g != nullptr) {
      ViewerObjectGroup::Release(g, 0);
    }
  });
  RebuildObjectMenu();
  if (const u32 edit = ViewEditVector(); edit != 0 && Viewer().viewCameraVector != 0) {
    // Keeps the edited camera vector, all four values, in the viewer's own. Update copies the
    // first three the other way while the main menu is open.
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(Viewer().viewCameraVector + i * 4, Load<f32>(edit + i * 4));
    }
  }
}

// Uses sceneName as it stands for both the release and the acquire. LoadSceneByName puts a new
// name in between.
void DebugViewer::LoadSelectedScene() {
  ReleaseRegisteredGroups();
  ReleaseScene();
  AcquireScene();
}
GUEST_FUNCTION(a::kDebugViewerLoadSelectedScene, DebugViewer::LoadSelectedScene);

void DebugViewer::LoadSceneByName(u32 name) {
  // The search for the terminator stops at the field's size, so the longest name accepted is one
  // character shorter than the field.
  const size_t length = strnlen(Translate<const char>(name), kViewerSceneNameSize);
  // The name must fit the field with its terminator.
  if (length >= kViewerSceneNameSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Debug viewer: scene name of {} or more characters refused",
                 kViewerSceneNameSize);
    // Nothing has been released yet, so the current scene stays as it was.
    return;
  }
  ReleaseRegisteredGroups();
  // Must come before the copy: the release finds the old scene by sceneName, which the copy
  // overwrites.
  ReleaseScene();
  std::memcpy(Viewer().sceneName, Translate<const char>(name), length + 1);
  AcquireScene();
}
GUEST_FUNCTION(a::kDebugViewerLoadSceneByName, DebugViewer::LoadSceneByName);

// Needs the scene resource to be loaded, which Update checks first. Each entry gets its group
// record by name, a view, and the objects of its definition instantiated into the group's lists
// and shown.
void DebugViewer::BuildScene() {
  ForEachSceneEntry([](u32 entry) {
    const u32 name = Load<u32>(entry + kEntryNameOffset);
    ViewerObjectGroup* g = GetOrCreateGroup(name);
    if (g == nullptr) {
      // Leaves only the lambda, so the walk goes on with the next entry.
      return;
    }
    g->fileData = 0;
    g->extraData = 0;
    g->definition = Load<u32>(entry + kEntryDefinitionOffset);
    // The entry's name dies with the scene; the view keeps its own copy.
    AddViewWithOwnLabel(name);
    // 32 bytes hold a 16-byte zero vector at any alignment: rounding up skips at most 15 bytes,
    // and 15 + 16 is 31.
    GuestStackFrame frame(32);
    const u32 zero = (frame.address() + 15) & ~15u;
    tol::memory::Fill(zero, 0, 16);
    ObjectLists::InstantiateGroups(&g->lists, g->definition, 1, zero, 0);
    u32 walked = 0;
    for (u32 o = g->lists.models; o != 0 && walked < kViewerMaxListObjects; ++walked) {
      ShowGroupObject(o);
      o = ModelObject::At(o).next;
    }
    // Removes the view again if no instance went into it. The count comes from the current view
    // but the removal goes by name, so this relies on the view added above being the current one.
    const u32 view = CurrentRenderView();
    if (view != 0 && Load<u32>(view + kRenderViewInstanceCountOffset) == 0) {
      RemoveView(name);
    }
  });
  RebuildObjectMenu();
}

// Updates the model's transform with a full blend, sets flag bit 0 and shows it. Show is called
// for the first instance only, while the transforms are updated along the chain. The mesh batch
// also starts from the first instance and is left out for models flagged kNoMeshBatch.
void DebugViewer::ShowGroupObject(u32 o) {
  ModelObject& model = ModelObject::At(o);
  ModelObject::UpdateTransform(o, kFullBlend);
  model.flags = model.flags | 1u;
  if (model.firstInstance != 0) {
    RenderInstance::Show(model.firstInstance);
  }
  u32 chained = 0;
  for (u32 r = model.firstInstance; r != 0 && chained < kViewerMaxListObjects; ++chained) {
    RenderInstance::UpdateTransforms(r);
    r = Load<u32>(r + kRenderInstanceNextOffset);
  }
  if (const u32 first = model.firstInstance; first != 0 && (model.flags & model_flag::kNoMeshBatch) == 0) {
    ComputeMatrixCofactorsBatch(MeshBatchPart(first), first);
    DrawMeshBatch(MeshBatchPart(first), first);
  }
}

// Drawing is cut off and flushed first; then the groups, the scene and the base resource go, and
// the menus and views last. The viewer object itself is not freed here.
void DebugViewer::Exit() {
  DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr) {
    return;
  }
  FrameRenderer::PreScenePassObject() = 0;
  SetCurrentViewById(kViewerDefaultViewId);
  v->selectedInstance = 0;
  v->selectedGroup = -1;
  FlushRenderContexts();
  RunEmptyFrames();
  for (s32 i = 0; i < v->groupCount && v->groups != 0; ++i) {
    ViewerObjectGroup::Release(Group(*v, i), 0);
  }
  if (v->groups != 0) {
    // Runs from the last record to the first, and only after the loop above has released all the
    // groups.
    for (s32 i = v->groupCount - 1; i >= 0; --i) {
      ObjectLists::DestroyAll(&Group(*v, i)->lists);
    }
    FreeGroupTable(v->groups);
    v->groups = 0;
  }
  ReleaseScene();
  u32 walked = 0;
  while (v->baseInstances != 0 && walked < kViewerMaxListObjects) {
    const u32 instance = v->baseInstances;
    // The head moves on before the instance is freed, since the next link lies in the memory that
    // goes away.
    v->baseInstances = Load<u32>(instance + kRenderInstanceNextOffset);
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    ++walked;
  }
  if (const u32 layer = FileLayer(); layer != 0) {
    ResourceManager::Release(layer, ViewerBaseResourceName());
  }
  if (v->mainMenu != 0) {
    property_call::Destroy(v->mainMenu, 1);
    v->mainMenu = 0;
  }
  if (v->objectMenu != 0) {
    property_call::Destroy(v->objectMenu, 1);
    v->objectMenu = 0;
  }
  while (v->viewCount != 0) {
    // Counting down first makes the count the index of the last view: with 3 views, the ids at 2,
    // 1 and 0 are removed. An index at or past kViewerMaxViews is counted off but not read.
    v->viewCount = v->viewCount - 1;
    if (v->viewCount < kViewerMaxViews) {
      RenderViewList::RemoveById(v->viewIds[v->viewCount]);
    }
  }
  ReleaseViewLabels();
  // Selected again, as the removals above may have taken the current view away.
  SetCurrentViewById(kViewerDefaultViewId);
}
GUEST_FUNCTION(a::kDebugViewerExit, DebugViewer::Exit);

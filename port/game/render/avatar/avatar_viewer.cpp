/*
 * Loads the local user's avatar or a random one, shows it as an animated node and lets a pad steer
 * the camera and flip debug toggles. Activate prepares the display globals, the resources and the
 * view, and Update then picks StartLoad, FinishLoad or Run by the state. StartLoad starts an asset
 * request on a description buffer shared by all viewers, and FinishLoad turns the ended request
 * into a linked model object. Render and its companions draw that object whenever it is set.
 * ReleaseAvatar takes it all down and calls the restart slot.
 */
#include "port/game/render/avatar/avatar_viewer.h"

#include <array>
#include <cstring>

#include "kit/core/guest_globals.h"
#include "platform/online/platform_avatar.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/hierarchy/hierarchy_gizmos.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/system/engine/debug_camera.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

namespace av = avatar_viewer;

// Image constants: 0.0 (and the word after it), 1.0, and the display
// vector's second element.
constexpr u32 kZero = 0x820E3A40;
constexpr u32 kZeroNext = 0x820E3A44;
constexpr u32 kOne = 0x820BF7A4;
constexpr u32 kDisplayY = 0x8252AB60;
// The clip plays until it is stopped.
constexpr u32 kEndlessLoops = 0x7FFFFFFF;
// The walk's work stack: the game's 1032 bytes of stack.
constexpr u32 kWalkCapacity = 256;

u32 NameHash(u32 text, u32 length) { return HashNameLookup2(text, length, kNameSeed); }

// Writes a diagonal of kScale, kScale, kScale, 1 and zeros elsewhere. The cells are rewritten on
// every call; only the mark word is limited to one change.
void WriteScaleMatrix() {
  if ((Load<u32>(av::kScaleMatrixOnce) & 1u) == 0u) {
    // The bit is known to be clear here, so adding 1 sets it without a carry into the other bits.
    Store<u32>(av::kScaleMatrixOnce, Load<u32>(av::kScaleMatrixOnce) + 1);
  }
  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 4; ++column) {
      const f32 value = row != column ? 0.0f : row == 3 ? 1.0f : av::kScale;
      Store<f32>(av::kScaleMatrix + 16 * row + 4 * column, value);
    }
  }
}

// Run flips these bytes with an exclusive or, so they alternate between 0 and 1. They are global,
// so all viewers share them.
GuestGlobal<u8> g_grid_toggle("AvatarViewerGridToggle");
GuestGlobal<u8> g_random_toggle("AvatarViewerRandomToggle");
// The avatar description the asset load reads while it runs: the
// platform's full size, of which the game keeps the first 1000 bytes.
GuestGlobal<std::array<u8, kAvatarMetadataSize>> g_description("AvatarViewerDescription");

// Answers null when the system object, its manager or the first controller is absent, so every
// caller has to test the result.
const InputController* FirstController() {
  const u32 system = SystemServicesInstance();
  const InputManager* manager = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  return manager != nullptr ? manager->ControllerAt(0) : nullptr;
}

// Slot +4 of the model object with its options and a zero vector.
void CallSecondOperation(u32 model_object, u32 options) {
  // The vector is passed by guest address and exists only until this function returns.
  GuestStackFrame zero(16);
  tol::memory::Fill(zero.address(), 0, 16);
  CallClassSlotIfKnown(model_object, model_slot::kUpdateAndDrawNoHook, options, zero.address());
}

// Packs two points of four floats, each with the grid's height as y and 1 as w. The buffer needs
// 32 bytes: the first point starts at +0 and the second at +16.
void AddGridLine(u32 ends, f32 x0, f32 z0, f32 x1, f32 z1) {
  const f32 values[8] = {x0, av::kGridHeight, z0, 1.0f, x1, av::kGridHeight, z1, 1.0f};
  for (u32 i = 0; i < 8; ++i) {
    Store<f32>(ends + 4 * i, values[i]);
  }
  DebugDraw::AddLine(ends, ends + 16, av::kGridColour, av::kGridColour);
}

// An entry's position is its slot number, so reordering the list changes which method a call by
// slot reaches. DeleteThis is slot 0 and DoNothing slot 7.
const GuestClassTable<8> kViewerTable(
    AvatarViewer::kClassTable,
    {GUEST_CLASS_ENTRY(AvatarViewer::DeleteThis), GUEST_CLASS_ENTRY(AvatarViewer::Activate),
     GUEST_CLASS_ENTRY(AvatarViewer::Update), GUEST_CLASS_ENTRY(AvatarViewer::Render),
     GUEST_CLASS_ENTRY(AvatarViewer::RenderSimple), GUEST_CLASS_ENTRY(AvatarViewer::ResetModelObject),
     GUEST_CLASS_ENTRY(AvatarViewer::UpdateTransforms), GUEST_CLASS_ENTRY(AvatarViewer::DoNothing)});

}  // namespace

u8& AvatarViewerGridToggle() { return g_grid_toggle.get(); }
u8& AvatarViewerRandomToggle() { return g_random_toggle.get(); }
u32 AvatarViewerClassTable() { return kViewerTable.address(); }

// guest 0x824C9A90
u32 AvatarViewer::Construct(u32 viewer) {
  Store<u32>(viewer, AvatarViewerClassTable());
  // The word at +4 is neither set nor cleared here and keeps its old content.
  tol::memory::Fill(viewer + 8, 0, sizeof(AvatarViewer) - 8);
  return viewer;
}
GUEST_FUNCTION(0x824C9A90, AvatarViewer::Construct);

// guest 0x824C9A48
void AvatarViewer::Destruct(u32 viewer) {
  AvatarViewer& v = At(viewer);
  v.classTable = kClassTable;
  // Only the object lists are destroyed here. The model, the instance and the resource references
  // are given back by ReleaseAvatar.
  ObjectLists::DestroyAll(&v.objects);
  v.classTable = kBaseClassTable;
}
GUEST_FUNCTION(0x824C9A48, AvatarViewer::Destruct);

u32 AvatarViewer::DeleteThis(u32 viewer, u32 flags) { return DeletingDestructor<&Destruct>(viewer, flags); }

// guest 0x824CA050
void AvatarViewer::Activate(u32 viewer) {
  Store<u32>(av::kDisplayVector + 0, Load<u32>(kZero));
  Store<u32>(av::kDisplayVector + 4, Load<u32>(kDisplayY));
  Store<u32>(av::kDisplayVector + 8, Load<u32>(kZeroNext));
  // Without a system object the aspect keeps its previous value.
  if (const u32 system = SystemServicesInstance(); system != 0) {
    const s64 width = GuestVirtualCall<s64>(system, system_slot::kGetScreenWidth);
    const s64 height = GuestVirtualCall<s64>(system, system_slot::kGetScreenHeight);
    Store<f32>(av::kAspect, static_cast<f32>(width) / static_cast<f32>(height));
  }
  Store<u8>(av::kViewerShown, 1);
  Store<u8>(av::kViewerActive, 1);
  if (const u32 files = FileSystemInstance(); files != 0) {
    ResourceManager::Acquire(files, av::kSceneResource, av::kResourceKind, 0);
    ResourceManager::Acquire(files, av::kWaitedResource, av::kResourceKind, 0);
    // Only the second resource is waited for here; StartLoad checks on the first one each time it
    // runs.
    ResourceManager::WaitForResource(files, av::kWaitedResource);
  }
  AvatarViewer& v = At(viewer);
  const u32 id = NameHash(av::kViewName, av::kViewNameLength);
  const u32 entry = GlobalIdMap::FindValue(id);
  // The same hash finds the map entry and names the view. If there is no entry, the view and the
  // instance stay untouched and the viewer still starts loading.
  if (entry != 0) {
    // The view of an earlier viewer goes; the viewer draws into its own.
    RenderViewList::RemoveById(id);
    SetCurrentViewById(id);
    // The entry's +8 is the definition list. ReleaseAvatar later releases and frees the result.
    v.instance = InstanceList::CreateInstances(Load<u32>(entry + 8));
  }
  v.state = kAvatarViewerStartLoad;
}
GUEST_FUNCTION(0x824CA050, AvatarViewer::Activate);

// guest 0x824C9FC8
u32 AvatarViewer::Update(u32 viewer) {
  // Only the failed state answers 1. A failure that happens during StartLoad or FinishLoad is
  // therefore reported by the following call.
  switch (At(viewer).state) {
    case kAvatarViewerStartLoad:
      StartLoad(viewer);
      return 0;
    case kAvatarViewerLoading:
      FinishLoad(viewer);
      return 0;
    case kAvatarViewerRunning:
      Run(viewer);
      return 0;
    case kAvatarViewerFailed:
      return 1;
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x824C9FC8, AvatarViewer::Update);

void AvatarViewer::StartLoad(u32 viewer) {
  const u32 files = FileSystemInstance();
  // The state has not changed yet, so the next Update tries again until the scene resource is
  // loaded.
  if (files == 0 || ResourceManager::IsPending(files, av::kSceneResource) != 0) {
    return;
  }
  AvatarViewer& v = At(viewer);
  // From here on the load is not started a second time; a missing node replaces this state with
  // the failed one below.
  v.state = kAvatarViewerLoading;
  // The root's name is a host string, so it goes through the byte version of the hash, without its
  // closing zero. The node and view names are guest texts and use NameHash.
  const u32 entry = GlobalIdMap::FindValue(
      HashNameLookup2Bytes(reinterpret_cast<const u8*>(av::kSceneRootName), sizeof(av::kSceneRootName) - 1, kNameSeed));
  v.sceneRoot = entry != 0 ? Load<u32>(entry + 8) : 0u;
  // The node is looked up before the description is filled and the model allocated, so the failing
  // path has only the resources to give back.
  const u32 node = NodeList::FindByNameHash(v.sceneRoot, NameHash(av::kNodeName, av::kNodeNameLength));
  if (node == 0) {
    // Both scene resources go, as a release lets them go: the second's
    // reference would otherwise stay for the program's life.
    ResourceManager::Release(files, av::kSceneResource);
    ResourceManager::Release(files, av::kWaitedResource);
    v.state = kAvatarViewerFailed;
    return;
  }
  const u32 description = g_description.address();
  // The buffer is reused by each load, and clearing it keeps bytes of the previous avatar out of
  // the next one.
  tol::memory::Fill(description, 0, kAvatarMetadataSize);
  // The toggle wins over the user's own avatar. When user 0 has no manifest, the toggle is
  // switched on as well, so later loads go straight to a random avatar until it is flipped back.
  if (AvatarViewerRandomToggle() != 0) {
    AvatarGetRandomMetadata(av::kRandomBodyType, av::kRandomFlags, description, 0);
  } else if (AvatarGetLocalUserManifest(0, description) == kAvatarNoManifest) {
    AvatarViewerRandomToggle() = 1;
    AvatarGetRandomMetadata(av::kRandomBodyType, av::kRandomFlags, description, 0);
  }
  const u32 model = AllocateMemory(kAvatarModelSize);
  if (model == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar viewer {:08X}: no memory for the avatar model; none is loaded", viewer);
    return;
  }
  tol::memory::Fill(model, 0, kAvatarModelSize);
  v.model = model;
  AvatarModel& m = *Translate<AvatarModel>(model);
  // The model gets the address of the shared buffer, so that buffer must keep its content while
  // the request runs.
  m.metadata = description;
  m.targetModel = node;
  // Create receives only the model's address, so the description and the target node have to be in
  // place before this call.
  AvatarAssets::Create(model);
}

// guest 0x824C9E28
void AvatarViewer::FinishLoad(u32 viewer) {
  AvatarViewer& v = At(viewer);
  const u32 model = v.model;
  // A missing model or a request word of 997 leaves the state alone, and the next Update looks
  // again. Any other status goes on to the build.
  if (model == 0 || Translate<AvatarModel>(model)->request[0] == kAvatarRequestPending) {
    return;
  }
  AvatarModel::BuildParts(model);
  const u32 instance = InstantiateByName(v.sceneRoot, NameHash(av::kNodeName, av::kNodeNameLength), av::kNodeName);
  if (instance == 0) {
    // Building the parts again every frame would not make the node appear.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar viewer {:08X}: its node cannot be made; the viewer ends", viewer);
    v.state = kAvatarViewerFailed;
    return;
  }
  ModelObject& m = ModelObject::At(instance);
  // The object is put in front of the list, which owns it. The modelObject field is the reference
  // that Run and the drawing methods use.
  m.next = v.objects.models;
  v.objects.models = instance;
  v.modelObject = instance;
  if (const u32 controller = m.component; controller != 0) {
    // The clip starts at speed 1 with no blend.
    GuestVirtualCall<u32>(controller, instance_group_slot::kPlay, NameHash(av::kClipName, av::kClipNameLength),
                          Load<f32>(kOne), Load<f32>(kZero), kEndlessLoops);
  }
  WriteScaleMatrix();
  if (const u32 first = m.firstInstance; first != 0) {
    RenderInstance& r = RenderInstance::At(first);
    // The parent field takes the global matrix's address, so all viewers' instances share one
    // scale.
    r.parent = av::kScaleMatrix;
    r.flags |= kRenderInstanceNoParentFlag;
  }
  v.state = kAvatarViewerRunning;
}
GUEST_FUNCTION(0x824C9E28, AvatarViewer::FinishLoad);

void AvatarViewer::Run(u32 viewer) {
  // The camera is updated before the pad is tested, so it keeps working when no controller is
  // connected.
  UpdateCamera(viewer);
  // The object is updated only while bit 0 of its flags is set.
  if (const u32 object = At(viewer).modelObject; object != 0 && (ModelObject::At(object).flags & 1u) != 0) {
    CallClassSlotIfKnown(object, model_slot::kUpdate);
  }
  const InputController* pad = FirstController();
  if (pad == nullptr) {
    return;
  }
  auto pressed = [pad](u32 channel) { return (pad->buttonFlags[0][channel] & av::kPressedBit) != 0; };
  if (pressed(av::kReleaseChannel)) {
    // The release does not end the call: the toggle buttons below are still read in the same
    // frame.
    ReleaseAvatar(viewer);
  }
  if (pressed(av::kGridChannel)) {
    AvatarViewerGridToggle() ^= 1;
  }
  if (pressed(av::kRandomChannel)) {
    // This changes nothing on screen by itself; StartLoad reads the toggle at the next load.
    AvatarViewerRandomToggle() ^= 1;
  }
  if (pressed(av::kRefreshChannel)) {
    AvatarViewerRefreshToggle() ^= 1;
  }
}

void AvatarViewer::UpdateCamera(u32 /*viewer*/) {
  const InputController* pad = FirstController();
  const u32 camera = DebugCamera::Instance();
  DebugCameraRecord& d = DebugCamera::At(camera);
  for (u32 i = 0; i < 4; ++i) {
    // Without a pad the inputs are set to zero, so the camera does not go on moving with the last
    // stick values.
    d.stickInputs[i] = pad != nullptr ? pad->HeldChannelValue(av::kStickChannels[i]) : 0.0f;
  }
  // When the default camera is forced and current, it stays current and the debug camera is put in
  // as the override. The aspect and projection of the debug camera are left alone on this path.
  if (ForceDefaultCamera() != 0 && CurrentCamera() == ViewSlots::kDefaultCamera) {
    OverrideCamera() = camera;
    DebugCamera::Update(camera);
    return;
  }
  SetCurrentCamera(camera);
  DebugCamera::Update(camera);
  // The aspect is written after the update, and the dirty mark goes with it because a projection
  // built from the old aspect no longer fits.
  d.camera.base.aspectRatio = ComputeItemLayoutFloats(0);
  d.camera.base.projectionDirty = 1;
}

void AvatarViewer::ReleaseAvatar(u32 viewer) {
  AvatarViewer& v = At(viewer);
  // Release is given the address of the viewer's model field, not the model's own address.
  AvatarModel::Release(viewer + offsetof(AvatarViewer, model));
  if (const u32 object = v.modelObject; object != 0) {
    // Only an object that was really unlinked is destroyed. The field is cleared in both cases, so
    // Run and Render stop using the address.
    if (ObjectChain::Remove(v.objects.modelsHead(), object) != 0) {
      CallSecondOperation(object, 1);
      // Out of the list nothing else would free it: every reload would
      // leave one model object behind.
      CallClassSlotIfKnown(object, model_slot::kDestroy, 1u);
    }
    v.modelObject = 0;
  }
  if (const u32 instance = v.instance; instance != 0) {
    // The resources are released while the instance's memory is still valid; freeing the block
    // first would leave this call reading freed memory.
    RenderInstance::ReleaseResources(instance);
    FreeMemory(instance);
    v.instance = 0;
  }
  if (const u32 files = FileSystemInstance(); files != 0) {
    // These two releases match the two Acquire calls in Activate.
    ResourceManager::Release(files, av::kSceneResource);
    ResourceManager::Release(files, av::kWaitedResource);
  }
  // This comes last, when the model object and instance fields are already 0, so the restart does
  // not meet the old ones.
  CallClassSlotIfKnown(viewer, av::kSlotRestart);
}

void AvatarViewer::Render(u32 viewer) {
  PrintToggles(viewer);
  if (AvatarViewerGridToggle() != 0) {
    DrawDebugGrid();
  }
  const u32 object = At(viewer).modelObject;
  // The matrices are refreshed before the node is drawn, so the drawing below uses this frame's
  // values.
  if (AvatarViewerRefreshToggle() != 0 && object != 0) {
    UpdateTransforms(viewer);
  }
  if (object != 0) {
    DrawNodeChildren(object);
  }
  // The camera is selected even when there is no object to draw.
  SelectActiveCamera(1);
}

// Draws the object alone: no toggles, no grid, no matrix refresh and no camera selection.
void AvatarViewer::RenderSimple(u32 viewer) {
  if (const u32 object = At(viewer).modelObject; object != 0) {
    DrawNodeChildrenSimple(object);
  }
}

void AvatarViewer::ResetModelObject(u32 viewer) {
  if (const u32 object = At(viewer).modelObject; object != 0) {
    // This is the same slot that ReleaseAvatar calls with 1, here with options of 0, and the
    // object stays in the list.
    CallSecondOperation(object, 0);
  }
}

void AvatarViewer::PrintToggles(u32 /*viewer*/) {}
// Fills the last slot of the class table, so a call through that slot has a target.
void AvatarViewer::DoNothing(u32 /*viewer*/) {}

// guest 0x824C97D0
void AvatarViewer::UpdateTransforms(u32 viewer) {
  const u32 instance = At(viewer).modelObject;
  // Three things have to be present: the switch, the model object and its first render instance.
  // Missing any of them, the world matrices stay as they are.
  if (Load<u8>(av::kTransformRefresh) == 0 || instance == 0) {
    return;
  }
  const u32 first = ModelObject::At(instance).firstInstance;
  if (first == 0) {
    return;
  }
  const RenderInstance& r = RenderInstance::At(first);
  // Without its definition or its per-node bytes the walk has nothing to
  // read.
  if (r.definition == 0u || r.nodeStates == 0u) {
    return;
  }
  // The zero word and the work stack live in guest memory and must both outlast the walk, which
  // receives their addresses.
  GuestStackFrame zero(4);
  Store<u32>(zero.address(), 0);
  ScopedHierarchyWalkStack stack(kWalkCapacity, Load<u32>(r.definition + 8));
  SceneNode::UpdateSubtreeTransforms(stack.address(), r.worldMatrices, Load<u32>(r.definition + 12), r.nodeStates,
                                     zero.address());
}
GUEST_FUNCTION(0x824C97D0, AvatarViewer::UpdateTransforms);

// Draws two lines for each step from minus to plus kGridHalfSteps, both ends included: two half
// steps would give five positions and ten lines. One buffer serves all the lines, which relies on
// AddLine being done with the points when it returns.
void DrawDebugGrid() {
  GuestStackFrame ends(32);
  for (s32 i = -av::kGridHalfSteps; i <= av::kGridHalfSteps; ++i) {
    // Each position is computed from the whole step number, so rounding errors do not add up
    // across the grid and step 0 lies exactly at 0.
    const f32 at = static_cast<f32>(i) * av::kGridSpacing;
    AddGridLine(ends.address(), at, -av::kGridExtent, at, av::kGridExtent);
    AddGridLine(ends.address(), -av::kGridExtent, at, av::kGridExtent, at);
  }
}

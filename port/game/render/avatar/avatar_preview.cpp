/*
 * Shows one animated avatar node in a render view of its own, driven by a small state machine over
 * objects held as guest addresses. Begin has to run before Step, because it fills the display
 * globals, takes the resources, replaces the view and gives the state word its first value. While
 * the state is the waiting one, Step calls OnModelReady, which turns an ended model request into a
 * linked, playing, scaled instance. UpdateTransforms runs apart from Step and works on the
 * instance stored there. That instance is owned by the object lists, which Destruct destroys.
 */
#include "port/game/render/avatar/avatar_preview.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/containers/hierarchy_gizmos.h"
#include "port/game/core/containers/hierarchy_walk.h"
#include "port/game/core/containers/static_maps.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/model_instantiation.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

namespace ap = avatar_preview;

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

// The first three diagonal cells get kScale and the last gets 1, so x, y and z grow a hundredfold
// while w is kept. Cells are four bytes and rows sixteen: row 1, column 1 lies at +20 and receives
// 100.
void WriteScaleMatrix() {
  // Bit 0 marks the matrix as set up. Adding 1 while that bit is clear sets it and changes no
  // other bit. The cells below are written on every call, whatever the mark says.
  if ((Load<u32>(ap::kScaleMatrixOnce) & 1u) == 0u) {
    Store<u32>(ap::kScaleMatrixOnce, Load<u32>(ap::kScaleMatrixOnce) + 1);
  }
  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 4; ++column) {
      const f32 value = row != column ? 0.0f : row == 3 ? 1.0f : ap::kScale;
      Store<f32>(ap::kScaleMatrix + 16 * row + 4 * column, value);
    }
  }
}

}  // namespace

// guest 0x824C9A90
u32 AvatarPreview::Construct(u32 preview) {
  Store<u32>(preview, kClassTable);
  // The fill covers 44 of the 52 bytes. The state at +4 keeps whatever the memory held, so Step
  // has no meaningful state until Begin has run.
  tol::memory::Fill(preview + 8, 0, sizeof(AvatarPreview) - 8);
  return preview;
}
GUEST_FUNCTION(0x824C9A90, AvatarPreview::Construct);

// guest 0x824C9A48
void AvatarPreview::Destruct(u32 preview) {
  AvatarPreview& p = At(preview);
  // The lists are destroyed while the object still carries its own class table; the base's table
  // goes in only afterwards, as in a C++ destructor chain.
  p.classTable = kClassTable;
  ObjectLists::DestroyAll(&p.objects);
  p.classTable = kBaseClassTable;
}
GUEST_FUNCTION(0x824C9A48, AvatarPreview::Destruct);

// guest 0x824CA050
void AvatarPreview::Begin(u32 preview) {
  // The three elements are copied as raw words, so their bits arrive unchanged.
  Store<u32>(ap::kDisplayVector + 0, Load<u32>(kZero));
  Store<u32>(ap::kDisplayVector + 4, Load<u32>(kDisplayY));
  Store<u32>(ap::kDisplayVector + 8, Load<u32>(kZeroNext));
  if (const u32 system = SystemServicesInstance(); system != 0) {
    const s64 width = GuestVirtualCall<s64>(system, system_slot::kGetScreenWidth);
    const s64 height = GuestVirtualCall<s64>(system, system_slot::kGetScreenHeight);
    // Both answers become floats before the division: 1280 by 720 gives 1.7777778, where integers
    // would give 1.
    Store<f32>(ap::kAspect, static_cast<f32>(width) / static_cast<f32>(height));
  }
  Store<u8>(ap::kPreviewShown, 1);
  Store<u8>(ap::kPreviewActive, 1);
  if (const u32 files = FileSystemInstance(); files != 0) {
    // Both resources are requested before the wait, and only the second is waited for.
    ResourceManager::Acquire(files, ap::kSceneResource, ap::kResourceKind, 0);
    ResourceManager::Acquire(files, ap::kWaitedResource, ap::kResourceKind, 0);
    ResourceManager::WaitForResource(files, ap::kWaitedResource);
  }
  AvatarPreview& p = At(preview);
  const u32 id = NameHash(ap::kViewName, ap::kViewNameLength);
  const u32 entry = GlobalIdMap::FindValue(id);
  // Without an entry the old view, the current view and the instance list stay as they were, yet
  // the state is still set below.
  if (entry != 0) {
    // The view of an earlier preview goes; the preview draws into its own.
    RenderViewList::RemoveById(id);
    // This follows the removal, so the id can no longer select the view an earlier run left.
    SetCurrentViewById(id);
    p.instances = InstanceList::CreateInstances(Load<u32>(entry + 8));
  }
  p.state = kAvatarPreviewLoadModel;
}
GUEST_FUNCTION(0x824CA050, AvatarPreview::Begin);

// guest 0x824C9FC8
u32 AvatarPreview::Step(u32 preview) {
  switch (At(preview).state) {
    case kAvatarPreviewLoadModel:
      tol::system::CallLog::Record("AvatarPreview::LoadModel");
      return 0;
    case kAvatarPreviewWaitForModel:
      // Even if this call ends the preview, this step answers 0; the 1 comes with the next step.
      OnModelReady(preview);
      return 0;
    case kAvatarPreviewRunning:
      tol::system::CallLog::Record("AvatarPreview::Run");
      return 0;
    case kAvatarPreviewFinished:
      return 1;
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x824C9FC8, AvatarPreview::Step);

// guest 0x824C9E28
void AvatarPreview::OnModelReady(u32 preview) {
  AvatarPreview& p = At(preview);
  const u32 model = p.model;
  // The state is left alone here, so the next Step asks again. Any status other than 997 counts as
  // ended.
  if (model == 0 || Translate<AvatarModel>(model)->request[0] == kAvatarRequestPending) {
    return;
  }
  AvatarModel::BuildParts(model);
  const u32 instance =
      InstantiateByName(p.container, NameHash(ap::kNodeName, ap::kNodeNameLength), ap::kNodeName);
  if (instance == 0) {
    // Building the parts again every frame would not make the node appear.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar preview {:08X}: its node cannot be made; the preview ends", preview);
    p.state = kAvatarPreviewFinished;
    return;
  }
  ModelObject& m = ModelObject::At(instance);
  // The new object goes in front of the list, which owns it; the instance field is a second
  // reference for quick access.
  m.next = p.objects.models;
  p.objects.models = instance;
  p.instance = instance;
  if (const u32 controller = m.component; controller != 0) {
    GuestVirtualCall<u32>(controller, instance_group_slot::kPlay, NameHash(ap::kClipName, ap::kClipNameLength),
                          Load<f32>(kOne), Load<f32>(kZero), kEndlessLoops);
  }
  WriteScaleMatrix();
  if (const u32 first = m.firstInstance; first != 0) {
    RenderInstance& r = RenderInstance::At(first);
    // The parent is the address of the one global matrix, not a copy, so later writes to that
    // matrix reach this instance too.
    r.parent = ap::kScaleMatrix;
    r.flags |= kRenderInstanceNoParentFlag;
  }
  p.state = kAvatarPreviewRunning;
}
GUEST_FUNCTION(0x824C9E28, AvatarPreview::OnModelReady);

// guest 0x824C97D0
void AvatarPreview::UpdateTransforms(u32 preview) {
  const u32 instance = At(preview).instance;
  if (Load<u8>(ap::kTransformRefresh) == 0 || instance == 0) {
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
  // The walk takes its last argument by guest address, so the zero word has to live in guest
  // memory until the call returns.
  GuestStackFrame zero(4);
  Store<u32>(zero.address(), 0);
  ScopedHierarchyWalkStack stack(kWalkCapacity, Load<u32>(r.definition + 8));
  SceneNode::UpdateSubtreeTransforms(stack.address(), r.worldMatrices, Load<u32>(r.definition + 12), r.nodeStates,
                                     zero.address());
}
GUEST_FUNCTION(0x824C97D0, AvatarPreview::UpdateTransforms);

#include "port/game/render/layers/view_slots.h"

#include <algorithm>

#include "port/game/core/lists/sorted_list.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/port_addresses.h"

namespace {

using L = SortedCameraList;
using namespace ViewSlots;

// Placeholders: a full-screen record gives 16:9 with the standard scales
// and 4:3 with the alternative ones.
constexpr ViewSlotImageConstants kPlaceholderImage = {16.0f, 9.0f, 4.0f, 3.0f, 1.0f, 0};
const GuestGlobal<ViewSlotImageConstants> g_image("ViewSlotImageConstants", kPlaceholderImage);
const GuestGlobal<ViewSlotState> g_state("ViewSlotState");
const GuestGlobal<be<u32>> g_substitute_camera(kSubstituteCamera);

// Towards the head (larger identifiers) and towards the tail.
u32 TowardsHead(u32 camera) { return Load<u32>(camera + L::kNextOffset); }
u32 TowardsTail(u32 camera) { return Load<u32>(camera + L::kPreviousOffset); }

// Slots below the count, never past the table.
u32 FilledSlots() { return std::min<u32>(ViewCount(), kSlotCount); }

// The camera operations. A camera without a class table (the default
// camera while the camera classes are least forms) answers from its base
// record and updates through the base operations.
bool HasClass(u32 camera) { return Load<u32>(camera) != 0; }

u32 CameraIdentifier(u32 camera) {
  return HasClass(camera) ? GuestVirtualCall<u32>(camera, kCameraIdentifierSlot)
                          : u32{Translate<CameraBase>(camera)->identifier};
}

void CameraSlotUpdate(u32 camera, u32 slot) {
  if (HasClass(camera)) {
    GuestVirtualCall<void>(camera, kCameraSlotUpdateSlot, slot);
  } else {
    Camera::Update(camera);
  }
}

void CameraPrepare(u32 camera) {
  if (HasClass(camera)) {
    GuestVirtualCall<void>(camera, kCameraPrepareSlot);
  }
}

void CameraVector(u32 camera, u32 vector) {
  if (HasClass(camera)) {
    GuestVirtualCall<void>(camera, kCameraVectorSlot, vector);
  } else {
    Camera::UpdateWithVector(camera, vector);
  }
}

// The slot's aspect into its camera, to be rebuilt with the projection.
void TakeSlotAspect(u32 camera, u32 slot) {
  CameraBase& c = *Translate<CameraBase>(camera);
  c.aspectRatio = ComputeViewAspect(slot);
  c.projectionDirty = 1;
}

// Whether a camera for slot 0 waits as the substitute: the default-camera
// mode holds slot 0 with the default camera.
bool SlotZeroHeld(u32 slot) { return ForceDefaultCamera() != 0 && slot == 0 && ViewCamera(0) == kDefaultCamera; }

// Puts the camera into a slot whose index is already checked and counted:
// the substitute while the default-camera mode holds slot 0, else the
// slot's camera with the slot's aspect.
void PutIntoSlot(u32 camera, u32 slot) {
  if (SlotZeroHeld(slot)) {
    SubstituteCamera() = camera;
    RebuildCameraView(camera);
    return;
  }
  ViewCamera(slot) = camera;
  RebuildCameraView(camera);
  if (ViewRect(slot) == 0u) {
    ViewRect(slot) = kDefaultRect;
  }
  TakeSlotAspect(camera, slot);
}

// Calls `visit` with each listed camera from the tail until it answers
// true; the walk goes no further than the list counts, so a broken link
// cannot loop.
template <typename Visit>
u32 FindListed(Visit visit) {
  const L& list = L::Get();
  u32 camera = list.first;
  for (u32 i = 0; i < list.count && camera != 0; ++i) {
    if (visit(camera)) {
      return camera;
    }
    camera = TowardsHead(camera);
  }
  return 0;
}

}  // namespace

u32 ViewSlots::CameraKind(u32 camera) { return HasClass(camera) ? GuestVirtualCall<u32>(camera, kCameraKindSlot) : 0u; }

ViewSlotImageConstants& ViewSlotImage() { return g_image.get(); }
ViewSlotState& GetViewSlotState() { return g_state.get(); }
be<u32>& SubstituteCamera() { return g_substitute_camera.get(); }
be<u32>& RenderModeWord() { return GetViewSlotState().renderModeWord; }

void ViewSlots::RebuildCameraView(u32 camera) {
  if (HasClass(camera)) {
    GuestVirtualCall<void>(camera, kCameraRebuildSlot);
  } else {
    Camera::RebuildView(camera);
  }
}

// ---------------------------------------------------------------------------
// The camera list.

void CameraList::Add(u32 camera) {
  L& list = L::Get();
  if (list.first == 0u) {
    list.first = camera;
    list.last = camera;
    Store<u32>(camera + L::kNextOffset, 0);
  } else {
    Store<u32>(camera + L::kNextOffset, list.first);
    Store<u32>(list.first + L::kPreviousOffset, camera);
    list.first = camera;
  }
  Store<u32>(camera + L::kPreviousOffset, 0);
  list.count = list.count + 1;
  SortedListInsertByKey(camera);
}
// Two copies of the add and a forward to the removal sit in the game's
// tables of operations.
GUEST_FUNCTION(orv::addr::kCameraListAddCopyA, CameraList::Add);
GUEST_FUNCTION(orv::addr::kCameraListAddCopyB, CameraList::Add);
GUEST_FUNCTION(orv::addr::kCameraListRemoveForward, CameraList::Remove);

// guest 0x8248DB20
void CameraList::Remove(u32 camera) {
  L& list = L::Get();
  const u32 head_side = TowardsHead(camera);
  const u32 tail_side = TowardsTail(camera);
  if (head_side != 0 || tail_side != 0 || list.first == camera) {
    if (tail_side != 0) {
      Store<u32>(tail_side + L::kNextOffset, head_side);
    } else {
      list.first = head_side;
    }
    if (head_side != 0) {
      Store<u32>(head_side + L::kPreviousOffset, tail_side);
    } else {
      list.last = tail_side;
    }
    Store<u32>(camera + L::kNextOffset, 0);
    Store<u32>(camera + L::kPreviousOffset, 0);
    list.count = list.count - 1;
  }
  for (u32 slot = 0; slot < FilledSlots(); ++slot) {
    if (ViewCamera(slot) == camera) {
      ViewCamera(slot) = 0;
    }
  }
  // The game leaves these two holding a camera that may be freed next.
  if (SubstituteCamera() == camera) {
    SubstituteCamera() = 0;
  }
  if (OverrideCamera() == camera) {
    OverrideCamera() = 0;
  }
}
GUEST_FUNCTION(0x8248DB20, CameraList::Remove);

// guest 0x8248DAA8
u32 CameraList::FindById(u32 identifier) {
  return FindListed([identifier](u32 camera) { return CameraIdentifier(camera) == identifier; });
}
GUEST_FUNCTION(0x8248DAA8, CameraList::FindById);

bool CameraList::Contains(u32 camera) {
  return camera != 0 && FindListed([camera](u32 listed) { return listed == camera; }) != 0;
}

// ---------------------------------------------------------------------------
// The view slots.

u32 ActivateViewSlot(u32 slot) {
  if (slot >= kSlotCount) {
    return 0;
  }
  const u32 camera = ViewCamera(slot);
  if (camera == 0) {
    return 0;
  }
  SelectedViewIndex() = slot;
  CameraPrepare(camera);
  const u32 rect = ViewRect(slot) != 0u ? u32{ViewRect(slot)} : kDefaultRect;
  SetFullScreenViewport(Load<f32>(rect), Load<f32>(rect + 4), Load<f32>(rect + 8), Load<f32>(rect + 12));
  return 1;
}

// guest 0x8248DE20
f32 ComputeViewAspect(u32 slot) {
  u32 rect = slot < kSlotCount ? u32{ViewRect(slot)} : 0u;
  if (rect == 0) {
    rect = kDefaultRect;
  }
  const ViewSlotImageConstants& k = ViewSlotImage();
  const ViewSlotState& state = GetViewSlotState();
  f32 width = Load<f32>(rect + 8);
  f32 height = Load<f32>(rect + 12);
  f32 kx = k.standardScaleX;
  f32 ky = k.standardScaleY;
  if (state.aspectOverride == 0) {
    const u32 setting = RenderSettings::DisplayModeSetting();
    if (setting != 0 && Translate<ScriptValue>(setting)->ToInt() != 0) {
      kx = k.alternativeScaleX;
      ky = k.alternativeScaleY;
    }
  } else {
    width = k.overrideSize;
    height = k.overrideSize;
    kx = state.aspectOverrideX;
    ky = state.aspectOverrideY;
  }
  const f32 across = width * kx;
  const f32 down = height * ky;
  return across / down;
}
GUEST_FUNCTION(0x8248DE20, ComputeViewAspect);

// guest 0x8248DEF8
void SetViewSlotCamera(u32 camera, u32 slot) {
  if (camera == 0) {
    camera = kDefaultCamera;
  }
  if (slot >= kSlotCount || slot > ViewCount()) {
    return;
  }
  if (slot == ViewCount()) {
    ViewCount() = slot + 1;
  }
  PutIntoSlot(camera, slot);
}
GUEST_FUNCTION(0x8248DEF8, SetViewSlotCamera);

// guest 0x8248D948
void RemoveViewSlot(u32 slot) {
  if (slot >= kSlotCount || ViewCamera(slot) == 0u) {
    return;
  }
  for (u32 i = slot; i + 1 < kSlotCount; ++i) {
    ViewCamera(i) = ViewCamera(i + 1);
    ViewRect(i) = ViewRect(i + 1);
  }
  ViewCamera(kSlotCount - 1) = 0;
  ViewRect(kSlotCount - 1) = 0;
  // A camera put past a count of 0 by hand leaves the count alone rather
  // than wrapping it, which would let any slot be filled out of order.
  if (ViewCount() != 0u) {
    ViewCount() = ViewCount() - 1;
  }
}
GUEST_FUNCTION(0x8248D948, RemoveViewSlot);

void ResetViewSlots() {
  for (u32 slot : {3u, 2u, 1u}) {
    RemoveViewSlot(slot);
  }
  const u32 index = ViewSlotImage().playerCameraIndex;
  u32 camera = index < kPlayerCameraCount ? u32{GetViewSlotState().playerCameras[index]} : 0u;
  if (camera == 0) {
    camera = kDefaultCamera;
  }
  if (ViewCount() == 0u) {
    ViewCount() = 1;
  }
  if (SlotZeroHeld(0)) {
    SubstituteCamera() = camera;
    RebuildCameraView(camera);
    ViewRect(0) = kDefaultRect;
    return;
  }
  ViewCamera(0) = camera;
  RebuildCameraView(camera);
  if (ViewRect(0) == 0u) {
    ViewRect(0) = kDefaultRect;
  }
  TakeSlotAspect(camera, 0);
  ViewRect(0) = kDefaultRect;
}

void ResetViewSlotsToDefault() {
  RenderModeWord() = 0;
  ResetViewSlots();
  if (ViewCount() == 0u) {
    ViewCount() = 1;
  }
  PutIntoSlot(kDefaultCamera, 0);
}

void SetViewSlotViewport(u32 record, u32 slot) {
  if (slot < kSlotCount) {
    ViewRect(slot) = record;
  }
}

void UpdateViewSlots() {
  for (u32 slot = 0; slot < FilledSlots(); ++slot) {
    const u32 camera = ViewCamera(slot);
    if (camera == 0) {
      continue;
    }
    Camera::UpdateMatrices(camera);
    Camera::UpdateMatrices(camera);
    CameraSlotUpdate(camera, slot);
  }
}
GUEST_FUNCTION(orv::addr::kUpdateViewSlotsForward, UpdateViewSlots);

void ViewSlots::BroadcastVector(u32 vector) {
  for (u32 slot = 0; slot < FilledSlots(); ++slot) {
    if (const u32 camera = ViewCamera(slot); camera != 0) {
      CameraVector(camera, vector);
    }
  }
}
GUEST_FUNCTION(orv::addr::kViewSlotsBroadcastVectorForward, ViewSlots::BroadcastVector);

// guest 0x8248E1D8
u32 AssignCameraById(u32 identifier, u32 kind, u32 slot) {
  const u32 camera = CameraList::FindById(identifier);
  if (camera == 0 || (kind != 0 && CameraKind(camera) != kind)) {
    return 0;
  }
  SetViewSlotCamera(camera, slot);
  return 1;
}
GUEST_FUNCTION(0x8248E1D8, AssignCameraById);

void SetAspectOverride() {
  ViewSlotState& state = GetViewSlotState();
  state.aspectOverride = 1;
  state.aspectOverrideX = ViewSlotImage().alternativeScaleX;
  state.aspectOverrideY = ViewSlotImage().alternativeScaleY;
}

void ClearAspectOverride() { GetViewSlotState().aspectOverride = 0; }

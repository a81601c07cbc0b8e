#include "port/game/render/layers/view_slots.h"

#include "kit/system/call_log.h"
#include "port/game/core/containers/sorted_list.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/frame/frame_globals.h"

namespace {
GuestGlobal<be<u32>> g_render_mode_word("RenderModeWord");
}  // namespace

u32 ActivateViewSlot(u32 slot) {
  tol::system::CallLog::Record("ActivateViewSlot");
  return slot < kViewSlotCount && ViewCamera(slot) != 0u ? 1 : 0;
}

void UpdateViewSlots() { tol::system::CallLog::Record("UpdateViewSlots"); }
void ViewSlots::BroadcastVector(u32) { tol::system::CallLog::Record("ViewSlots::BroadcastVector"); }

void ComputeItemLayoutFloats(u32 slot, f32 out[4]) {
  const u32 rect = slot < kViewSlotCount ? u32{ViewRect(slot)} : 0u;
  for (u32 i = 0; i < 4; ++i) {
    out[i] = rect != 0 ? Load<f32>(rect + 4 * i) : 0.0f;
  }
}

void DrawLayerWithViewport() { tol::system::CallLog::Record("DrawLayerWithViewport"); }

f32 ComputeViewAspect(u32 slot) {
  f32 floats[4];
  ComputeItemLayoutFloats(slot, floats);
  return floats[0];
}

void ViewSlots::RebuildCameraView(u32 camera) {
  if (Load<u32>(camera) != 0) {
    GuestVirtualCall<void>(camera, kCameraRebuildSlot);
  } else {
    Camera::RebuildView(camera);
  }
}

// guest 0x8248DEF8
void ViewSlots::SetCamera(u32 camera, u32 slot) {
  if (slot >= kSlotCount || slot > ViewCount()) {
    return;
  }
  if (camera == 0) {
    camera = kDefaultCamera;
  }
  if (slot == ViewCount()) {
    ViewCount() = ViewCount() + 1;
  }
  ViewCamera(slot) = camera;
  RebuildCameraView(camera);
  if (ViewRect(slot) == 0u) {
    ViewRect(slot) = kDefaultRect;
  }
}
GUEST_FUNCTION(0x8248DEF8, ViewSlots::SetCamera);

// guest 0x8248E1D8
u32 ViewSlots::SetCameraChecked(u32 identifier, u32 expected, u32 argument) {
  const u32 camera = CameraList::FindById(identifier);
  if (camera == 0 || (expected != 0 && GuestVirtualCall<u32>(camera, kCameraCheckSlot) != expected)) {
    return 0;
  }
  SetCamera(camera, argument);
  return 1;
}
GUEST_FUNCTION(0x8248E1D8, ViewSlots::SetCameraChecked);

// guest 0x8248D948
void ViewSlots::Remove(u32 slot) {
  if (slot >= kSlotCount || ViewCamera(slot) == 0u) {
    return;
  }
  for (u32 i = slot; i + 1 < kSlotCount; ++i) {
    ViewCamera(i) = ViewCamera(i + 1);
    ViewRect(i) = ViewRect(i + 1);
  }
  ViewCamera(kSlotCount - 1) = 0;
  ViewRect(kSlotCount - 1) = 0;
  // A camera past the filled count (set by hand) leaves a count of 0 alone.
  if (ViewCount() != 0u) {
    ViewCount() = ViewCount() - 1;
  }
}
GUEST_FUNCTION(0x8248D948, ViewSlots::Remove);

namespace {

// Calls `visit` with each listed camera until it answers true; the walk
// goes no further than the list counts, so a broken link cannot loop.
template <typename Visit>
u32 FindListed(Visit visit) {
  const SortedCameraList& list = SortedCameraList::Get();
  u32 camera = list.first;
  for (u32 i = 0; i < list.count && camera != 0; ++i) {
    if (visit(camera)) {
      return camera;
    }
    camera = Load<u32>(camera + SortedCameraList::kNextOffset);
  }
  return 0;
}

}  // namespace

// guest 0x8248DAA8
u32 CameraList::FindById(u32 identifier) {
  return FindListed([identifier](u32 camera) {
    return GuestVirtualCall<u32>(camera, ViewSlots::kCameraIdentifierSlot) == identifier;
  });
}
GUEST_FUNCTION(0x8248DAA8, CameraList::FindById);

bool CameraList::Contains(u32 camera) {
  return camera != 0 && FindListed([camera](u32 listed) { return listed == camera; }) != 0;
}

// guest 0x8248DB20
void ObjectList::Unlink(u32 camera) {
  if (!CameraList::Contains(camera)) {
    return;
  }
  SortedCameraList& list = SortedCameraList::Get();
  const u32 next = Load<u32>(camera + SortedCameraList::kNextOffset);
  const u32 previous = Load<u32>(camera + SortedCameraList::kPreviousOffset);
  if (previous != 0) {
    Store<u32>(previous + SortedCameraList::kNextOffset, next);
  } else {
    list.first = next;
  }
  if (next != 0) {
    Store<u32>(next + SortedCameraList::kPreviousOffset, previous);
  } else {
    list.last = previous;
  }
  Store<u32>(camera + SortedCameraList::kNextOffset, 0);
  Store<u32>(camera + SortedCameraList::kPreviousOffset, 0);
  list.count = list.count - 1;
  for (u32 slot = ViewSlots::kSlotCount; slot-- > 0;) {
    if (ViewCamera(slot) == camera) {
      ViewSlots::Remove(slot);
    }
  }
}
GUEST_FUNCTION(0x8248DB20, ObjectList::Unlink);

be<u32>& RenderModeWord() { return g_render_mode_word.get(); }

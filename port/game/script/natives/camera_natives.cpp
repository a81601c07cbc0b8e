/*
 * Lets scripts manage the camera list and the view slots that show its cameras. Each native reads
 * raw argument payloads, checks the slot or camera, and passes on to the list or slot functions; a
 * refused argument changes nothing. Natives that answer leave the result unset on refusal, except
 * ActivateById, which answers 0 or 1.
 */
#include "port/game/script/natives/camera_natives.h"

#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"

namespace {

u32 Payload(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index); }
// The comparison is unsigned, so a negative script number turns into a large one and is refused
// too.
bool IsSlot(u32 slot) { return slot < ViewSlots::kSlotCount; }

}  // namespace

// guest 0x824CCD90
void CameraNatives::RemoveViewSlot(ScriptVm*, NativeCallRecord* record) {
  // The leading :: on the call below picks the global function; without it the name would mean
  // this member.
  if (const u32 slot = Payload(record, 0); IsSlot(slot)) {
    ::RemoveViewSlot(slot);
  }
}
GUEST_FUNCTION(0x824CCD90, CameraNatives::RemoveViewSlot);

// guest 0x824CCDA0
void CameraNatives::SetViewRect(ScriptVm*, NativeCallRecord* record) {
  const u32 slot = Payload(record, 0);
  if (!IsSlot(slot)) {
    return;
  }
  // Each slot has its own block of four words, 16 bytes: slot 2 starts 32 bytes into the area.
  const u32 rect = ViewSlots::kScriptRects + 16 * slot;
  for (u32 i = 0; i < 4; ++i) {
    // Arguments 1 to 4 are stored as raw words, with no conversion between integer and float.
    Store<u32>(rect + 4 * i, Payload(record, 1 + i));
  }
  SetViewSlotViewport(rect, slot);
}
GUEST_FUNCTION(0x824CCDA0, CameraNatives::SetViewRect);

// guest 0x824CCDF8
void CameraNatives::RemoveCamera(ScriptVm*, NativeCallRecord* record) {
  if (const u32 camera = Payload(record, 0); camera != 0) {
    CameraList::Remove(camera);
  }
}
GUEST_FUNCTION(0x824CCDF8, CameraNatives::RemoveCamera);

// guest 0x824CCE08
void CameraNatives::AddCamera(ScriptVm*, NativeCallRecord* record) {
  const u32 camera = Payload(record, 0);
  // Linking a listed camera again would close the list into a cycle.
  if (camera == 0 || CameraList::Contains(camera)) {
    return;
  }
  CameraList::Add(camera);
}
GUEST_FUNCTION(0x824CCE08, CameraNatives::AddCamera);

// guest 0x824CCE60
void CameraNatives::GetViewSlotCamera(ScriptVm*, NativeCallRecord* record) {
  if (const u32 slot = Payload(record, 0); IsSlot(slot)) {
    record->SetResultId(ViewCamera(slot));
  }
}
GUEST_FUNCTION(0x824CCE60, CameraNatives::GetViewSlotCamera);

// guest 0x824CCEC0
void CameraNatives::FindCameraText(ScriptVm*, NativeCallRecord* record) {
  // Without a camera the game copied a text from address 0; the answer
  // stays nil instead.
  if (const u32 camera = CameraList::FindById(Payload(record, 0)); camera != 0) {
    record->SetResultString(camera);
  }
}
GUEST_FUNCTION(0x824CCEC0, CameraNatives::FindCameraText);

// guest 0x824CCF00
void CameraNatives::SetViewSlotCamera(ScriptVm*, NativeCallRecord* record) {
  // The camera comes first and the slot second here; SetViewSlotCameraById takes them the other
  // way round.
  if (const u32 slot = Payload(record, 1); IsSlot(slot)) {
    ::SetViewSlotCamera(Payload(record, 0), slot);
  }
}
GUEST_FUNCTION(0x824CCF00, CameraNatives::SetViewSlotCamera);

// guest 0x824CCF10
void CameraNatives::SetViewSlotCameraById(ScriptVm*, NativeCallRecord* record) {
  const u32 slot = Payload(record, 0);
  if (!IsSlot(slot)) {
    return;
  }
  // An identifier that matches no camera leaves the slot with the one it has.
  if (const u32 camera = CameraList::FindById(Payload(record, 1)); camera != 0) {
    ::SetViewSlotCamera(camera, slot);
  }
}
GUEST_FUNCTION(0x824CCF10, CameraNatives::SetViewSlotCameraById);

// guest 0x824DB978
void CameraNatives::ActivateById(ScriptVm*, NativeCallRecord* record) {
  const u32 identifier = Payload(record, 0);
  // The second argument is never read; its presence alone selects this path.
  if (record->argumentCount == 2) {
    record->SetResultInt(AssignCameraById(identifier, identifier, 0) != 0 ? 1 : 0);
    return;
  }
  const u32 camera = CameraList::FindById(identifier);
  if (camera == 0) {
    record->SetResultInt(0);
    return;
  }
  // Slot 0 is about to be used, so at least one view has to count.
  if (ViewCount() == 0u) {
    ViewCount() = 1;
  }
  // While the default camera is forced and holds slot 0, the slot is left alone and the new camera
  // becomes the substitute.
  if (ForceDefaultCamera() != 0 && ViewCamera(0) == ViewSlots::kDefaultCamera) {
    SubstituteCamera() = camera;
    ViewSlots::RebuildCameraView(camera);
    record->SetResultInt(1);
    return;
  }
  ViewCamera(0) = camera;
  ViewSlots::RebuildCameraView(camera);
  // A rectangle already set is kept; the default fills in for none.
  if (ViewRect(0) == 0u) {
    ViewRect(0) = ViewSlots::kDefaultRect;
  }
  CameraBase& c = *Translate<CameraBase>(camera);
  // Computed last, once slot 0 has its camera and a rectangle. The flag below marks the projection
  // as out of date, since the aspect has changed.
  c.aspectRatio = ComputeViewAspect(0);
  c.projectionDirty = 1;
  record->SetResultInt(1);
}
GUEST_FUNCTION(0x824DB978, CameraNatives::ActivateById);

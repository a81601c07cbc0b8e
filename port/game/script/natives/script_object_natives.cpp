#include "port/game/script/natives/script_object_natives.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/avatar/avatar_viewer.h"
#include "port/game/render/instance/camera.h"
#include "port/game/script/natives/live_objects.h"

namespace {

constexpr u32 kNameHashSeed = 0x04C11DB7;
constexpr u32 kCameraVector100 = 0x100;
constexpr u32 kCameraVectorA0 = 0xA0;

// The first three words of the camera's vector; the fourth keeps its word.
void WriteVector(u32 camera, u32 offset, u32 x, u32 y, u32 z) {
  Store<u32>(camera + offset, x);
  Store<u32>(camera + offset + 4, y);
  Store<u32>(camera + offset + 8, z);
}

void SetCameraVector(NativeCallRecord* record, u32 offset) {
  const u32 camera = record->ArgumentPayload(0);
  // The game wrote through any word it was given; only a camera this
  // native family made is written.
  if (!LiveCameras().Contains(camera)) {
    return;
  }
  WriteVector(camera, offset, record->ArgumentPayload(1), record->ArgumentPayload(2), record->ArgumentPayload(3));
}

static_assert(kScriptObjectClasses[2].size == sizeof(AvatarViewer) &&
              kScriptObjectClasses[2].classTable == AvatarViewer::kClassTable);

u32 CreateOfClass(const ScriptObjectClass& c) {
  const u32 object = AllocateMemory(c.size);
  if (object == 0) {
    return 0;
  }
  if (c.classTable == AvatarViewer::kClassTable) {
    return AvatarViewer::Construct(object);
  }
  Store<u32>(object, c.classTable);
  if (c.size == 12) {
    Store<u32>(object + 4, 0);
    Store<u32>(object + 8, 0);
  }
  return object;
}

}  // namespace

// guest 0x8243B4E8
void NativeCreateScriptObject(ScriptVm*, NativeCallRecord* record) {
  const u32 wanted = record->ArgumentPayload(0);
  u32 object = 0;
  for (const ScriptObjectClass& c : kScriptObjectClasses) {
    if (HashNameLookup2(c.nameText, c.nameLength, kNameHashSeed) == wanted) {
      object = CreateOfClass(c);
      break;
    }
  }
  SetResultObjectAddress(record, object);
}
GUEST_FUNCTION(0x8243B4E8, NativeCreateScriptObject);

// guest 0x8243CFA0
void NativeDeleteObject(ScriptVm*, NativeCallRecord* record) {
  const u32 object = record->ArgumentPayload(0);
  if (object == 0) {
    return;
  }
  const bool camera = LiveCameras().Remove(object);
  // The game called slot 0 of whatever the word addressed; an object whose
  // table the port cannot call is left alone, except for a camera of ours,
  // whose block is given back.
  if (HasKnownClassTable(object)) {
    GuestVirtualCall<u32>(object, 0, 1u);
  } else if (camera) {
    AllocatorA().Free(object);
  }
}
GUEST_FUNCTION(0x8243CFA0, NativeDeleteObject);

// guest 0x8243D040
void NativeCreateCamera(ScriptVm*, NativeCallRecord* record) {
  const u32 camera = AllocatorA().Allocate(kCameraSize, 0);
  if (camera == 0) {
    record->SetResultId(0);
    return;
  }
  Camera::Construct(camera);
  const u32 c = Load<u32>(kCameraDefaultComponent);
  WriteVector(camera, kCameraVector100, c, c, c);
  WriteVector(camera, kCameraVectorA0, c, c, c);
  if (!LiveCameras().Add(camera)) {
    // No script could use a camera the set cannot hold: it is not handed out.
    AllocatorA().Free(camera);
    record->SetResultId(0);
    return;
  }
  record->SetResultId(camera);
}
GUEST_FUNCTION(0x8243D040, NativeCreateCamera);

// guest 0x8243CFD0
void NativeSetCameraVector100(ScriptVm*, NativeCallRecord* record) { SetCameraVector(record, kCameraVector100); }
GUEST_FUNCTION(0x8243CFD0, NativeSetCameraVector100);

// guest 0x8243D008
void NativeSetCameraVectorA0(ScriptVm*, NativeCallRecord* record) { SetCameraVector(record, kCameraVectorA0); }
GUEST_FUNCTION(0x8243D008, NativeSetCameraVectorA0);

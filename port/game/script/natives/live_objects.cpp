/*
 * Keeps fixed-size sets of object addresses, so that an address held by a script can be checked
 * before use, and answers such addresses as script values. Entries stay packed at the front: Add
 * appends, and Remove fills the gap with the last entry, so order is not kept.
 */
#include "port/game/script/natives/live_objects.h"

#include "port/game/script/vm/native_call.h"

namespace {

GuestGlobal<LiveObjectList> g_live_text_buffers("LiveTextBuffers");
GuestGlobal<LiveObjectList> g_live_render_target_sets("LiveRenderTargetSets");
GuestGlobal<LiveObjectList> g_live_avatar_models("LiveAvatarModels");
GuestGlobal<LiveObjectList> g_live_cameras("LiveCameras");

}  // namespace

bool LiveObjectList::Contains(u32 object) const {
  if (object == 0) {
    return false;
  }
  // The count is clamped so that a value above the capacity, say 300, scans 256 entries and stays
  // inside the array.
  const u32 n = count < kCapacity ? u32{count} : kCapacity;
  for (u32 i = 0; i < n; ++i) {
    if (objects[i] == object) {
      return true;
    }
  }
  return false;
}

bool LiveObjectList::Add(u32 object) {
  if (count >= kCapacity) {
    return false;
  }
  objects[count] = object;
  count = count + 1;
  return true;
}

bool LiveObjectList::Remove(u32 object) {
  const u32 n = count < kCapacity ? u32{count} : kCapacity;
  for (u32 i = 0; i < n; ++i) {
    if (objects[i] == object) {
      // Removing A from {A, B, C} leaves {C, B} with count 2. If the entry is itself the last, it
      // is copied onto itself and then cleared.
      objects[i] = objects[n - 1];
      objects[n - 1] = 0;
      count = n - 1;
      return true;
    }
  }
  return false;
}

LiveObjectList& LiveTextBuffers() { return g_live_text_buffers.get(); }
LiveObjectList& LiveRenderTargetSets() { return g_live_render_target_sets.get(); }
LiveObjectList& LiveAvatarModels() { return g_live_avatar_models.get(); }
LiveObjectList& LiveCameras() { return g_live_cameras.get(); }

void SetResultObjectAddress(NativeCallRecord* record, u32 object) {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* value = frame.as<ScriptValue>();
  value->Construct(object, ScriptType::ObjectAddress);
  record->SetResultCopy(value);
  value->Release();
}

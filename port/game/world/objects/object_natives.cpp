/*
 * Carries out script calls that concern model drawing, scene resources, shaders and track values,
 * reading the arguments from the call record and passing the work on. The two scene look-ups set
 * the result to nil first, so a wrong type, a resource address of 0 or a failed search can simply
 * return. A hit builds its value on the guest stack, assigns it to the result and then releases
 * the temporary. The shader and drawing natives leave the result untouched.
 */
#include "port/game/world/objects/object_natives.h"

#include "port/game/core/text/small_utilities.h"
#include "port/game/render/instance/id_table.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/precompiled_shaders.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_type_statics.h"
#include "port/game/world/objects/model_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The result starts as nil whatever the caller left there.
void ClearResult(NativeCallRecord* record) {
  // The comparison is by address: a result that is the shared nil itself is not assigned to
  // itself.
  if (&record->result != &NilScriptValue()) {
    record->result.Assign(&NilScriptValue());
  }
}

bool IsSceneResource(const NativeCallRecord* record) {
  return static_cast<s32>(record->ArgumentType(0)) == ScriptSceneResourceType();
}

}  // namespace

s32 ScriptSceneResourceType() { return NamedScriptTypeCode(NamedScriptType::kSceneResource); }
s32 ScriptSceneNodeType() { return NamedScriptTypeCode(NamedScriptType::kSceneNode); }

u32 SetModelDrawingNative(ScriptVm*, NativeCallRecord* record) {
  // Only the payload counts, not the argument's type: -1 switches drawing on, and nil, whose
  // payload is 0, switches it off.
  const u8 on = record->ArgumentPayload(0) != 0 ? 1 : 0;
  DrawingSwitch() = on;
  return on;
}
GUEST_FUNCTION(orv::addr::kSetModelDrawingNative, SetModelDrawingNative);

void FindSceneNodeNative(ScriptVm*, NativeCallRecord* record) {
  ClearResult(record);
  // A resource value of address 0 has no list to search.
  if (!IsSceneResource(record) || record->ArgumentPayload(0) == 0) {
    return;
  }
  // Argument 1 goes to the search as a hash; its type is not looked at.
  const u32 node = NodeList::FindByNameHash(record->ArgumentPayload(0), record->ArgumentPayload(1));
  if (node == 0) {
    return;
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* value = frame.as<ScriptValue>();
  value->Construct(node, ScriptSceneNodeType());
  record->result.Assign(value);
  // The release comes after the assignment, which still reads the temporary.
  value->Release();
}
GUEST_FUNCTION(orv::addr::kFindSceneNodeNative, FindSceneNodeNative);

void GetSceneEntryItemsNative(ScriptVm*, NativeCallRecord* record) {
  ClearResult(record);
  if (!IsSceneResource(record) || record->ArgumentPayload(0) == 0) {
    return;
  }
  const u32 entry = IdTable::FindEntry(record->ArgumentPayload(0), record->ArgumentPayload(1));
  if (entry == 0) {
    return;
  }
  const IdTableEntry& e = *Translate<IdTableEntry>(entry);
  // A count of 0 is not a miss: the array is still made and answered empty, unlike an absent
  // entry, which answers nil.
  const u32 n = e.count;
  GuestStackFrame frame(2 * sizeof(ScriptValue));
  ScriptValue* array = frame.as<ScriptValue>();
  ScriptValue* item = array + 1;
  *array = ScriptValue{};
  const u32 descriptor = ScriptArray::Descriptor();
  ScriptTypeDescriptor::CreateValue(descriptor, array, static_cast<s32>(n));
  const s32 array_type = Translate<ScriptTypeDescriptor>(descriptor)->code;
  for (u32 i = 0; i < n; ++i) {
    // Anything but an array would be written through as one: stop filling.
    if (!GuestCheck(array->type == array_type)) {
      break;
    }
    // The array is looked up afresh on each pass, and an index at or beyond its own count is
    // skipped, so a shorter array than asked for is not written past its end.
    const ScriptArray& a = ScriptArray::At(array->payload);
    if (static_cast<s32>(i) < a.count) {
      item->Construct(Load<u32>(e.items + 4 * i), ScriptType::UInt);
      Translate<ScriptValue>(a.elements + 8 * i)->Assign(item);
      item->Release();
    }
  }
  // Also reached after the early stop, so whatever value the array type made becomes the result,
  // even a non-array.
  record->result.Assign(array);
  array->Release();
}
GUEST_FUNCTION(orv::addr::kGetSceneEntryItemsNative, GetSceneEntryItemsNative);

void LoadShaderNative(ScriptVm*, NativeCallRecord* record) {
  // The name reaches file names: at most the buffer's length of it is taken.
  GuestStackFrame frame(kShaderSetNameSize);
  const u32 name = frame.address();
  // With no source text the name stays empty, and the loader is still called with it.
  Store<u8>(name, 0);
  if (const u32 source = record->ArgumentPayload(0); source != 0) {
    // The bound keeps off the buffer's last byte, which is then set to zero, so a name that fills
    // the buffer still ends.
    CopyUntilZeroBounded(name, name + kShaderSetNameSize - 1, source);
  }
  Store<u8>(name + kShaderSetNameSize - 1, 0);
  LoadShaderFromNamedSource(frame.address());
}
GUEST_FUNCTION(orv::addr::kLoadShaderNative, LoadShaderNative);

void SetUpShaderState(ScriptVm*, NativeCallRecord*) { ResetShaderSetToDefault(); }
GUEST_FUNCTION(orv::addr::kSetUpShaderState, SetUpShaderState);

void ObjectFamilyEmptyNative(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(orv::addr::kObjectFamilyEmptyNative, ObjectFamilyEmptyNative);

void NativeSetTrackValue(u32 /*machine*/, u32 call) {
  // The call holds the address of the type bytes at +8 and of the payloads at +12. Types take one
  // byte per argument and payloads four, so argument 1's float is at payloads + 4.
  const u32 types = Load<u32>(call + 8);
  const u32 payloads = Load<u32>(call + 12);
  const ScriptTypeDescriptor& descriptor = *Translate<ScriptTypeDescriptor>(NamedScriptType::kModel);
  // The code is compared only once the model type is registered; before that no argument counts as
  // a model.
  if (descriptor.registered == 0 || static_cast<s32>(Load<u8>(types)) != descriptor.code) {
    return;
  }
  const u32 object = Load<u32>(payloads);
  if (object == 0) {
    return;
  }
  ModelObject::SetTrackValue(object, Load<f32>(payloads + 4));
}

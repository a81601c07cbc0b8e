/*
 * Turns script calls into engine look-ups: a native reads payload words from its call record, asks
 * a map or a node list for an object's address, and on a hit has the record's result made into a
 * typed handle. Type codes come from the descriptors at the moment of use, so a type has to be
 * registered before handles of it can be made. A look-up that yields 0 returns with the result as
 * it was. A separate pair of natives writes and reads one shared flag byte. Each GUEST_FUNCTION
 * line ties the function above it to its guest address.
 */
#include "port/game/script/natives/handle_natives.h"

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/view_globals.h"
#include "port/generated/default/port_addresses.h"

bool LayerHandleTypes::ArgumentIs(const NativeCallRecord* record, u32 i, u32 descriptor) {
  return static_cast<s32>(record->ArgumentType(i)) == Translate<ScriptTypeDescriptor>(descriptor)->code;
}

void LayerHandleTypes::SetResultHandle(NativeCallRecord* record, u32 descriptor, u32 object) {
  if (const s32 code = Translate<ScriptTypeDescriptor>(descriptor)->code; code < 0) {
    // A type whose initialiser has not run: a value of no code would raise
    // the machine's assertion.
    TOL_LOG_WARN(GetCoreLogCategory(), "No handle of descriptor {:08X} to {:08X}: the type has no code", descriptor,
                 object);
    return;
  }
  // The value is built in a guest stack frame that lasts only for this call, so the result must
  // take it before Release ends the temporary.
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* handle = frame.as<ScriptValue>();
  handle->Construct(object, Translate<ScriptTypeDescriptor>(descriptor)->code);
  record->result.Assign(handle);
  handle->Release();
}

u32 LayerHandleTypes::LiveObject(u32 payload, u32 size, const char* native) {
  if (payload == 0) {
    return 0;
  }
  // The address has to be the block's first byte: with a block at 0x1000, a payload of 0x1010 is
  // refused although memory in use holds it. The block is read only once the search has filled it
  // in.
  if (HoldingAllocation block; FindHoldingAllocation(payload, &block) && block.start == payload && block.size >= size) {
    return payload;
  }
  TOL_LOG_WARN(GetCoreLogCategory(), "{}: {:08X} is no live object of {} bytes; nothing done", native, payload, size);
  return 0;
}

void HandleNatives::GetContainer(ScriptVm*, NativeCallRecord* record) {
  // The map is looked up, never grown: nothing registered leaves the result.
  if (const u32 container = GlobalIdMap::Find(record->ArgumentPayload(1)); container != 0) {
    LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::kContainer, container);
  }
}
GUEST_FUNCTION(orv::addr::kHandleNativesGetContainer, HandleNatives::GetContainer);

void HandleNatives::FindDefinitionNode(ScriptVm*, NativeCallRecord* record) {
  const u32 container = record->ArgumentPayload(1);
  // Argument 1 is used by payload alone, its type is not tested; a zero payload ends here, before
  // the list search reads from it.
  if (container == 0) {
    return;
  }
  if (const u32 node = ItemList::FindByLinkedId(container, record->ArgumentPayload(2)); node != 0) {
    LayerHandleTypes::SetResultHandle(record, LayerHandleTypes::kDefinitionNode, node);
  }
}
GUEST_FUNCTION(orv::addr::kHandleNativesFindDefinitionNode, HandleNatives::FindDefinitionNode);

void HandleNatives::NoOperationA(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(orv::addr::kHandleNativesNoOperationA, HandleNatives::NoOperationA);
void HandleNatives::NoOperationB(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(orv::addr::kHandleNativesNoOperationB, HandleNatives::NoOperationB);
void HandleNatives::NoOperationC(ScriptVm*, NativeCallRecord*) {}
GUEST_FUNCTION(orv::addr::kHandleNativesNoOperationC, HandleNatives::NoOperationC);

void RenderNatives::SetReducedRendering(ScriptVm*, NativeCallRecord* record) {
  ReducedRenderFlag() = record->ArgumentPayload(0) != 0 ? 1 : 0;
}
GUEST_FUNCTION(orv::addr::kRenderNativesSetReducedRendering, RenderNatives::SetReducedRendering);

// The answer travels as the function's return word, so a caller looking at the record's result
// finds it unchanged.
u32 RenderNatives::IsReducedRendering(ScriptVm*, NativeCallRecord*) { return ReducedRenderFlag(); }
GUEST_FUNCTION(orv::addr::kRenderNativesIsReducedRendering, RenderNatives::IsReducedRendering);

#include "port/game/script/natives/fixed_result_natives.h"

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/system/system_services_base.h"

namespace {

void ReturnZero(NativeCallRecord* record) { record->SetResultInt(0); }

// The object of argument 0 when a method can be called for it: its class
// table is the image's or one the port built, and the slot leads to a
// registered function. The game called through whatever word the payload
// pointed at; a script's bad argument now leaves the result untouched.
u32 CallableObject(const NativeCallRecord* record, u32 slot) {
  const u32 object = record->ArgumentPayload(0);
  if (!HasKnownClassTable(object)) {
    return 0;
  }
  const u32 method = Load<u32>(Load<u32>(object) + slot);
  return method != 0 && tol::runtime::LookupFunction(method) != nullptr ? object : 0;
}

void Forward(NativeCallRecord* record, u32 slot) {
  if (const u32 object = CallableObject(record, slot); object != 0) {
    GuestVirtualCall<void>(object, slot, tol::memory::HostToGuest(record));
  }
}

}  // namespace

// guest 0x82438D38
void NativeReturnSecondArgument(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(record->ArgumentPayload(1)));
}
GUEST_FUNCTION(0x82438D38, NativeReturnSecondArgument);

void NativeReturnZero1(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero2(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero3(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero4(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero5(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero6(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
void NativeReturnZero7(ScriptVm*, NativeCallRecord* record) { ReturnZero(record); }
GUEST_FUNCTION(0x82438D88, NativeReturnZero1);
GUEST_FUNCTION(0x82439DB0, NativeReturnZero2);
GUEST_FUNCTION(0x82439DF0, NativeReturnZero3);
GUEST_FUNCTION(0x82439E30, NativeReturnZero4);
GUEST_FUNCTION(0x82439E70, NativeReturnZero5);
GUEST_FUNCTION(0x82439EB0, NativeReturnZero6);
GUEST_FUNCTION(0x82439EF0, NativeReturnZero7);

// guest 0x82439508
void NativeGatedReturnZero(ScriptVm*, NativeCallRecord* record) {
  const u32 system = SystemServicesInstance();
  // Without a system object the gate cannot be read: untouched, as when shut.
  if (system == 0 || Translate<SystemServicesBase>(system)->promptShown != 0) {
    return;
  }
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x82439508, NativeGatedReturnZero);

// guest 0x8243B3B0
void NativeForwardToSlot20(ScriptVm*, NativeCallRecord* record) { Forward(record, 20); }
GUEST_FUNCTION(0x8243B3B0, NativeForwardToSlot20);
// guest 0x8243B3D8
void NativeForwardToSlot16(ScriptVm*, NativeCallRecord* record) { Forward(record, 16); }
GUEST_FUNCTION(0x8243B3D8, NativeForwardToSlot16);
// guest 0x8243B400
void NativeForwardToSlot12(ScriptVm*, NativeCallRecord* record) { Forward(record, 12); }
GUEST_FUNCTION(0x8243B400, NativeForwardToSlot12);
// guest 0x8243B428
void NativeForwardToSlot24(ScriptVm*, NativeCallRecord* record) { Forward(record, 24); }
GUEST_FUNCTION(0x8243B428, NativeForwardToSlot24);
// guest 0x8243B450
void NativeForwardToSlot4(ScriptVm*, NativeCallRecord* record) { Forward(record, 4); }
GUEST_FUNCTION(0x8243B450, NativeForwardToSlot4);

// guest 0x8243B478
void NativeAskObjectSlot8(ScriptVm*, NativeCallRecord* record) {
  const u32 object = CallableObject(record, 8);
  if (object == 0) {
    return;
  }
  const u32 answer = GuestVirtualCall<u32>(object, 8u, tol::memory::HostToGuest(record));
  record->SetResultInt(static_cast<s32>(answer & 0xFF));
}
GUEST_FUNCTION(0x8243B478, NativeAskObjectSlot8);

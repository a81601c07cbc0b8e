#include "port/game/core/classes/fatal_error.h"

#include "kit/system/kernel_debug.h"
#include "port/game/core/classes/guest_code_call.h"

namespace {

// The run time's fatal invalid-parameter path, entered with every argument 0.
[[noreturn]] void InvokeFatalInvalidParameter() {
  TOL_LOG_CRITICAL(GetCoreLogCategory(), "[FATAL] Fail-fast report, status 0x{:08X}", kFailFastInvalidParameterStatus);
  tol::kernel::KeBugCheck(kFatalBugCheckCode);
}

[[noreturn]] void RaiseStandardError(u32 class_table, std::string_view kind, std::string_view message) {
  TOL_LOG_CRITICAL(GetCoreLogCategory(), "[FATAL] {}: {}", kind, message);
  GuestStackFrame frame(sizeof(ExceptionRecord));
  ExceptionRecord* record = frame.as<ExceptionRecord>();
  record->classTable = class_table;
  record->what = 0;
  RaiseFatalError(frame.address());
}

}  // namespace

GuestGlobal<be<u32>>& FatalErrorRaiseHook() {
  static GuestGlobal<be<u32>> hook("RaiseFatalError hook");
  return hook;
}

// guest 0x82129A80
void RaiseFatalError(u32 exception) {
  const ExceptionRecord& record = *Translate<ExceptionRecord>(exception);
  TOL_LOG_CRITICAL(GetCoreLogCategory(), "[FATAL] Exception raised: object {:08X}, class table {:08X}", exception,
                   record.classTable.value());
  if (u32 hook = FatalErrorRaiseHook().get(); hook != 0) {
    CallGuestCodeIfKnown(hook, exception);
  }
  if (record.classTable != 0) {
    CallClassSlotIfKnown(exception, 8);
  }
  // Neither the hook nor the raise step may bring control back to the raise site.
  InvokeFatalInvalidParameter();
}
GUEST_FUNCTION(0x82129A80, RaiseFatalError);

void RaiseOutOfMemoryError() { RaiseStandardError(kOutOfMemoryErrorClassTable, "out of memory", "bad allocation"); }

void ThrowLengthError(std::string_view message) { RaiseStandardError(kLengthErrorClassTable, "length error", message); }

void ThrowOutOfRange(std::string_view message) {
  RaiseStandardError(kOutOfRangeErrorClassTable, "out of range", message);
}

// guest 0x82133A18
// The game's debug print: its 190 call sites prepare texts and values that
// are never printed, whatever the registers hold.
namespace {
void NoOperationEntry(PPCContext&, u8*) {}
const tol::runtime::GuestFunctionRegistrar kNoOperation(0x82133A18, &NoOperationEntry, "NoOperation");
}  // namespace

// guest 0x8212BF88
// Only spills its argument registers into the caller's parameter area, which
// the caller's frame already reserves, so nothing of guest state changes.
void SpillVarArgRegisters(u32 /*text*/) {}
GUEST_FUNCTION(0x8212BF88, SpillVarArgRegisters);

// guest 0x821345D0
u32 RefCountedObject::Release(u32 object) {
  s32 count = Load<s32>(object + kRefCountOffset);
  // The count is not tested first: releasing at 0 only makes it negative.
  Store<s32>(object + kRefCountOffset, static_cast<s32>(static_cast<u32>(count) - 1));
  if (count == 1) {
    CallClassSlotIfKnown(object, kReleaseResourcesSlot);
    CallClassSlotIfKnown(object, kDestroySlot, 1u);
  }
  return 0;
}
GUEST_FUNCTION(0x821345D0, RefCountedObject::Release);

void RefCountedObject::ReleaseSlot(u32 slot) {
  u32 object = Load<u32>(slot);
  if (object == 0) {
    return;
  }
  Store<u32>(slot, 0);
  Release(object);
}

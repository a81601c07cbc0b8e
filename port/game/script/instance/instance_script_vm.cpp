/*
 * Builds the game's script machine and starts script runs on it, with the context word as the
 * state that runs share. The call wrappers store the caller's context there and leave it in place,
 * whereas a ScopedCallContext saves the old word and restores it.
 */
#include "port/game/script/instance/instance_script_vm.h"

#include "port/game/core/memory/guest_class_table.h"
#include "port/game/script/vm/script_package.h"

namespace {

// Entry position selects the operation, so the order here must not change.
const GuestClassTable<ScriptVmSlot::Count> g_class_table(
    "InstanceScriptVm class table",
    {GUEST_CLASS_ENTRY(ScriptVm::UnusedOperation), GUEST_CLASS_ENTRY(ScriptVm::AllocateMemory),
     GUEST_CLASS_ENTRY(ScriptVm::FreeMemory), GUEST_CLASS_ADDRESS(kScriptVmCallNative, "ScriptVm::CallNative")});

}  // namespace

u32 InstanceScriptVm::ClassTable() { return g_class_table.address(); }

// Writes neither the wait counter nor the bind flag; both keep what the memory held.
void InstanceScriptVm::Construct(u32 machine) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  m.base.classTable = ClassTable();
  m.base.module = 0;
  m.base.payloads = 0;
  m.base.types = 0;
  m.base.capacity = 0;
  m.base.count = 0;
  m.base.frameBase = 0;
  m.base.runState = ScriptRunState::Idle;
  m.extraWord = 0;
  m.contextWord = 0;
}

// guest 0x82476E08
u32 InstanceScriptVm::CallAtOffset(u32 machine, u32 out, u32 offset, u32 context) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  // Must precede the call, since natives look the context up during the run.
  m.contextWord = context;
  return m.base.CallAtOffset(Translate<ScriptValue>(out), offset);
}
GUEST_FUNCTION(0x82476E08, InstanceScriptVm::CallAtOffset);

u32 InstanceScriptVm::CallAtOffsetWithArgs(u32 machine, u32 out, u32 offset, u32 context, u32 args) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  m.contextWord = context;
  return m.base.CallAtOffsetWithArgs(Translate<ScriptValue>(out), offset, Translate<ScriptValue>(args));
}

// The initialiser saves the old word before the body overwrites it. Scopes must therefore end in
// reverse order: with A outside B, ending B brings A back.
ScopedCallContext::ScopedCallContext(u32 machine, u32 owner)
    : frame_(sizeof(ScriptCallContext)),
      machine_(machine),
      previous_(Translate<InstanceScriptVm>(machine)->contextWord) {
  *frame_.as<ScriptCallContext>() = ScriptCallContext{machine, owner};
  Translate<InstanceScriptVm>(machine)->contextWord = frame_.address();
}

ScopedCallContext::~ScopedCallContext() { Translate<InstanceScriptVm>(machine_)->contextWord = previous_; }

LocalScriptResult::LocalScriptResult() : frame_(sizeof(ScriptValue)) { *value() = ScriptValue{}; }
// Releases the value while its stack frame still exists, as members are destroyed after this body.
LocalScriptResult::~LocalScriptResult() { value()->Release(); }

void InstanceVmEmptyOperationA() {}
void InstanceVmEmptyOperationB() {}

// The script-running bridge's operations on the game's machine: binding a
// module record, the start of its top-level code on behalf of an owner, the
// tick that the script-instance pool gives every live instance once per
// step, the end of a machine's module with its end handler, the call of one
// function by its name identifier, and the destructor. Each run of script
// code leaves a fresh context record {machine, owner} in the machine's
// context word and puts the previous word back when it returns.

#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/instance/script_names.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_package.h"
#include "port/game/script/vm/script_value.h"

namespace {

constexpr u32 kNoFunction = 0xFFFFFFFF;

}  // namespace

// guest 0x824DC4D8
void InstanceScriptVm::BindModuleRecord(u32 machine, u32 record, u32 flag) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  m.base.LoadModule(Translate<ScriptModuleRecord>(record)->module);
  m.bindFlag = static_cast<u8>(flag);
}
GUEST_FUNCTION(0x824DC4D8, InstanceScriptVm::BindModuleRecord);

// guest 0x824DC5C0
u32 InstanceScriptVm::StartWithOwner(u32 machine, u32 owner) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  LocalScriptResult result;
  m.waitCounter = 0;
  ScopedCallContext context(machine, owner);
  return m.base.CallAtOffsetWithLocals(result.value());
}
GUEST_FUNCTION(0x824DC5C0, InstanceScriptVm::StartWithOwner);

// guest 0x824DC620
u32 InstanceScriptVm::Tick(u32 machine, u32 owner) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  const u32 wait = m.waitCounter;
  if (wait != 0) {
    if (wait != kParked) {
      m.waitCounter = wait - 1;
    }
    return 0;
  }
  LocalScriptResult result;
  u32 finished;
  {
    ScopedCallContext context(machine, owner);
    finished = m.base.Resume(result.value(), ScriptType::Int);
  }
  if (finished != 0) {
    return 1;
  }
  // A script waits n ticks by yielding n, for good by yielding -1; a machine
  // that cannot resume yields nil and is tried again at the next tick.
  m.waitCounter = result.value()->payload;
  return 0;
}
GUEST_FUNCTION(0x824DC620, InstanceScriptVm::Tick);

// guest 0x824DC528
void InstanceScriptVm::RunEndHandlerAndUnload(u32 machine, u32 owner) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  LocalScriptResult result;
  const u32 handler = HashNameLookup2(kEndHandlerNameText, kScriptNameLength, kNameSeed);
  // A machine without a module has no end handler.
  const u32 offset = ScriptModule::FindFunction(handler, m.base.module);
  if (offset != kNoFunction) {
    ScopedCallContext context(machine, owner);
    m.base.CallAtOffset(result.value(), offset);
  }
  m.base.UnloadModule();
}
GUEST_FUNCTION(0x824DC528, InstanceScriptVm::RunEndHandlerAndUnload);

// guest 0x824DBD28
void InstanceScriptVm::CallFunctionByHash(u32 machine, u32 hash) {
  if (machine == 0) {
    return;
  }
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  // Models keep this entry with a machine address as their event callback
  // and may call it after the machine was destroyed or unbound: only a
  // bound game machine runs anything.
  if (m.base.classTable != ClassTable() || m.base.module == 0u) {
    return;
  }
  const u32 offset = ScriptModule::FindFunction(hash, m.base.module);
  if (offset == kNoFunction) {
    return;
  }
  LocalScriptResult result;
  // The call runs for no owner; the caller's record comes back afterwards.
  ScopedCallContext context(machine, 0);
  m.base.CallAtOffset(result.value(), offset);
}
GUEST_FUNCTION(0x824DBD28, InstanceScriptVm::CallFunctionByHash);

// guest 0x824DC518
void InstanceScriptVm::Destruct(u32 machine) {
  InstanceScriptVm& m = *Translate<InstanceScriptVm>(machine);
  m.base.classTable = ClassTable();
  m.base.UnloadModule();
}
GUEST_FUNCTION(0x824DC518, InstanceScriptVm::Destruct);

// The script-running bridge's operations on the game's machine: the tick
// that the script-instance pool gives every live instance once per step,
// and the end of a machine's module with its end handler. Each run of
// script code leaves a fresh context record {machine, owner} in the
// machine's context word and puts the previous word back when it returns.

#include "port/game/core/util/name_hash.h"
#include "port/game/script/instance/instance_script_vm.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/frame/frame_globals.h"

namespace {

constexpr u32 kNoFunction = 0xFFFFFFFF;

// A nil result on the guest stack, released when the scope ends.
class LocalResult {
 public:
  LocalResult() : frame_(sizeof(ScriptValue)) { *value() = ScriptValue{}; }
  ~LocalResult() { value()->Release(); }
  LocalResult(const LocalResult&) = delete;
  LocalResult& operator=(const LocalResult&) = delete;
  ScriptValue* value() const { return frame_.as<ScriptValue>(); }

 private:
  GuestStackFrame frame_;
};

}  // namespace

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
  LocalResult result;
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
  LocalResult result;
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

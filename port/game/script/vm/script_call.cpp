// How the engine starts and continues script code on a machine: the module's
// top-level code, one function by code offset (with or without the elements
// of a container as arguments), and the continuation of a run that yielded
// or whose native asked to be called again. Each call pushes a host-entry
// frame and hands over to the interpreter.
//
// A call made from a native while the machine runs (a nested call) must
// complete before the native returns: the outer run cannot suspend in the
// middle of its native. A nested call whose script yields or whose native
// asks to be called again is refused: the assertion trap is raised, the
// nested call's frames are removed and the machine is back where the native
// called, so the outer run goes on; the native gets 0. A nested call that
// a native stops is removed the same way and leaves the machine stopped, so
// the outer run stops when the native returns.

#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

namespace {

using S = ScriptStack;

constexpr u32 kNoFunction = 0xFFFFFFFF;

bool Bound(ScriptVm* vm, const char* what) {
  if (vm->module != 0 && ScriptModule::PreparedExtent(vm->module) != 0) {
    return true;
  }
  TOL_LOG_WARN(GetScriptLogCategory(), "Script machine {:08X}: {} without a bound module does nothing", vm->address(),
               what);
  return false;
}

// What a host-entry frame saved, to put the machine back when a nested call
// is abandoned.
struct Entry {
  u32 start = 0;  // the count before the frame
  u32 state = 0;
  u32 pc = 0;
  u32 base = 0;
};

// Pushes the frame words after the argument count and the arguments: the
// host-entry marker, the run state and, for a machine that is not idle, the
// return offset and the caller's base. False when the stack is full (which
// has stopped the script).
bool PushEntryWords(ScriptVm* vm, const Entry& entry) {
  const ScriptModule& m = ScriptModule::At(vm->module);
  if (!S::Reserve(vm)) {
    return false;
  }
  S::PushInt(vm, 0);
  if (!S::Reserve(vm)) {
    return false;
  }
  S::PushInt(vm, static_cast<s32>(entry.state));
  if (entry.state != ScriptRunState::Idle) {
    u32 offset = entry.pc - (vm->module + m.codeOffset);
    GuestCheck(offset <= 0x7FFFFFFF && offset < static_cast<u32>(m.codeSize.value()));
    if (!S::Reserve(vm)) {
      return false;
    }
    S::PushInt(vm, static_cast<s32>(offset));
    if (!S::Reserve(vm)) {
      return false;
    }
    S::PushInt(vm, static_cast<s32>(entry.base));
  }
  return true;
}

// Removes an abandoned call's frames and puts back what its frame saved.
void Unwind(ScriptVm* vm, const Entry& entry, u32 state) {
  if (vm->count > entry.start) {
    S::Discard(vm, vm->count - entry.start);
  }
  vm->pc = entry.pc;
  vm->frameBase = static_cast<u16>(entry.base);
  vm->runState = state;
}

// Runs the interpreter on a frame pushed from entry.start, then applies the
// rule for calls nested in a native.
u32 RunFrame(ScriptVm* vm, ScriptValue* out, const Entry& entry, u32 code_offset, bool set_pc) {
  vm->frameBase = static_cast<u16>(entry.start);
  vm->runState = ScriptRunState::Running;
  if (set_pc) {
    vm->pc = vm->module + ScriptModule::At(vm->module).codeOffset + code_offset;
  }
  u32 answer = vm->Interpret(out, ScriptType::Any);
  if (answer != 0 || entry.state != ScriptRunState::Running) {
    return answer;
  }
  u32 state = vm->runState;
  if (state == ScriptRunState::Yielded || state == ScriptRunState::CallAgain) {
    GuestCheck(false);
    TOL_LOG_WARN(GetScriptLogCategory(),
                 "Script machine {:08X}: a script called from a native tried to suspend; the call is abandoned",
                 vm->address());
    Unwind(vm, entry, ScriptRunState::Running);
  } else {
    Unwind(vm, entry, ScriptRunState::Stopped);
  }
  return 0;
}

Entry BeginEntry(ScriptVm* vm) {
  Entry entry;
  entry.start = vm->count;
  entry.state = vm->runState;
  entry.pc = vm->pc;
  entry.base = vm->frameBase;
  return entry;
}

// The words pushed before a frame that could not be completed.
void Abandon(ScriptVm* vm, const Entry& entry) {
  if (vm->count > entry.start) {
    S::Discard(vm, vm->count - entry.start);
  }
}

}  // namespace

// guest 0x823F2FC0
u32 ScriptVm::CallAtOffset(ScriptValue* out, u32 offset) {
  if (offset == kNoFunction) {
    return 1;
  }
  if (!Bound(this, "a call")) {
    return 0;
  }
  Entry entry = BeginEntry(this);
  if (!S::Reserve(this)) {
    return 0;
  }
  S::PushInt(this, 0);
  if (!PushEntryWords(this, entry)) {
    Abandon(this, entry);
    return 0;
  }
  return RunFrame(this, out, entry, offset, true);
}
GUEST_FUNCTION(0x823F2FC0, ScriptVm::CallAtOffset);

u32 ScriptVm::CallAtOffsetWithArgs(ScriptValue* out, u32 offset, const ScriptValue* args) {
  if (offset == kNoFunction) {
    return 1;
  }
  if (!Bound(this, "a call")) {
    return 0;
  }
  s32 type = args->type;
  u32 descriptor = ScriptTypeRegistry::CheckCode(type) ? ScriptTypeRegistry::DescriptorOf(type) : 0;
  // Arguments come from a container's elements; a value without a
  // descriptor has none to give, and the call is not made.
  if (!GuestCheck(descriptor != 0)) {
    return 0;
  }
  GuestStackFrame frame(2 * sizeof(ScriptValue) + 4);
  ScriptValue* key = frame.as<ScriptValue>();
  ScriptValue* element = key + 1;
  be<s32>* count = Translate<be<s32>>(frame.address() + 2 * sizeof(ScriptValue));
  *count = 0;
  u32 payload = args->payload;
  GuestVirtualCall(descriptor, ScriptTypeSlot::GetCount, payload, frame.address() + 2 * sizeof(ScriptValue));
  s32 n = *count;
  if (n < 0) {
    n = 0;
  }
  Entry entry = BeginEntry(this);
  if (!S::Reserve(this)) {
    return 0;
  }
  S::PushInt(this, n);
  for (s32 i = 0; i < n; ++i) {
    *key = ScriptValue{static_cast<u32>(i), ScriptType::Int};
    *element = ScriptValue{};
    GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::GetElement, payload, frame.address(),
                          frame.address() + sizeof(ScriptValue));
    key->Release();
    bool room = S::Reserve(this);
    if (room) {
      S::PushValue(this, element);
    }
    element->Release();
    if (!room) {
      Abandon(this, entry);
      return 0;
    }
  }
  if (!PushEntryWords(this, entry)) {
    Abandon(this, entry);
    return 0;
  }
  return RunFrame(this, out, entry, offset, true);
}

// guest 0x823F30A0
u32 ScriptVm::RunModuleBody(ScriptValue* out) {
  if (!Bound(this, "running the module body")) {
    return 0;
  }
  while (static_cast<s32>(count) < ScriptModule::At(module).variableCount) {
    // A stack that cannot grow has stopped the script.
    if (!S::Reserve(this)) {
      return 0;
    }
    S::PushValue(this, &NilScriptValue());
  }
  Entry entry = BeginEntry(this);
  if (!S::Reserve(this)) {
    return 0;
  }
  S::PushInt(this, 0);
  if (!PushEntryWords(this, entry)) {
    Abandon(this, entry);
    return 0;
  }
  return RunFrame(this, out, entry, 0, false);
}
GUEST_FUNCTION(0x823F30A0, ScriptVm::RunModuleBody);

// guest 0x823F3190
u32 ScriptVm::Resume(ScriptValue* out, s32 kind) {
  if (runState == ScriptRunState::Idle || runState == ScriptRunState::Stopped) {
    if (out != &NilScriptValue()) {
      out->Assign(&NilScriptValue());
    }
    return 0;
  }
  if (!Bound(this, "resuming")) {
    return 0;
  }
  return Interpret(out, kind);
}
GUEST_FUNCTION(0x823F3190, ScriptVm::Resume);

u32 ScriptVm::ResumeAsInt(ScriptValue* out) { return Resume(out, ScriptType::Int); }

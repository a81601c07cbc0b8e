#pragma once

// The game's script machine, which the script-instance pool runs: the
// script machine with two words of its own, the second the context word
// through which natives find the instance that called them. The call
// wrappers set the context word before running script code.

#include <type_traits>

#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

struct InstanceScriptVm {
  static constexpr u32 kParked = 0xFFFFFFFF;  // a wait that the tick never counts down

  ScriptVm base;        // +0
  be<u32> extraWord;    // +40
  be<u32> contextWord;  // +44: the ScriptCallContext of the run in progress
  be<u32> waitCounter;  // +48: ticks still to skip before the next resume
  u8 bindFlag;          // +52: given when the module was bound, 1 for the pool's instances
  u8 padding[3];

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 machine);
  // guest 0x82476E08
  static u32 CallAtOffset(u32 machine, u32 out, u32 offset, u32 context);
  // The same with the elements of the container `args` as arguments.
  static u32 CallAtOffsetWithArgs(u32 machine, u32 out, u32 offset, u32 context, u32 args);

  // --- the script-running bridge (script/bridge/script_vm_bridge.cpp) ---
  // Each operation that runs script code leaves a fresh context record
  // {machine, owner} in the context word for the run and puts the word held
  // before back when it returns.
  //
  // guest 0x824DC4D8
  // Binds the record's module (restarting at its code start) and keeps the
  // flag's low byte as the bind flag.
  static void BindModuleRecord(u32 machine, u32 record, u32 flag);
  // guest 0x824DC5C0
  // Runs the top-level code on behalf of `owner` with no wait: nonzero when
  // it ran to its end, 0 when it suspended.
  static u32 StartWithOwner(u32 machine, u32 owner);
  // guest 0x824DC620
  // One tick on behalf of `owner`: counts the wait down, or resumes the
  // script and takes the payload it yields as the next wait. 1 when the
  // script has finished.
  static u32 Tick(u32 machine, u32 owner);
  // guest 0x824DC528
  // Runs the module's end handler when it has one, then unbinds the module.
  // The owner's own bookkeeping is the caller's.
  static void RunEndHandlerAndUnload(u32 machine, u32 owner);
  // guest 0x824DBD28
  // Runs the bound module's function with that name identifier, with no
  // owner. A null machine, or one that no longer is a bound game machine
  // (an event entry can outlive its machine), does nothing.
  static void CallFunctionByHash(u32 machine, u32 hash);
  // guest 0x824DC518
  // Restores the class's table and unbinds the module.
  static void Destruct(u32 machine);

  // The game's machine class: the base operations, and natives through the
  // game image's native table (ScriptVm::CallNative).
  static u32 ClassTable();
};
static_assert(offsetof(InstanceScriptVm, contextWord) == 44 && offsetof(InstanceScriptVm, waitCounter) == 48);
static_assert(sizeof(InstanceScriptVm) == 56);
static_assert(std::is_trivially_copyable_v<InstanceScriptVm>);

// The record a run of script code leaves in the machine's context word, so
// that the natives it calls find who runs it.
struct ScriptCallContext {
  be<u32> machine;  // +0
  be<u32> owner;    // +4: a script-instance slot, a script component, or 0
};
static_assert(sizeof(ScriptCallContext) == 8 && offsetof(ScriptCallContext, owner) == 4);
static_assert(std::is_trivially_copyable_v<ScriptCallContext>);

// A fresh context record on the guest stack, in the machine's context word
// for as long as the scope lives; the word held before comes back at its
// end, so a nested run never leaves its caller a dead record.
class ScopedCallContext {
 public:
  ScopedCallContext(u32 machine, u32 owner);
  ~ScopedCallContext();
  ScopedCallContext(const ScopedCallContext&) = delete;
  ScopedCallContext& operator=(const ScopedCallContext&) = delete;

 private:
  GuestStackFrame frame_;
  u32 machine_;
  u32 previous_;
};

// A nil result value on the guest stack for one run of script code,
// released when the scope ends.
class LocalScriptResult {
 public:
  LocalScriptResult();
  ~LocalScriptResult();
  LocalScriptResult(const LocalScriptResult&) = delete;
  LocalScriptResult& operator=(const LocalScriptResult&) = delete;
  ScriptValue* value() const { return frame_.as<ScriptValue>(); }

 private:
  GuestStackFrame frame_;
};

// Two operations of the same unit that the image's tables reach; they
// return at once.
void InstanceVmEmptyOperationA();
void InstanceVmEmptyOperationB();

#pragma once

// The game's script machine, which the script-instance pool runs: the
// script machine with two words of its own, the second the context word
// through which natives find the instance that called them. The call
// wrappers set the context word before running script code.

#include <type_traits>

#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

struct InstanceScriptVm {
  static constexpr u32 kParked = 0xFFFFFFFF;  // a wait that the tick never counts down

  ScriptVm base;        // +0
  be<u32> extraWord;    // +40
  be<u32> contextWord;  // +44: the ScriptCallContext of the run in progress
  be<u32> waitCounter;  // +48: ticks still to skip before the next resume
  u8 spawnedFlag;       // +52: the bind flag, 1 for the pool's instances
  u8 padding[3];

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 machine);
  static u32 CallAtOffset(u32 machine, u32 out, u32 offset, u32 context);
  // The same with the elements of the container `args` as arguments.
  static u32 CallAtOffsetWithArgs(u32 machine, u32 out, u32 offset, u32 context, u32 args);

  // --- the script-running bridge (script/bridge/script_vm_bridge.cpp) ---
  // One tick on behalf of `owner`: counts the wait down, or resumes the
  // script and takes the payload it yields as the next wait. 1 when the
  // script has finished.
  static u32 Tick(u32 machine, u32 owner);
  // Runs the module's end handler when it has one, then unbinds the module.
  // The owner's own bookkeeping is the caller's.
  static void RunEndHandlerAndUnload(u32 machine, u32 owner);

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

// Two operations of the same unit that the image's tables reach; they
// return at once.
void InstanceVmEmptyOperationA();
void InstanceVmEmptyOperationB();

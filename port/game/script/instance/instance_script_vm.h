#pragma once

// The game's script machine, which the script-instance pool runs: the
// script machine with two words of its own, the second the context word
// through which natives find the instance that called them. The call
// wrappers set the context word before running script code.

#include <type_traits>

#include "port/game/script/vm/script_vm.h"
#include "port/generated/default/orvendrake_pch.h"

struct InstanceScriptVm {
  ScriptVm base;        // +0
  be<u32> extraWord;    // +40
  be<u32> contextWord;  // +44: the running instance's context record
  be<u32> waitCounter;  // +48: kept by the pool
  u8 spawnedFlag;       // +52: kept by the pool
  u8 padding[3];

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(u32 machine);
  static u32 CallAtOffset(u32 machine, u32 out, u32 offset, u32 context);
  // The same with the elements of the container `args` as arguments.
  static u32 CallAtOffsetWithArgs(u32 machine, u32 out, u32 offset, u32 context, u32 args);

  // The game's machine class: the base operations, and natives through the
  // game image's native table (ScriptVm::CallNative).
  static u32 ClassTable();
};
static_assert(offsetof(InstanceScriptVm, contextWord) == 44 && offsetof(InstanceScriptVm, waitCounter) == 48);
static_assert(sizeof(InstanceScriptVm) == 56);
static_assert(std::is_trivially_copyable_v<InstanceScriptVm>);

// Two operations of the same unit that the image's tables reach; they
// return at once.
void InstanceVmEmptyOperationA();
void InstanceVmEmptyOperationB();

#pragma once

// The record through which the machine hands a native function its
// arguments and takes back its result. Natives never pop or push: they read
// their arguments in place, where the stack holds them, and write the
// result value. A native may set the machine's run state to CallAgain
// (call it again with the same arguments when the script resumes) or
// Stopped.

#include <type_traits>

#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

struct NativeCallRecord {
  be<u32> functionId;        // +0: the call instruction's 16-bit operand
  u8 firstCall;              // +4: 0 when called again after asking to be
  u8 padding[3];             // +5
  be<u32> argumentTypes;     // +8: type byte of argument 0
  be<u32> argumentPayloads;  // +12: payload word of argument 0
  be<u32> argumentCount;     // +16
  ScriptValue result;        // +20: nil on entry

  // Fills the record for the arguments from slot `first` up to the top.
  void Prepare(ScriptVm* vm, u32 id, u32 first, u32 count, bool first_call) {
    functionId = id;
    firstCall = first_call ? 1 : 0;
    padding[0] = padding[1] = padding[2] = 0;
    argumentTypes = ScriptStack::TypeAddress(vm, first);
    argumentPayloads = ScriptStack::PayloadAddress(vm, first);
    argumentCount = count;
    result = ScriptValue{};
  }

  // Argument i, counted from 0 (the deepest); natives test the count first.
  u8 ArgumentType(u32 i) const { return Load<u8>(argumentTypes + i); }
  u32 ArgumentPayload(u32 i) const { return Load<u32>(argumentPayloads + i * 4); }
  // A copy of argument i that holds no reference of its own.
  ScriptValue Argument(u32 i) const { return ScriptValue{ArgumentPayload(i), ArgumentType(i)}; }
};
static_assert(sizeof(NativeCallRecord) == 28);
static_assert(offsetof(NativeCallRecord, argumentTypes) == 8 && offsetof(NativeCallRecord, argumentPayloads) == 12);
static_assert(offsetof(NativeCallRecord, argumentCount) == 16 && offsetof(NativeCallRecord, result) == 20);
static_assert(std::is_trivially_copyable_v<NativeCallRecord>);

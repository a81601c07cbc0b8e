#pragma once

// The record through which the machine hands a native function its
// arguments and takes back its result. Natives never pop or push: they read
// their arguments in place, where the stack holds them, and write the
// result value. A native may set the machine's run state to CallAgain
// (call it again with the same arguments when the script resumes) or
// Stopped.

#include <type_traits>

#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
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
    Prepare(id, ScriptStack::TypeAddress(vm, first), ScriptStack::PayloadAddress(vm, first), count, first_call);
  }
  // The same with the guest addresses of the first argument's type byte and
  // payload.
  void Prepare(u32 id, u32 types, u32 payloads, u32 count, bool first_call) {
    functionId = id;
    firstCall = first_call ? 1 : 0;
    padding[0] = padding[1] = padding[2] = 0;
    argumentTypes = types;
    argumentPayloads = payloads;
    argumentCount = count;
    result = ScriptValue{};
  }

  // Argument i, counted from 0 (the deepest). An argument the caller did not
  // give reads as payload 0 and type 0, never the stack words above the
  // arguments.
  u8 ArgumentType(u32 i) const { return i < argumentCount ? Load<u8>(argumentTypes + i) : 0; }
  u32 ArgumentPayload(u32 i) const { return i < argumentCount ? Load<u32>(argumentPayloads + i * 4) : 0; }
  // A copy of argument i that holds no reference of its own.
  ScriptValue Argument(u32 i) const {
    if (i >= argumentCount) {
      return ScriptValue{};
    }
    return ScriptValue{Load<u32>(argumentPayloads + i * 4), Load<u8>(argumentTypes + i)};
  }

  // Result writers: each releases the old result first. Where neither the
  // old nor the new value counts references, that is a plain write; the
  // value's own methods do the rest.
  void SetResultInt(s32 value) {
    if (ScriptTypeRegistry::CountsNoReferences(result.type)) [[likely]] {
      result.payload = static_cast<u32>(value);
      result.type = ScriptType::Int;
    } else {
      result.SetInt(value);
    }
  }
  void SetResultId(u32 value) {
    if (ScriptTypeRegistry::CountsNoReferences(result.type)) [[likely]] {
      result.payload = value;
      result.type = ScriptType::UInt;
    } else {
      result.SetUInt(value);
    }
  }
  void SetResultFloatBits(u32 bits) {
    result.Release();
    result.payload = bits;
    result.type = ScriptType::Float;
  }
  // A counted copy of a zero-terminated guest text.
  void SetResultString(u32 text) { result.SetString(text); }
  // (A value copied onto itself is left as it is either way.)
  void SetResultCopy(const ScriptValue* value) {
    if (ScriptTypeRegistry::CountNoReferences(result.type, value->type)) [[likely]] {
      result.type = value->type.value();
      result.payload = value->payload.value();
    } else {
      result.Assign(value);
    }
  }
};
static_assert(sizeof(NativeCallRecord) == 28);
static_assert(offsetof(NativeCallRecord, argumentTypes) == 8 && offsetof(NativeCallRecord, argumentPayloads) == 12);
static_assert(offsetof(NativeCallRecord, argumentCount) == 16 && offsetof(NativeCallRecord, result) == 20);
static_assert(std::is_trivially_copyable_v<NativeCallRecord>);

// A native's requests to the interpreter: run the same call again, with the
// same arguments and the first-call flag 0, when the script resumes; or end
// the script, the result becoming the run's.
inline void NativeWait(ScriptVm* vm) { vm->runState = ScriptRunState::CallAgain; }
inline void NativeStop(ScriptVm* vm) { vm->runState = ScriptRunState::Stopped; }

// The signature of every native: the running machine and its call record.
using NativeFunction = void (*)(ScriptVm* vm, NativeCallRecord* record);

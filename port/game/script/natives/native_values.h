#pragma once

// Values natives hand on: a copy of one argument with a reference of its
// own, for a queue, a mailbox or a call that takes its own reference in
// turn; the copy's reference goes when the scope ends.

#include "port/game/script/vm/native_call.h"
#include "port/game/script/vm/script_value.h"
#include "port/generated/default/orvendrake_pch.h"

class NativeArgumentCopy {
 public:
  NativeArgumentCopy(const NativeCallRecord* record, u32 index) : frame_(sizeof(ScriptValue)) {
    value()->ConstructByteType(record->ArgumentPayload(index), record->ArgumentType(index));
  }
  ~NativeArgumentCopy() { value()->Release(); }
  NativeArgumentCopy(const NativeArgumentCopy&) = delete;
  NativeArgumentCopy& operator=(const NativeArgumentCopy&) = delete;

  ScriptValue* value() const { return frame_.as<ScriptValue>(); }

 private:
  GuestStackFrame frame_;
};

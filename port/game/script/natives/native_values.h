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

// Argument i as a text's guest address, for the natives that take names;
// 0 when it is not a text (the natives then act as for a missing name, so
// a number is never read as an address).
inline u32 TextArgument(const NativeCallRecord* record, u32 index) {
  const ScriptValue argument = record->Argument(index);
  return argument.IsText() ? u32{argument.payload} : 0u;
}

/*
 * Script natives over the tree of state variables, whose identifier is the first argument of each.
 * The reading ones copy the value found into the call's result. The writing ones first build a
 * counted copy of their argument and hand it to the tree, which consumes it.
 */
#include "port/game/script/natives/state_variable_natives.h"

#include "port/game/script/instance/state_variable_tree.h"

namespace {

// A counted copy of argument `index` in a frame of the guest stack, for a
// tree operation that consumes it.
class ConsumedArgument {
 public:
  // No release follows when the object goes out of scope, as the tree takes over the count. Each
  // instance should therefore go to exactly one consuming call, made while the frame still stands.
  ConsumedArgument(const NativeCallRecord* record, u32 index) : frame_(sizeof(ScriptValue)) {
    value()->ConstructAlt(record->ArgumentPayload(index), record->ArgumentType(index));
  }
  ScriptValue* value() const { return frame_.as<ScriptValue>(); }

 private:
  GuestStackFrame frame_;
};

// Array sizes and indices are signed, so a payload of 0xFFFFFFFF reaches the tree as -1.
s32 SignedArgument(const NativeCallRecord* record, u32 index) {
  return static_cast<s32>(record->ArgumentPayload(index));
}

}  // namespace

// guest 0x82442720
void NativeGetStateVariable(ScriptVm*, NativeCallRecord* record) {
  // The script receives a copy, not the address of the value inside the tree.
  record->SetResultCopy(Translate<ScriptValue>(StateVariableTree::Find(record->ArgumentPayload(0))));
}
GUEST_FUNCTION(0x82442720, NativeGetStateVariable);

// guest 0x82442788
void NativeHasStateVariable(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(StateVariableTree::Contains(record->ArgumentPayload(0)));
}
GUEST_FUNCTION(0x82442788, NativeHasStateVariable);

// guest 0x82442840
void NativeSetStateVariable(ScriptVm*, NativeCallRecord* record) {
  ConsumedArgument value(record, 1);
  StateVariableTree::SetValue(record->ArgumentPayload(0), value.value());
}
GUEST_FUNCTION(0x82442840, NativeSetStateVariable);

// guest 0x82442830
void NativeDeclareStateArray(ScriptVm*, NativeCallRecord* record) {
  StateVariableTree::DeclareArray(record->ArgumentPayload(0), SignedArgument(record, 1));
}
GUEST_FUNCTION(0x82442830, NativeDeclareStateArray);

// guest 0x824426B0
void NativeGetStateArrayElement(ScriptVm*, NativeCallRecord* record) {
  record->SetResultCopy(
      Translate<ScriptValue>(StateVariableTree::GetElement(record->ArgumentPayload(0), SignedArgument(record, 1))));
}
GUEST_FUNCTION(0x824426B0, NativeGetStateArrayElement);

// guest 0x824427E0
void NativeSetStateArrayElement(ScriptVm*, NativeCallRecord* record) {
  // The value is the third argument here, because the second is the index.
  ConsumedArgument value(record, 2);
  StateVariableTree::SetElement(record->ArgumentPayload(0), SignedArgument(record, 1), value.value());
}
GUEST_FUNCTION(0x824427E0, NativeSetStateArrayElement);

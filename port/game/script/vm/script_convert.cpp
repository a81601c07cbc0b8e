// Reading a value as a float, integer or unsigned word without consuming
// it, and converting the top of a value stack to a wanted type.

#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/script/vm/script_operators.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/script/vm/script_vm.h"

namespace {

// The payload of the descriptor's conversion to `target`, or 0 when the
// type cannot be converted (a broken type code raises the assertion).
u32 ConvertByDescriptor(const ScriptValue* value, s32 target) {
  s32 type = value->type;
  if (!ScriptTypeRegistry::CheckCode(type)) {
    return 0;
  }
  u32 descriptor = ScriptTypeRegistry::DescriptorOf(type);
  if (descriptor == 0) {
    return 0;
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* temp = frame.as<ScriptValue>();
  *temp = ScriptValue{};
  u32 result = 0;
  if (GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::ConvertTo, value->payload.value(), target, frame.address()) !=
          0 &&
      GuestCheck(temp->type == target)) {
    result = temp->payload;
  }
  temp->Release();
  return result;
}

}  // namespace

f32 ScriptValue::ToFloat() const {
  switch (type) {
    case ScriptType::Nil:
      return 0.0f;
    case ScriptType::Float:
      return AsFloat();
    case ScriptType::Int:
      return static_cast<f32>(static_cast<f64>(static_cast<s32>(payload.value())));
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return static_cast<f32>(static_cast<f64>(payload.value()));
    case ScriptType::String:
    case ScriptType::StaticString:
      return static_cast<f32>(TextToFloat(GuestTextAt(payload)));
    default:
      return std::bit_cast<f32>(ConvertByDescriptor(this, ScriptType::Float));
  }
}

s32 ScriptValue::ToInt() const {
  switch (type) {
    case ScriptType::Nil:
      return 0;
    case ScriptType::Float:
      return TruncateToS32(AsFloat());
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return static_cast<s32>(payload.value());
    case ScriptType::String:
    case ScriptType::StaticString:
      return TextToInt(GuestTextAt(payload));
    default:
      return static_cast<s32>(ConvertByDescriptor(this, ScriptType::Int));
  }
}

u32 ScriptValue::ToUInt() const {
  switch (type) {
    case ScriptType::Nil:
      return 0;
    case ScriptType::Float:
      return TruncateToU32(AsFloat());
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return payload;
    case ScriptType::String:
    case ScriptType::StaticString:
      // A signed reading, as the integer conversion makes it.
      return static_cast<u32>(TextToInt(GuestTextAt(payload)));
    default:
      return ConvertByDescriptor(this, ScriptType::UInt);
  }
}

void ScriptStack::ConvertTop(ScriptVm* vm, s32 target) {
  if (target >= ScriptType::Any || !GuestCheck(vm->count > 0)) {
    return;
  }
  u8 top = SlotType(vm, vm->count - 1u);
  if (top == target) {
    return;
  }
  s32 op;
  switch (target) {
    case ScriptType::Float:
      op = ScriptOperator::ToFloat;
      break;
    case ScriptType::Int:
      op = ScriptOperator::ToInt;
      break;
    case ScriptType::UInt:
      op = ScriptOperator::ToId;
      break;
    case ScriptType::String:
    case ScriptType::StaticString:
      op = ScriptOperator::ToString;
      break;
    default: {
      ScriptValue value{SlotPayload(vm, vm->count - 1u), top};
      ScriptVm::DebugPrint(fmt::format("no conversion of {} to type {}", GuestTextAt(value.GetTypeName()), target));
      return;
    }
  }
  // The unary operator dispatch: the table's handler for a built-in type,
  // the converting pops for a type with a descriptor (whose row lies past
  // the table's six), nil where neither applies.
  ScriptOp::ApplyUnary(vm, op);
}

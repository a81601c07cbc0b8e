/*
 * Takes values off the top of a script stack, converts them to what the caller asks for, and
 * copies, replaces or discards slots. Take lowers the count and hands over the old top with the
 * reference its slot held, so the pop that called it must release that reference or pass it on.
 * Built-in types are converted directly in a switch. Codes without a case of their own go through
 * their type descriptor, which does the conversion and the release. The slot operations work on
 * the two arrays in place and change the count last.
 */
#include "port/game/core/maths/numeric_conversions.h"
#include "port/game/script/vm/script_stack.h"
#include "port/game/script/vm/script_type.h"

namespace {

// A value lifted off the stack together with the reference its slot held. Whoever receives it
// releases the payload or moves it on.
struct Popped {
  u32 payload;
  u8 type;
};

// Lowers the count and answers the old top; an empty stack raises the
// assertion and answers nil without touching the count.
inline Popped Take(ScriptVm* vm) {
  if (!GuestCheck(vm->count > 0)) [[unlikely]] {
    return {0, ScriptType::Nil};
  }
  u16 c = static_cast<u16>(vm->count - 1);
  vm->count = c;
  // The slot is not cleared, so it can still be read just above the lowered count. The next push
  // overwrites it.
  return {ScriptStack::Payloads(vm)[c], ScriptStack::Types(vm)[c]};
}

// A descriptor type's value converted to a built-in type through its
// descriptor; the popped payload is released either way. False when the
// code is broken, the type has no descriptor or the conversion failed.
bool ConvertThroughDescriptor(const Popped& v, s32 target, ScriptValue* result) {
  if (!ScriptTypeRegistry::CheckCode(v.type)) {
    return false;
  }
  u32 descriptor = ScriptTypeRegistry::DescriptorOf(v.type);
  // Conversion and release are both calls on the descriptor, so a code without one leaves before
  // either.
  if (descriptor == 0) {
    return false;
  }
  // The descriptor writes its answer through a guest address, so the temporary has to lie in guest
  // memory rather than in a host local.
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue& temp = *frame.as<ScriptValue>();
  // Cleared before the call, because the release at the end runs on it even when the conversion
  // wrote nothing.
  temp = ScriptValue{};
  bool converted =
      GuestVirtualCall<u32>(descriptor, ScriptTypeSlot::ConvertTo, v.payload, target, frame.address()) != 0;
  // The type is checked only after a reported success, so an ordinary refusal raises no assertion.
  // A success with the wrong type counts as a failure.
  converted = converted && GuestCheck(temp.type == target);
  if (converted) {
    result->CopyConstruct(&temp);
  }
  // The payload is released only after the conversion, which still reads it. The result took its
  // own reference by then, so releasing the temporary leaves it with one.
  GuestVirtualCall(descriptor, ScriptTypeSlot::Release, v.payload);
  temp.Release();
  return converted;
}

// The converted payload word of a descriptor type, 0 on failure.
u32 DescriptorWord(const Popped& v, s32 target) {
  ScriptValue result{};
  if (!ConvertThroughDescriptor(v, target, &result)) {
    return 0;
  }
  // The numeric targets passed here hold plain words, so the result needs no release.
  return result.payload;
}

std::string_view TextOf(u32 text) { return GuestTextAt(text); }

void ReleaseString(u32 payload) { ScriptValue::ReleasePayload(payload, ScriptType::String); }

void MakeString(ScriptValue* out, std::string_view text) {
  out->payload = 0;
  out->type = ScriptType::Nil;
  out->SetStringBlock(ScriptString::CreateFromHostText(text));
}

}  // namespace

// guest 0x8211E848
s32 ScriptStack::PopInt(ScriptVm* vm) {
  Popped v = Take(vm);
  switch (v.type) {
    case ScriptType::Nil:
      return 0;
    case ScriptType::Float:
      // Cuts toward zero and saturates: 3.9 gives 3, 3.0e9 gives 0x7FFFFFFF and NaN gives
      // 0x80000000.
      return TruncateToS32(std::bit_cast<f32>(v.payload));
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return static_cast<s32>(v.payload);
    case ScriptType::String: {
      // The number is read before the release, since the stack may have held the last reference to
      // the text.
      s32 value = TextToInt(TextOf(v.payload));
      ReleaseString(v.payload);
      return value;
    }
    case ScriptType::StaticString:
      return TextToInt(TextOf(v.payload));
    default:
      return static_cast<s32>(DescriptorWord(v, ScriptType::Int));
  }
}
GUEST_FUNCTION(0x8211E848, ScriptStack::PopInt);

// guest 0x823EEB70
u32 ScriptStack::PopUInt(ScriptVm* vm) {
  Popped v = Take(vm);
  switch (v.type) {
    case ScriptType::Nil:
      return 0;
    case ScriptType::Float:
      // Differs from the signed pop at the edges: 3.0e9 stays 3000000000, 1e20 gives 0xFFFFFFFF
      // and NaN gives 0.
      return TruncateToU32(std::bit_cast<f32>(v.payload));
    case ScriptType::Int:
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return v.payload;
    case ScriptType::String: {
      // Text is parsed as a signed number even here, so "4294967295" stops at 0x7FFFFFFF.
      u32 value = static_cast<u32>(TextToInt(TextOf(v.payload)));
      ReleaseString(v.payload);
      return value;
    }
    case ScriptType::StaticString:
      return static_cast<u32>(TextToInt(TextOf(v.payload)));
    default:
      return DescriptorWord(v, ScriptType::UInt);
  }
}
GUEST_FUNCTION(0x823EEB70, ScriptStack::PopUInt);

f32 ScriptStack::PopFloat(ScriptVm* vm) {
  Popped v = Take(vm);
  switch (v.type) {
    case ScriptType::Nil:
      return 0.0f;
    case ScriptType::Float:
      return std::bit_cast<f32>(v.payload);
    case ScriptType::Int:
      // The signed cast matters: 0xFFFFFFFF becomes -1.0 as Int, but 4294967296.0 under the
      // unsigned types below.
      return static_cast<f32>(static_cast<s32>(v.payload));
    case ScriptType::UInt:
    case ScriptType::Handle:
    case ScriptType::ObjectAddress:
      return static_cast<f32>(v.payload);
    case ScriptType::String: {
      f32 value = static_cast<f32>(TextToFloat(TextOf(v.payload)));
      ReleaseString(v.payload);
      return value;
    }
    case ScriptType::StaticString:
      return static_cast<f32>(TextToFloat(TextOf(v.payload)));
    default:
      // The word carries the bits of a float, not an integer. The 0 of a failed conversion reads
      // as 0.0.
      return std::bit_cast<f32>(DescriptorWord(v, ScriptType::Float));
  }
}

// guest 0x823EE8E0
void ScriptStack::PopString(ScriptValue* out, ScriptVm* vm) {
  Popped v = Take(vm);
  char text[ScriptFormat::kNumberTextSize];
  switch (v.type) {
    case ScriptType::Nil:
      MakeString(out, {});
      return;
    case ScriptType::Float: {
      s32 n = ScriptValue::FormatFloat(text, std::bit_cast<f32>(v.payload));
      MakeString(out, {text, static_cast<size_t>(n)});
      return;
    }
    case ScriptType::Int: {
      s32 n = FormatIntegerText(text, v.payload);
      MakeString(out, {text, static_cast<size_t>(n)});
      return;
    }
    case ScriptType::UInt: {
      s32 n = FormatIdentifierText(text, v.payload);
      MakeString(out, {text, static_cast<size_t>(n)});
      return;
    }
    case ScriptType::Handle:
      // A handle carries no text: it leaves as the integer it is.
      out->payload = v.payload;
      out->type = ScriptType::Int;
      return;
    case ScriptType::String:
    case ScriptType::StaticString:
      // The type is kept along with the payload, so a counted string's reference moves to out with
      // its count unchanged.
      out->payload = v.payload;
      out->type = v.type;
      return;
    default: {
      out->payload = 0;
      out->type = ScriptType::Nil;
      // Object addresses have no case above and arrive here too. Any failure still gives the
      // caller a string, an empty one.
      if (!ConvertThroughDescriptor(v, ScriptType::String, out)) {
        MakeString(out, {});
      }
      return;
    }
  }
}
GUEST_FUNCTION(0x823EE8E0, ScriptStack::PopString);

void ScriptStack::PopValue(ScriptValue* out, ScriptVm* vm) {
  Popped v = Take(vm);
  // The stack's reference moves into out.
  out->type = v.type;
  out->payload = v.payload;
}

void ScriptStack::Discard(ScriptVm* vm, u32 n) {
  u32 c = vm->count;
  if (!GuestCheck(n <= c)) {
    n = c;
  }
  be<u32>* payloads = Payloads(vm);
  u8* types = Types(vm);
  for (; n != 0; --n) {
    --c;
    ScriptValue::ReleasePayload(payloads[c], types[c]);
  }
  vm->count = static_cast<u16>(c);
}

void ScriptStack::PushSlot(ScriptVm* vm, u32 i) {
  // Room is made before the array addresses are read, because growing replaces both arrays and
  // would leave earlier pointers stale.
  if (!Reserve(vm)) [[unlikely]] {
    return;
  }
  if (!GuestCheck(i < vm->count)) {
    PushNil(vm);
    return;
  }
  be<u32>* payloads = Payloads(vm);
  u8* types = Types(vm);
  u32 payload = payloads[i];
  u8 type = types[i];
  ScriptValue::AddRefPayload(payload, type);
  u16 c = vm->count;
  payloads[c] = payload;
  types[c] = type;
  vm->count = static_cast<u16>(c + 1);
}

void ScriptStack::StoreSlot(ScriptVm* vm, u32 i) {
  if (!GuestCheck(vm->count > 0)) {
    return;
  }
  be<u32>* payloads = Payloads(vm);
  u8* types = Types(vm);
  u16 top = static_cast<u16>(vm->count - 1);
  if (!GuestCheck(i < vm->count)) {
    // No such slot: the value to store is dropped, as storing would have taken it.
    ScriptValue::ReleasePayload(payloads[top], types[top]);
    vm->count = top;
    return;
  }
  // When i is the top slot itself, this releases the top, the copy changes nothing and the lower
  // count drops the slot, as a discard of one would.
  ScriptValue::ReleasePayload(payloads[i], types[i]);
  payloads[i] = payloads[top].value();
  types[i] = types[top];
  vm->count = top;
}

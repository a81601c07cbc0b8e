#include "port/game/script/vm/script_value.h"

namespace {

enum class Order { Before, Same, After, Unordered };

// Counted and static texts share one kind: a table keyed by names must
// find a key whatever storage the looked-up text has.
s32 KindOf(s32 type) { return type == ScriptType::StaticString ? ScriptType::String : type; }

template <typename T>
Order Compare(T a, T b) {
  if (a < b) {
    return Order::Before;
  }
  if (b < a) {
    return Order::After;
  }
  return a == b ? Order::Same : Order::Unordered;
}

// Values of different kinds order by their type codes, so that a table
// never takes a key of one kind for a key of another. Nil, object
// addresses and descriptor types order by their payload words: their
// payloads are not texts.
Order OrderOf(const ScriptValue* a, const ScriptValue* b) {
  s32 ka = KindOf(a->type);
  s32 kb = KindOf(b->type);
  if (ka != kb) {
    return ka < kb ? Order::Before : Order::After;
  }
  switch (ka) {
    case ScriptType::Float:
      return Compare(a->AsFloat(), b->AsFloat());
    case ScriptType::Int:
      return Compare(static_cast<s32>(a->payload), static_cast<s32>(b->payload));
    case ScriptType::String:
      return Compare(GuestTextAt(a->payload).compare(GuestTextAt(b->payload)), 0);
    default:
      return Compare(a->payload.value(), b->payload.value());
  }
}

}  // namespace

u32 ScriptValue::Less(const ScriptValue* a, const ScriptValue* b) { return OrderOf(a, b) == Order::Before ? 1 : 0; }

u32 ScriptValue::Greater(const ScriptValue* a, const ScriptValue* b) { return OrderOf(a, b) == Order::After ? 1 : 0; }

// guest 0x823EC158
u32 ScriptValue::EqualsExact(const ScriptValue* a, const ScriptValue* b) {
  if (a->type != b->type) {
    return 0;
  }
  if (a->type == ScriptType::String) {
    return GuestTextAt(a->payload) == GuestTextAt(b->payload) ? 1 : 0;
  }
  return a->payload == b->payload ? 1 : 0;
}
GUEST_FUNCTION(0x823EC158, ScriptValue::EqualsExact);

namespace {

template <typename FloatOp, typename WordOp>
u32 InPlace(ScriptValue* a, const ScriptValue* b, FloatOp float_op, WordOp word_op) {
  s32 t = a->type;
  if (t != b->type) {
    return 0;
  }
  switch (t) {
    case ScriptType::Float:
      a->payload = std::bit_cast<u32>(float_op(a->AsFloat(), b->AsFloat()));
      return 1;
    case ScriptType::Int:
    case ScriptType::UInt:
      a->payload = word_op(a->payload.value(), b->payload.value());
      return 1;
    default:
      return 0;
  }
}

}  // namespace

u32 ScriptValue::AddInPlace(ScriptValue* a, const ScriptValue* b) {
  return InPlace(
      a, b, [](f32 x, f32 y) { return x + y; }, [](u32 x, u32 y) { return x + y; });
}

u32 ScriptValue::SubtractInPlace(ScriptValue* a, const ScriptValue* b) {
  return InPlace(
      a, b, [](f32 x, f32 y) { return x - y; }, [](u32 x, u32 y) { return x - y; });
}

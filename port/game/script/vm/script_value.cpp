#include "port/game/script/vm/script_value.h"

// Only counted strings carry a count of their own among the values start-up
// meets. Freeing a string whose count reaches 0 belongs to the small-block
// allocator of the script machine; until that exists the text stays.
void ScriptValue::AddRef(u32 value) {
  auto* v = Translate<ScriptValue>(value);
  if (v->type == script_type::kString && v->payload != 0u) {
    u32 count = v->payload - 2;
    Store<u16>(count, static_cast<u16>(Load<u16>(count) + 1));
  }
}

void ScriptValue::Release(u32 value) {
  auto* v = Translate<ScriptValue>(value);
  if (v->type == script_type::kString && v->payload != 0u) {
    u32 count = v->payload - 2;
    u16 n = Load<u16>(count);
    if (GuestCheck(n != 0)) {
      Store<u16>(count, static_cast<u16>(n - 1));
    }
  }
}

u32 FormatIndexedText(u32 value) { return Translate<ScriptValue>(value)->payload; }

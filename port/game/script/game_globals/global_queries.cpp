/*
 * Answers yes-or-no and payload questions from script globals and the script instance pool. The
 * two global queries copy the named value into a guest stack frame, read what they need and
 * release the copy on the way out. The pool query takes no copies and only compares words in guest
 * memory.
 */
#include "port/game/script/game_globals/global_queries.h"

#include "port/game/core/names/name_hash.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"

namespace {

constexpr u32 kFixedKeyA = 0xDAFA80FC;
constexpr u32 kFixedKeyB = 0xDDD7D9B8;

// The array record a type-8 value's payload addresses.
struct ScriptArrayRecord {
  be<s32> count;     // +0
  be<u32> word4;     // +4
  be<u32> elements;  // +8: 8-byte values
};

// The code the array type's descriptor was registered under.
s32 RegisteredArrayCode() {
  // The count is tested before Entry is asked for the array type; -1 stands for an unregistered
  // type and can't equal the array code.
  if (ScriptTypeRegistry::Count() <= ScriptType::Array) {
    return -1;
  }
  const u32 descriptor = ScriptTypeRegistry::Entry(ScriptType::Array);
  return descriptor != 0 ? Translate<ScriptTypeDescriptor>(descriptor)->code.value() : -1;
}

}  // namespace

u32 IsFixedGlobalSet() {
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue& local = *frame.as<ScriptValue>();
  GlobalValue::Get(&local, NameId(kFixedGlobalName));
  // An integer 0 counts as not set, while a string counts as set because its payload is a block
  // address.
  const u32 result = local.type != ScriptType::Nil && local.payload != 0u ? 1 : 0;
  local.Release();
  return result;
}

u32 GlobalArray::GetPayloadAt(s32 index) {
  GuestStackFrame frame(2 * sizeof(ScriptValue));
  ScriptValue& v = frame.as<ScriptValue>()[0];
  ScriptValue& e = frame.as<ScriptValue>()[1];
  GlobalValue::Get(&v, NameId(kFixedGlobalArrayName));
  if (v.type != ScriptType::Array) {
    v.Release();
    return 0;
  }
  // A failed check does not end the query; the element is still read.
  GuestCheck(RegisteredArrayCode() == ScriptType::Array);
  // The frame slot becomes a proper nil value before Assign works on it.
  e.payload = 0;
  e.type = ScriptType::Nil;
  const ScriptArrayRecord& array = *Translate<ScriptArrayRecord>(v.payload);
  // Negative indexes are ruled out first, so the unsigned cast is exact: index 2 reads at elements
  // + 16. Outside the array the nil value is copied instead, and the same release path serves both
  // cases.
  const ScriptValue* source = index < 0 || index >= array.count
                                  ? &NilScriptValue()
                                  : Translate<ScriptValue>(array.elements + static_cast<u32>(index) * 8);
  e.Assign(source);
  // Taken before the releases. Only the number is returned, so the caller gets no reference to a
  // counted element.
  const u32 payload = e.payload;
  e.Release();
  v.Release();
  return payload;
}

u32 ScriptInstancePool::HasEitherFixedKey() {
  for (u32 key : {kFixedKeyA, kFixedKeyB}) {
    for (u32 i = 0; i < kSlotCount; ++i) {
      // Two loads: the slot table holds addresses, and the key is the first word at each address.
      if (Load<u32>(Load<u32>(kSlotPointers + i * 4)) == key) {
        return 1;
      }
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8249C0B8, ScriptInstancePool::HasEitherFixedKey);

/*
 * Answers fixed questions about script globals and pooled instances, and keeps the debug report's
 * linked list. The two global lookups fetch a script value into a guest stack frame, read what
 * they need and release it before returning. The list functions share one head word and walk from
 * it, each entry's word at +4 leading to the next.
 */
#include "port/game/core/queries/global_queries.h"

#include "port/game/core/names/name_hash.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"

namespace {

GuestGlobal<be<u32>> g_report_list_head("ReportList head");

// Longest chain the list's walks follow before they call it broken.
constexpr u32 kMaxReportListLength = 1u << 20;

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
  // The registry may hold too few types, so the count is tested before the entry is read. A
  // missing descriptor also gives -1, which fails the check in GetPayloadAt.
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
  // Worked out before Release, while the local still holds the value it tests.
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
  // The payload is about to be read as a ScriptArrayRecord, which holds only while the array type
  // is registered under its own code.
  GuestCheck(RegisteredArrayCode() == ScriptType::Array);
  // Gives the frame's raw words a nil value, so that Assign starts from a valid one.
  e.payload = 0;
  e.type = ScriptType::Nil;
  const ScriptArrayRecord& array = *Translate<ScriptArrayRecord>(v.payload);
  // Index 2 reads the 8 bytes at elements + 16; -1, or an index equal to count, takes the shared
  // nil value instead.
  const ScriptValue* source = index < 0 || index >= array.count
                                  ? &NilScriptValue()
                                  : Translate<ScriptValue>(array.elements + static_cast<u32>(index) * 8);
  e.Assign(source);
  // Saved before the releases; the caller gets the bare word and no reference with it.
  const u32 payload = e.payload;
  e.Release();
  v.Release();
  return payload;
}

u32 ScriptInstancePool::HasEitherFixedKey() {
  for (u32 key : {kFixedKeyA, kFixedKeyB}) {
    for (u32 i = 0; i < kSlotCount; ++i) {
      // Two loads: the slot's pointer, then the first word of what it points to, which is compared
      // with the key.
      if (Load<u32>(Load<u32>(kSlotPointers + i * 4)) == key) {
        return 1;
      }
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8249C0B8, ScriptInstancePool::HasEitherFixedKey);

be<u32>& ReportList::Head() { return g_report_list_head.get(); }

u32 ReportList::GetAt(s32 index) {
  if (index < 0) {
    return 0;
  }
  u32 entry = Head();
  // At the top of each pass entry is number i of the list, so index 0 answers the head itself.
  for (s32 i = 0; entry != 0 && static_cast<u32>(i) < kMaxReportListLength; ++i) {
    if (i == index) {
      return entry;
    }
    entry = Load<u32>(entry + 4);
  }
  return 0;
}

u32 ReportList::Count() {
  u32 count = 0;
  for (u32 entry = Head(); entry != 0 && count < kMaxReportListLength; entry = Load<u32>(entry + 4)) {
    ++count;
  }
  return count;
}

void ReportList::Append(u32 entry) {
  // Points at the word to patch, the head or an entry's word at +4, so an empty list needs no case
  // of its own.
  be<u32>* link = &Head();
  for (u32 steps = 0; *link != 0u && steps < kMaxReportListLength; ++steps) {
    link = Translate<be<u32>>(*link + 4);
  }
  *link = entry;
  Store<u32>(entry + 4, 0);
}

u32 QueryThroughScratchWord(u32 object) {
  // The word lives only as long as this frame, so the object must not keep its address.
  GuestStackFrame scratch(4);
  return GuestVirtualCall<u32>(object, 12, scratch.address());
}

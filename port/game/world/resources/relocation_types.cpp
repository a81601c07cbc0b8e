/*
 * Searches and extends one guest table shared by both methods: Register asks Find first, so a type
 * keeps its first routine.
 */
#include "port/game/world/resources/relocation_types.h"

namespace {

GuestGlobal<RelocationTypeTable> g_table("RelocationTypes");

}  // namespace

u32 RelocationTypes::TableAddress() { return g_table.address(); }

u32 RelocationTypes::Find(u32 type) {
  RelocationTypeTable& t = g_table.get();
  // The clamp keeps a count word above 16 from running the search past the records.
  u32 count = std::min<u32>(t.count, RelocationTypeTable::kCapacity);
  for (u32 i = 0; i < count; ++i) {
    if (t.records[i].type == type) {
      return g_table.address() + i * sizeof(RelocationType);
    }
  }
  return 0;
}

u32 RelocationTypes::Register(u32 type, u32 routine) {
  // A repeated type answers 1 and its new routine is dropped.
  if (Find(type) != 0) {
    return 1;
  }
  RelocationTypeTable& t = g_table.get();
  if (t.count >= RelocationTypeTable::kCapacity) {
    // The table has room for sixteen; a seventeenth would land on the count.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Relocation type {:08X} not registered: the table's {} records are in use",
                  type, RelocationTypeTable::kCapacity);
    return 0;
  }
  t.records[t.count].type = type;
  t.records[t.count].routine = routine;
  // Raised only after both words are written.
  t.count = t.count + 1;
  return 1;
}

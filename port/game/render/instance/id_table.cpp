#include "port/game/render/instance/id_table.h"

u32 IdTable::FindEntry(u32 table, u32 identifier) {
  if (table == 0) {
    return 0;
  }
  const u32 count = Load<u32>(table + kCountOffset);
  const u32 entries = Load<u32>(table + kEntriesOffset);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = entries + i * sizeof(IdTableEntry);
    if (Translate<IdTableEntry>(entry)->identifier == identifier) {
      return entry;
    }
  }
  return 0;
}

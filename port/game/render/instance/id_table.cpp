#include "port/game/render/instance/id_table.h"

#include "port/game/core/memory/loaded_block.h"
#include "port/generated/default/port_addresses.h"

u32 IdTable::FindEntry(u32 table, u32 identifier) {
  if (table == 0) {
    return 0;
  }
  u32 count = Load<u32>(table + kCountOffset);
  const u32 entries = Load<u32>(table + kEntriesOffset);
  // The count comes from a loaded file: where the entries lie in an
  // allocation, the walk ends at its end.
  if (HoldingAllocation block; FindHoldingAllocation(entries, &block)) {
    const u64 fit = (block.end() - entries) / sizeof(IdTableEntry);
    if (count > fit) {
      count = static_cast<u32>(fit);
    }
  }
  // The entries come from the file as they lie: read at any alignment.
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = entries + i * sizeof(IdTableEntry);
    if (Load<u32>(entry + offsetof(IdTableEntry, identifier)) == identifier) {
      return entry;
    }
  }
  return 0;
}

u32 IdTable::GetEntry(u32 table, u32 index) {
  if (table == 0 || index >= Load<u32>(table + kCountOffset)) {
    return 0;
  }
  return Load<u32>(table + kEntriesOffset) + index * u32{sizeof(IdTableEntry)};
}
GUEST_FUNCTION(orv::addr::kIdTableGetEntry, IdTable::GetEntry);

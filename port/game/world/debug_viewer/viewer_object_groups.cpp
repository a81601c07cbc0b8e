#include "port/game/world/debug_viewer/viewer_object_groups.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/port_addresses.h"

u32 NewGroupTable(u32 count) {
  const u64 bytes = 4 + u64{count} * sizeof(ViewerObjectGroup);
  if (bytes > 0xFFFFFFFFull) {
    return 0;
  }
  const u32 block = AllocateMemory(static_cast<u32>(bytes));
  if (block == 0) {
    return 0;
  }
  Store<u32>(block, count);
  std::memset(Translate<u8>(block + 4), 0, static_cast<size_t>(bytes - 4));
  return block + 4;
}

void FreeGroupTable(u32 first_record) {
  if (first_record != 0) {
    FreeMemoryArray(first_record - 4);
  }
}

void SelectGroupEntry(u32 /*definition*/, u32 /*context*/) { tol::system::CallLog::Record("SelectGroupEntry"); }
GUEST_FUNCTION(orv::addr::kSelectGroupEntry, SelectGroupEntry);

void GroupEntryCommand(u32 /*command*/, u32 /*definition*/, u32 /*context*/) {
  tol::system::CallLog::Record("GroupEntryCommand");
}
GUEST_FUNCTION(orv::addr::kGroupEntryCommand, GroupEntryCommand);

#include "port/game/sound/framework/framework_types.h"

#include <array>

namespace {

// The record kinds that can sit in a data file are few.
struct TableEntry {
  be<u32> typeNameId;
  be<u32> table;  // 0: a free entry
};
constexpr u32 kMostKinds = 16;
GuestGlobal<std::array<TableEntry, kMostKinds>> g_tables("FrameworkTypes dispatch tables");

}  // namespace

u32 FrameworkTypes::DispatchTableFor(u32 type_name_id) {
  for (const TableEntry& e : g_tables.get()) {
    if (e.table != 0u && e.typeNameId == type_name_id) {
      return e.table;
    }
  }
  return 0;
}

void FrameworkTypes::RegisterDispatchTable(u32 type_name_id, u32 table) {
  TableEntry* free_entry = nullptr;
  for (TableEntry& e : g_tables.get()) {
    if (e.table != 0u && e.typeNameId == type_name_id) {
      e.table = table;
      return;
    }
    if (e.table == 0u && free_entry == nullptr) {
      free_entry = &e;
    }
  }
  if (table == 0) {
    return;
  }
  if (!GuestCheck(free_entry != nullptr)) {
    return;
  }
  *free_entry = {type_name_id, table};
}

// guest 0x823D1FB8
u32 VoicePool::AcquireVoice(u32 /*pool*/, u32 /*a*/, u32 /*b*/, u32 out, s32 /*mode*/) {
  if (out != 0) {
    Store<u32>(out, 0);
  }
  return kNoVoiceFree;
}
GUEST_FUNCTION(0x823D1FB8, VoicePool::AcquireVoice);

// guest 0x823D1F40
u32 VoicePool::ReleaseVoice(u32 /*pool*/, u32 /*voice*/) { return 1; }
GUEST_FUNCTION(0x823D1F40, VoicePool::ReleaseVoice);

#include "port/game/sound/framework/framework_types.h"

#include <array>

namespace {

// The record kinds that can sit in a data file or an image are few.
struct ClassEntry {
  FrameworkTypes::ClassValue id;     // 0: idValue holds the identifier
  FrameworkTypes::ClassValue table;  // 0: tableValue holds the table
  u32 idValue;
  u32 tableValue;

  u32 Id() const { return id != nullptr ? id() : idValue; }
  u32 Table() const { return table != nullptr ? table() : tableValue; }
};
constexpr u32 kMostKinds = 16;
struct ClassEntries {
  std::array<ClassEntry, kMostKinds> entries{};
  u32 count = 0;
};
// Entered by the classes' start-up registrars, so it is built on first use.
ClassEntries& Entries() {
  static ClassEntries entries;
  return entries;
}

void Add(const ClassEntry& entry) {
  ClassEntries& e = Entries();
  if (!GuestCheck(e.count < kMostKinds)) {
    return;
  }
  e.entries[e.count++] = entry;
}

}  // namespace

u32 FrameworkTypes::DispatchTableFor(u32 type_name_id) {
  const ClassEntries& e = Entries();
  for (u32 i = 0; i < e.count; ++i) {
    if (e.entries[i].Id() == type_name_id) {
      return e.entries[i].Table();
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823D1720, FrameworkTypes::DispatchTableFor);

void FrameworkTypes::RegisterDispatchTable(u32 type_name_id, u32 table) {
  ClassEntries& e = Entries();
  for (u32 i = 0; i < e.count; ++i) {
    if (e.entries[i].Id() == type_name_id) {
      e.entries[i].table = nullptr;
      e.entries[i].tableValue = table;
      return;
    }
  }
  if (table != 0) {
    Add({nullptr, nullptr, type_name_id, table});
  }
}

void FrameworkTypes::RegisterClass(ClassValue type_name_id, ClassValue table) { Add({type_name_id, table, 0, 0}); }

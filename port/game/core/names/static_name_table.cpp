/*
 * Looks up a value by hashing each table name in turn until one equals the identifier, so nothing
 * is cached between calls.
 */
#include "port/game/core/names/static_name_table.h"

#include "port/game/core/names/name_hash.h"

namespace {
const GuestGlobal<be<u32>> g_table("StaticNameTable");

// A name without a zero in its first 256 bytes counts as 256 long, which bounds the read.
u32 NameLength(u32 name) {
  u32 length = 0;
  while (length < kMaxStaticNameLength && Load<u8>(name + length) != 0) {
    ++length;
  }
  return length;
}
}  // namespace

be<u32>& StaticNameTableAddress() { return g_table.get(); }

u32 StaticNameTable::FindValue(u32 identifier) { return FindValueIn(StaticNameTableAddress(), identifier); }

u32 StaticNameTable::FindValueIn(u32 table, u32 identifier) {
  for (u32 i = 0; table != 0 && i < kMaxStaticNameEntries; ++i) {
    const u32 entry = table + i * 8;
    const u32 name = Load<u32>(entry);
    if (name == 0) {
      return 0;
    }
    if (HashNameLookup2(name, NameLength(name), kNameSeed) == identifier) {
      return Load<u32>(entry + 4);
    }
  }
  return 0;
}

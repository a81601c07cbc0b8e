/*
 * Walks the groups that carry a key and looks up each member identifier in the object's list,
 * setting the flag at the position where it is found.
 */
#include "port/game/system/id_groups/id_group_table.h"

// guest 0x824D77D8
void IdGroupTable::MarkMembers(u32 table, u32 object, u32 key, u32, u32 flags) {
  // Two loads, because the table holds the count's address.
  const u32 count = Load<u32>(Load<u32>(table + 8));
  const u32 groups = Load<u32>(table + 4);
  for (u32 i = 0; i < count; ++i) {
    const u32 group = groups + i * sizeof(IdGroup);
    if (Load<u32>(group) != key) {
      continue;
    }
    const u32 members = Load<u32>(group + 4);
    for (u32 j = 0; j < members; ++j) {
      const u32 id = Load<u32>(group + 12 + j * 4);
      // The list is read afresh for every identifier, as the game does.
      const u32 list = Load<u32>(object + kMemberListOffset);
      const u32 entries = Load<u32>(list + 8);
      const u32 array = Load<u32>(list + 12);
      for (u32 k = 0; k < entries; ++k) {
        if (Load<u32>(Load<u32>(array + k * 4) + 8) == id) {
          Store<u16>(flags + k * 2, 1);
          // Later duplicates stay unmarked: in {A, B, C, B}, B marks position 1 alone.
          break;
        }
      }
    }
  }
}
GUEST_FUNCTION(0x824D77D8, IdGroupTable::MarkMembers);

/*
 * Turns a type-name identifier into a new definition entry by looking it up among four identifier
 * words in the game image; the position found decides the class and kind.
 */
#include "port/game/sound/definitions/definition_entry.h"

#include "port/game/sound/service/memory_arena.h"

// guest 0x824C5530
u32 DefinitionEntry::CreateByTypeHash(u32 type_hash) {
  u32 entry = 0;
  while (entry < kDefinitionEntryTypeIdWords.size() && Load<u32>(kDefinitionEntryTypeIdWords[entry]) != type_hash) {
    ++entry;
  }
  if (entry == kDefinitionEntryTypeIdWords.size()) {
    return 0;
  }
  const u32 address = AllocateFrameworkMemory(sizeof(DefinitionEntry));
  if (address == 0) {
    TOL_LOG_WARN(
        GetCoreLogCategory(),
        "No memory for a definition entry of type {:08X} (arena switch {}, arena {:08X}); the entry is left out",
        type_hash, ArenaSwitch(), CurrentArena().value());
    return 0;
  }
  DefinitionEntry& e = *Translate<DefinitionEntry>(address);
  if (entry == 0) {
    e.nameId = 0xFFFFFFFFu;
    e.classTable = kPlainClassTable;
  } else {
    e.nameId = 0;
    e.classTable = kKindedClassTable;
    // Position 0 is the plain class, so positions 1, 2 and 3 give kinds 0, 1 and 2.
    e.kind = static_cast<u8>(entry - 1);
  }
  return address;
}
GUEST_FUNCTION(0x824C5530, DefinitionEntry::CreateByTypeHash);

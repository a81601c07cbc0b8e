#include "port/game/sound/definitions/definition_entry.h"

#include <cstring>

#include "port/game/core/util/name_hash.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/system/statics/static_initialisers.h"

namespace {

// The longest name hashed: the names are short identifiers of the image.
constexpr u32 kMaxTypeNameLength = 256;

void InitTypeId(u32 entry) {
  const u32 name = Load<u32>(kDefinitionEntryTypeNamePointers[entry]);
  // The port's own title brings no definition texts and none of the names.
  if (name == 0) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Definition entry type name {} is missing; its identifier is not set", entry);
    return;
  }
  const u32 length = static_cast<u32>(strnlen(Translate<char>(name), kMaxTypeNameLength));
  Store<u32>(kDefinitionEntryTypeIdWords[entry], HashNameLookup2(name, length, kDefinitionNameSeed));
}

const StaticInitialiserRegistrar g_type_id0(0x824E1550, &InitDefinitionEntryTypeId0);
const StaticInitialiserRegistrar g_type_id1(0x824E15A8, &InitDefinitionEntryTypeId1);
const StaticInitialiserRegistrar g_type_id2(0x824E1608, &InitDefinitionEntryTypeId2);
const StaticInitialiserRegistrar g_type_id3(0x824E1668, &InitDefinitionEntryTypeId3);

}  // namespace

// guest 0x824E1550
void InitDefinitionEntryTypeId0() { InitTypeId(0); }
GUEST_FUNCTION(0x824E1550, InitDefinitionEntryTypeId0);
// guest 0x824E15A8
void InitDefinitionEntryTypeId1() { InitTypeId(1); }
GUEST_FUNCTION(0x824E15A8, InitDefinitionEntryTypeId1);
// guest 0x824E1608
void InitDefinitionEntryTypeId2() { InitTypeId(2); }
GUEST_FUNCTION(0x824E1608, InitDefinitionEntryTypeId2);
// guest 0x824E1668
void InitDefinitionEntryTypeId3() { InitTypeId(3); }
GUEST_FUNCTION(0x824E1668, InitDefinitionEntryTypeId3);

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
    TOL_LOG_WARN(GetCoreLogCategory(),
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
    e.kind = static_cast<u8>(entry - 1);
  }
  return address;
}
GUEST_FUNCTION(0x824C5530, DefinitionEntry::CreateByTypeHash);

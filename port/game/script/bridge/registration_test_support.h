#pragma once

// For tests: one entry put in the global identifier map the way a loaded
// resource's registration table puts its entries there.

#include "port/game/core/containers/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/script/bridge/identifier_registries.h"

namespace registration_test {

// Registers `object` under `identifier` (no data offset) through a
// one-entry table of its own; answers the table.
inline u32 RegisterOneEntry(u32 identifier, u32 object) {
  const u32 table = AllocateMemory(4 + sizeof(RegistrationEntry));
  Store<u32>(table, 1);
  RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4);
  e.identifier = identifier;
  e.object = object;
  e.dataOffset = 0;
  GlobalIdMap::RegisterTable(table, 0);
  return table;
}

}  // namespace registration_test

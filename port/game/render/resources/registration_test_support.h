#pragma once

// For tests: one entry put in the global identifier map the way a loaded
// resource's registration table puts its entries there.

#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/resources/identifier_registries.h"

namespace registration_test {

// Registers `object` under `identifier` (no data offset) through a
// one-entry table of its own; answers the table. Tests build their lists
// in place, already relocated, so the object goes into the entry after the
// registration has passed it by (registering runs the model-file fix-up on
// every object it is given).
inline u32 RegisterOneEntry(u32 identifier, u32 object) {
  const u32 table = AllocateMemory(4 + sizeof(RegistrationEntry));
  Store<u32>(table, 1);
  RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4);
  e.identifier = identifier;
  e.object = 0;
  e.dataOffset = 0;
  GlobalIdMap::RegisterTable(table, 0);
  Translate<RegistrationEntry>(table + 4)->object = object;
  return table;
}

// Registers a table whose objects are already relocated the same way.
inline void RegisterRelocatedTable(u32 table) {
  const u32 count = Load<u32>(table);
  std::vector<u32> objects(count);
  for (u32 i = 0; i < count; ++i) {
    RegistrationEntry& e = *Translate<RegistrationEntry>(table + 4 + i * sizeof(RegistrationEntry));
    objects[i] = e.object;
    e.object = 0;
  }
  GlobalIdMap::RegisterTable(table, 0);
  for (u32 i = 0; i < count; ++i) {
    Translate<RegistrationEntry>(table + 4 + i * sizeof(RegistrationEntry))->object = objects[i];
  }
}

}  // namespace registration_test

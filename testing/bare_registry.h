#pragma once

// A service object standing for the sound registry in the loaders' fuzz
// targets and tests: its class table holds only the lock and unlock the
// look-ups take, so every look-up runs and finds what the caller put in.

#include "port/game/sound/service/service_object.h"
#include "port/generated/default/port_addresses.h"

namespace orv::testing {

inline void InstallBareRegistry(u32 registry, u32 table) {
  Store<u32>(table + service_slot::kLock, orv::addr::kServiceObjectLock);
  Store<u32>(table + service_slot::kUnlock, orv::addr::kServiceObjectUnlock);
  Translate<ServiceObject>(registry)->base.classTable = table;
}

}  // namespace orv::testing

/*
 * Builds the storage manager during static initialisation, through the registrar at the end, and
 * has it destroyed at exit.
 */
#include "port/game/net/services/online_static_object.h"

#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/storage/storage_manager.h"

// guest 0x824DECF0
void InitOnlineStaticObject() {
  StorageManager::Construct();
  // Has to stay the address DestroyOnlineStaticObject is bound to below.
  RegisterExitRoutine(0x824E2680);
}
GUEST_FUNCTION(0x824DECF0, InitOnlineStaticObject);

// guest 0x824E2680
void DestroyOnlineStaticObject() { StorageManager::Destruct(kStateBlockAddress); }
GUEST_FUNCTION(0x824E2680, DestroyOnlineStaticObject);

namespace {
const StaticInitialiserRegistrar g_init(0x824DECF0, &InitOnlineStaticObject);
}  // namespace

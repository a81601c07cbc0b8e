#include "port/game/net/services/online_static_object.h"

#include "kit/system/call_log.h"
#include "port/game/system/statics/static_initialisers.h"

// guest 0x8249E798
void OnlineStaticObject::Construct() { tol::system::CallLog::Record("OnlineStaticObject::Construct"); }
GUEST_FUNCTION(0x8249E798, OnlineStaticObject::Construct);

// guest 0x824DECF0
void InitOnlineStaticObject() {
  OnlineStaticObject::Construct();
  RegisterExitRoutine(0x824E2680);
}
GUEST_FUNCTION(0x824DECF0, InitOnlineStaticObject);

// guest 0x824E2680
void DestroyOnlineStaticObject() { Store<u32>(OnlineStaticObject::kAddress, OnlineStaticObject::kBaseClassTable); }
GUEST_FUNCTION(0x824E2680, DestroyOnlineStaticObject);

namespace {
const StaticInitialiserRegistrar g_init(0x824DECF0, &InitOnlineStaticObject);
}  // namespace

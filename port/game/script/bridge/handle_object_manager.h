#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The handle-object manager as start-up reaches it: its 16-bit wait
// setting. The rest of the record comes with the script-running bridge.
struct HandleObjectManager {
  be<u16> waitSetting;  // +0
};

// The manager, 0 before it exists.
GuestGlobal<be<u32>>& HandleObjectManagerInstance();

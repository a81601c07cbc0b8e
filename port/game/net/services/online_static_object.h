#pragma once

// The static object at 0x83081600, built before main: the storage manager
// (net/storage/storage_manager.h), put on the exit list as it is built.

#include "port/generated/default/orvendrake_pch.h"

void InitOnlineStaticObject();
void DestroyOnlineStaticObject();

#pragma once

// The network session as the frame loop asks about it. Least form: the
// transport is not built yet, so there is never an active session.

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
// 1 while a session is connected.
u32 IsActive();
}  // namespace NetSession

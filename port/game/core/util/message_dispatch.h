#pragma once

#include "port/generated/default/orvendrake_pch.h"

// Rebuilds the hashed-message dispatch record at `record`.
void InitMessageDispatch(u32 record);

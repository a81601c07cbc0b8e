#pragma once

// The processor's access to a graphics buffer's data: open the whole data
// range through the runtime's lock, then close it so the GPU sees what was
// written. The range is the buffer's vertex fetch constant.

#include "port/generated/default/orvendrake_pch.h"

// guest 0x82126C98
// Answers the address through which the buffer's data is read or written.
// `reserved1` and `reserved2` are not read; `flags` is the lock's flag word.
u32 GpuResourceApplyRange(u32 resource, u32 reserved1, u32 reserved2, u32 flags);
// Ends the access that GpuResourceApplyRange opened.
void GpuResourceReleaseData(u32 resource);

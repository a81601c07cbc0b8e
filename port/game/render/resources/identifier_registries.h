#pragma once

// The adapters through which the loaders of tabled data reach the
// identifier registries (core/maps/static_maps.h). They sit in the
// handler tables of the game image: r3 is the calling handler object and is
// ignored, the data comes in r4 (and the load base in r6).

#include "port/generated/default/orvendrake_pch.h"

namespace GlobalIdMapAdapter {
// guest 0x824DCBA0
void Register(u32 handler, u32 table, u32 unused, u32 base);
// guest 0x824DCB98
void Unregister(u32 handler, u32 table);
}  // namespace GlobalIdMapAdapter

namespace ObjectTypeRegistryAAdapter {
// guest 0x824DC780
void Insert(u32 handler, u32 record);
// guest 0x824DC778
u32 Erase(u32 handler, u32 key_address);
}  // namespace ObjectTypeRegistryAAdapter

namespace ObjectTypeRegistryBAdapter {
// guest 0x824DC868
void Insert(u32 handler, u32 record);
// guest 0x824DC860
u32 Erase(u32 handler, u32 key_address);
}  // namespace ObjectTypeRegistryBAdapter

namespace ObjectTypeRegistryCAdapter {
// guest 0x824DC858
void Register(u32 handler, u32 table);
// guest 0x824DC850
void Unregister(u32 handler, u32 table);
}  // namespace ObjectTypeRegistryCAdapter

// Whether a registration table lies whole (its count word and every entry)
// inside the allocation that holds it; a table that does not is logged
// under the registry's name.
bool RegistrationTableFits(u32 table, const char* registry);

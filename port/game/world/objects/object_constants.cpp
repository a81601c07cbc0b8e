/*
 * Places three guest floats, starting at 0.0, 1.0 and 1.0, and hands out their addresses so that
 * readers load the current value.
 */
#include "port/game/world/objects/object_constants.h"

#include <array>

namespace {

GuestGlobal<be<f32>> g_pool_zero("PoolZero", be<f32>{0.0f});
GuestGlobal<be<f32>> g_pool_one("PoolOne", be<f32>{1.0f});
GuestGlobal<be<f32>> g_part_length_ceiling("PartLengthCeiling", be<f32>{1.0f});

}  // namespace

u32 PoolZeroAddress() { return g_pool_zero.address(); }
u32 PoolOneAddress() { return g_pool_one.address(); }
u32 PartLengthCeilingAddress() { return g_part_length_ceiling.address(); }

/*
 * Holds the samplers' constants as big-endian globals handed out by reference; a TrackSampler
 * copies its steps and unit when constructed, so later writes miss it.
 */
#include "port/game/anim/controllers/curve_sampling.h"

namespace curve_detail {

using Lanes = std::array<be<f32>, 4>;

// Stored 0 decodes to the record's offset and 65535 to offset plus scale, as 65535 times this step
// rounds to exactly 1.
GuestGlobal<Lanes> g_step16("CurveStep16", Lanes{1.0f / 65535.0f, 1.0f / 65535.0f, 1.0f / 65535.0f, 1.0f / 65535.0f});
GuestGlobal<be<f32>> g_step16_scalar("CurveStep16Scalar", be<f32>(1.0f / 65535.0f));
GuestGlobal<std::array<be<u32>, 4>> g_lane_mask("CurveLaneMask",
                                                std::array<be<u32>, 4>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u});
GuestGlobal<be<f32>> g_step8("CurveStep8", be<f32>(1.0f / 255.0f));
GuestGlobal<be<f32>> g_unit("CurveUnitConstant", be<f32>(1.0f));
GuestGlobal<be<f32>> g_half("CurveHalfConstant", be<f32>(0.5f));
GuestGlobal<be<f32>> g_three_halves("CurveThreeHalvesConstant", be<f32>(1.5f));

}  // namespace curve_detail

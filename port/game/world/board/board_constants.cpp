#include "port/game/world/board/board_constants.h"

#include "port/game/script/state/state_handles.h"

namespace board_constants {
namespace {

// Placeholder values: the image's own are not known.
GuestGlobal<be<f32>> g_track_value_divisor("TrackValueDivisor", be<f32>{0.125f});
GuestGlobal<be<f32>> g_gate_closing_time("GateClosingTime", be<f32>{1.0f});
GuestGlobal<be<f32>> g_cell_centre_offset("CellCentreOffset", be<f32>{0.5f});
GuestGlobal<be<f32>> g_finish_fraction("FinishFraction", be<f32>{0.9f});
GuestGlobal<be<f32>> g_snap_tolerance("BoardSnapTolerance", be<f32>{0.001f});
GuestGlobal<be<f32>> g_rate_scale("BoardRateScale", be<f32>{1.0f});
GuestGlobal<be<f32>> g_level_scale("BoardLevelScale", be<f32>{1.0f});
GuestGlobal<be<f32>> g_level_base("BoardLevelBase", be<f32>{0.0f});
GuestGlobal<be<f32>> g_switch_time("SwitchTime", be<f32>{0.5f});
GuestGlobal<be<f32>> g_initial_turning_angle("InitialTurningAngle", be<f32>{0.0f});
GuestGlobal<be<f32>> g_turning_period("TurningPeriod", be<f32>{2.0f});

struct Name {
  char text[16];
};
GuestGlobal<Name> g_marker_name("BoardMarkerModelName", Name{"board_marker"});
GuestGlobal<Name> g_switch_name("BoardSwitchModelName", Name{"board_switch"});

std::array<be<u32>, kPieceDefinitionCount> PlaceholderHashes() {
  std::array<be<u32>, kPieceDefinitionCount> hashes{};
  for (u32 kind = 0; kind < kPieceDefinitionCount; ++kind) {
    hashes[kind] = 0xB0A2D000u + kind;
  }
  return hashes;
}
GuestGlobal<std::array<be<u32>, kPieceDefinitionCount>> g_definition_hashes("PieceDefinitionHashes",
                                                                            PlaceholderHashes());

}  // namespace

be<f32>& TrackValueDivisor() { return g_track_value_divisor.get(); }
be<f32>& GateClosingTime() { return g_gate_closing_time.get(); }
be<f32>& CellCentreOffset() { return g_cell_centre_offset.get(); }
be<f32>& FinishFraction() { return g_finish_fraction.get(); }
be<f32>& SnapTolerance() { return g_snap_tolerance.get(); }
be<f32>& RateScale() { return g_rate_scale.get(); }
be<f32>& LevelScale() { return g_level_scale.get(); }
be<f32>& LevelBase() { return g_level_base.get(); }
be<f32>& SwitchTime() { return g_switch_time.get(); }
be<f32>& InitialTurningAngle() { return g_initial_turning_angle.get(); }
be<f32>& TurningPeriod() { return g_turning_period.get(); }
f32 ClosedLoopRate() { return Load<f32>(state_sound::kEarlyThreshold); }

u32 MarkerModelName() { return g_marker_name.address(); }
u32 SwitchModelName() { return g_switch_name.address(); }

std::array<be<u32>, kPieceDefinitionCount>& PieceDefinitionHashes() { return g_definition_hashes.get(); }

}  // namespace board_constants

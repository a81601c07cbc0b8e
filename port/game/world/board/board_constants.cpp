/*
 * Keeps the board's tuning values, texts and model identifiers in named guest globals, each with a
 * starting value, and hands them out through small accessors. The number accessors that return
 * references give the stored value itself, so a write through one is seen by all later reads. The
 * text accessors give guest addresses, ready for code that formats or names models in guest
 * memory.
 */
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
// Half of pi, a quarter turn in radians, so four queued turns make a full circle.
GuestGlobal<be<f32>> g_turn_step("TurnStep", be<f32>{1.5707964f});

// Room for 15 characters and the closing zero; "board_ornament" takes 14.
struct Name {
  char text[16];
};
GuestGlobal<Name> g_marker_name("BoardMarkerModelName", Name{"board_marker"});
GuestGlobal<Name> g_switch_name("BoardSwitchModelName", Name{"board_switch"});

// Its size is also the step between patterns in PieceNamePattern. The longest text here, the
// control pattern, has 17 characters.
struct Pattern {
  char text[24];
};
// The position in this array is the group number that the factory's table by kind refers to, so
// reordering the entries would give pieces the wrong names.
GuestGlobal<std::array<Pattern, kNamePatternCount>> g_name_patterns(
    "BoardPieceNamePatterns", std::array<Pattern, kNamePatternCount>{
                                  Pattern{"beam_%02d_%02d"}, Pattern{"turn_%02d_%02d"}, Pattern{"control_%02d_%02d"},
                                  Pattern{"prop_%02d_%02d"}, Pattern{"decor_%02d_%02d"}, Pattern{"switch_%02d_%02d"},
                                  Pattern{"gate_%02d_%02d"}, Pattern{"timed_%02d_%02d"}});
GuestGlobal<Name> g_decoration_name("BoardDecorationModelName", Name{"board_ornament"});
// One over 2 to the 32nd brings a full 32-bit draw into the range 0 to 1; a draw of 1073741824
// becomes 0.25.
GuestGlobal<be<f32>> g_prop_start_scale("PropStartScale", be<f32>{1.0f / 4294967296.0f});
GuestGlobal<be<f32>> g_prop_start_factor("PropStartFactor", be<f32>{1.0f});
GuestGlobal<be<f32>> g_prop_start_base("PropStartBase", be<f32>{0.0f});

GuestGlobal<be<f32>> g_activation_a("ActivationTuningA", be<f32>{1.0f});
GuestGlobal<be<f32>> g_activation_b("ActivationTuningB", be<f32>{0.5f});
GuestGlobal<be<f32>> g_activation_c("ActivationTuningC", be<f32>{0.25f});

GuestGlobal<be<f32>> g_ring_near("ActivationRingNear", be<f32>{0.5f});
GuestGlobal<be<f32>> g_ring_far("ActivationRingFar", be<f32>{0.25f});

// Gives each kind an identifier of its own, for example 0xB0A2D009 for kind 9. Two equal values
// would leave a lookup unable to tell the kinds apart.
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
be<f32>& TurnStep() { return g_turn_step.get(); }
// Loaded afresh at each call from an address that belongs to the state code, and returned by
// value, so it cannot be set through this accessor.
f32 ClosedLoopRate() { return Load<f32>(state_sound::kEarlyThreshold); }

u32 MarkerModelName() { return g_marker_name.address(); }
u32 SwitchModelName() { return g_switch_name.address(); }

// Group 2 lies 2 * 24 = 48 bytes into the array. A group of 8 or more falls back to the beam
// pattern at 0 instead of reading past the end.
u32 PieceNamePattern(u32 group) {
  return g_name_patterns.address() + sizeof(Pattern) * (group < kNamePatternCount ? group : 0);
}
be<f32>& ActivationTuningA() { return g_activation_a.get(); }
be<f32>& ActivationTuningB() { return g_activation_b.get(); }
be<f32>& ActivationTuningC() { return g_activation_c.get(); }
be<f32>& ActivationRingNear() { return g_ring_near.get(); }
be<f32>& ActivationRingFar() { return g_ring_far.get(); }
u32 DecorationModelName() { return g_decoration_name.address(); }
be<f32>& PropStartScale() { return g_prop_start_scale.get(); }
be<f32>& PropStartFactor() { return g_prop_start_factor.get(); }
be<f32>& PropStartBase() { return g_prop_start_base.get(); }
// Indexed directly by factory kind with no check here, so callers must keep the kind below 20, as
// CreatePiece does.
std::array<be<u32>, kPieceDefinitionCount>& PieceDefinitionHashes() { return g_definition_hashes.get(); }

}  // namespace board_constants

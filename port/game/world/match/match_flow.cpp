/*
 * Keeps the match flow's shared records in named guest globals and implements the small operations
 * that move the mode between phases and action states. Callers get a reference where the port
 * works on the values, and a guest address for parameter records, names and slot lists. Operations
 * that announce a change store it first and then notify the mode's event sink, so a listener sees
 * the new state.
 */
#include "port/game/world/match/match_flow.h"

#include <array>

#include "port/game/world/match/match_mode.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

GuestGlobal<PlayerResults> g_player_results("PlayerResults");
GuestGlobal<MatchFlowTuning> g_flow_tuning("MatchFlowTuning");
GuestGlobal<be<f32>> g_pre_roll_timer("MatchPreRollTimer");
GuestGlobal<MatchSetValues> g_set_values("MatchSetValues");
GuestGlobal<SideMeterParams> g_first_meter_params("FirstMeterParams");
GuestGlobal<SideMeterParams> g_second_meter_params("SecondMeterParams");

std::array<be<u32>, kOverlaySlotCount> OverlayNames() {
  std::array<be<u32>, kOverlaySlotCount> names{};
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    // Slot 3, for example, gets 0x0E0E0003.
    names[i] = match_flow::kOverlayNameBase + i;
  }
  return names;
}
const GuestGlobal<std::array<be<u32>, kOverlaySlotCount>> g_overlay_names("OverlayModelNames", OverlayNames());

// Each side's meter gauge, action counter and lane indicator pairs.
constexpr std::array<u8, 12> kFirstSlots = {4, 11, 20, 21, 22, 23, 28, 29, 30, 31, match_flow::kSlotListEnd, 0};
constexpr std::array<u8, 12> kSecondSlots = {12, 19, 24, 25, 26, 27, 32, 33, 34, 35, match_flow::kSlotListEnd, 0};
const GuestGlobal<std::array<u8, 12>> g_first_slots("SideSlotsFirst", kFirstSlots);
const GuestGlobal<std::array<u8, 12>> g_second_slots("SideSlotsSecond", kSecondSlots);

constexpr std::array<char, 16> Text(const char* text) {
  std::array<char, 16> out{};
  // Copies at most 15 characters, which leaves the last byte 0: a longer text is cut but still
  // terminated.
  for (u32 i = 0; i + 1 < out.size() && text[i] != '\0'; ++i) {
    out[i] = text[i];
  }
  return out;
}
const GuestGlobal<std::array<char, 16>> g_overlay_instance_name("OverlayInstanceName", Text("hud"));
const GuestGlobal<std::array<char, 16>> g_stage_instance_name("StageInstanceName", Text("stage"));

MatchMode& Mode(u32 mode) { return MatchMode::At(mode); }

void Notify(const MatchMode& m, u32 code, u32 argument) { NodeEventSink::Notify(m.eventSinkAddress(), code, argument); }

}  // namespace

PlayerResults& GetPlayerResults() { return g_player_results.get(); }
MatchFlowTuning& GetMatchFlowTuning() { return g_flow_tuning.get(); }
be<f32>& PreRollTimer() { return g_pre_roll_timer.get(); }
MatchSetValues& GetMatchSetValues() { return g_set_values.get(); }
u32 FirstMeterParams() { return g_first_meter_params.address(); }
u32 SecondMeterParams() { return g_second_meter_params.address(); }
u32 OverlayModelNames() { return g_overlay_names.address(); }
u32 OverlayInstanceName() { return g_overlay_instance_name.address(); }
u32 SideSlotsFirst() { return g_first_slots.address(); }
u32 SideSlotsSecond() { return g_second_slots.address(); }
u32 StageInstanceName() { return g_stage_instance_name.address(); }

bool MatchMode::IsIdlePhase(u32 mode) {
  const s32 phase = Mode(mode).phase;
  return phase == 0 || phase == match_flow::kPhaseResult || phase == match_flow::kPhaseFinished;
}

bool MatchMode::IsGoReady(u32 mode) { return ModeOverlay::IsOpen(&Mode(mode).overlay); }

// Outside the ready phase this does nothing, so a repeated confirm sends no second event. The
// phase is stored before the event goes out because a listener may read it during the call.
void MatchMode::ConfirmGo(u32 mode) {
  MatchMode& m = Mode(mode);
  if (m.phase != match_flow::kPhaseReady) {
    return;
  }
  m.phase = match_flow::kPhaseGo;
  Notify(m, match_flow::kEventGo, 0);
}

void MatchMode::ShowStage(u32 mode) { Mode(mode).stageShown = 1; }

void MatchMode::ReleaseHold(u32 mode) { Mode(mode).holdAtGo = 0; }

// The old state is saved before it is overwritten. An unchanged state is not filtered out: setting
// 2 over 2 makes both fields 2 and still sends the event. The record travels as a guest address,
// so it must lie in guest memory.
void MatchMode::SetActionState(u32 mode, SideActionState* state, s32 new_state) {
  state->previousState = state->state.value();
  state->state = new_state;
  Notify(Mode(mode), match_flow::kEventActionState, tol::memory::HostToGuest(state));
}

void MatchMode::CountResult(u32 mode) {
  MatchMode& m = Mode(mode);
  if (m.countResultPending == 0) {
    return;
  }
  // Cleared before the player is looked up, so the result is used up even when no win is credited,
  // and a second call does nothing.
  m.countResultPending = 0;
  // A set result flag credits side 0, a clear one side 1.
  const u32 side = m.resultFlag == 0 ? 1 : 0;
  PlayerResults& r = GetPlayerResults();
  // As an unsigned number, -1 becomes 0xFFFFFFFF, so the single comparison below rejects negative
  // indices as well as those above 1 and keeps the write inside winCount.
  const u32 player = static_cast<u32>(r.sidePlayer[side].value());
  if (player <= 1) {
    r.winCount[player] = r.winCount[player] + 1;
  }
}

// The match mode as the game state's controller: attaching it starts a
// match on the scene it was asked for, every frame moves the match on, and
// a finished match hands the game state back to whoever attached it.
//
// The calls that move a match between its phases (Start, ReleaseHold,
// FinishMatch) and the one that shows its stage (ShowStage) are operations
// of the mode's class table that the game's flow objects make. The flow
// handlers we have reach the controller only through its entry, menu,
// pause and resume slots and its idle queries, none of which is known to
// hold these four; until the flow objects' tables are known the attach
// shows the stage and the frame step makes the other three itself from the
// pad, one button per step.

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"

namespace {

using namespace match_flow;

InputManager* Input() {
  const u32 system = SystemServicesInstance();
  return system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
}

bool Holding(s32 channel) {
  InputManager* input = Input();
  return input != nullptr && input->FindControllerHolding(channel) >= 0;
}

void LogPhase(s32 before, s32 after) {
  if (before != after) {
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Match phase {} -> {}", before, after);
  }
}

// The one flow call the pad makes in this phase, if any.
void PadFlowCall(u32 mode) {
  const MatchMode& m = MatchMode::At(mode);
  switch (m.phase) {
    case kPhaseWaiting:
      if (Holding(match_controller::kStartChannel)) {
        MatchMode::Start(mode);
      }
      break;
    case kPhaseGo:
      if (m.holdAtGo != 0 && Holding(match_controller::kConfirmChannel)) {
        MatchMode::ReleaseHold(mode);
      }
      break;
    case kPhaseResult:
      if (Holding(match_controller::kStartChannel)) {
        MatchMode::FinishMatch(mode);
      }
      break;
    default:
      break;
  }
}

void HandBack() {
  const u32 game = GameAppInstance();
  const u32 state = game != 0 ? u32{Translate<GameApp>(game)->gameState} : 0u;
  if (state != 0) {
    GameStateObject::DetachController(state, 0);
  }
}

}  // namespace

void MatchMode::Enter(u32 mode) {
  const s32 before = At(mode).phase;
  // Begin takes over the scene reference this request holds.
  AcquireSceneResource(mode);
  Begin(mode);
  if (At(mode).nodeSet != 0u) {
    ResetMatch(mode);
    // The flow call that lets the stage and its heads-up display be drawn.
    ShowStage(mode);
  }
  LogPhase(before, At(mode).phase);
}

void MatchMode::StepFrame(u32 mode, u32 vector) {
  MatchMode& m = At(mode);
  if (m.nodeSet == 0u) {
    // Begin failed (or the match was reset): there is nothing to play.
    TOL_LOG_WARN(GetCoreLogCategory(), "Match mode: no node set to play; the match ends");
    HandBack();
    return;
  }
  s32 before = m.phase;
  PadFlowCall(mode);
  LogPhase(before, m.phase);
  before = m.phase;
  Update(mode);
  LogPhase(before, m.phase);
  if (vector != 0) {
    BroadcastFrameVector(mode, Translate<GuestVector4>(vector));
  }
  // The overlay has closed on the finished match.
  if (m.phase == kPhaseFinished && m.overlay.mode == 0) {
    HandBack();
    // What the match came to, for whoever watches a run.
    const PlayerResults& r = GetPlayerResults();
    TOL_LOG_DEBUG(GetCoreLogCategory(), "Match handed back: result flag {}, wins {} and {}, node set {}",
                  static_cast<u32>(m.resultFlag), r.winCount[0].value(), r.winCount[1].value(),
                  m.nodeSet != 0u ? "kept" : "released");
  }
}

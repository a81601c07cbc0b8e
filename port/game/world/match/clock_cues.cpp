/*
 * Refreshes the clock fraction on each call that has a node set and a positive time limit, then,
 * once per change of the whole seconds left, picks one of three state handles by the share of time
 * left and notifies the sink during the last three seconds.
 */
#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"

void MatchMode::UpdateClockCues(u32 mode) {
  using namespace match_flow;
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  if (set == 0) {
    return;
  }
  const f32 limit = match_set::TimeLimit(set);
  // Negated so that a NaN limit returns too, before the division.
  if (!(limit > MatchZero())) {
    return;
  }
  const f32 elapsed = match_set::Elapsed(set);
  m.overlay.clockFraction = elapsed / limit;
  // Rounded up: 2.2 seconds left count as 3.
  const s32 secs = TruncateToS32(std::ceil(static_cast<f64>(limit - elapsed)));
  // Muting leaves lastWholeSeconds as it was, so cues resume on the first unmuted call whose
  // second differs.
  if (secs == m.lastWholeSeconds || m.clockCuesMuted != 0) {
    return;
  }
  const f32 left = MatchOne() - m.overlay.clockFraction;
  // The thresholds are 64-bit constants: the comparisons are in double.
  const f64 l = static_cast<f64>(left);
  const u32 active = GetStateHandles().activeHandle;
  if (l > kEarlyAbove && active != kHandleEarly) {
    ReplaceActiveHandle(kHandleEarly);
  }
  if (kLateAtOrBelow < l && l <= kEarlyAbove && active != kHandleMiddle) {
    if (GameClock::HasElapsed(1) != 0) {
      PlayStateHandle(kHandleCue);
    }
    ReplaceActiveHandle(kHandleMiddle);
  }
  if (l <= kLateAtOrBelow && active != kHandleLate) {
    ReplaceActiveHandle(kHandleLate);
  }
  if (left <= MatchZero()) {
    EndActiveHandle();
  }
  if (secs >= 1 && secs <= 3) {
    NodeEventSink::Notify(m.eventSinkAddress(), kEventCountdown, 0);
  }
  m.lastWholeSeconds = secs;
}

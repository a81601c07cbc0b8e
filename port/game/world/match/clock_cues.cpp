#include <cmath>

#include "port/game/script/state/state_handles.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"

namespace {

// The conversion toward zero of the game's processor: not a number gives
// the smallest integer, values past the range saturate.
s32 ToInt32(f64 value) {
  if (std::isnan(value)) {
    return INT32_MIN;
  }
  if (value >= 2147483647.0) {
    return INT32_MAX;
  }
  if (value <= -2147483648.0) {
    return INT32_MIN;
  }
  return static_cast<s32>(value);
}

}  // namespace

void MatchMode::UpdateClockCues(u32 mode) {
  using namespace match_flow;
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  if (set == 0) {
    return;
  }
  const f32 limit = match_set::TimeLimit(set);
  if (!(limit > MatchZero())) {
    return;
  }
  const f32 elapsed = match_set::Elapsed(set);
  m.overlay.clockFraction = elapsed / limit;
  const s32 secs = ToInt32(std::ceil(static_cast<f64>(limit - elapsed)));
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

#include "port/game/render/layers/frame_step.h"

#include <cmath>

#include "port/game/core/frame_state/frame_flags.h"
#include "port/game/core/frame_state/pause_flags.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/system/system_services_base.h"

namespace {

FrameStep InitialFrameStep() {
  FrameStep s{};
  s.stepsPerSecond = kStepsPerSecond;
  s.stepTimeScale = kStepTimeScale;
  // The image starts the switch set: frames may catch up by three seconds
  // of steps unless start-up finds the game-state variable that clears it.
  s.stateRateLimit = 1;
  return s;
}

const GuestGlobal<FrameStep> g_frame_step("FrameStep", InitialFrameStep());
const GuestGlobal<FrameCounters> g_frame_counters(kFrameCountersAddress);

// The reciprocal estimate refined by one Newton-Raphson step, as the
// vector unit's estimate is refined; the estimate itself is the exact
// quotient here.
f32 RefinedReciprocal(f32 c) {
  const f32 e = 1.0f / c;
  return e - e * (c * e - 1.0f);
}

}  // namespace

FrameStep& GetFrameStep() { return g_frame_step.get(); }
FrameCounters& GetFrameCounters() { return g_frame_counters.get(); }

void FrameStep::BeginFrame() {
  FrameStep& s = GetFrameStep();
  u32 system = GetSystemServices();
  const u32 elapsed = system != 0 ? u32{Translate<SystemServicesBase>(system)->elapsedMs} : 0u;
  const f32 t = static_cast<f32>(elapsed);
  const f32 accumulator = s.timeAccumulator + t;
  const f32 length = s.stepTimeScale / static_cast<f32>(u32{s.stepsPerSecond});
  s.frameSeconds = t * kFrameSecondsPerUnit;
  const s32 n = TruncateToS32(accumulator / length);
  s.stepCount = static_cast<u32>(n);
  s.timeAccumulator = std::fmaf(-static_cast<f32>(n), length, accumulator);
  const u32 limit = s.stateRateLimit != 0 ? 3 * u32{s.stateRate} : kShortStepLimit;
  if (s.stepCount > limit) {
    s.stepCount = limit;
  }
  s.frameValue = s.frameValueRequested;
  if (s.singleStep != 0) {
    FramePauseFlags().a = 1;
  }
}

u32 FrameStep::GetStepCount() {
  const FrameStep& s = GetFrameStep();
  return s.singleStep != 0 ? 1u : u32{s.stepCount};
}

void FrameStep::ResetRates() {
  FrameStep& s = GetFrameStep();
  s.frameValueRequested = kNominalStepTime;
  s.frameValue = kNominalStepTime;
  s.stepsPerSecond = kStepsPerSecond;
  s.stateRate = kStepsPerSecond;
  for (u32 i = 0; i < 4; ++i) {
    s.reciprocalScales[i] = RefinedReciprocal(kRateConstant[i]);
  }
}

void FrameStep::ClearStateRateLimit() { GetFrameStep().stateRateLimit = 0; }

// guest 0x8248C748
void AdvanceFrameCounters() {
  FrameCounters& c = GetFrameCounters();
  c.frameCounter = c.frameCounter + 1;
  if (AnyFrameFlagSet() == 0) {
    c.activeFrameCounter = c.activeFrameCounter + 1;
  }
}
GUEST_FUNCTION(0x8248C748, AdvanceFrameCounters);

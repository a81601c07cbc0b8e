#include "port/game/world/frame/startup_steps.h"

#include "kit/system/call_log.h"
#include "port/game/render/layers/view_globals.h"

namespace {

GuestGlobal<be<u32>> g_step_number(0x8267CD3C);

// The work of step 4 and the conditions of steps 5 to 7 are not known yet:
// step 4 records its call and the conditions hold.
void RunStepFour() { tol::system::CallLog::Record("StartupStepSequence::Step4"); }
bool StepConditionHolds(u32) { return true; }

}  // namespace

be<u32>& StartupStepNumber() { return g_step_number.get(); }

u32 StartupStepSequence::Step(u32) {
  be<u32>& number = StartupStepNumber();
  const u32 step = number;
  if (step > kStartupStepCount) {
    return 0;
  }
  if (step == kStartupStepCount) {
    ClearColour() = 0;
    return 1;
  }
  if (step == 4) {
    RunStepFour();
  } else if (step >= 5 && !StepConditionHolds(step)) {
    return 0;
  }
  number = step + 1;
  return 0;
}
GUEST_FUNCTION(0x824A6CD0, StartupStepSequence::Step);

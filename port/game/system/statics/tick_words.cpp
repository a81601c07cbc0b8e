/*
 * Keeps the tick rate and the tick duration in guest memory and registers two start-up functions
 * that fill them. One copies the rate word from the image; the other divides a unit constant by
 * that copy, so the copy has to run first.
 */
#include "port/game/system/statics/tick_words.h"

#include "port/game/system/statics/static_initialisers.h"

namespace {

const GuestGlobal<be<u32>> g_tick_rate(kTickRateWord);
const GuestGlobal<std::array<be<f32>, 4>> g_tick_step(kTickStepVector);

// The update rate the port's image holds until a loaded image brings its own.
struct ImageTickRate {
  ImageTickRate() {
    const be<u32> value = kPlaceholderTickRate;
    tol::memory::RegisterGlobalInitializer(kImageTickRate, &value, sizeof(value));
  }
};
const ImageTickRate g_image_tick_rate;

const StaticInitialiserRegistrar g_rate_copy(0x824DEDB8, &InitTickRateCopy);
const StaticInitialiserRegistrar g_step_vector(0x824DEDD0, &InitTickDurationVector);

}  // namespace

be<u32>& TickRate() { return g_tick_rate.get(); }
std::array<be<f32>, 4>& TickStepVector() { return g_tick_step.get(); }

// guest 0x824DEDB8
void InitTickRateCopy() { TickRate() = Load<u32>(kImageTickRate); }
GUEST_FUNCTION(0x824DEDB8, InitTickRateCopy);

// guest 0x824DEDD0
void InitTickDurationVector() {
  const f32 rate = static_cast<f32>(static_cast<f64>(u32{TickRate()}));
  // The division is done in double and rounded once to single. A unit of 1 and a rate of 50 would
  // put 0.02 in each lane.
  const f32 step = static_cast<f32>(static_cast<f64>(Load<f32>(kTickUnitConstant)) / static_cast<f64>(rate));
  for (be<f32>& lane : TickStepVector()) {
    lane = step;
  }
}
GUEST_FUNCTION(0x824DEDD0, InitTickDurationVector);

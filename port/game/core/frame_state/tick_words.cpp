#include "port/game/core/frame_state/tick_words.h"

#include "port/game/core/statics/static_initialisers.h"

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

const StaticInitialiserRegistrar g_duration(0x824DED70, &InitTickDuration);
const StaticInitialiserRegistrar g_duration_copy(0x824DEDA0, &InitTickDurationCopy);
const StaticInitialiserRegistrar g_rate_copy(0x824DEDB8, &InitTickRateCopy);

// The unit value over a rate: the rate unsigned to double to single, the
// quotient in double.
f32 UnitOver(u32 rate) {
  const f32 r = static_cast<f32>(static_cast<f64>(rate));
  return static_cast<f32>(static_cast<f64>(Load<f32>(kTickUnitConstant)) / static_cast<f64>(r));
}
const StaticInitialiserRegistrar g_step_vector(0x824DEDD0, &InitTickDurationVector);

}  // namespace

be<u32>& TickRate() { return g_tick_rate.get(); }
std::array<be<f32>, 4>& TickStepVector() { return g_tick_step.get(); }

// guest 0x824DED70
void InitTickDuration() { Store<f32>(kTickDurationWord, UnitOver(Load<u32>(kImageTickRate))); }
GUEST_FUNCTION(0x824DED70, InitTickDuration);

// guest 0x824DEDA0
void InitTickDurationCopy() {
  // Through a double, as the image's code copies it.
  const volatile f64 wide = Load<f32>(kTickDurationWord);
  Store<f32>(kTickDurationCopyWord, static_cast<f32>(wide));
}
GUEST_FUNCTION(0x824DEDA0, InitTickDurationCopy);

// guest 0x824DEDB8
void InitTickRateCopy() { TickRate() = Load<u32>(kImageTickRate); }
GUEST_FUNCTION(0x824DEDB8, InitTickRateCopy);

// guest 0x824DEDD0
void InitTickDurationVector() {
  const f32 step = UnitOver(TickRate());
  for (be<f32>& lane : TickStepVector()) {
    lane = step;
  }
}
GUEST_FUNCTION(0x824DEDD0, InitTickDurationVector);

#include "port/game/sound/service/sound_control_services.h"

#include <array>
#include <cmath>

#include "kit/system/call_log.h"
#include "platform/crt/crt_math.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/sound_system.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<be<u32>> g_clock("ClockElapsed");

}  // namespace

void Clock::Update(u32 value) { g_clock.get() = g_clock.get() + value; }
u32 Clock::Elapsed() { return g_clock.get(); }

// guest 0x823E3050
u32 GainToAttenuationU16(f32 level) {
  // A NaN level fails neither test and truncates to 0.
  if (static_cast<f64>(level) < Load<f64>(kAttenuationFloorDouble)) {
    return 10000;
  }
  // The logarithm and the product are each rounded to single precision.
  const f32 logarithm = static_cast<f32>(crt::log10(static_cast<f64>(level)));
  const f32 value = logarithm * Load<f32>(kAttenuationFactorFloat);
  if (value > Load<f32>(kAttenuationLimitFloat)) {
    return 10000;
  }
  return static_cast<u32>(TruncateToS32(static_cast<f64>(value))) & 0xFFFF;
}
GUEST_FUNCTION(0x823E3050, GainToAttenuationU16);

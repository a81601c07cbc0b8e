/*
 * Turns the guest addresses the game passes into host pointers and forwards both calls to the
 * system's pad functions. Address 0 is answered with a bad-arguments error before translation, so
 * the pad system is not reached.
 */
#include "platform/input/platform_input.h"

#include "kit/core/guest_memory.h"
#include "kit/system/xam_input.h"

tol::u32 PlatformGetInputCapabilities(tol::u32 user_index, tol::u32 flags, tol::u32 capabilities) {
  if (capabilities == 0) {
    return tol::kernel::kErrorBadArguments;
  }
  return tol::kernel::XamInputGetCapabilities(user_index, flags,
                                              tol::memory::Translate<tol::kernel::X_INPUT_CAPABILITIES>(capabilities));
}

tol::u32 PlatformSetInputState(tol::u32 user_index, tol::u32 vibration) {
  if (vibration == 0) {
    return tol::kernel::kErrorBadArguments;
  }
  return tol::kernel::XamInputSetState(user_index, 0,
                                       tol::memory::Translate<tol::kernel::X_INPUT_VIBRATION>(vibration));
}

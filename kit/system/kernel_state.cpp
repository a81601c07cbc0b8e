/*
 * Creates the achievement manager along with the state and marks the title as ended.
 */
#include "kit/system/kernel_state.h"

#include "kit/host/logging.h"

namespace tol::system {

KernelState::KernelState() : achievements_(std::make_unique<AchievementManager>()) {}

KernelState::~KernelState() = default;

void KernelState::TerminateTitle() {
  // exchange returns the old flag, so when several threads end the title only the first one logs.
  if (!terminated_.exchange(true, std::memory_order_acq_rel)) {
    TOL_LOG_INFO(GetKitLogCategory(), "Title {:08X} terminated", title_id());
  }
}

}  // namespace tol::system

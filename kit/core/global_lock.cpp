/*
 * Hands out one process-wide recursive mutex, constructed on first use.
 */
#include "kit/core/global_lock.h"

namespace tol::thread {

std::recursive_mutex& global_critical_region::mutex() {
  static std::recursive_mutex m;
  return m;
}

}  // namespace tol::thread

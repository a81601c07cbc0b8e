#pragma once

#include <mutex>

namespace tol::thread {

// The kit's one recursive lock for the game's atomic operations (reserved
// loads and conditional stores) and the few places that need the whole
// address space to hold still.
class global_critical_region {
 public:
  static std::recursive_mutex& mutex();

  // Scoped hold: `auto guard = global_critical_region::Acquire();`
  static std::unique_lock<std::recursive_mutex> Acquire() { return std::unique_lock(mutex()); }
};

}  // namespace tol::thread

#pragma once

// Keys already reported, so that a warning about a missing piece is logged
// once per key instead of on every call. Safe from any thread.

#include <mutex>
#include <set>

#include "kit/core/types.h"

namespace tol {

class ReportOnce {
 public:
  // True the first time a key is seen.
  bool First(u32 key) {
    std::lock_guard lock(mutex_);
    return reported_.insert(key).second;
  }

 private:
  std::mutex mutex_;
  std::set<u32> reported_;
};

}  // namespace tol

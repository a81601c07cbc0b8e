#pragma once

#include <atomic>
#include <memory>

#include "kit/core/types.h"
#include "kit/system/achievement_manager.h"

namespace tol::system {

// The kernel's view of the running title.
class KernelState {
 public:
  KernelState();
  ~KernelState();

  u32 title_id() const { return title_id_.load(std::memory_order_acquire); }
  void set_title_id(u32 id) { title_id_.store(id, std::memory_order_release); }

  // Marks the title as ended; threads that poll `terminated` stop.
  void TerminateTitle();
  bool terminated() const { return terminated_.load(std::memory_order_acquire); }

  AchievementManager* achievement_manager() { return achievements_.get(); }

 private:
  std::atomic<u32> title_id_{0};
  std::atomic<bool> terminated_{false};
  std::unique_ptr<AchievementManager> achievements_;
};

}  // namespace tol::system

/*
 * Keeps a list of achievements and calls the registered callbacks when one is unlocked. One lock
 * guards the list and the callbacks, and Unlock releases it before calling out.
 */
#include "kit/system/achievement_manager.h"

#include <algorithm>

#include <fmt/format.h>

namespace tol::system {

u64 AchievementManager::RegisterNotificationCallback(Callback callback) {
  std::lock_guard guard(lock_);
  u64 id = next_id_++;
  callbacks_[id] = std::move(callback);
  return id;
}

void AchievementManager::UnregisterNotificationCallback(u64 id) {
  std::lock_guard guard(lock_);
  callbacks_.erase(id);
}

void AchievementManager::SetAchievements(std::vector<AchievementInfo> achievements) {
  std::lock_guard guard(lock_);
  achievements_ = std::move(achievements);
}

std::vector<AchievementInfo> AchievementManager::Achievements() const {
  std::lock_guard guard(lock_);
  return achievements_;
}

bool AchievementManager::Unlock(u32 user_index, u32 achievement_id) {
  AchievementEvent event;
  std::vector<Callback> to_call;
  {
    std::lock_guard guard(lock_);
    auto it = std::find_if(achievements_.begin(), achievements_.end(),
                           [&](const AchievementInfo& a) { return a.id == achievement_id; });
    if (it == achievements_.end()) {
      achievements_.push_back({achievement_id, fmt::format("Achievement {}", achievement_id), "", 0, false});
      // The push may move the vector's storage, so the iterator is taken anew.
      it = achievements_.end() - 1;
    }
    if (it->unlocked) {
      return false;
    }
    it->unlocked = true;
    // The event holds copies, so it stays valid if the list is replaced during the callbacks.
    event = {user_index, it->id, it->title, it->description, it->gamerscore};
    for (auto& [id, cb] : callbacks_) {
      to_call.push_back(cb);
    }
  }
  // Called without the lock, so a callback may use the manager again without deadlocking.
  for (auto& cb : to_call) {
    cb(event);
  }
  return true;
}

}  // namespace tol::system

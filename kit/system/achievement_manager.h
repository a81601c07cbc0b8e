#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace tol::system {

struct AchievementEvent {
  u32 user_index = 0;
  u32 achievement_id = 0;
  std::string title;
  std::string description;
  u32 gamerscore = 0;
};

struct AchievementInfo {
  u32 id = 0;
  std::string title;
  std::string description;
  u32 gamerscore = 0;
  bool unlocked = false;
};

// Keeps the title's achievements and tells listeners when one unlocks.
class AchievementManager {
 public:
  using Callback = std::function<void(const AchievementEvent&)>;

  u64 RegisterNotificationCallback(Callback callback);
  void UnregisterNotificationCallback(u64 id);

  void SetAchievements(std::vector<AchievementInfo> achievements);
  std::vector<AchievementInfo> Achievements() const;
  // Unlocks and notifies, once per achievement; false when already unlocked.
  // An achievement the list does not hold (the title's own descriptions are
  // not at hand) joins it under a title made of its id.
  bool Unlock(u32 user_index, u32 achievement_id);

 private:
  mutable std::mutex lock_;
  std::map<u64, Callback> callbacks_;
  u64 next_id_ = 1;
  std::vector<AchievementInfo> achievements_;
};

}  // namespace tol::system

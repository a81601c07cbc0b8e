#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "kit/core/types.h"
#include "kit/host/ui/imgui_dialog.h"

namespace tol {
class Runtime;
}

namespace tol::ui {

class ImmediateDrawer;

// What the toast shows of one unlocked achievement.
struct AchievementNotice {
  std::string title;
  std::string description;
};

// Shows each unlocked achievement for a few seconds in the lower right
// corner, one after the other. Notices may come from any thread.
class AchievementToastDialog final : public ImGuiDialog {
 public:
  // Steady time in nanoseconds.
  using Clock = std::function<s64()>;
  static constexpr double kShowSeconds = 4.0;
  static constexpr double kFadeSeconds = 0.3;

  AchievementToastDialog(ImGuiDrawer* drawer, ImmediateDrawer* immediate_drawer, Runtime* runtime, Clock clock = {});

  void Notify(AchievementNotice notice);
  size_t pending() const;
  void Draw(ImGuiIO& io) override;

 private:
  Clock clock_;
  mutable std::mutex lock_;
  std::deque<AchievementNotice> queue_;
  s64 shown_since_ = -1;
};

// The name the application's toast member goes by.
using AchievementNotificationDialog = AchievementToastDialog;

}  // namespace tol::ui

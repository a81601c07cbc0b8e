/*
 * Shows queued notices one at a time, the front of the queue being the one on screen. Notify
 * appends under the lock, and Draw does the timing: it starts, fades and drops notices, so time
 * counts for a notice from the first Draw that finds it in front. A negative shown_since_ means
 * that the front notice has not started yet.
 */
#include "kit/host/ui/achievement_toast_dialog.h"

#include <algorithm>
#include <chrono>

namespace tol::ui {

// The toast draws through ImGui alone; the immediate drawer and the runtime
// are what every dialog is made with.
AchievementToastDialog::AchievementToastDialog(ImGuiDrawer* drawer, [[maybe_unused]] ImmediateDrawer* immediate_drawer,
                                               [[maybe_unused]] Runtime* runtime, Clock clock)
    : ImGuiDialog(drawer), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return static_cast<s64>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count());
    };
  }
}

void AchievementToastDialog::Notify(AchievementNotice notice) {
  std::lock_guard guard(lock_);
  queue_.push_back(std::move(notice));
}

size_t AchievementToastDialog::pending() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

void AchievementToastDialog::Draw(ImGuiIO& io) {
  AchievementNotice notice;
  double t = 0.0;
  {
    std::lock_guard guard(lock_);
    if (queue_.empty()) {
      return;
    }
    s64 now = clock_();
    if (shown_since_ < 0) {
      shown_since_ = now;
    }
    t = static_cast<double>(now - shown_since_) / 1e9;
    // At 4.0 s the notice goes and this frame draws nothing; the next Draw starts the following
    // one at zero.
    if (t >= kShowSeconds) {
      queue_.pop_front();
      shown_since_ = -1;
      return;
    }
    // Copied so that the ImGui calls below run without the lock.
    notice = queue_.front();
  }
  // The smallest term wins: at 0.15 s and at 3.85 s alpha is 0.5, and in between it reaches 1.
  double alpha = std::min({1.0, t / kFadeSeconds, (kShowSeconds - t) / kFadeSeconds});
  constexpr float kMargin = 16.0f;
  // The pivot (1, 1) places the window's lower right corner at this point, however large the text
  // makes it.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - kMargin, io.DisplaySize.y - kMargin), ImGuiCond_Always,
                          ImVec2(1.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
  if (ImGui::Begin("##achievement_toast", nullptr, kFlags)) {
    ImGui::TextColored(ImGui::GetStyle().Colors[ImGuiCol_CheckMark], "Achievement unlocked");
    ImGui::TextUnformatted(notice.title.c_str());
    if (!notice.description.empty()) {
      ImGui::TextDisabled("%s", notice.description.c_str());
    }
  }
  ImGui::End();
  ImGui::PopStyleVar();
}

}  // namespace tol::ui

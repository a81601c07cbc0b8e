/*
 * Draws a window with the count of unlocked achievements and a line for each, followed by its
 * description if it has one. The list is fetched through the lister anew for each frame in which
 * the window is open, so a change shows at the next frame without any notification.
 */
#include "kit/host/ui/achievements_overlay_dialog.h"

#include <algorithm>

namespace tol::ui {

AchievementsOverlayDialog::AchievementsOverlayDialog(ImGuiDrawer* drawer, ImmediateDrawer* immediate_drawer,
                                                     Runtime* runtime, system::AchievementManager* manager,
                                                     AchievementLister lister)
    : ImGuiDialog(drawer),
      immediate_drawer_(immediate_drawer),
      runtime_(runtime),
      manager_(manager),
      lister_(std::move(lister)) {}

void AchievementsOverlayDialog::Draw(ImGuiIO& io) {
  ImGui::SetNextWindowSize(ImVec2(460.0f, io.DisplaySize.y * 0.6f), ImGuiCond_FirstUseEver);
  // With the width of 460, starting 470 from the right leaves a margin of 10. Both settings are
  // for first use, so the user can move and resize the window.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x - 470.0f, 10.0f), ImGuiCond_FirstUseEver);
  // A collapsed window returns before the lister is called, but Begin still needs its End.
  if (!ImGui::Begin("Achievements", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  std::vector<AchievementInfo> entries = Entries();
  if (entries.empty()) {
    ImGui::TextDisabled("No achievements");
  } else {
    size_t unlocked = static_cast<size_t>(
        std::count_if(entries.begin(), entries.end(), [](const AchievementInfo& a) { return a.unlocked; }));
    ImGui::Text("%zu of %zu unlocked", unlocked, entries.size());
    ImGui::Separator();
    for (const AchievementInfo& a : entries) {
      ImGui::PushID(static_cast<int>(a.id));
      if (a.unlocked) {
        ImGui::TextColored(ImGui::GetStyle().Colors[ImGuiCol_CheckMark], "%s", a.name.c_str());
      } else {
        ImGui::TextDisabled("%s", a.name.c_str());
      }
      if (!a.description.empty()) {
        ImGui::Indent();
        ImGui::TextWrapped("%s", a.description.c_str());
        ImGui::Unindent();
      }
      ImGui::PopID();
    }
  }
  ImGui::End();
}

}  // namespace tol::ui

/*
 * Draws a fixed, half transparent window in the upper left corner with ImGui's own frame rate and
 * the title's statistics. The provider is called once in each frame drawn, on the drawing thread,
 * so what it does adds to the time of the frame.
 */
#include "kit/host/ui/debug_overlay_dialog.h"

namespace tol::ui {

DebugOverlayDialog::DebugOverlayDialog(ImGuiDrawer* drawer, FrameStatsProvider provider)
    : ImGuiDialog(drawer), provider_(std::move(provider)) {}

void DebugOverlayDialog::Draw(ImGuiIO& io) {
  constexpr float kMargin = 8.0f;
  ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.6f);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##debug_overlay", nullptr, kFlags)) {
    ImGui::Text("Overlay: %.0f fps", static_cast<double>(io.Framerate));
    // The provider may be empty, and calling an empty std::function throws.
    if (provider_) {
      FrameStats stats = provider_();
      ImGui::Text("Game: %.1f fps  %.2f ms", stats.frames_per_second, stats.frame_time_ms);
      ImGui::Text("Frame %llu", static_cast<unsigned long long>(stats.frame_count));
    } else {
      ImGui::TextDisabled("No frame statistics");
    }
  }
  ImGui::End();
}

}  // namespace tol::ui

#pragma once

#include <functional>

#include "kit/core/types.h"
#include "kit/host/ui/imgui_dialog.h"

namespace tol::ui {

// What a title reports of its frames for the debug overlay.
struct FrameStats {
  double frames_per_second = 0.0;
  double frame_time_ms = 0.0;
  u64 frame_count = 0;
};

using FrameStatsProvider = std::function<FrameStats()>;

// A small corner overlay: the overlay's own frame rate and, when the title
// gives a provider, the title's frame statistics.
class DebugOverlayDialog final : public ImGuiDialog {
 public:
  DebugOverlayDialog(ImGuiDrawer* drawer, FrameStatsProvider provider);

  void SetFrameStatsProvider(FrameStatsProvider provider) { provider_ = std::move(provider); }
  bool has_provider() const { return static_cast<bool>(provider_); }
  void Draw(ImGuiIO& io) override;

 private:
  FrameStatsProvider provider_;
};

}  // namespace tol::ui

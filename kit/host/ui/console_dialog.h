#pragma once

#include <memory>
#include <vector>

#include "kit/host/log_capture_sink.h"
#include "kit/host/ui/imgui_dialog.h"

namespace tol::ui {

// The log console: the captured records, newest last, coloured by level,
// with a lowest-level filter.
class ConsoleDialog final : public ImGuiDialog {
 public:
  ConsoleDialog(ImGuiDrawer* drawer, std::shared_ptr<LogCaptureSink> sink);

  void Draw(ImGuiIO& io) override;

  // Records at or above this spdlog level are shown.
  void set_min_level(int level) { min_level_ = level; }
  // Ring indices of the records shown now, oldest first.
  std::vector<size_t> VisibleEntries() const;

 private:
  std::shared_ptr<LogCaptureSink> sink_;
  int min_level_ = 0;
  bool auto_scroll_ = true;
  tol::u64 last_total_ = 0;
};

}  // namespace tol::ui

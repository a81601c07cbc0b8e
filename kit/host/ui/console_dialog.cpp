/*
 * Draws the records held in the capture sink's ring, filtered by a lowest level. VisibleEntries
 * turns the ring into a list of slot indices from oldest to newest, and Draw then lays out the
 * rows in view from the slots themselves. The ring is shared with the threads that log, so both
 * take its ring_lock while reading it. The total seen at the last drawn frame tells Draw whether
 * to follow new records.
 */
#include "kit/host/ui/console_dialog.h"

#include <mutex>

namespace tol::ui {

namespace {

ImVec4 LevelColour(int level) {
  switch (level) {
    case spdlog::level::trace:
      return ImVec4(0.55f, 0.55f, 0.55f, 1.0f);
    case spdlog::level::debug:
      return ImVec4(0.70f, 0.75f, 0.80f, 1.0f);
    case spdlog::level::warn:
      return ImVec4(1.00f, 0.80f, 0.30f, 1.0f);
    case spdlog::level::err:
      return ImVec4(1.00f, 0.40f, 0.35f, 1.0f);
    case spdlog::level::critical:
      return ImVec4(1.00f, 0.25f, 0.60f, 1.0f);
    default:
      return ImVec4(0.95f, 0.95f, 0.95f, 1.0f);
  }
}

// The order must stay that of spdlog's levels, trace being 0, because the combo's index is stored
// directly as min_level_.
constexpr const char* kLevelNames[] = {"trace", "debug", "info", "warning", "error", "critical"};

}  // namespace

ConsoleDialog::ConsoleDialog(ImGuiDrawer* drawer, std::shared_ptr<LogCaptureSink> sink)
    : ImGuiDialog(drawer), sink_(std::move(sink)) {}

std::vector<size_t> ConsoleDialog::VisibleEntries() const {
  std::vector<size_t> out;
  if (!sink_) {
    return out;
  }
  std::lock_guard guard(sink_->ring_lock);
  out.reserve(sink_->count);
  for (size_t i = 0; i < sink_->count; ++i) {
    // The oldest record lies count slots before next. With next 5 and count 5 the walk starts at
    // slot 0; in a full ring it starts at next itself. Adding kCapacity first keeps the unsigned
    // subtraction from going below zero.
    size_t index = (sink_->next + LogCaptureSink::kCapacity - sink_->count + i) % LogCaptureSink::kCapacity;
    if (sink_->entries[index].level >= min_level_) {
      out.push_back(index);
    }
  }
  return out;
}

void ConsoleDialog::Draw(ImGuiIO& io) {
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * 0.8f, io.DisplaySize.y * 0.45f), ImGuiCond_FirstUseEver);
  // Below the debug overlay's corner.
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.1f, 64.0f), ImGuiCond_FirstUseEver);
  if (!ImGui::Begin("Console", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  ImGui::SetNextItemWidth(120.0f);
  int level = min_level_;
  if (ImGui::Combo("Level", &level, kLevelNames, IM_ARRAYSIZE(kLevelNames))) {
    min_level_ = level;
  }
  ImGui::SameLine();
  ImGui::Checkbox("Follow", &auto_scroll_);
  ImGui::Separator();
  ImGui::BeginChild("##console_lines", ImVec2(0, 0), false);
  if (!sink_) {
    ImGui::TextDisabled("No log capture");
  } else {
    // VisibleEntries takes ring_lock itself, so it has to run before the lock is taken below.
    std::vector<size_t> visible = VisibleEntries();
    bool grew = false;
    {
      std::lock_guard guard(sink_->ring_lock);
      // Compares total, as count stops changing once the ring is full.
      grew = sink_->total != last_total_;
      last_total_ = sink_->total;
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(visible.size()));
      while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
          const CaptureEntry& entry = sink_->entries[visible[static_cast<size_t>(row)]];
          ImGui::PushStyleColor(ImGuiCol_Text, LevelColour(entry.level));
          // One row a record, so the clipper can skip rows unseen: a line
          // wider than the window is cut at its edge and shown whole,
          // wrapped, while the pointer rests on it.
          const std::string shown = FitWithEllipsis(entry.line, ImGui::GetContentRegionAvail().x);
          ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
          ImGui::PopStyleColor();
          if (shown != entry.line && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x * 0.6f);
            ImGui::TextUnformatted(entry.line.c_str(), entry.line.c_str() + entry.line.size());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
          }
        }
      }
    }
    // Scrolling just when records arrived lets the user scroll back in between, even with Follow
    // on.
    if (auto_scroll_ && grew) {
      ImGui::SetScrollHereY(1.0f);
    }
  }
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace tol::ui

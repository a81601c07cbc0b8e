/*
 * Draws a window that lists the program's flags and changes them in place. Each frame fetches the
 * flags afresh, sorts them by category and name and draws one widget for each that passes the
 * filter. A confirmed edit goes through Apply, which sets the flag, tries to save it and leaves a
 * line in status_ that the next frame shows. Unconfirmed text lives in edits_ between frames.
 */
#include "kit/host/ui/settings_dialog.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include "kit/host/cvar.h"
#include "kit/host/logging.h"

namespace tol::ui {

SettingsDialog::SettingsDialog(ImGuiDrawer* drawer, std::filesystem::path config_path)
    : ImGuiDialog(drawer), config_path_(std::move(config_path)) {}

// The result tells only whether the flag took the text. A failed save is logged and shown in the
// status but still returns true, because the value holds for this run.
bool SettingsDialog::Apply(const std::string& name, const std::string& text) {
  if (!cvar::SetFlag(name, text, cvar::Source::kRuntime)) {
    status_ = fmt::format("{}: '{}' was not taken", name, text);
    return false;
  }
  // Reads the flag back so that the status shows the value as stored, which may be written
  // differently from the text typed.
  std::string value = cvar::GetFlag(name).value_or(text);
  std::string error;
  if (config_path_.empty()) {
    status_ = fmt::format("{} = {} (for this run: there is no configuration file)", name, value);
  } else if (cvar::SaveToConfig(config_path_, name, error)) {
    status_ = fmt::format("{} = {}, saved", name, value);
  } else {
    TOL_LOG_WARN(GetKitLogCategory(), "Setting {} not saved: {}", name, error);
    status_ = fmt::format("{} = {} for this run; not saved: {}", name, value, error);
  }
  return true;
}

void SettingsDialog::Draw(ImGuiIO& io) {
  ImGui::SetNextWindowSize(ImVec2(560.0f, io.DisplaySize.y * 0.7f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_FirstUseEver,
                          ImVec2(0.5f, 0.5f));
  // ImGui wants End after Begin even when Begin returns false for a collapsed window.
  if (!ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  // The path and the status can be longer than the window is wide: they
  // wrap at its edge.
  std::string path = config_path_.string();
  if (path.empty()) {
    TextDisabledWrapped("No configuration file: changes hold for this run");
  } else {
    TextDisabledWrapped(fmt::format("Changes are saved to {}", path));
  }
  ImGui::SetNextItemWidth(-1.0f);
  ImGui::InputTextWithHint("##filter", "Filter", &filter_);
  if (!status_.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(status_.c_str());
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();

  std::vector<cvar::FlagInfo> flags = cvar::ListFlags();
  // Groups each category into one run, which the header logic below relies on: a header is drawn
  // whenever the category changes.
  std::sort(flags.begin(), flags.end(), [](const cvar::FlagInfo& a, const cvar::FlagInfo& b) {
    return std::tie(a.category, a.name) < std::tie(b.category, b.name);
  });
  ImGui::BeginChild("##flags");
  std::string category;
  bool first = true;
  bool category_open = false;
  for (const cvar::FlagInfo& flag : flags) {
    // A case-sensitive search in the name. Skipping here, before the header, keeps categories
    // without a match from showing.
    if (!filter_.empty() && flag.name.find(filter_) == std::string::npos) {
      continue;
    }
    // The first test is needed because category starts out empty and would equal a leading flag
    // that has no category.
    if (first || flag.category != category) {
      first = false;
      category = flag.category;
      std::string header = category.empty() ? std::string("General") : category;
      category_open = ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    }
    if (!category_open) {
      continue;
    }
    // The text fields share the label "##value"; the flag's name on the ID stack tells them apart.
    ImGui::PushID(flag.name.c_str());
    if (flag.kind == cvar::kKindBool) {
      bool value = flag.value == "true";
      if (ImGui::Checkbox(flag.name.c_str(), &value)) {
        Apply(flag.name, value ? "true" : "false");
      }
    } else {
      // Puts in the flag's value if no edit is under way; otherwise the text typed so far is kept.
      auto it = edits_.try_emplace(flag.name, flag.value).first;
      std::string& text = it->second;
      ImGui::SetNextItemWidth(220.0f);
      if (ImGui::InputText("##value", &text, ImGuiInputTextFlags_EnterReturnsTrue)) {
        Apply(flag.name, text);
        edits_.erase(flag.name);
      } else if (!ImGui::IsItemActive()) {
        // Not being typed in: follow the flag.
        edits_.erase(flag.name);
      }
      ImGui::SameLine();
      ImGui::TextUnformatted(flag.name.c_str());
    }
    // Refers to the last item drawn: the checkbox, or the name beside a text field.
    if (ImGui::IsItemHovered()) {
      ImGui::SetTooltip("%s\nDefault: \"%s\"", flag.description.c_str(), flag.default_text.c_str());
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  ImGui::End();
}

}  // namespace tol::ui

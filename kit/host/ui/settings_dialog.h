#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "kit/host/ui/imgui_dialog.h"

namespace tol::ui {

// Every flag by category, changeable while the program runs. Changes last
// until the program ends; the configuration file is shown, not written.
class SettingsDialog final : public ImGuiDialog {
 public:
  SettingsDialog(ImGuiDrawer* drawer, std::filesystem::path config_path);

  void Draw(ImGuiIO& io) override;

  // Sets a flag as the dialog does when an edit is confirmed; answers
  // whether the flag took the text, and keeps a line saying so.
  bool Apply(const std::string& name, const std::string& text);
  const std::string& status() const { return status_; }
  const std::filesystem::path& config_path() const { return config_path_; }

 private:
  std::filesystem::path config_path_;
  std::string filter_;
  std::map<std::string, std::string> edits_;  // texts being typed, by flag name
  std::string status_;
};

}  // namespace tol::ui

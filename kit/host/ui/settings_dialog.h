#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "kit/host/ui/imgui_dialog.h"

namespace tol::ui {

// Every flag by category, changeable while the program runs. A change is
// written into the configuration file as well, so that it holds at the next
// start (where the command line or the environment does not set it).
class SettingsDialog final : public ImGuiDialog {
 public:
  SettingsDialog(ImGuiDrawer* drawer, std::filesystem::path config_path);

  void Draw(ImGuiIO& io) override;

  // Sets a flag as the dialog does when an edit is confirmed and saves it to
  // the configuration file; answers whether the flag took the text, and
  // keeps a line saying so and whether it was saved.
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

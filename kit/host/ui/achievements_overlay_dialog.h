#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "kit/host/ui/imgui_dialog.h"

namespace tol {
class Runtime;
}
namespace tol::system {
class AchievementManager;
}

namespace tol::ui {

class ImmediateDrawer;

// One achievement as the overlays show it.
struct AchievementInfo {
  u32 id = 0;
  std::string name;
  std::string description;
  bool unlocked = false;
};

// Answers the title's achievements as the achievement manager knows them
// (nothing while there is none).
using AchievementLister = std::function<std::vector<AchievementInfo>()>;

// Lists the title's achievements, unlocked ones first marked.
class AchievementsOverlayDialog final : public ImGuiDialog {
 public:
  AchievementsOverlayDialog(ImGuiDrawer* drawer, ImmediateDrawer* immediate_drawer, Runtime* runtime,
                            system::AchievementManager* manager, AchievementLister lister = {});

  void Draw(ImGuiIO& io) override;

  Runtime* runtime() const { return runtime_; }
  ImmediateDrawer* immediate_drawer() const { return immediate_drawer_; }
  system::AchievementManager* manager() const { return manager_; }
  std::vector<AchievementInfo> Entries() const { return lister_ ? lister_() : std::vector<AchievementInfo>{}; }

 private:
  ImmediateDrawer* immediate_drawer_;
  Runtime* runtime_;
  system::AchievementManager* manager_;
  AchievementLister lister_;
};

}  // namespace tol::ui

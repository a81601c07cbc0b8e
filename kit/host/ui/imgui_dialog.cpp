#include "kit/host/ui/imgui_dialog.h"

#include "kit/host/ui/imgui_drawer.h"

namespace tol::ui {

ImGuiDialog::ImGuiDialog(ImGuiDrawer* drawer) : drawer_(drawer) {
  if (drawer_) {
    drawer_->AddDialog(this);
  }
}

ImGuiDialog::~ImGuiDialog() {
  if (drawer_) {
    drawer_->RemoveDialog(this);
  }
}

void ImGuiDialog::Close() {
  if (drawer_) {
    drawer_->RemoveDialog(this);
  }
}

}  // namespace tol::ui

#pragma once

#include <imgui.h>

namespace tol::ui {

class ImGuiDrawer;

// A dialog that an ImGuiDrawer draws every frame while it is registered.
// Constructing one registers it; destroying one unregisters it.
class ImGuiDialog {
 public:
  explicit ImGuiDialog(ImGuiDrawer* drawer);
  virtual ~ImGuiDialog();
  ImGuiDialog(const ImGuiDialog&) = delete;
  ImGuiDialog& operator=(const ImGuiDialog&) = delete;

  // Draws the dialog inside the drawer's current frame.
  virtual void Draw(ImGuiIO& io) = 0;

  // Takes the dialog off its drawer. A dialog the drawer adopted is freed
  // then (after the frame when this is called while drawing), so nothing
  // of it may be touched after Close returns.
  void Close();

  ImGuiDrawer* drawer() const { return drawer_; }
  // False once closed or once its drawer is gone.
  bool is_registered() const { return drawer_ != nullptr; }

 private:
  friend class ImGuiDrawer;
  ImGuiDrawer* drawer_;
};

}  // namespace tol::ui

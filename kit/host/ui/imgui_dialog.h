#pragma once

#include <string>
#include <string_view>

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

// A line of text cut to fit `width` in the current font, ending in "..."
// when it was cut; the whole text when it fits. A width too narrow for
// the dots alone gives them alone. Never cuts inside a UTF-8 character.
std::string FitWithEllipsis(std::string_view text, float width);

// Text wrapped at the window's edge in the disabled text colour.
void TextDisabledWrapped(std::string_view text);

}  // namespace tol::ui

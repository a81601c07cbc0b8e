/*
 * Ties a dialog's lifetime to its drawer's list and offers two text helpers for dialogs to draw
 * with. The drawer clears the dialog's back pointer when it removes it, so closing twice, or
 * destroying a closed dialog, does nothing more.
 */
#include "kit/host/ui/imgui_dialog.h"

#include <vector>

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
    // For an adopted dialog this call may delete `this`, so nothing may follow it here.
    drawer_->RemoveDialog(this);
  }
}

}  // namespace tol::ui

namespace tol::ui {

std::string FitWithEllipsis(std::string_view text, float width) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (ImGui::CalcTextSize(begin, end).x <= width) {
    return std::string(text);
  }
  constexpr std::string_view kDots = "...";
  const float room = width - ImGui::CalcTextSize(kDots.data(), kDots.data() + kDots.size()).x;
  // The longest start of the text, ending between characters, that leaves
  // room for the dots: widths grow with the length, so a binary search.
  std::vector<size_t> ends;
  for (size_t at = 1; at <= text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character. For "éa" (C3 A9 61) the ends are 2
    // and 3, never 1.
    if (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      ends.push_back(at);
    }
  }
  size_t low = 0;
  size_t high = ends.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (ImGui::CalcTextSize(begin, begin + ends[middle]).x <= room) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // `low` is now the number of ends that fit, so the longest one is just before it.
  const size_t keep = low == 0 ? 0 : ends[low - 1];
  return std::string(text.substr(0, keep)) + std::string(kDots);
}

void TextDisabledWrapped(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace tol::ui

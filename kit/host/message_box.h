#pragma once

#include <string_view>

namespace tol {

enum MessageBoxKind : int { kMessageBoxInfo = 0, kMessageBoxWarning = 1, kMessageBoxError = 2 };

// Shows a modal message box where a display exists; without one (or under
// SDL's dummy and offscreen drivers) the text goes to standard error, so a
// headless run never blocks.
void ShowSimpleMessageBox(int kind, std::string_view text);

// Whether message boxes would be shown rather than printed.
bool CanShowMessageBox();

}  // namespace tol

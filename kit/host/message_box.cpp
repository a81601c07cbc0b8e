/*
 * Shows a text in an SDL message box when the environment points to a display, and prints it to
 * standard error otherwise. The SDL driver variable is looked at first, so "dummy" or "offscreen"
 * rules out a box even where DISPLAY is set.
 */
#include "kit/host/message_box.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>
#include <fmt/format.h>

namespace tol {

bool CanShowMessageBox() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) {
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset.
  return (display && *display) || (wayland && *wayland);
}

void ShowSimpleMessageBox(int kind, std::string_view text) {
  std::string message(text);
  if (CanShowMessageBox()) {
    Uint32 flags = kind == kMessageBoxError     ? SDL_MESSAGEBOX_ERROR
                   : kind == kMessageBoxWarning ? SDL_MESSAGEBOX_WARNING
                                                : SDL_MESSAGEBOX_INFORMATION;
    // A box that SDL fails to show falls through to the printed line.
    if (SDL_ShowSimpleMessageBox(flags, "orvendrake", message.c_str(), nullptr) == 0) {
      return;
    }
  }
  const char* label = kind == kMessageBoxError ? "error" : kind == kMessageBoxWarning ? "warning" : "info";
  fmt::print(stderr, "[{}] {}\n", label, message);
}

}  // namespace tol

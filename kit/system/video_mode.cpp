/*
 * Keeps one display-mode setting behind a mutex and copies it into the title's big-endian record
 * on request.
 */
#include "kit/system/video_mode.h"

#include <cstring>
#include <mutex>

#include "kit/system/call_log.h"

namespace tol::kernel {

namespace {

struct State {
  std::mutex lock;
  VideoModeSettings settings;
};

State& TheState() {
  static State state;
  return state;
}

}  // namespace

void SetVideoModeSettings(const VideoModeSettings& settings) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.settings = settings;
}

VideoModeSettings GetVideoModeSettings() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.settings;
}

void XGetVideoMode(X_VIDEO_MODE* mode) {
  system::CallLog::Record("XGetVideoMode");
  if (mode == nullptr) {
    return;
  }
  // Works on a copy taken under the lock, so width, height and flags come from one setting even if
  // the host changes it meanwhile.
  VideoModeSettings v = GetVideoModeSettings();
  // Clears the reserved words as well, which no line below sets.
  std::memset(static_cast<void*>(mode), 0, sizeof(*mode));
  mode->display_width = v.width;
  mode->display_height = v.height;
  mode->is_interlaced = v.interlaced ? 1 : 0;
  mode->is_wide_screen = v.wide_screen ? 1 : 0;
  mode->is_hi_def = v.hi_def ? 1 : 0;
  mode->refresh_rate = v.refresh_rate;
  mode->video_standard = v.video_standard;
}

}  // namespace tol::kernel

#pragma once

#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The display mode the console reports, and the queries beside it.
namespace tol::kernel {

// The platform's video-mode record, as the title reads it.
struct X_VIDEO_MODE {
  be<u32> display_width;   // +0
  be<u32> display_height;  // +4
  be<u32> is_interlaced;   // +8
  be<u32> is_wide_screen;  // +12
  be<u32> is_hi_def;       // +16
  be<f32> refresh_rate;    // +20, hertz
  be<u32> video_standard;  // +24
  be<u32> reserved[5];     // +28
};
static_assert(sizeof(X_VIDEO_MODE) == 48);
static_assert(std::is_trivially_copyable_v<X_VIDEO_MODE>);

// What the host's display looks like to the title (host configuration: it
// outlives address spaces and relaunches). The default is a 720p wide-screen
// mode at 60 Hz.
struct VideoModeSettings {
  u32 width = 1280;
  u32 height = 720;
  bool wide_screen = true;
  bool interlaced = false;
  bool hi_def = true;
  f32 refresh_rate = 60.0f;
  u32 video_standard = 1;  // NTSC-M
};

void SetVideoModeSettings(const VideoModeSettings& settings);
VideoModeSettings GetVideoModeSettings();

void XGetVideoMode(X_VIDEO_MODE* mode);

}  // namespace tol::kernel

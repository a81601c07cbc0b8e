#pragma once

// The globals the game reads the display mode, the graphics device and its
// back buffer by; start-up fills them (system/services: video_setup.h).

#include "kit/system/video_mode.h"
#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

using VideoMode = tol::kernel::X_VIDEO_MODE;

// The platform query fills the first; start-up keeps its copy in the second.
GuestGlobal<VideoMode>& VideoModeBuffer();
GuestGlobal<VideoMode>& VideoModeCopy();
// The device's creation record.
GuestGlobal<GpuPresentParameters>& PresentParameters();
// The back-buffer extent in the game's render-device record (0x83082BB8),
// its words +8 and +12.
inline constexpr u32 kRenderDeviceWidthAddress = 0x83082BC0;
inline constexpr u32 kRenderDeviceHeightAddress = 0x83082BC4;
GuestGlobal<be<u32>>& RenderWidth();
GuestGlobal<be<u32>>& RenderHeight();
// The copy of the device the end-of-frame present reads.
GuestGlobal<be<u32>>& PresentDevice();

inline constexpr u32 kBackBufferWidth = 1280;
inline constexpr u32 kBackBufferHeight = 720;

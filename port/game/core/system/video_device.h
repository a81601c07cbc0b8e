#pragma once

// The display mode, the graphics device and the two output targets made at
// the start of start-up, and the globals the rest of the game reads them by.

#include "kit/system/video_mode.h"
#include "platform/gpu/gpu_types.h"
#include "port/generated/default/orvendrake_pch.h"

struct SystemServices;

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

// One output target: a 1280 x 720 set with a depth surface that is bound
// but neither cleared nor resolved, in the front-buffer format; 0 when it
// cannot be made.
u32 CreateOutputTarget();

// Video mode, present parameters, device, output targets, viewport,
// title-safe area and wide-screen fields of the system object.
void SetupVideoDevice(SystemServices* self);

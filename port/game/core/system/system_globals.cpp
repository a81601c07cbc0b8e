// The words every layer reads the system object and its device by; the
// system object's operations and main fill them.
#include <array>

#include "port/game/core/system/system_services_base.h"
#include "port/game/core/system/vector_masks.h"
#include "port/game/core/system/video_device.h"

namespace {

// The image's initial value of the pause permission.
constexpr u8 kControllerPausePermittedInitially = 1;

const GuestGlobal<be<u32>> g_system_services_instance(0x8267CD38);
const GuestGlobal<u8> g_controller_pause_permitted("ControllerPausePermitted", kControllerPausePermittedInitially);

GuestGlobal<VideoMode> g_video_mode_buffer("VideoModeBuffer");
GuestGlobal<VideoMode> g_video_mode_copy("VideoModeCopy");
GuestGlobal<GpuPresentParameters> g_present_parameters("PresentParameters");
// Words +8 and +12 of the render-device record.
GuestGlobal<be<u32>> g_render_width(kRenderDeviceWidthAddress);
GuestGlobal<be<u32>> g_render_height(kRenderDeviceHeightAddress);
GuestGlobal<be<u32>> g_present_device("PresentDevice");

GuestGlobal<std::array<be<u32>, 4>> g_vector_mask_a(0x82659900);
GuestGlobal<std::array<be<u32>, 4>> g_vector_mask_b(0x82659910);

}  // namespace

be<u32>& SystemServicesInstance() { return g_system_services_instance.get(); }

u32 GetSystemServices() { return SystemServicesInstance(); }

u8& ControllerPausePermitted() { return g_controller_pause_permitted.get(); }

GuestGlobal<VideoMode>& VideoModeBuffer() { return g_video_mode_buffer; }
GuestGlobal<VideoMode>& VideoModeCopy() { return g_video_mode_copy; }
GuestGlobal<GpuPresentParameters>& PresentParameters() { return g_present_parameters; }
GuestGlobal<be<u32>>& RenderWidth() { return g_render_width; }
GuestGlobal<be<u32>>& RenderHeight() { return g_render_height; }
GuestGlobal<be<u32>>& PresentDevice() { return g_present_device; }

GuestGlobal<std::array<be<u32>, 4>>& VectorMaskA() { return g_vector_mask_a; }
GuestGlobal<std::array<be<u32>, 4>>& VectorMaskB() { return g_vector_mask_b; }

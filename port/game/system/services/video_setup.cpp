/*
 * Brings up video in one pass: it reads the display mode, creates the device, makes two output
 * targets, clears them and derives the system object's screen fields. The back buffer has a fixed
 * size; the display mode decides only the aspect, the wide-screen flag, the title-safe percentage
 * and the refresh flag. The device handle is published through several globals, and a failure to
 * create the device or a target ends in FailStartup.
 */
#include "port/game/system/services/video_setup.h"

#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/video_device.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/shaders/shader_worker.h"
#include "port/game/system/services/startup.h"
#include "port/game/system/services/system_constants.h"

u32 CreateOutputTarget() {
  u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set == 0) {
    return 0;
  }
  return RenderTargetSet::Create(set, kBackBufferWidth, kBackBufferHeight, 1, 1, 1, 0, 0, 1, 0, 0, 0xFFFFFFFF,
                                 0xFFFFFFFF);
}

void SetupVideoDevice(SystemServices* self) {
  tol::memory::Fill(VideoModeBuffer().address(), 0, sizeof(VideoMode));
  tol::kernel::XGetVideoMode(&*VideoModeBuffer());
  *VideoModeCopy() = *VideoModeBuffer();
  const VideoMode& mode = *VideoModeCopy();

  tol::memory::Fill(PresentParameters().address(), 0, sizeof(GpuPresentParameters));
  GpuPresentParameters& p = *PresentParameters();
  p.backBufferWidth = kBackBufferWidth;
  p.backBufferHeight = kBackBufferHeight;
  p.backBufferFormat = kBackBufferFormat;
  p.backBufferCount = 1;
  p.depthStencilFormat = kDepthStencilFormat;
  p.refreshRate = 60;
  p.flag52 = 1;
  p.flag56 = 1;
  p.flag60 = 1;
  p.frontBufferFormat = kFrontBufferFormat;
  p.bufferSize = 0x00A00000;

  *RenderWidth() = kBackBufferWidth;
  *RenderHeight() = kBackBufferHeight;
  // The aspect is the display's, not the back buffer's: a 640 x 480 display gives 1.333 although
  // rendering stays 1280 x 720.
  self->displayAspect = static_cast<f32>(mode.display_width.value()) / static_cast<f32>(mode.display_height.value());
  self->videoWord = 3;
  self->base.wideScreen = mode.is_wide_screen != 0u ? 1 : 0;

  s32 status = GpuCreateDevice(0, 1, 0, 3, &p, &*DeviceInstance());
  if (status < 0) {
    // The game went on without a device and would draw through a null one.
    FailStartup("the graphics device");
  }
  u32 device = *DeviceInstance();
  GpuSetRegisterField(device, 0);
  *PresentDevice() = device;

  // The image's tiling table is data the port does not have: its own rows.
  InstallTilingLayouts(PortTilingLayouts());
  u32 first = CreateOutputTarget();
  self->targets[0] = first;
  u32 second = CreateOutputTarget();
  self->targets[1] = second;
  if (first == 0 || second == 0) {
    // The clears, resolves and presents read both targets.
    FailStartup("an output target");
  }

  const f32 clear_depth = *ClearDepthConstant();
  GpuSetRenderTargetThunk(device, 0, Translate<RenderTargetSet>(first)->colourSurface);
  GpuClear(device, 0, 0, kGpuClearColor, 0, clear_depth, 0);
  // Only the first target is bound and cleared; resolving that one surface into both textures
  // gives each the same cleared picture.
  for (u32 target : {first, second}) {
    GpuResolve(device, 0, 0, TextureRecord::Header(Translate<RenderTargetSet>(target)->colourTexture), 0, 0, 0, 0,
               clear_depth, 0, 0);
  }

  ShaderWorker::ResumeAll();
  ShaderCache::Init();

  const u32 width = p.backBufferWidth;
  const u32 height = p.backBufferHeight;
  // The viewport's far bound is the value the depth clear used, so the two have to change
  // together.
  self->fullViewport = {0, 0, width, height, *ViewportMinDepthConstant(), clear_depth};

  // Multiplying before dividing matters in integers, since percent / 100 alone would be 0. Wide:
  // 1280 * 90 / 100 = 1152, leaving a left margin of (1280 - 1152) / 2 = 64.
  const u32 percent = mode.is_wide_screen != 0u ? 90 : 85;
  self->safeWidth = width * percent / 100;
  self->safeHeight = height * percent / 100;
  self->safeLeft = (width - self->safeWidth) >> 1;
  self->safeTop = (height - self->safeHeight) >> 1;

  // An unordered comparison does not count as below.
  self->refreshAtLeastThreshold = mode.refresh_rate < *RefreshThresholdConstant() ? 0 : 1;
  DrawDevice() = device;
}

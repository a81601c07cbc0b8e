/*
 * Carries out system operations that set the display's gamma, relaunch the title, reset the world
 * matrix and draw debug ranges. Their numbers come from the shared constants at each call, and the
 * depth constants double as gamma limits and as the "no radius" mark. RelaunchTitle depends on the
 * launch data address and size having been stored beforehand.
 */
#include "port/game/system/services/system_operations.h"

#include <cmath>

#include "kit/system/xam_loader.h"
#include "platform/crt/crt_string.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/os/system_info.h"
#include "port/game/core/maths/ppc_arith.h"
#include "port/game/core/system/system_services.h"
#include "port/game/render/draw/debug_draw.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/system/services/system_constants.h"

namespace {

// An address of 0 means no launch data, and the size is then not read.
GuestGlobal<be<u32>> g_launch_data("LaunchData");
GuestGlobal<be<u32>> g_launch_data_size("LaunchDataSize");

constexpr std::array<be<f32>, 16> kIdentity = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                               0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
GuestGlobal<std::array<be<f32>, 16>> g_reference_world("ReferenceWorldMatrix", kIdentity);

constexpr u32 kLaunchShell = 2;
constexpr u32 kLaunchShellB = 0x100;

}  // namespace

GuestGlobal<be<u32>>& LaunchData() { return g_launch_data; }
GuestGlobal<be<u32>>& LaunchDataSize() { return g_launch_data_size; }
GuestGlobal<std::array<be<f32>, 16>>& ReferenceWorldMatrix() { return g_reference_world; }

// With scale 65535 and offset 0.5, v = 0.5 gives 32768 and v = 1 gives 65535.5, cut to 65535. A v
// much above 1 would wrap in the 16-bit mask and turn dark, so SetGamma clamps first.
u16 GammaRampEntry(f32 v, f32 scale, f32 offset) {
  f32 scaled = v * scale;
  f32 shifted = scaled + offset;
  return static_cast<u16>(static_cast<u64>(TruncateToS64(shifted)) & 0xFFFF);
}

void SystemServices::SetGamma(f32 level) {
  // With the default constants, level 0.5 gives g = 1 and exponent 1, a straight ramp. Level 0
  // gives exponent 2, which darkens 0.5 to 0.25; levels above 0.5 brighten.
  const f32 g = std::fmaf(level, *GammaScaleConstant(), *GammaBaseValue());
  const f32 e = *ViewportMinDepthConstant() / g;
  const f32 lower = *ClearDepthConstant();
  const f32 upper = *ViewportMinDepthConstant();
  const f32 step = *GammaStepConstant();
  const f32 scale = *RampScaleValue();
  const f32 offset = *RampOffsetConstant();

  u32 device = *DeviceInstance();
  GuestStackFrame frame(sizeof(GpuGammaRamp));
  auto* ramp = frame.as<GpuGammaRamp>();
  GpuGetGammaRamp(device, ramp);
  auto clamp = [&](f32 v) {
    // A NaN fails this compare and becomes `upper`, so it cannot reach the integer conversion.
    f32 below_upper = v < upper ? v : upper;
    return below_upper > lower ? below_upper : lower;
  };
  for (u32 i = 0; i < 256; ++i) {
    f32 x = static_cast<f32>(i) * step;
    ramp->red[i] = GammaRampEntry(clamp(std::pow(x, e)), scale, offset);
    ramp->green[i] = GammaRampEntry(clamp(std::pow(x, e)), scale, offset);
    ramp->blue[i] = GammaRampEntry(clamp(std::pow(x, e)), scale, offset);
  }
  GpuSetGammaRamp(device, 0, ramp);
}

void RelaunchTitle() {
  u32 path = TitleImagePathText();
  u32 flags = 0;
  u32 data = *g_launch_data;
  if (data != 0) {
    u32 size = *g_launch_data_size;
    tol::kernel::XamLoaderSetLaunchData(data, size);
    // The game took the path at 12 bytes in without looking at the size; it
    // is used only when it lies, terminated, inside the launch data.
    path = 0;
    // Tested first because the sizes are unsigned: with 10 bytes the subtraction below would wrap
    // and let memchr run far past the data.
    if (size > kLaunchDataPathOffset) {
      const char* text = Translate<char>(data + kLaunchDataPathOffset);
      if (memchr(text, 0, size - kLaunchDataPathOffset) != nullptr) {
        path = data + kLaunchDataPathOffset;
      }
    }
    if (path == 0) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Launch data of {} bytes names no target; the title ends", size);
    }
  }
  if (path != 0) {
    if (crt::strcmp(path, ShellTargetNameA()) == 0) {
      flags |= kLaunchShell;
      path = 0;
    } else if (crt::strcmp(path, ShellTargetNameB()) == 0) {
      flags |= kLaunchShellB;
      path = 0;
    }
  }
  // Path 0 comes with flag 2 or 0x100 for the two shell names, and with flags 0 when the launch
  // data names no target.
  PlatformLaunchImage(path, flags);
}

void ResetWorldTransform() {
  TransformCache& cache = GlobalTransformCache();
  const auto& m = *g_reference_world;
  for (u32 row = 0; row < 4; ++row) {
    for (u32 col = 0; col < 4; ++col) {
      cache.world.m[row * 4 + col] = m[row * 4 + col];
    }
  }
  // OR-ed in, so marks already set for other state stay in place.
  cache.dirty = cache.dirty | 0x51;
  RenderFlagWord() = RenderFlagWord() | 2u;
}

void DebugDrawRangeSpheres(f32 x, f32 y, f32 z, f32 inner, f32 outer, u8 highlighted) {
  const f32 none = *ClearDepthConstant();
  // Both radii must be exactly 0.0 to mean "no range"; if just one is, both spheres are still
  // drawn.
  if (inner == none && outer == none) {
    DebugDraw::AddSphere(x, y, z, *RampScaleValue(), highlighted ? 0xFFFFFF00 : 0xFFFF0000);
    return;
  }
  DebugDraw::AddSphere(x, y, z, inner, highlighted ? 0xFFFFFF00 : 0xFFFF00FF);
  DebugDraw::AddSphere(x, y, z, outer, highlighted ? 0xFFFF7F00 : 0xFF00FF00);
}

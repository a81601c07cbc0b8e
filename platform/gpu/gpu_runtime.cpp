/*
 * Carries out the game's graphics calls by keeping the state they set and, when the host back end
 * is on, passing clears, resolves and presents to it. Calls either lock the shared State and
 * record themselves, or give gpu_state::Change their name, their arguments and a function that
 * edits the setters' part. Some state lives in host tables, some in the GpuDevice record in guest
 * memory, where dirty masks mark what changed. GpuCreateDevice has to come before calls that need
 * that record. Clear colours are followed even without a back end: GpuClear notes a surface's
 * colour, a resolve carries it to a texture, and GpuPresent shows it.
 */
#include "platform/gpu/gpu_runtime.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/core/process_memory.h"
#include "kit/host/logging.h"
#include "kit/host/ui/graphics_system.h"
#include "kit/host/ui/presenter.h"
#include "kit/system/call_log.h"
#include "kit/system/kernel_memory.h"
#include "kit/system/runtime.h"
#include "platform/gpu/frame_pacer.h"
#include "platform/gpu/gl/host_backend.h"
#include "platform/gpu/gpu_state.h"

namespace {

using tol::be;
using tol::u8;
using tol::memory::Translate;

using gpu_state::DeviceRecord;
using gpu_state::Record;

// Storage for the one device. Its guest address is the handle that GpuCreateDevice gives out and
// that later calls compare with.
tol::GuestGlobal<GpuDevice> g_device_record("GpuDevice record");

GpuGammaRamp IdentityRamp() {
  GpuGammaRamp ramp;
  // Multiplying by 257 spreads 8 bits evenly over 16: 0 stays 0, 128 becomes 32896 and 255 becomes
  // 65535, the largest u16.
  for (u32 i = 0; i < 256; ++i) {
    auto v = static_cast<tol::u16>(i * 257);
    ramp.red[i] = v;
    ramp.green[i] = v;
    ramp.blue[i] = v;
  }
  return ramp;
}

// Common path of the plain render-state setters. The value is kept as passed, with no range check.
void SetRenderState(const char* name, GpuRenderState state, u32 device, u32 value) {
  gpu_state::Change(
      name, [=](gpu_state::SetterState& s) { s.render_states.Set(state, value); }, device, value);
}

// Reads go through Change as well, under the getter's own name, and give a plain number where the
// recorder gives an optional.
u32 GetRenderState(const char* name, GpuRenderState state, u32 device) {
  return gpu_state::Change(
      name, [=](gpu_state::SetterState& s) { return s.render_states.ValueOr0(state); }, device);
}

void SetSamplerState(const char* name, GpuSamplerState state, u32 device, u32 sampler, u32 value) {
  auto& s = gpu_state::Get();
  // Samplers past the tables are kept in a map that belongs to State, not to the part Change
  // edits, so this branch locks and records for itself. The other path must not take the lock
  // here, as it leaves the work to Change.
  if (sampler >= s.sampler_states.size()) {
    std::lock_guard guard(s.lock);
    Record(s, name, device, sampler, value);
    s.other_sampler_states[{sampler, state}] = value;
    return;
  }
  gpu_state::Change(
      name, [=](gpu_state::SetterState& t) { t.sampler_states[sampler].Set(state, value); }, device, sampler, value);
}

// Carries render target 0's last clear colour over to the texture, for GpuPresent to find. A
// target with no noted colour writes 0, replacing what the texture had from an earlier resolve.
// Callers hold the state's lock.
void ResolveInto(gpu_state::State& s, u32 dest_texture) {
  if (dest_texture == 0) {
    return;
  }
  auto it = s.surface_colors.find(s.render_targets[0]);
  s.texture_colors[dest_texture] = it == s.surface_colors.end() ? 0 : it->second;
}

// At 180 frames (three seconds of a paced run), and at 300, 3000, 30000, ...
// frames the resident size goes to the debug log, so that a run can be seen
// to stay flat once it has settled.
void ReportResidentMemory(tol::u64 presents) {
  // Finds the first reporting point at or above the count. For 3000 the mark goes 300, 3000 and
  // matches; for 2999 it also stops at 3000, which differs, so nothing is logged.
  tol::u64 mark = presents <= 180 ? 180 : 300;
  // The second condition keeps the multiplication from wrapping round to a small mark.
  while (mark < presents && mark <= UINT64_MAX / 10) {
    mark *= 10;
  }
  if (mark == presents) {
    TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Resident memory after {} frames: {} KiB", presents,
                  tol::ResidentKilobytes());
  }
}

}  // namespace

// Refusals come first: an armed failure, then missing parameters or sizes, then a device that
// exists. Until they are passed, neither the device state nor *device_out is written, though the
// call is already recorded.
tol::s32 GpuCreateDevice(u32 adapter, u32 device_type, u32 focus_window, u32 behaviour_flags,
                         GpuPresentParameters* parameters, be<u32>* device_out) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateDevice", adapter, device_type, focus_window, behaviour_flags);
  if (s.fail_next_device) {
    // Cleared before returning, so that only one creation fails.
    s.fail_next_device = false;
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Graphics device creation failed");
    return kGpuErrorInvalidCall;
  }
  // The pointers are tested before the sizes are read through them; the order of the conditions
  // matters.
  if (parameters == nullptr || device_out == nullptr || parameters->backBufferWidth == 0u ||
      parameters->backBufferHeight == 0u) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Graphics device creation without a back-buffer size");
    return kGpuErrorInvalidCall;
  }
  // There is storage for one record only, so a second device would overwrite the first.
  if (s.device != 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A graphics device exists already");
    return kGpuErrorInvalidCall;
  }
  u32 address = g_device_record.address();
  // Zeroed before the address is given out, so that the constant shadows, dirty masks and frame
  // counter of an earlier device do not show through.
  tol::memory::Fill(address, 0, sizeof(GpuDevice));
  s.device = address;
  s.device_refs = 1;
  s.back_buffer_width = parameters->backBufferWidth;
  s.back_buffer_height = parameters->backBufferHeight;
  *device_out = address;
  // Called once the device, its reference count and the back-buffer size are in the state that the
  // back end is handed.
  gpu_host::DeviceCreated(s);
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Graphics device {:08X}: back buffer {}x{}, {}", address,
                parameters->backBufferWidth.value(), parameters->backBufferHeight.value(),
                gpu_host::On() ? "drawn on the host GPU" : "no GPU emulation");
  return kGpuOk;
}

void GpuAddRefDeviceObject(u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuAddRefDeviceObject", device);
  // Without a device s.device is 0, so comparing alone would accept a null handle. Other handles
  // are recorded and otherwise ignored.
  if (device != 0 && device == s.device) {
    ++s.device_refs;
  }
}

void GpuReleaseDeviceObject(u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuReleaseDeviceObject", device);
  // The test for a count of 0 keeps the unsigned count from wrapping to 0xFFFFFFFF on one release
  // too many.
  if (device == 0 || device != s.device || s.device_refs == 0) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Graphics device {:08X} released without a reference", device);
    return;
  }
  --s.device_refs;
}

// Answers 0 for a handle other than the current device's. Unlike the calls around it, this one
// leaves no record.
u32 GpuGetDeviceReferenceCount(u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  return device != 0 && device == s.device ? s.device_refs : 0;
}

void GpuSetRegisterField(u32 device, u32 value) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // Recording is all that happens here: neither the state nor the device record changes.
  Record(s, "GpuSetRegisterField", device, value);
}

void GpuSetShaderRegisterSplit(u32 device, u32 first, u32 vertex_count, u32 pixel_count) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetShaderRegisterSplit", device, first, vertex_count, pixel_count);
}

void GpuSetRenderTarget(u32 device, u32 index, u32 surface) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // Recorded before the index is checked, so a call for a target that does not exist still shows
  // up in the recording.
  Record(s, "GpuSetRenderTarget", device, index, surface);
  if (index < s.render_targets.size()) {
    s.render_targets[index] = surface;
  }
}

// Has the effect of GpuSetRenderTarget but records its own name, so the recording tells which of
// the two was called.
void GpuSetRenderTargetThunk(u32 device, u32 index, u32 surface) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetRenderTargetThunk", device, index, surface);
  if (index < s.render_targets.size()) {
    s.render_targets[index] = surface;
  }
}

void GpuSetDepthStencilSurface(u32 device, u32 surface) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetDepthStencilSurface", device, surface);
  s.depth_stencil = surface;
}

void GpuClear(u32 device, u32 rect_count, u32 rects, u32 flags, u32 color, f32 depth, u32 stencil) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuClear", device, rect_count, rects, flags, color, depth, stencil);
  // A colour is noted only if the flags include colour and target 0 is bound. The rectangles play
  // no part: clearing a part of the surface sets the one colour kept for it.
  if ((flags & kGpuClearColor) != 0 && s.render_targets[0] != 0) {
    s.surface_colors[s.render_targets[0]] = color;
  }
  // Comes after the colour was noted, so presents have a colour to show even with no back end.
  if (gpu_host::On() && DeviceRecord(s, device) != nullptr) {
    gpu_host::Clear(s, rect_count, rects, flags, color, depth, stencil);
  }
}

void GpuResolve(u32 device, u32 flags, u32 source_rect, u32 dest_texture, u32 dest_point, u32 level, u32 slice,
                u32 clear_color, f32 clear_depth, u32 clear_stencil, u32 parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuResolve", device, flags, source_rect, dest_texture, dest_point, level, slice, clear_color, clear_depth,
         clear_stencil, parameters);
  // Done whether or not the back end is on. The parameters argument is recorded but not passed on.
  ResolveInto(s, dest_texture);
  if (gpu_host::On() && DeviceRecord(s, device) != nullptr) {
    gpu_host::Resolve(
        s, {flags, source_rect, dest_texture, dest_point, level, slice, clear_color, clear_depth, clear_stencil});
  }
}

void GpuBeginTiling(u32 device, u32 flags, u32 tile_count, u32 tiles, u32 clear_color, f32 clear_depth,
                    u32 clear_stencil) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuBeginTiling", device, flags, tile_count, tiles, clear_color, clear_depth, clear_stencil);
  // The tiles' extent; rectangles past the most a layout holds, or outside
  // the address space, are not read.
  s.tiling_width = 0;
  // The extent is built afresh at each call, so a larger layout from before cannot leave its size
  // behind.
  s.tiling_height = 0;
  // A null tile list reads nothing, and leaves the extent at 0 by 0.
  for (u32 i = 0; tiles != 0 && i < tile_count && i < kGpuMostTiles; ++i) {
    const u32 at = tiles + i * u32{sizeof(GpuRect)};
    // Added in 64 bits: in 32, a rectangle starting at 0xFFFFFFF8 would seem to end at a small
    // address and pass the test.
    if (tol::u64{at} + sizeof(GpuRect) > 0x100000000ull) break;
    GpuRect tile;
    tol::memory::Read(&tile, at, sizeof(GpuRect));
    // The extent is the largest right and bottom edge: tiles ending at (1280, 360) and (1280, 720)
    // give 1280 by 720. Negative edges become 0 before the cast, which would turn -1 into
    // 4294967295.
    s.tiling_width = std::max<u32>(s.tiling_width, static_cast<u32>(std::max<tol::s32>(tile.right, 0)));
    s.tiling_height = std::max<u32>(s.tiling_height, static_cast<u32>(std::max<tol::s32>(tile.bottom, 0)));
  }
}

void GpuEndTiling(u32 device, u32 flags, u32 rects, u32 dest_texture, u32 clear_color, f32 clear_depth,
                  u32 clear_stencil, u32 parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuEndTiling", device, flags, rects, dest_texture, clear_color, clear_depth, clear_stencil, parameters);
  ResolveInto(s, dest_texture);
  // The tiles were drawn once, into the whole surface: their resolve is
  // one resolve of it.
  if (gpu_host::On() && DeviceRecord(s, device) != nullptr) {
    // Source rectangle, destination point, level and slice are passed as 0; the caller's rects are
    // only recorded.
    gpu_host::Resolve(s, {flags, 0, dest_texture, 0, 0, 0, clear_color, clear_depth, clear_stencil});
  }
  // Cleared after the resolve, so the state handed to the back end still holds the tiles' extent.
  s.tiling_width = 0;
  s.tiling_height = 0;
}

void GpuSetViewport(u32 device, const GpuViewport* viewport) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // A null viewport is recorded with a single 0 and leaves the one set before in force.
  if (viewport == nullptr) {
    Record(s, "GpuSetViewport", device, u32{0});
    return;
  }
  Record(s, "GpuSetViewport", device, viewport->x.value(), viewport->y.value(), viewport->width.value(),
         viewport->height.value(), viewport->minDepth.value(), viewport->maxDepth.value());
  s.viewport = *viewport;
}

void GpuPrepareFrameEnd(u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuPrepareFrameEnd", device);
}

// Works in two parts: state, recording and back end under the lock, then logging, the presenter's
// colour and pacing without it. Colour and count are declared outside the block to carry over.
// Waiting for the next frame under the lock would hold up other threads' graphics calls.
void GpuPresent(u32 device, u32 texture, const GpuPresentRect* rect) {
  u32 color = 0;
  tol::u64 presents = 0;
  {
    auto& s = gpu_state::Get();
    std::lock_guard guard(s.lock);
    Record(s, "GpuPresent", device, texture, rect ? tol::memory::HostToGuest(rect) : 0u);
    // A texture that nothing was resolved into has no entry and is shown with colour 0.
    auto it = s.texture_colors.find(texture);
    color = it == s.texture_colors.end() ? 0 : it->second;
    GpuPresentRecord record;
    record.texture = texture;
    if (rect != nullptr) {
      record.rect = *rect;
    }
    record.color = color;
    gpu_state::RecordPresent(s, record);
    // Counted even while recording is off, when RecordPresent returns without keeping anything.
    presents = ++s.present_count;
    gpu_state::NoteFramePresent(s);
    if (gpu_host::On() && DeviceRecord(s, device) != nullptr) {
      gpu_host::Present(s, texture, rect);
    }
    // The counter is in guest memory, so the handle has to be the current device before it is
    // translated and written through.
    if (device != 0u && device == s.device) {
      GpuDevice& d = *Translate<GpuDevice>(device);
      d.frameCounter = d.frameCounter + 1u;
    }
  }
  ReportResidentMemory(presents);
  // Either the graphics system or its presenter may be absent; the colour is then not shown
  // anywhere.
  if (tol::gpu::IGraphicsSystem* system = tol::gpu::CurrentGraphicsSystem()) {
    if (tol::ui::Presenter* presenter = system->presenter()) {
      presenter->SetGuestOutputColor(color);
    }
  }
  // The console's present returns at the display's next interval.
  static FramePacer pacer;
  // The pacer is static, so one object sees the presents in sequence. It comes last, when this
  // frame's other work is done.
  if (PresentPacingEnabled()) {
    pacer.Wait();
  } else {
    pacer.Restart();
  }
}

void GpuGetGammaRamp(u32 device, GpuGammaRamp* ramp) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuGetGammaRamp", device);
  // Until a ramp is set the answer is the identity ramp, made on demand and not stored, so the
  // recorder still reports that none was set.
  if (ramp != nullptr) {
    *ramp = s.gamma_ramp ? *s.gamma_ramp : IdentityRamp();
  }
}

void GpuSetGammaRamp(u32 device, u32 flags, const GpuGammaRamp* ramp) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetGammaRamp", device, flags);
  // A null ramp keeps the one in force. The flags are recorded and have no other effect.
  if (ramp != nullptr) {
    s.gamma_ramp = *ramp;
  }
}

// The first of the setters that only name their state and leave the rest to SetRenderState.
void GpuSetDepthTestEnable(u32 device, u32 value) {
  SetRenderState("GpuSetDepthTestEnable", GpuRenderState::kDepthTestEnable, device, value);
}
void GpuSetDepthWriteEnable(u32 device, u32 value) {
  SetRenderState("GpuSetDepthWriteEnable", GpuRenderState::kDepthWriteEnable, device, value);
}
void GpuSetCullMode(u32 device, u32 value) {
  SetRenderState("GpuSetCullMode", GpuRenderState::kCullMode, device, value);
}
void GpuSetFillMode(u32 device, u32 value) {
  SetRenderState("GpuSetFillMode", GpuRenderState::kFillMode, device, value);
}
void GpuSetDepthFunc(u32 device, u32 value) {
  SetRenderState("GpuSetDepthFunc", GpuRenderState::kDepthFunc, device, value);
}
void GpuSetDepthBias(u32 device, f32 bias) {
  // The table holds u32 values, so the float goes in by its bits: 1.0 is stored as 0x3F800000.
  // Converting the number instead would turn a bias of 0.0001 into 0.
  SetRenderState("GpuSetDepthBias", GpuRenderState::kDepthBias, device, std::bit_cast<u32>(bias));
}
// Also decides how draws blend: at 0 they use source one and destination zero. The stored
// blend-control words are left alone, so they count again once the flag is set.
void GpuSetDeviceModeFlag(u32 device, u32 value) {
  SetRenderState("GpuSetDeviceModeFlag", GpuRenderState::kDeviceModeFlag, device, value);
}
void GpuSetAlphaTestEnable(u32 device, u32 value) {
  SetRenderState("GpuSetAlphaTestEnable", GpuRenderState::kAlphaTestEnable, device, value);
}
void GpuSetAlphaFunc(u32 device, u32 value) {
  SetRenderState("GpuSetAlphaFunc", GpuRenderState::kAlphaFunc, device, value);
}
void GpuSetAlphaRef(u32 device, u32 value) {
  SetRenderState("GpuSetAlphaRef", GpuRenderState::kAlphaRef, device, value);
}
void GpuSetRenderFlagsHigh(u32 device, u32 value) {
  SetRenderState("GpuSetRenderFlagsHigh", GpuRenderState::kRenderFlagsHigh, device, value);
}
void GpuSetRenderFlagsLow(u32 device, u32 value) {
  SetRenderState("GpuSetRenderFlagsLow", GpuRenderState::kRenderFlagsLow, device, value);
}
void GpuSetColorWriteMask(u32 device, u32 value) {
  SetRenderState("GpuSetColorWriteMask", GpuRenderState::kColorWriteMask, device, value);
}
void GpuSetClipPlaneEnable(u32 device, u32 value) {
  SetRenderState("GpuSetClipPlaneEnable", GpuRenderState::kClipPlaneEnable, device, value);
}
// The switch and the rectangle are separate: neither this call nor GpuSetScissorRect changes the
// other's value.
void GpuSetScissorEnable(u32 device, u32 value) {
  SetRenderState("GpuSetScissorEnable", GpuRenderState::kScissorEnable, device, value);
}

void GpuSetScissorRect(u32 device, const GpuRect* rect) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  // Null does not remove the scissor; the last rectangle stays.
  if (rect == nullptr) {
    Record(s, "GpuSetScissorRect", device, u32{0});
    return;
  }
  Record(s, "GpuSetScissorRect", device, rect->left.value(), rect->top.value(), rect->right.value(),
         rect->bottom.value());
  s.scissor = *rect;
}

void GpuSetStencilEnable(u32 device, u32 value) {
  SetRenderState("GpuSetStencilEnable", GpuRenderState::kStencilEnable, device, value);
}
void GpuSetTwoSidedStencilEnable(u32 device, u32 value) {
  SetRenderState("GpuSetTwoSidedStencilEnable", GpuRenderState::kTwoSidedStencilEnable, device, value);
}
void GpuSetStencilFunc(u32 device, u32 value) {
  SetRenderState("GpuSetStencilFunc", GpuRenderState::kStencilFunc, device, value);
}
void GpuSetStencilRef(u32 device, u32 value) {
  SetRenderState("GpuSetStencilRef", GpuRenderState::kStencilRef, device, value);
}
void GpuSetStencilReadMask(u32 device, u32 value) {
  SetRenderState("GpuSetStencilReadMask", GpuRenderState::kStencilReadMask, device, value);
}
void GpuSetStencilWriteMask(u32 device, u32 value) {
  SetRenderState("GpuSetStencilWriteMask", GpuRenderState::kStencilWriteMask, device, value);
}
void GpuSetStencilPassOp(u32 device, u32 value) {
  SetRenderState("GpuSetStencilPassOp", GpuRenderState::kStencilPassOp, device, value);
}
void GpuSetStencilFailOp(u32 device, u32 value) {
  SetRenderState("GpuSetStencilFailOp", GpuRenderState::kStencilFailOp, device, value);
}
void GpuSetStencilDepthFailOp(u32 device, u32 value) {
  SetRenderState("GpuSetStencilDepthFailOp", GpuRenderState::kStencilDepthFailOp, device, value);
}

namespace {

// Edits render target 0's blend-control word; a colour field also sets its
// alpha twin while the alpha channel has no blend of its own.
void SetBlendField(const char* name, GpuRenderState state, u32 device, u32 value, u32 GpuBlendControl::*color,
                   u32 GpuBlendControl::*alpha) {
  // The render state and the blend word change inside one Change call, so the two are edited
  // together.
  gpu_state::Change(
      name,
      [=](gpu_state::SetterState& s) {
        s.render_states.Set(state, value);
        // The word is unpacked, edited by field and packed again, which keeps the fields that this
        // call does not name.
        GpuBlendControl control = GpuBlendControl::FromWord(s.blend_controls[0]);
        if (color != nullptr) {
          control.*color = value;
          // With the switch at 0, GpuSetSrcBlend with 5 puts 5 into both colorSource and
          // alphaSource; with the switch at 1 only colorSource changes.
          if (s.render_states.ValueOr0(GpuRenderState::kSeparateAlphaBlendEnable) == 0) {
            control.*alpha = value;
          }
        } else {
          // An alpha setter writes its field whatever the switch says. With the switch at 0,
          // GpuSetSrcBlendAlpha with 2 and then GpuSetSrcBlend with 5 leave alphaSource at 5,
          // while GpuGetSrcBlendAlpha still answers 2.
          control.*alpha = value;
        }
        s.blend_controls[0] = control.Word();
      },
      device, value);
}

}  // namespace

// Replaces a target's whole word. The single blend render states are not updated from it, so their
// getters go on answering what the field setters last stored.
void GpuSetBlendControl(u32 device, u32 target, u32 word) {
  gpu_state::Change(
      "GpuSetBlendControl",
      [=](gpu_state::SetterState& s) {
        // Checked inside the edit, so a call for a missing target still reaches Change with its
        // arguments before it is dropped.
        if (target >= s.blend_controls.size()) {
          TOL_LOG_ERROR(tol::GetKitLogCategory(), "GpuSetBlendControl for render target {}, which does not exist",
                        target);
          return;
        }
        s.blend_controls[target] = word;
      },
      device, target, word);
}

// The colour setters name both fields, since SetBlendField may have to write the alpha twin too.
void GpuSetSrcBlend(u32 device, u32 value) {
  SetBlendField("GpuSetSrcBlend", GpuRenderState::kSrcBlend, device, value, &GpuBlendControl::colorSource,
                &GpuBlendControl::alphaSource);
}
void GpuSetDestBlend(u32 device, u32 value) {
  SetBlendField("GpuSetDestBlend", GpuRenderState::kDestBlend, device, value, &GpuBlendControl::colorDest,
                &GpuBlendControl::alphaDest);
}
void GpuSetBlendOp(u32 device, u32 value) {
  SetBlendField("GpuSetBlendOp", GpuRenderState::kBlendOp, device, value, &GpuBlendControl::colorOp,
                &GpuBlendControl::alphaOp);
}
// A null colour field selects SetBlendField's alpha-only branch.
void GpuSetSrcBlendAlpha(u32 device, u32 value) {
  SetBlendField("GpuSetSrcBlendAlpha", GpuRenderState::kSrcBlendAlpha, device, value, nullptr,
                &GpuBlendControl::alphaSource);
}
void GpuSetDestBlendAlpha(u32 device, u32 value) {
  SetBlendField("GpuSetDestBlendAlpha", GpuRenderState::kDestBlendAlpha, device, value, nullptr,
                &GpuBlendControl::alphaDest);
}
void GpuSetBlendOpAlpha(u32 device, u32 value) {
  SetBlendField("GpuSetBlendOpAlpha", GpuRenderState::kBlendOpAlpha, device, value, nullptr, &GpuBlendControl::alphaOp);
}
// Only stores the switch. The blend word keeps its alpha fields until the next blend setter, which
// then follows the new value.
void GpuSetSeparateAlphaBlendEnable(u32 device, u32 value) {
  SetRenderState("GpuSetSeparateAlphaBlendEnable", GpuRenderState::kSeparateAlphaBlendEnable, device, value);
}
// This and the getters below read the render-state table; none of them unpacks a blend-control
// word.
u32 GpuGetSeparateAlphaBlendEnable(u32 device) {
  return GetRenderState("GpuGetSeparateAlphaBlendEnable", GpuRenderState::kSeparateAlphaBlendEnable, device);
}
u32 GpuGetBlendOpAlpha(u32 device) {
  return GetRenderState("GpuGetBlendOpAlpha", GpuRenderState::kBlendOpAlpha, device);
}
u32 GpuGetSrcBlendAlpha(u32 device) {
  return GetRenderState("GpuGetSrcBlendAlpha", GpuRenderState::kSrcBlendAlpha, device);
}
u32 GpuGetDestBlendAlpha(u32 device) {
  return GetRenderState("GpuGetDestBlendAlpha", GpuRenderState::kDestBlendAlpha, device);
}
u32 GpuGetDeviceModeFlag(u32 device) {
  return GetRenderState("GpuGetDeviceModeFlag", GpuRenderState::kDeviceModeFlag, device);
}
u32 GpuGetAlphaTestEnable(u32 device) {
  return GetRenderState("GpuGetAlphaTestEnable", GpuRenderState::kAlphaTestEnable, device);
}
u32 GpuGetCullMode(u32 device) { return GetRenderState("GpuGetCullMode", GpuRenderState::kCullMode, device); }
u32 GpuGetDepthTestEnable(u32 device) {
  return GetRenderState("GpuGetDepthTestEnable", GpuRenderState::kDepthTestEnable, device);
}
u32 GpuGetDepthFunc(u32 device) { return GetRenderState("GpuGetDepthFunc", GpuRenderState::kDepthFunc, device); }
u32 GpuGetStencilEnable(u32 device) {
  return GetRenderState("GpuGetStencilEnable", GpuRenderState::kStencilEnable, device);
}

void GpuSetSamplerMinFilter(u32 device, u32 sampler, u32 value) {
  SetSamplerState("GpuSetSamplerMinFilter", GpuSamplerState::kMinFilter, device, sampler, value);
}
void GpuSetSamplerMagFilter(u32 device, u32 sampler, u32 value) {
  SetSamplerState("GpuSetSamplerMagFilter", GpuSamplerState::kMagFilter, device, sampler, value);
}
void GpuSetSamplerMaxAnisotropy(u32 device, u32 sampler, u32 value) {
  SetSamplerState("GpuSetSamplerMaxAnisotropy", GpuSamplerState::kMaxAnisotropy, device, sampler, value);
}
// The bias arrives as bits already, so it is stored without the cast that GpuSetDepthBias needs.
void GpuSetSamplerLodBias(u32 device, u32 sampler, u32 bias_bits) {
  SetSamplerState("GpuSetSamplerLodBias", GpuSamplerState::kLodBias, device, sampler, bias_bits);
}

// The address modes go straight into the sampler's fetch constant in the device record. They are
// not in the sampler-state tables, so they have to be read back from the record.
void GpuSetSamplerAddress(u32 device, u32 sampler, u32 u, u32 v, u32 w) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetSamplerAddress", device, sampler, u, v, w);
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr || sampler >= kGpuFetchSlotCount) {
    return;
  }
  be<u32>& word = d->fetchConstants[sampler].words[0];
  // Edited in a host-order copy and stored once, after the three fields are in.
  u32 value = word;
  const std::pair<u32, u32> fields[] = {
      {gpu_fetch::kClampXShift, u}, {gpu_fetch::kClampYShift, v}, {gpu_fetch::kClampZShift, w}};
  for (const auto& [shift, mode] : fields) {
    // Each mode is a three-bit field, and higher bits of the argument are cut off. With a shift of
    // 10, mode 2 clears 0x1C00 and sets 0x800, leaving the other bits as they were.
    value = (value & ~(7u << shift)) | ((mode & 7u) << shift);
  }
  word = value;
  d->fetchConstantDirty = d->fetchConstantDirty | GpuFetchSlotDirtyBit(sampler);
}

// The edit is left to SetTextureWords, which is given the caller's dirty mask along with the
// texture.
void GpuSetTexture(u32 device, u32 sampler, u32 texture, tol::u64 dirty_mask) {
  gpu_state::Change(
      "GpuSetTexture",
      [=](gpu_state::SetterState& s) { gpu_state::SetTextureWords(s, device, sampler, texture, dirty_mask); }, device,
      sampler, texture, dirty_mask);
}

// Keeps a binding in two places: the host map that the recorder reads, and a two-word fetch
// constant in the device record.
void GpuSetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride, tol::u64 dirty_mask) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetStreamSource", device, stream, buffer, offset, stride, dirty_mask);
  if (buffer == 0) {
    // Erased rather than stored as 0, so that the map lists bound streams only.
    s.streams.erase(stream);
  } else {
    s.streams[stream] = {buffer, offset, stride};
  }
  GpuDevice* d = DeviceRecord(s, device);
  // Tested after the map was updated: a stream past 95 is kept there but has no fetch constant.
  // The subtraction below needs the test, as 95 - 96 would wrap.
  if (d == nullptr || stream > 95) {
    return;
  }
  u32 v = 95 - stream;
  // Streams fill the slots from the end, three to a slot with two words each. Stream 0 gives v =
  // 95, so slot 31, words 4 and 5; stream 1 gives words 2 and 3 of that slot; stream 95 lands on
  // slot 0, words 0 and 1.
  be<u32>* words = &d->fetchConstants[v / 3].words[(v % 3) * 2];
  if (buffer == 0) {
    words[0] = 0;
    words[1] = 0;
  } else {
    // A buffer's fetch constant follows its 24-byte header.
    words[0] = tol::memory::Load<u32>(buffer + 24) + offset;
    // The second word is copied as it stands; the offset goes into the first alone.
    words[1] = tol::memory::Load<u32>(buffer + 28);
  }
  // ORed in, so that slots marked by earlier calls stay marked. The caller chooses the bits.
  d->fetchConstantDirty = d->fetchConstantDirty | dirty_mask;
}

namespace {

// The pointer to member picks which handle to set, so four setters share this body. The handle is
// stored unchecked; 0 leaves nothing bound.
void Bind(const char* name, gpu_state::Word gpu_state::SetterState::*slot, u32 device, u32 value) {
  gpu_state::Change(
      name, [=](gpu_state::SetterState& s) { s.*slot = value; }, device, value);
}

}  // namespace

void GpuSetIndexBuffer(u32 device, u32 buffer) {
  Bind("GpuSetIndexBuffer", &gpu_state::SetterState::index_buffer, device, buffer);
}
void GpuSetVertexShader(u32 device, u32 shader) {
  Bind("GpuSetVertexShader", &gpu_state::SetterState::vertex_shader, device, shader);
}
void GpuSetPixelShader(u32 device, u32 shader) {
  Bind("GpuSetPixelShader", &gpu_state::SetterState::pixel_shader, device, shader);
}
void GpuSetVertexLayout(u32 device, u32 layout) {
  Bind("GpuSetVertexLayout", &gpu_state::SetterState::vertex_layout, device, layout);
}

namespace {

// Copies `count` registers from guest memory (any alignment) into one of
// the device's constant shadows and marks `dirty` in its pending word;
// registers past the last are cut off.
void CopyConstants(gpu_state::SetterState& s, const char* name, u32 device, u32 first, u32 data, u32 count,
                   tol::u64 dirty, bool vertex) {
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr) {
    return;
  }
  u32 kept = count;
  // Summed in 64 bits, because a huge count could wrap in 32 and seem to fit. Starting two
  // registers below the limit with a count of 4 keeps 2.
  if (tol::u64{first} + count > kGpuFloatConstantCount) {
    // A start at or past the limit keeps 0; subtracting there would wrap to a huge count.
    kept = first >= kGpuFloatConstantCount ? 0 : kGpuFloatConstantCount - first;
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "{} of registers {}..{}: only {} fit below register {}", name, first,
                  tol::u64{first} + count - 1, kept, kGpuFloatConstantCount);
  }
  // A null source, or one running past the end of the 32-bit address space, leaves both the shadow
  // and its pending bits as they were.
  if (kept != 0 && (data == 0 || tol::u64{data} + kept * 16u > 0x100000000ull)) {
    return;
  }
  // Points at rows of four floats, so shadow[first] is a whole register of 16 bytes. The rows are
  // big-endian like guest memory, and the bytes can be copied without swapping.
  tol::be<f32>(*shadow)[4] = vertex ? d->vertexConstants : d->pixelConstants;
  if (kept != 0) {
    tol::memory::Read(shadow[first], data, kept * 16u);
  }
  tol::be<tol::u64>& pending = vertex ? d->vertexConstantDirty : d->pixelConstantDirty;
  // ORed, because groups marked by earlier calls may still be waiting for a draw.
  pending = pending | dirty;
}

// Change is given the count as asked for, before any cut. The edit carries the guest address, and
// the values are read when it runs.
void SetConstants(const char* name, u32 device, u32 first, u32 data, u32 count, tol::u64 dirty, bool vertex) {
  gpu_state::Change(
      name, [=](gpu_state::SetterState& s) { CopyConstants(s, name, device, first, data, count, dirty, vertex); },
      device, first, data, count, dirty);
}

}  // namespace

void GpuSetShaderConstantsF(u32 device, u32 first, u32 data, u32 count, tol::u64 dirty) {
  SetConstants("GpuSetShaderConstantsF", device, first, data, count, dirty, true);
}

// Writes the pixel shadow, where GpuSetShaderConstantsF writes the vertex one; the last argument
// is the only difference in effect.
void GpuSetShaderFloatConstants(u32 device, u32 first, u32 data, u32 count, tol::u64 dirty) {
  SetConstants("GpuSetShaderFloatConstants", device, first, data, count, dirty, false);
}

// Answers the device's whole dirty word after its own bit was added, so bits pending from other
// calls are in it too. Without a device record it answers 0.
tol::u64 GpuSetDeviceFlagBit0(u32 device, u32 value) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetDeviceFlagBit0", device, value);
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr) {
    return 0;
  }
  // Only the lowest bit of the value counts: 3 sets the flag and 2 clears it. The other bits of
  // the word are kept.
  d->flagWord = (d->flagWord & ~1u) | (value & 1u);
  d->stateDirty = d->stateDirty | kGpuDeviceFlagDirtyBit;
  return d->stateDirty;
}

// Records its arguments and does nothing else; the block address is not read.
void GpuWriteCommandBlock(u32 device, u32 reserved0, u32 block, u32 reserved1) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuWriteCommandBlock", device, reserved0, block, reserved1);
}

void GpuSetRegisterArrayEntry(u32 device, u32 reserved0, u32 block, u32 reserved1) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetRegisterArrayEntry", device, reserved0, block, reserved1);
}

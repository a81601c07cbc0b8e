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
#include "platform/gpu/gpu_state.h"

namespace {

using tol::be;
using tol::u8;
using tol::memory::Translate;

tol::GuestGlobal<GpuDevice> g_device_record("GpuDevice record");
// Surfaces and shaders live in the runtime's own memory; the last release
// of one gives its bytes back, and a request that does not fit is refused.
constexpr u32 kObjectAreaSize = 0x8000;
constexpr u32 kObjectAlignment = 16;
tol::GuestGlobal<std::array<u8, kObjectAreaSize>> g_objects("GPU runtime objects");

tol::u64 Arg(u32 v) { return v; }
tol::u64 Arg(tol::u64 v) { return v; }
tol::u64 Arg(f32 v) { return std::bit_cast<u32>(v); }

template <typename... A>
void Record(gpu_state::State& s, const char* name, A... args) {
  if (s.recording) {
    gpu_state::RecordCall(s, {name, {Arg(args)...}});
  }
  tol::system::CallLog::Record(name);
}

// The device record, when `device` is the device this runtime made.
GpuDevice* DeviceRecord(gpu_state::State& s, u32 device) {
  if (device == 0 || device != s.device) {
    return nullptr;
  }
  return Translate<GpuDevice>(device);
}

// First fit over the free ranges.
u32 AllocateObject(gpu_state::State& s, u32 size) {
  size = (size + kObjectAlignment - 1) & ~(kObjectAlignment - 1);
  if (s.live_objects.empty() && s.free_objects.empty()) {
    s.free_objects[0] = kObjectAreaSize;
  }
  for (auto it = s.free_objects.begin(); it != s.free_objects.end(); ++it) {
    if (it->second < size) {
      continue;
    }
    const u32 offset = it->first;
    const u32 rest = it->second - size;
    s.free_objects.erase(it);
    if (rest != 0) {
      s.free_objects[offset + size] = rest;
    }
    s.live_objects[offset] = size;
    s.object_bytes_used += size;
    const u32 address = g_objects.address() + offset;
    tol::memory::Fill(address, 0, size);
    return address;
  }
  TOL_LOG_ERROR(tol::GetKitLogCategory(),
                "The graphics runtime's object memory is full: {} bytes asked, {} of {} in use", size,
                s.object_bytes_used, kObjectAreaSize);
  return 0;
}

// Gives a live object's bytes back, joining them with free neighbours;
// anything else (a texture header in the caller's memory) is left alone.
void FreeObject(gpu_state::State& s, u32 address) {
  if (address < g_objects.address() || address - g_objects.address() >= kObjectAreaSize) {
    return;
  }
  const u32 offset = address - g_objects.address();
  auto live = s.live_objects.find(offset);
  if (live == s.live_objects.end()) {
    return;
  }
  u32 start = offset;
  u32 size = live->second;
  s.live_objects.erase(live);
  s.object_bytes_used -= size;
  auto next = s.free_objects.lower_bound(start);
  if (next != s.free_objects.end() && next->first == start + size) {
    size += next->second;
    next = s.free_objects.erase(next);
  }
  if (next != s.free_objects.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      size += previous->second;
      s.free_objects.erase(previous);
    }
  }
  s.free_objects[start] = size;
}

GpuGammaRamp IdentityRamp() {
  GpuGammaRamp ramp;
  for (u32 i = 0; i < 256; ++i) {
    auto v = static_cast<tol::u16>(i * 257);
    ramp.red[i] = v;
    ramp.green[i] = v;
    ramp.blue[i] = v;
  }
  return ramp;
}

void SetRenderState(const char* name, GpuRenderState state, u32 device, u32 value) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device, value);
  s.render_states[state] = value;
}

u32 GetRenderState(const char* name, GpuRenderState state, u32 device) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device);
  auto it = s.render_states.find(state);
  return it == s.render_states.end() ? 0u : it->second;
}

void SetSamplerState(const char* name, GpuSamplerState state, u32 device, u32 sampler, u32 value) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device, sampler, value);
  s.sampler_states[{sampler, state}] = value;
}

void ResolveInto(gpu_state::State& s, u32 dest_texture) {
  if (dest_texture == 0) {
    return;
  }
  auto it = s.surface_colors.find(s.render_targets[0]);
  s.texture_colors[dest_texture] = it == s.surface_colors.end() ? 0 : it->second;
}

u32 AlignUp(u32 value, u32 alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// At 300, 3000, 30000, ... frames the resident size goes to the debug log,
// so that a long run can be seen to stay flat.
void ReportResidentMemory(tol::u64 presents) {
  tol::u64 mark = 300;
  while (mark < presents && mark <= UINT64_MAX / 10) {
    mark *= 10;
  }
  if (mark == presents) {
    TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Resident memory after {} frames: {} KiB", presents,
                  tol::ResidentKilobytes());
  }
}

}  // namespace

tol::s32 GpuCreateDevice(u32 adapter, u32 device_type, u32 focus_window, u32 behaviour_flags,
                         GpuPresentParameters* parameters, be<u32>* device_out) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateDevice", adapter, device_type, focus_window, behaviour_flags);
  if (s.fail_next_device) {
    s.fail_next_device = false;
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Graphics device creation failed");
    return kGpuErrorInvalidCall;
  }
  if (parameters == nullptr || device_out == nullptr || parameters->backBufferWidth == 0u ||
      parameters->backBufferHeight == 0u) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Graphics device creation without a back-buffer size");
    return kGpuErrorInvalidCall;
  }
  if (s.device != 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A graphics device exists already");
    return kGpuErrorInvalidCall;
  }
  u32 address = g_device_record.address();
  tol::memory::Fill(address, 0, sizeof(GpuDevice));
  s.device = address;
  *device_out = address;
  TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Graphics device {:08X}: back buffer {}x{}, no GPU emulation", address,
                parameters->backBufferWidth.value(), parameters->backBufferHeight.value());
  return kGpuOk;
}

void GpuSetRegisterField(u32 device, u32 value) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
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
  Record(s, "GpuSetRenderTarget", device, index, surface);
  if (index < s.render_targets.size()) {
    s.render_targets[index] = surface;
  }
}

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
  if ((flags & kGpuClearColor) != 0 && s.render_targets[0] != 0) {
    s.surface_colors[s.render_targets[0]] = color;
  }
}

void GpuResolve(u32 device, u32 flags, u32 source_rect, u32 dest_texture, u32 dest_point, u32 level, u32 slice,
                u32 clear_color, f32 clear_depth, u32 clear_stencil, u32 parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuResolve", device, flags, source_rect, dest_texture, dest_point, level, slice, clear_color, clear_depth,
         clear_stencil, parameters);
  ResolveInto(s, dest_texture);
}

void GpuBeginTiling(u32 device, u32 flags, u32 tile_count, u32 tiles, u32 clear_color, f32 clear_depth,
                    u32 clear_stencil) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuBeginTiling", device, flags, tile_count, tiles, clear_color, clear_depth, clear_stencil);
}

void GpuEndTiling(u32 device, u32 flags, u32 rects, u32 dest_texture, u32 clear_color, f32 clear_depth,
                  u32 clear_stencil, u32 parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuEndTiling", device, flags, rects, dest_texture, clear_color, clear_depth, clear_stencil, parameters);
  ResolveInto(s, dest_texture);
}

void GpuSetViewport(u32 device, const GpuViewport* viewport) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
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

void GpuPresent(u32 device, u32 texture, const GpuPresentRect* rect) {
  u32 color = 0;
  tol::u64 presents = 0;
  {
    auto& s = gpu_state::Get();
    std::lock_guard guard(s.lock);
    Record(s, "GpuPresent", device, texture, rect ? tol::memory::HostToGuest(rect) : 0u);
    auto it = s.texture_colors.find(texture);
    color = it == s.texture_colors.end() ? 0 : it->second;
    GpuPresentRecord record;
    record.texture = texture;
    if (rect != nullptr) {
      record.rect = *rect;
    }
    record.color = color;
    gpu_state::RecordPresent(s, record);
    presents = ++s.present_count;
  }
  ReportResidentMemory(presents);
  if (tol::gpu::IGraphicsSystem* system = tol::gpu::CurrentGraphicsSystem()) {
    if (tol::ui::Presenter* presenter = system->presenter()) {
      presenter->SetGuestOutputColor(color);
    }
  }
  // The console's present returns at the display's next interval.
  static FramePacer pacer;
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
  if (ramp != nullptr) {
    *ramp = s.gamma_ramp ? *s.gamma_ramp : IdentityRamp();
  }
}

void GpuSetGammaRamp(u32 device, u32 flags, const GpuGammaRamp* ramp) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetGammaRamp", device, flags);
  if (ramp != nullptr) {
    s.gamma_ramp = *ramp;
  }
}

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
void GpuSetSeparateAlphaBlendEnable(u32 device, u32 value) {
  SetRenderState("GpuSetSeparateAlphaBlendEnable", GpuRenderState::kSeparateAlphaBlendEnable, device, value);
}
void GpuSetBlendOpAlpha(u32 device, u32 value) {
  SetRenderState("GpuSetBlendOpAlpha", GpuRenderState::kBlendOpAlpha, device, value);
}
void GpuSetSrcBlendAlpha(u32 device, u32 value) {
  SetRenderState("GpuSetSrcBlendAlpha", GpuRenderState::kSrcBlendAlpha, device, value);
}
void GpuSetDestBlendAlpha(u32 device, u32 value) {
  SetRenderState("GpuSetDestBlendAlpha", GpuRenderState::kDestBlendAlpha, device, value);
}
void GpuSetSrcBlend(u32 device, u32 value) { SetRenderState("GpuSetSrcBlend", GpuRenderState::kSrcBlend, device, value); }
void GpuSetDestBlend(u32 device, u32 value) {
  SetRenderState("GpuSetDestBlend", GpuRenderState::kDestBlend, device, value);
}
void GpuSetBlendOp(u32 device, u32 value) { SetRenderState("GpuSetBlendOp", GpuRenderState::kBlendOp, device, value); }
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
void GpuSetColorWriteEnable(u32 device, u32 value) {
  SetRenderState("GpuSetColorWriteEnable", GpuRenderState::kColorWriteEnable, device, value);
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

void GpuSetTexture(u32 device, u32 sampler, u32 texture, tol::u64 dirty_mask) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetTexture", device, sampler, texture, dirty_mask);
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr || sampler >= kGpuFetchSlotCount) {
    return;
  }
  GpuFetchConstant fetch{};
  if (texture != 0) {
    fetch = Translate<GpuTextureHeader>(texture)->fetch;
  }
  d->fetchConstants[sampler] = fetch;
  d->fetchConstantDirty = d->fetchConstantDirty | dirty_mask;
}

void GpuSetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride, tol::u64 dirty_mask) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetStreamSource", device, stream, buffer, offset, stride, dirty_mask);
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr || stream > 95) {
    return;
  }
  u32 v = 95 - stream;
  be<u32>* words = &d->fetchConstants[v / 3].words[(v % 3) * 2];
  if (buffer == 0) {
    words[0] = 0;
    words[1] = 0;
  } else {
    // A buffer's fetch constant follows its 24-byte header.
    words[0] = tol::memory::Load<u32>(buffer + 24) + offset;
    words[1] = tol::memory::Load<u32>(buffer + 28);
  }
  d->fetchConstantDirty = d->fetchConstantDirty | dirty_mask;
}

void GpuSetIndexBuffer(u32 device, u32 buffer) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetIndexBuffer", device, buffer);
}

void GpuSetVertexShader(u32 device, u32 shader) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetVertexShader", device, shader);
}

void GpuSetPixelShader(u32 device, u32 shader) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetPixelShader", device, shader);
}

void GpuSetVertexLayout(u32 device, u32 layout) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuSetVertexLayout", device, layout);
}

namespace {

u32 CreateShader(const char* name, u32 type, u32 device, u32 microcode, u32 size) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, name, device, microcode, size);
  if (size == 0) {
    return 0;
  }
  u32 address = AllocateObject(s, sizeof(GpuShader));
  if (address == 0) {
    return 0;
  }
  auto* shader = Translate<GpuShader>(address);
  shader->common.type = type;
  shader->common.refCount = 1;
  shader->size = size;
  const u8* code = Translate<u8>(microcode);
  s.shader_code[address].assign(code, code + size);
  return address;
}

}  // namespace

u32 GpuCreateVertexShader(u32 device, u32 microcode, u32 size) {
  return CreateShader("GpuCreateVertexShader", kGpuResourceVertexShader, device, microcode, size);
}

u32 GpuCreatePixelShader(u32 device, u32 microcode, u32 size) {
  return CreateShader("GpuCreatePixelShader", kGpuResourcePixelShader, device, microcode, size);
}

// The last reference frees the object and what the runtime keeps beside it.
void GpuResource::Release(u32 resource) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuResource::Release", resource);
  if (resource == 0) {
    return;
  }
  auto* common = Translate<GpuResource>(resource);
  if (common->refCount == 0) {
    return;
  }
  common->refCount = common->refCount - 1;
  if (common->refCount == 0) {
    s.shader_code.erase(resource);
    s.surface_colors.erase(resource);
    s.layout_elements.erase(resource);
    if (auto data = s.buffer_data.find(resource); data != s.buffer_data.end()) {
      tol::kernel::MmFreePhysicalMemory(0, data->second);
      s.buffer_data.erase(data);
    }
    FreeObject(s, resource);
  }
}

u32 GpuCreateVertexLayout(u32 elements) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateVertexLayout", elements);
  if (elements == 0) {
    return 0;
  }
  std::vector<GpuVertexElement> list;
  for (u32 i = 0;; ++i) {
    if (i == kGpuMaxVertexElements) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "Vertex layout at {:08X} has no end within {} elements; refused",
                    elements, kGpuMaxVertexElements);
      return 0;
    }
    const GpuVertexElement& element = *Translate<GpuVertexElement>(elements + i * u32{sizeof(GpuVertexElement)});
    if (element.stream == kGpuVertexElementEndStream) {
      break;
    }
    list.push_back(element);
  }
  const u32 address = AllocateObject(s, sizeof(GpuVertexLayout));
  if (address == 0) {
    return 0;
  }
  auto* layout = Translate<GpuVertexLayout>(address);
  layout->common.type = kGpuResourceVertexLayout;
  layout->common.refCount = 1;
  layout->elementCount = static_cast<u32>(list.size());
  s.layout_elements[address] = std::move(list);
  return address;
}

namespace {
// Buffer data is kept in 4 KiB pages of physical memory.
constexpr u32 kBufferDataProtect = 0x04;
constexpr u32 kBufferDataMaxAddress = 0x1FFFFFFF;
}  // namespace

u32 GpuCreateBuffer(u32 size, u32 usage, u32 pool) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuCreateBuffer", size, usage, pool);
  if (s.fail_next_buffer) {
    s.fail_next_buffer = false;
    return 0;
  }
  if (size == 0 || size > kGpuBufferSizeMask) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "A buffer of {} bytes cannot be made", size);
    return 0;
  }
  const u32 rounded = AlignUp(size, 4);
  const u32 data = tol::kernel::MmAllocatePhysicalMemoryEx(0, rounded, kBufferDataProtect, 0, kBufferDataMaxAddress, 0);
  if (data == 0) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "No physical memory for a buffer of {} bytes", size);
    return 0;
  }
  const u32 address = AllocateObject(s, sizeof(GpuBuffer));
  if (address == 0) {
    tol::kernel::MmFreePhysicalMemory(0, data);
    return 0;
  }
  auto* buffer = Translate<GpuBuffer>(address);
  buffer->common.type = kGpuResourceVertexBuffer;
  buffer->common.refCount = 1;
  buffer->fetch0 = data | gpu_fetch::kTypeVertex;
  buffer->fetch1 = rounded;
  s.buffer_data[address] = data;
  return address;
}

u32 GpuLockedUpdate64(u32 resource, u32 word1, u32 kind, u32 word3, u32 base, u32 word5, u32 base_again, u32 size,
                      u32 flags, u32 word9) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuLockedUpdate64", resource, word1, kind, word3, base, word5, base_again, size, flags, word9);
  return base;
}

void GpuUnlockResourceRange(u32 resource, u32 data, u32 flags) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuUnlockResourceRange", resource, data, flags);
}

u32 GpuCreateSurface(u32 width, u32 height, u32 format, u32 multisample, const GpuSurfaceParameters* parameters) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  u32 edram = parameters ? parameters->edramOffset.value() : 0u;
  Record(s, "GpuCreateSurface", width, height, format, multisample, edram);
  u32 address = AllocateObject(s, sizeof(GpuSurface));
  if (address == 0) {
    return 0;
  }
  auto* surface = Translate<GpuSurface>(address);
  surface->common.type = kGpuResourceSurface;
  surface->common.refCount = 1;
  surface->width = width;
  surface->height = height;
  surface->format = format;
  surface->multisample = multisample;
  surface->edramOffset = edram;
  return address;
}

u32 GpuFormatBitsPerPixel(u32 format) {
  switch (format & 0x3F) {
    case 0x02:  // 8
    case 0x08:
    case 0x09:
      return 8;
    case 0x03:  // 16-bit colour formats
    case 0x04:
    case 0x05:
    case 0x0A:
    case 0x18:
    case 0x1E:
      return 16;
    case 0x12:  // block-compressed
      return 4;
    case 0x13:
    case 0x14:
      return 8;
    case 0x1A:  // 16:16:16:16
    case 0x20:
    case 0x25:
      return 64;
    case 0x26:  // 32:32:32:32 float
      return 128;
    default:
      return 32;
  }
}

u32 GpuInitTextureHeader(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1,
                         u32 reserved2, u32 reserved3, u32 header, u32 reserved4, u32 reserved5) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuInitTextureHeader", width, height, levels, usage, format, reserved0, reserved1, reserved2, reserved3,
         header, reserved4, reserved5);
  if (width == 0 || height == 0 || width > 8192 || height > 8192) {
    return 0;
  }
  u32 pitch = AlignUp(width, 32);
  u32 rows = AlignUp(height, 32);
  u32 size = pitch * rows * GpuFormatBitsPerPixel(format) / 8;
  if (header != 0) {
    auto* h = Translate<GpuTextureHeader>(header);
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    h->common.type = kGpuResourceTexture;
    h->common.refCount = 1;
    h->fetch.words[0] = gpu_fetch::kTypeTexture | ((pitch / 32) << 22);
    h->fetch.words[1] = format & 0x3F;
    h->fetch.words[2] = (width - 1) | ((height - 1) << 13);
    h->fetch.words[5] = (levels > 0 ? levels - 1 : 0) << 6;
  }
  return size;
}

void GpuRelocateResourceHeader(u32 header, u32 data) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuRelocateResourceHeader", header, data);
  if (header == 0) {
    return;
  }
  auto* h = Translate<GpuTextureHeader>(header);
  h->fetch.words[1] = (h->fetch.words[1] & 0xFFFu) | (data & 0xFFFFF000u);
}

void GpuGetTextureDesc(u32 texture, u32 level, GpuTextureDesc* desc) {
  auto& s = gpu_state::Get();
  std::lock_guard guard(s.lock);
  Record(s, "GpuGetTextureDesc", texture, level);
  if (desc == nullptr) {
    return;
  }
  desc->width = 0;
  desc->height = 0;
  if (texture == 0 || level > 12) {
    return;
  }
  const auto* h = Translate<GpuTextureHeader>(texture);
  const u32 size = h->fetch.words[2];
  const u32 width = (size & 0x1FFF) + 1;
  const u32 height = ((size >> 13) & 0x1FFF) + 1;
  desc->width = std::max<u32>(width >> level, 1);
  desc->height = std::max<u32>(height >> level, 1);
}

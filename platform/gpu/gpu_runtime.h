#pragma once

// The graphics runtime as the game calls it. This stand-in emulates no GPU:
// every call and state change is recorded (GpuRecorder), the device record
// in guest memory carries the shadows and dirty words the game edits
// directly, and a present shows the presented target's cleared colour in
// the kit's window when there is one.

#include "kit/core/types.h"
#include "platform/gpu/gpu_types.h"

using tol::f32;
using tol::u32;
using tol::u64;

// Status codes: negative is failure.
inline constexpr tol::s32 kGpuOk = 0;
inline constexpr tol::s32 kGpuErrorInvalidCall = static_cast<tol::s32>(0x8876086C);
inline constexpr tol::s32 kGpuErrorOutOfMemory = static_cast<tol::s32>(0x8007000E);

// Device creation: one device per address space. Writes the device's guest
// address through `device_out` on success.
tol::s32 GpuCreateDevice(u32 adapter, u32 device_type, u32 focus_window, u32 behaviour_flags,
                         GpuPresentParameters* parameters, tol::be<u32>* device_out);

// Clears one 7-bit field of a register shadow that the runtime keeps.
void GpuSetRegisterField(u32 device, u32 value);
void GpuSetShaderRegisterSplit(u32 device, u32 first, u32 vertex_count, u32 pixel_count);

// Targets, clears, resolves, presents.
void GpuSetRenderTarget(u32 device, u32 index, u32 surface);
void GpuSetRenderTargetThunk(u32 device, u32 index, u32 surface);
void GpuSetDepthStencilSurface(u32 device, u32 surface);
void GpuClear(u32 device, u32 rect_count, u32 rects, u32 flags, u32 color, f32 depth, u32 stencil);
void GpuResolve(u32 device, u32 flags, u32 source_rect, u32 dest_texture, u32 dest_point, u32 level, u32 slice,
                u32 clear_color, f32 clear_depth, u32 clear_stencil, u32 parameters);
// `tiles` and `clear_color` (four floats) are guest addresses.
void GpuBeginTiling(u32 device, u32 flags, u32 tile_count, u32 tiles, u32 clear_color, f32 clear_depth,
                    u32 clear_stencil);
void GpuEndTiling(u32 device, u32 flags, u32 rects, u32 dest_texture, u32 clear_color, f32 clear_depth,
                  u32 clear_stencil, u32 parameters);
void GpuSetViewport(u32 device, const GpuViewport* viewport);
void GpuPrepareFrameEnd(u32 device);
void GpuPresent(u32 device, u32 texture, const GpuPresentRect* rect);

// Gamma.
void GpuGetGammaRamp(u32 device, GpuGammaRamp* ramp);
void GpuSetGammaRamp(u32 device, u32 flags, const GpuGammaRamp* ramp);

// Render-state setters.
void GpuSetDepthTestEnable(u32 device, u32 value);
void GpuSetDepthWriteEnable(u32 device, u32 value);
void GpuSetCullMode(u32 device, u32 value);
// The fill mode: 0 solid, 37 wireframe.
void GpuSetFillMode(u32 device, u32 value);
inline constexpr u32 kGpuFillSolid = 0;
inline constexpr u32 kGpuFillWireframe = 37;
void GpuSetDepthFunc(u32 device, u32 value);
// 1: blending off (source one, destination zero); 0: blending back on.
void GpuSetDeviceModeFlag(u32 device, u32 value);
void GpuSetAlphaTestEnable(u32 device, u32 value);
void GpuSetAlphaFunc(u32 device, u32 value);
void GpuSetAlphaRef(u32 device, u32 value);
void GpuSetRenderFlagsHigh(u32 device, u32 value);
void GpuSetRenderFlagsLow(u32 device, u32 value);
// The alpha channel's own blend: enable, operation and factors, in the
// runtime's encoding (operation 0 add; factor 1 one, 11 one less the
// destination's alpha). The colour factors are left alone.
void GpuSetSeparateAlphaBlendEnable(u32 device, u32 value);
void GpuSetBlendOpAlpha(u32 device, u32 value);
void GpuSetSrcBlendAlpha(u32 device, u32 value);
void GpuSetDestBlendAlpha(u32 device, u32 value);
// The colour channels' blend, in the same encoding (factor 4 source colour,
// 5 one less it, 6 source alpha, 7 one less it, 10 destination alpha;
// operation 2 minimum, 3 maximum).
void GpuSetSrcBlend(u32 device, u32 value);
void GpuSetDestBlend(u32 device, u32 value);
void GpuSetBlendOp(u32 device, u32 value);
// What the setters above last wrote (0 before any write).
u32 GpuGetSeparateAlphaBlendEnable(u32 device);
u32 GpuGetBlendOpAlpha(u32 device);
u32 GpuGetSrcBlendAlpha(u32 device);
u32 GpuGetDestBlendAlpha(u32 device);
// Render target 0's channel mask: bit 0 red, 1 green, 2 blue, 3 alpha.
void GpuSetColorWriteEnable(u32 device, u32 value);

// Sampler setters.
void GpuSetSamplerMinFilter(u32 device, u32 sampler, u32 value);
void GpuSetSamplerMagFilter(u32 device, u32 sampler, u32 value);
void GpuSetSamplerMaxAnisotropy(u32 device, u32 sampler, u32 value);

// Bindings. A texture's fetch constant is copied into the sampler's slot of
// the shadow (zeroed for none) and `dirty_mask` ORed into the fetch-constant
// dirty word; streams do the same for their vertex fetch constant.
void GpuSetTexture(u32 device, u32 sampler, u32 texture, u64 dirty_mask);
void GpuSetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride, u64 dirty_mask);
void GpuSetIndexBuffer(u32 device, u32 buffer);
void GpuSetVertexShader(u32 device, u32 shader);
void GpuSetPixelShader(u32 device, u32 shader);
void GpuSetVertexLayout(u32 device, u32 layout);

// Shaders from microcode, which is copied: the shader object, or 0 when
// there is no microcode or the runtime's memory is full.
u32 GpuCreateVertexShader(u32 device, u32 microcode, u32 size);
u32 GpuCreatePixelShader(u32 device, u32 microcode, u32 size);

// A vertex layout from an element list ended by its end record: the layout
// object, or 0 for no list, a list without an end within the elements a
// layout can have, or a full object memory.
inline constexpr u32 kGpuMaxVertexElements = 64;
u32 GpuCreateVertexLayout(u32 elements);

// A buffer of `size` bytes whose data lies in physical memory and reads as
// zero: the buffer, or 0 when the size is 0 or more than a fetch constant
// can describe, or memory is short.
u32 GpuCreateBuffer(u32 size, u32 usage, u32 pool);
// The runtime's lock of a resource range for the processor: answers the
// address through which the data at `base` is read and written. There is
// no GPU to wait for.
u32 GpuLockedUpdate64(u32 resource, u32 word1, u32 kind, u32 word3, u32 base, u32 word5, u32 base_again, u32 size,
                      u32 flags, u32 word9);
// Ends the processor's access to a resource's data at `data`.
void GpuUnlockResourceRange(u32 resource, u32 data, u32 flags);

// Resources. Surfaces live in the runtime's memory; texture headers in the
// caller's, pointed at their data by GpuRelocateResourceHeader.
u32 GpuCreateSurface(u32 width, u32 height, u32 format, u32 multisample, const GpuSurfaceParameters* parameters);
// Fills a 2-D texture header and answers the size of its data in bytes.
u32 GpuInitTextureHeader(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1,
                         u32 reserved2, u32 reserved3, u32 header, u32 reserved4, u32 reserved5);
void GpuRelocateResourceHeader(u32 header, u32 data);
// The size of one level of a texture (level 0 is the full size).
struct GpuTextureDesc {
  tol::be<tol::u32> width;
  tol::be<tol::u32> height;
};
void GpuGetTextureDesc(u32 texture, u32 level, GpuTextureDesc* desc);
// Bits per pixel of a surface or texture format (by its low six bits).
u32 GpuFormatBitsPerPixel(u32 format);

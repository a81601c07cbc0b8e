#pragma once

// The graphics runtime as the game calls it. This stand-in emulates no GPU:
// every call, draw and state change is recorded (GpuRecorder), the device
// record in guest memory carries the shadows and pending words the game
// edits directly, and a present shows the presented target's cleared colour
// in the kit's window when there is one. Every call accepts object 0.

#include "kit/core/types.h"
#include "platform/gpu/gpu_types.h"

using tol::f32;
using tol::u32;
using tol::u64;

// Comparison codes of the depth, stencil and alpha tests.
namespace gpu_compare {
inline constexpr u32 kNever = 0;
inline constexpr u32 kLess = 1;
inline constexpr u32 kEqual = 2;
inline constexpr u32 kLessEqual = 3;
inline constexpr u32 kGreater = 4;
inline constexpr u32 kNotEqual = 5;
inline constexpr u32 kGreaterEqual = 6;
inline constexpr u32 kAlways = 7;
}  // namespace gpu_compare

// Stencil operations.
namespace gpu_stencil {
inline constexpr u32 kKeep = 0;
inline constexpr u32 kZero = 1;
inline constexpr u32 kReplace = 2;
inline constexpr u32 kIncrementClamp = 3;
inline constexpr u32 kDecrementClamp = 4;
inline constexpr u32 kInvert = 5;
inline constexpr u32 kIncrementWrap = 6;
inline constexpr u32 kDecrementWrap = 7;
}  // namespace gpu_stencil

// Cull modes: faces wound clockwise or counter-clockwise on the screen
// (y down) are not drawn.
namespace gpu_cull {
inline constexpr u32 kNone = 0;
inline constexpr u32 kClockwise = 2;
inline constexpr u32 kCounterClockwise = 6;
}  // namespace gpu_cull

// Resolve flags: the source (colour target 0 to 3, or depth and stencil),
// the sample taken, and the clears after the copy.
namespace gpu_resolve {
inline constexpr u32 kSourceMask = 0x7;
inline constexpr u32 kDepthStencil = 4;
inline constexpr u32 kClearColor = 0x100;
inline constexpr u32 kClearDepthStencil = 0x200;
}  // namespace gpu_resolve

// Status codes: negative is failure.
inline constexpr tol::s32 kGpuOk = 0;
inline constexpr tol::s32 kGpuErrorInvalidCall = static_cast<tol::s32>(0x8876086C);
inline constexpr tol::s32 kGpuErrorOutOfMemory = static_cast<tol::s32>(0x8007000E);

// Device creation: one device per address space. Writes the device's guest
// address through `device_out` on success.
tol::s32 GpuCreateDevice(u32 adapter, u32 device_type, u32 focus_window, u32 behaviour_flags,
                         GpuPresentParameters* parameters, tol::be<u32>* device_out);

// The device's reference count: creation holds one; holders add and drop
// theirs. A release with no reference left, or of another address, changes
// nothing (logged). The device itself lives as long as the address space.
void GpuAddRefDeviceObject(u32 device);
void GpuReleaseDeviceObject(u32 device);
u32 GpuGetDeviceReferenceCount(u32 device);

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

// Render-state setters. They record the value; it reaches the GPU with the
// next draw.
void GpuSetDepthTestEnable(u32 device, u32 value);
void GpuSetDepthWriteEnable(u32 device, u32 value);
// Comparison codes (gpu_compare) for depth, stencil and alpha tests.
void GpuSetDepthFunc(u32 device, u32 value);
// The depth bias added to every fragment's depth.
void GpuSetDepthBias(u32 device, f32 bias);
// Cull codes (gpu_cull): which faces, by their winding on the screen, are
// not drawn.
void GpuSetCullMode(u32 device, u32 value);
// The fill mode: 0 solid, 37 wireframe.
void GpuSetFillMode(u32 device, u32 value);
inline constexpr u32 kGpuFillPoint = 1;
inline constexpr u32 kGpuFillSolid = 0;
inline constexpr u32 kGpuFillWireframe = 37;
// The blending switch: 1 blending on (the blend controls act), 0 off (every
// render target draws as source one, destination zero). A fresh device
// draws with blending off.
void GpuSetDeviceModeFlag(u32 device, u32 value);
void GpuSetAlphaTestEnable(u32 device, u32 value);
void GpuSetAlphaFunc(u32 device, u32 value);
void GpuSetAlphaRef(u32 device, u32 value);
void GpuSetRenderFlagsHigh(u32 device, u32 value);
void GpuSetRenderFlagsLow(u32 device, u32 value);
// A render target's whole blend-control word (GpuBlendControl, gpu_blend).
void GpuSetBlendControl(u32 device, u32 target, u32 word);
// Fields of render target 0's blend-control word (gpu_blend codes). The
// colour setters set the alpha channel's field too while the separate
// alpha blend is off; the alpha setters set only the alpha channel's.
void GpuSetSrcBlend(u32 device, u32 value);
void GpuSetDestBlend(u32 device, u32 value);
void GpuSetBlendOp(u32 device, u32 value);
void GpuSetSeparateAlphaBlendEnable(u32 device, u32 value);
void GpuSetBlendOpAlpha(u32 device, u32 value);
void GpuSetSrcBlendAlpha(u32 device, u32 value);
void GpuSetDestBlendAlpha(u32 device, u32 value);
// What the setters above last wrote (0 before any write).
u32 GpuGetSeparateAlphaBlendEnable(u32 device);
u32 GpuGetBlendOpAlpha(u32 device);
u32 GpuGetSrcBlendAlpha(u32 device);
u32 GpuGetDestBlendAlpha(u32 device);
// The states the debug drawer saves and restores around its draws.
u32 GpuGetDeviceModeFlag(u32 device);
u32 GpuGetAlphaTestEnable(u32 device);
u32 GpuGetCullMode(u32 device);
u32 GpuGetDepthTestEnable(u32 device);
u32 GpuGetDepthFunc(u32 device);
u32 GpuGetStencilEnable(u32 device);
// Render target 0's channel mask: bit 0 red, 1 green, 2 blue, 3 alpha.
void GpuSetColorWriteMask(u32 device, u32 value);
// The user clip planes, one bit each.
void GpuSetClipPlaneEnable(u32 device, u32 value);
void GpuSetScissorEnable(u32 device, u32 value);
void GpuSetScissorRect(u32 device, const GpuRect* rect);
void GpuSetStencilEnable(u32 device, u32 value);
void GpuSetTwoSidedStencilEnable(u32 device, u32 value);
void GpuSetStencilFunc(u32 device, u32 value);
void GpuSetStencilRef(u32 device, u32 value);
void GpuSetStencilReadMask(u32 device, u32 value);
void GpuSetStencilWriteMask(u32 device, u32 value);
// Stencil operations (gpu_stencil) when the stencil and depth tests pass,
// when the stencil test fails, and when it passes but depth fails.
void GpuSetStencilPassOp(u32 device, u32 value);
void GpuSetStencilFailOp(u32 device, u32 value);
void GpuSetStencilDepthFailOp(u32 device, u32 value);

// Sampler setters.
void GpuSetSamplerMinFilter(u32 device, u32 sampler, u32 value);
void GpuSetSamplerMagFilter(u32 device, u32 sampler, u32 value);
void GpuSetSamplerMaxAnisotropy(u32 device, u32 sampler, u32 value);
// The level-of-detail bias, an f32 passed by its bits.
void GpuSetSamplerLodBias(u32 device, u32 sampler, u32 bias_bits);
// The three address fields (clamp X, Y, Z) of the sampler's fetch constant
// in the shadow, marked dirty.
void GpuSetSamplerAddress(u32 device, u32 sampler, u32 u, u32 v, u32 w);

// Bindings. A texture's fetch constant is copied into the sampler's slot of
// the shadow (zeroed for none) and `dirty_mask` ORed into the fetch-constant
// dirty word; streams do the same for their vertex fetch constant.
void GpuSetTexture(u32 device, u32 sampler, u32 texture, u64 dirty_mask);
void GpuSetStreamSource(u32 device, u32 stream, u32 buffer, u32 offset, u32 stride, u64 dirty_mask);
void GpuSetIndexBuffer(u32 device, u32 buffer);
void GpuSetVertexShader(u32 device, u32 shader);
void GpuSetPixelShader(u32 device, u32 shader);
void GpuSetVertexLayout(u32 device, u32 layout);

// Shader constants: `count` registers of four floats from guest memory at
// `data` (any alignment), from register `first` on, into the vertex shadow
// (pending word 0) or the pixel shadow (pending word 1), with `dirty` ORed
// into that word. Registers past 255 are cut off, with a log line.
void GpuSetShaderConstantsF(u32 device, u32 first, u32 data, u32 count, u64 dirty);
void GpuSetShaderFloatConstants(u32 device, u32 first, u32 data, u32 count, u64 dirty);
// Sets bit 0 of the device's flag word to the low bit of `value` and marks
// it in the state pending word; answers that word.
u64 GpuSetDeviceFlagBit0(u32 device, u32 value);
// A block of commands the caller prepared, and the register-array entry
// that follows a draw of it: kept as they are, not interpreted.
void GpuWriteCommandBlock(u32 device, u32 reserved0, u32 block, u32 reserved1);
void GpuSetRegisterArrayEntry(u32 device, u32 reserved0, u32 block, u32 reserved1);

// Draws (primitive types kGpuPrimitive*, vertex counts, not primitive
// counts). From the bound streams: a draw that would read past a bound
// buffer is refused with a log line.
void GpuDrawPrimitive(u32 device, u32 primitive, u32 first_vertex, u32 vertex_count);
void GpuDrawIndexedPrimitive(u32 device, u32 primitive, u32 base_vertex, u32 first_index, u32 index_count);
// From guest memory: the vertices are taken at the call.
void GpuDrawPrimitiveFromMemory(u32 device, u32 primitive, u32 vertex_count, u32 data, u32 stride);
// Indexed, from guest memory: `index_count` indices at `index_data` (16-bit
// unless bit 2 of `index_format` is set) into the `vertex_count` vertices of
// `stride` bytes from vertex `first_vertex` of `vertex_data` on. Vertices and
// indices are taken at the call; an index outside those vertices refuses
// the draw, with a log line.
inline constexpr u32 kGpuIndexFormat32Bit = 4;
void GpuDrawIndexedPrimitiveFromMemory(u32 device, u32 primitive, u32 first_vertex, u32 vertex_count, u32 index_count,
                                       u32 index_data, u32 index_format, u32 vertex_data, u32 stride);
// Opens a draw whose `vertex_count` vertices of `stride` bytes the caller
// writes at the answered address (its room reads as zero);
// GpuDevice::RestoreSavedWord ends it. 0 when no room can be had.
u32 GpuBeginDrawFromMemory(u32 device, u32 primitive, u32 vertex_count, u32 stride);

// Shaders from microcode, which is copied: the shader object, or 0 when
// there is no microcode, the runtime's memory is full or the code is not
// the shader compiler's for this kind of shader (its tag, profile, length
// and text hash are checked, shader_microcode.h), with a log line. A pixel
// shader given an address without a size (the image's precompiled blobs
// carry none) is made from the compiler's code found there, of the size its
// header gives; console microcode there (no compiler's tag) is kept by its
// address instead, of size 0, unread.
u32 GpuCreateVertexShader(u32 device, u32 microcode, u32 size);
u32 GpuCreatePixelShader(u32 device, u32 microcode, u32 size);
// Links a vertex shader to a layout, the layout's stream strides (guest
// u32s, one per stream the layout has) and a pixel shader.
void GpuBindVertexShaderToLayout(u32 shader, u32 reserved, u32 layout, u32 strides, u32 pixel_shader);
// The bound shader with one reference added (0 for none).
u32 GpuGetVertexShader(u32 device);
u32 GpuGetPixelShader(u32 device);

// A vertex layout from an element list ended by its end record: the layout
// object, or 0 for no list, a list without an end within the elements a
// layout can have, or a full object memory.
inline constexpr u32 kGpuMaxVertexElements = 64;
u32 GpuCreateVertexLayout(u32 elements);

// A buffer of `size` bytes whose data lies in physical memory and reads as
// zero: the buffer, or 0 when the size is 0 or more than a fetch constant
// can describe, or memory is short.
u32 GpuCreateBuffer(u32 size, u32 usage, u32 pool);
// Fills a buffer header in the caller's memory (32 bytes, GpuBuffer) for
// `size` bytes of data, without data (GpuRelocateResourceHeader gives it
// its data): answers the data size, 0 for a size a header cannot describe.
// An index buffer's header holds 16-bit indices unless bit 2 of `format`
// is set (kGpuIndexFormat32Bit); vertex buffers pass 0.
u32 GpuInitBufferHeader(u32 size, u32 usage, u32 format, u32 reserved1, u32 header);
// The runtime's lock of a resource range for the processor: answers the
// address through which the data at `base` is read and written. There is
// no GPU to wait for.
u32 GpuLockedUpdate64(u32 resource, u32 word1, u32 kind, u32 word3, u32 base, u32 word5, u32 base_again, u32 size,
                      u32 flags, u32 word9);
// Ends the processor's access to a resource's data at `data`.
void GpuUnlockResourceRange(u32 resource, u32 data, u32 flags);

// Resources. Surfaces live in the runtime's memory; texture and buffer
// headers in the caller's, pointed at their data by
// GpuRelocateResourceHeader.
u32 GpuCreateSurface(u32 width, u32 height, u32 format, u32 multisample, const GpuSurfaceParameters* parameters);
// Fill a texture header (a 2-D texture, a cube of six faces, an array of
// slices) and answer the size of its data in bytes; 0 for sizes a header
// cannot describe. The header may be 0 (only the size is answered).
u32 GpuInitTextureHeader(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1,
                         u32 reserved2, u32 reserved3, u32 header, u32 reserved4, u32 reserved5);
u32 GpuInitCubeTextureHeader(u32 edge, u32 levels, u32 usage, u32 format, u32 reserved0, u32 reserved1, u32 reserved2,
                             u32 reserved3, u32 header, u32 reserved4, u32 reserved5);
u32 GpuInitArrayTextureHeader(u32 width, u32 height, u32 slices, u32 levels, u32 usage, u32 format, u32 reserved0,
                              u32 reserved1, u32 base_offset, u32 reserved2, u32 header, u32 reserved3, u32 reserved4);
// A texture the runtime owns, header and zero-filled data in physical
// memory, with one reference; its data goes back with the last release.
// 0 for sizes a header cannot describe or when memory is short. `kind` is
// the resource type the caller asks for (3, a texture).
u32 GpuCreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 reserved0, u32 format, u32 pool, u32 kind);
// Points a texture or buffer header at its data.
void GpuRelocateResourceHeader(u32 header, u32 data);
// Adds `base` to a texture header's data address (the stand-in's headers
// keep no separate mip address): a header filled with offsets from 0 then
// describes memory at `base`.
void GpuOffsetTextureAddresses(u32 header, u32 base);
// The size of one level of a texture (level 0 is the full size).
struct GpuTextureDesc {
  tol::be<tol::u32> width;
  tol::be<tol::u32> height;
};
void GpuGetTextureDesc(u32 texture, u32 level, GpuTextureDesc* desc);
// Bits per pixel of a surface or texture format (by its low six bits).
u32 GpuFormatBitsPerPixel(u32 format);

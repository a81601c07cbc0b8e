#pragma once

// Further calls of the graphics runtime that the frame's render paths and
// the movie player make: stencil and blend switches, sampler addressing,
// float constants and the shader set-up, drawing from memory, fences, and
// the texture helpers that give a header its pitch and hand its data to the
// GPU. Like the rest of the stand-in they record what they are asked.

#include "kit/core/types.h"

using tol::f32;
using tol::u32;

void GpuSetStencilEnable(u32 device, u32 value);
void GpuSetBlendEnable(u32 device, u32 value);
// Blend factor codes: 6 source alpha, 7 inverse source alpha.
void GpuSetBlendFactors(u32 device, u32 source, u32 destination);
// The three address fields of a sampler's fetch constant.
void GpuSetSamplerAddress(u32 device, u32 sampler, u32 u, u32 v, u32 w);
// `count` four-float vectors from guest memory at `data`, from `first` on.
void GpuSetPixelShaderConstantF(u32 device, u32 first, u32 data, u32 count);
// The runtime's shader set-up before a draw, with its flag word.
void GpuSetShaderSetup(u32 device, u32 flags);
// Draws `vertex_count` vertices of `stride` bytes from guest memory.
void GpuDrawVerticesUP(u32 device, u32 primitive, u32 vertex_count, u32 data, u32 stride);
// Waits until the GPU has passed the fence; the stand-in has always passed it.
void GpuWaitForFence(u32 device, u32 fence);
// Fills the remaining words of a texture header as its defaults give them
// and answers the pitch of its rows in bytes (0 for no header).
u32 GpuInitResourceHeaderDefault(u32 header);
// The calling thread gives up, and takes, ownership of the device.
void GpuReleaseDeviceOwnership(u32 device);
void GpuTakeDeviceOwnership(u32 device);
// Hands a texture's data range over to the GPU (flushes CPU writes).
void GpuTextureReleaseData(u32 data, u32 size);

inline constexpr u32 kGpuPrimitiveTriangleStrip = 6;
inline constexpr u32 kGpuBlendSourceAlpha = 6;
inline constexpr u32 kGpuBlendInverseSourceAlpha = 7;

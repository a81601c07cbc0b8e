#pragma once

// Further calls of the graphics runtime that the frame's render paths and
// the movie player make: the shader set-up, fences, the idle wait, event
// packets, device ownership, and the texture helpers that give a header its
// pitch and hand its data to the GPU. Like the rest of the stand-in they
// record what they are asked.

#include "kit/core/types.h"

using tol::u32;

// The runtime's shader set-up before a draw, with its flag word.
void GpuSetShaderSetup(u32 device, u32 flags);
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
// Sends what is queued and waits until the GPU has finished it; without a
// GPU there is nothing to wait for.
void GpuSubmitAndWaitIdle(u32 device, u32 flags);
// Writes an event packet with its argument into the command buffer (the
// hierarchical-depth refresh a depth restore asks for).
void GpuWriteEventPacket(u32 device, u32 argument);

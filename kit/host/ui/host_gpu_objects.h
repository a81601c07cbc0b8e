#pragma once

// Live objects the program holds on the host GPU, counted where they are
// made and freed (the window's and the graphics runtime's alike), so that a
// long run can be seen to hold no more of them as it goes. Safe from any
// thread.

#include "kit/core/types.h"

namespace tol::ui {

enum class HostGpuObject : u8 { kTexture, kRenderTarget, kBuffer, kSampler, kShader, kProgram, kVertexArray };

struct HostGpuObjectCounts {
  s64 textures = 0;
  s64 render_targets = 0;  // framebuffers and renderbuffers
  s64 buffers = 0;
  s64 samplers = 0;
  s64 shaders = 0;
  s64 programs = 0;
  s64 vertex_arrays = 0;
};

void NoteHostGpuObjectsMade(HostGpuObject kind, s64 count = 1);
void NoteHostGpuObjectsFreed(HostGpuObject kind, s64 count = 1);
HostGpuObjectCounts LiveHostGpuObjects();

}  // namespace tol::ui

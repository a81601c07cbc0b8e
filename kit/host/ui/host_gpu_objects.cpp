/*
 * Keeps one process-wide counter per kind of host GPU object, raised when objects are made,
 * lowered when they are freed, and copied out as a set on request.
 */
#include "kit/host/ui/host_gpu_objects.h"

#include <array>
#include <atomic>

namespace tol::ui {

namespace {

// Indexed by the enum's value, so it needs a slot for every kind: kTexture is 0 and kVertexArray
// is 6, the last of 7.
std::array<std::atomic<s64>, 7> g_live{};

std::atomic<s64>& Live(HostGpuObject kind) { return g_live[static_cast<size_t>(kind)]; }

}  // namespace

void NoteHostGpuObjectsMade(HostGpuObject kind, s64 count) { Live(kind).fetch_add(count, std::memory_order_relaxed); }

void NoteHostGpuObjectsFreed(HostGpuObject kind, s64 count) { Live(kind).fetch_sub(count, std::memory_order_relaxed); }

// Each counter is loaded by itself, so counts read while other threads work need not belong to one
// moment.
HostGpuObjectCounts LiveHostGpuObjects() {
  HostGpuObjectCounts counts;
  counts.textures = Live(HostGpuObject::kTexture).load(std::memory_order_relaxed);
  counts.render_targets = Live(HostGpuObject::kRenderTarget).load(std::memory_order_relaxed);
  counts.buffers = Live(HostGpuObject::kBuffer).load(std::memory_order_relaxed);
  counts.samplers = Live(HostGpuObject::kSampler).load(std::memory_order_relaxed);
  counts.shaders = Live(HostGpuObject::kShader).load(std::memory_order_relaxed);
  counts.programs = Live(HostGpuObject::kProgram).load(std::memory_order_relaxed);
  counts.vertex_arrays = Live(HostGpuObject::kVertexArray).load(std::memory_order_relaxed);
  return counts;
}

}  // namespace tol::ui

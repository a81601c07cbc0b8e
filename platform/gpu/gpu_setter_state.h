#pragma once

// The words the runtime's setters change without the lock while nothing
// records, and the setters the per-draw code calls most in an inline form
// (gpu_fast): small, so that the hot draw code can include it; everything
// else calls gpu_runtime.h.

#include <array>
#include <atomic>
#include <map>
#include <optional>

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"

namespace gpu_state {

// A state word that setters store without the lock while nothing records
// (see Change), so it is read and written whole.
class Word {
 public:
  constexpr Word(tol::u32 v = 0) : v_(v) {}
  Word(const Word& o) : v_(o) {}
  Word& operator=(const Word& o) { return *this = static_cast<tol::u32>(o); }
  Word& operator=(tol::u32 v) {
    v_.store(v, std::memory_order_release);
    return *this;
  }
  operator tol::u32() const { return v_.load(std::memory_order_acquire); }

 private:
  std::atomic<tol::u32> v_;
};

inline constexpr size_t kRenderStateCount = static_cast<size_t>(GpuRenderState::kDepthBias) + 1;
inline constexpr size_t kSamplerStateCount = static_cast<size_t>(GpuSamplerState::kLodBias) + 1;

// Values by state, flat: a slot holds its value with bit 32 set once a
// setter wrote it, one word so that a setter needs no lock.
template <typename Key, size_t N>
class StateTable {
 public:
  // The slot word Set stores for `value`, for a table made ahead.
  static constexpr tol::u64 Slot(tol::u32 value) { return kWritten | value; }
  void Set(Key key, tol::u32 value) { SetSlot(key, Slot(value)); }
  void SetSlot(Key key, tol::u64 slot) { slots_[static_cast<size_t>(key)].store(slot, std::memory_order_release); }
  std::optional<tol::u32> Find(Key key) const {
    const tol::u64 slot = slots_[static_cast<size_t>(key)].load(std::memory_order_acquire);
    return (slot & kWritten) != 0 ? std::optional<tol::u32>(static_cast<tol::u32>(slot)) : std::nullopt;
  }
  // 0 for a state never written.
  tol::u32 ValueOr0(Key key) const {
    return static_cast<tol::u32>(slots_[static_cast<size_t>(key)].load(std::memory_order_acquire));
  }
  // The written states only, as the recorder shows them.
  std::map<Key, tol::u32> ToMap() const {
    std::map<Key, tol::u32> written;
    for (size_t i = 0; i < N; ++i) {
      if (auto v = Find(static_cast<Key>(i))) {
        written.emplace(static_cast<Key>(i), *v);
      }
    }
    return written;
  }
  void Clear() {
    for (auto& slot : slots_) {
      slot.store(0, std::memory_order_release);
    }
  }

 private:
  static constexpr tol::u64 kWritten = tol::u64{1} << 32;
  std::array<std::atomic<tol::u64>, N> slots_{};
};

using RenderStateTable = StateTable<GpuRenderState, kRenderStateCount>;
using SamplerStateTable = StateTable<GpuSamplerState, kSamplerStateCount>;

// What setters change without the lock (Change), constant-initialised so
// that they reach it without a first-use check.
struct SetterState {
  // Calls, draws and presents are kept only while recording, which tests
  // turn on.
  std::atomic<bool> recording = false;
  RenderStateTable render_states;
  // Samplers with a fetch slot; any other sampler's states are the
  // State's.
  std::array<SamplerStateTable, kGpuFetchSlotCount> sampler_states;
  std::array<Word, 4> blend_controls{gpu_blend::kOpaqueWord, gpu_blend::kOpaqueWord, gpu_blend::kOpaqueWord,
                                     gpu_blend::kOpaqueWord};
  std::array<Word, kGpuFetchSlotCount> textures{};
  Word vertex_shader = 0;
  Word pixel_shader = 0;
  Word vertex_layout = 0;
  Word index_buffer = 0;
  Word device = 0;  // guest address of the one device, 0 before creation
};
inline constinit SetterState g_setters;

// The device record, when `device` is the device this runtime made.
inline GpuDevice* DeviceRecord(const SetterState& s, tol::u32 device) {
  if (device == 0 || device != s.device) {
    return nullptr;
  }
  return tol::memory::Translate<GpuDevice>(device);
}

// Sampler `sampler`'s texture and its fetch constant in the shadow (zeroed
// for none), `dirty_mask` marked.
inline void SetTextureWords(SetterState& s, tol::u32 device, tol::u32 sampler, tol::u32 texture, tol::u64 dirty_mask) {
  if (sampler < s.textures.size()) {
    s.textures[sampler] = texture;
  }
  GpuDevice* d = DeviceRecord(s, device);
  if (d == nullptr || sampler >= kGpuFetchSlotCount) {
    return;
  }
  GpuFetchConstant fetch{};
  if (texture != 0) {
    fetch = tol::memory::Translate<GpuTextureHeader>(texture)->fetch;
  }
  d->fetchConstants[sampler] = fetch;
  d->fetchConstantDirty = d->fetchConstantDirty | dirty_mask;
}

// Whether a setter may store its words without the lock: nothing records.
inline bool Quiet() {
  return !g_setters.recording.load(std::memory_order_acquire) && !tol::system::CallLog::recording();
}

}  // namespace gpu_state

// The same calls as gpu_runtime.h's, made inline while nothing records and
// through the runtime's own call otherwise, so that every recorded call
// and its order stay the same.
namespace gpu_fast {

inline void SetRenderState(GpuRenderState state, void (*call)(tol::u32, tol::u32), tol::u32 device, tol::u32 value) {
  if (gpu_state::Quiet()) [[likely]] {
    gpu_state::g_setters.render_states.Set(state, value);
  } else {
    call(device, value);
  }
}
inline void SetCullMode(tol::u32 device, tol::u32 value) {
  SetRenderState(GpuRenderState::kCullMode, GpuSetCullMode, device, value);
}
inline void SetDepthWriteEnable(tol::u32 device, tol::u32 value) {
  SetRenderState(GpuRenderState::kDepthWriteEnable, GpuSetDepthWriteEnable, device, value);
}
inline void SetAlphaTestEnable(tol::u32 device, tol::u32 value) {
  SetRenderState(GpuRenderState::kAlphaTestEnable, GpuSetAlphaTestEnable, device, value);
}
inline void SetAlphaFunc(tol::u32 device, tol::u32 value) {
  SetRenderState(GpuRenderState::kAlphaFunc, GpuSetAlphaFunc, device, value);
}
inline void SetAlphaRef(tol::u32 device, tol::u32 value) {
  SetRenderState(GpuRenderState::kAlphaRef, GpuSetAlphaRef, device, value);
}
// A target the runtime has not goes to its call, which reports it.
inline void SetBlendControl(tol::u32 device, tol::u32 target, tol::u32 word) {
  if (gpu_state::Quiet() && target < gpu_state::g_setters.blend_controls.size()) [[likely]] {
    gpu_state::g_setters.blend_controls[target] = word;
  } else {
    GpuSetBlendControl(device, target, word);
  }
}
inline void SetTexture(tol::u32 device, tol::u32 sampler, tol::u32 texture, tol::u64 dirty_mask) {
  if (gpu_state::Quiet()) [[likely]] {
    gpu_state::SetTextureWords(gpu_state::g_setters, device, sampler, texture, dirty_mask);
  } else {
    GpuSetTexture(device, sampler, texture, dirty_mask);
  }
}
inline void SetVertexShader(tol::u32 device, tol::u32 shader) {
  if (gpu_state::Quiet()) [[likely]] {
    gpu_state::g_setters.vertex_shader = shader;
  } else {
    GpuSetVertexShader(device, shader);
  }
}
inline void SetPixelShader(tol::u32 device, tol::u32 shader) {
  if (gpu_state::Quiet()) [[likely]] {
    gpu_state::g_setters.pixel_shader = shader;
  } else {
    GpuSetPixelShader(device, shader);
  }
}

// How a run of setters learns whether anything records: asked once when
// the run starts, or known to its caller, which asked before choosing the
// run (so that code made for each answer tests nothing per setter).
enum class RunMode { kAsk, kQuiet, kRecorded };

// A run of the setters above made by one draw: whether anything records is
// asked once for the run, so that the stores between read nothing again.
// A recording turned on in the middle of a run starts with the next run.
template <RunMode kMode>
class RunAs {
 public:
  explicit RunAs(tol::u32 device) : device_(device), quiet_(kMode == RunMode::kAsk ? gpu_state::Quiet() : false) {}

  tol::u32 device() const { return device_; }
  bool quiet() const {
    if constexpr (kMode == RunMode::kAsk) {
      return quiet_;
    } else {
      return kMode == RunMode::kQuiet;
    }
  }

  void SetCullMode(tol::u32 value) { State(GpuRenderState::kCullMode, GpuSetCullMode, value); }
  void SetDepthWriteEnable(tol::u32 value) { State(GpuRenderState::kDepthWriteEnable, GpuSetDepthWriteEnable, value); }
  void SetAlphaTestEnable(tol::u32 value) { State(GpuRenderState::kAlphaTestEnable, GpuSetAlphaTestEnable, value); }
  void SetAlphaFunc(tol::u32 value) { State(GpuRenderState::kAlphaFunc, GpuSetAlphaFunc, value); }
  void SetAlphaRef(tol::u32 value) { State(GpuRenderState::kAlphaRef, GpuSetAlphaRef, value); }
  // The same with the value as its slot word (gpu_state::RenderStateTable::Slot).
  void SetAlphaTestEnableSlot(tol::u64 slot) {
    StateSlot(GpuRenderState::kAlphaTestEnable, GpuSetAlphaTestEnable, slot);
  }
  void SetAlphaFuncSlot(tol::u64 slot) { StateSlot(GpuRenderState::kAlphaFunc, GpuSetAlphaFunc, slot); }
  void SetBlendControl(tol::u32 target, tol::u32 word) {
    if (quiet() && target < gpu_state::g_setters.blend_controls.size()) [[likely]] {
      gpu_state::g_setters.blend_controls[target] = word;
    } else {
      GpuSetBlendControl(device_, target, word);
    }
  }
  void SetTexture(tol::u32 sampler, tol::u32 texture, tol::u64 dirty_mask) {
    if (quiet()) [[likely]] {
      gpu_state::SetTextureWords(gpu_state::g_setters, device_, sampler, texture, dirty_mask);
    } else {
      GpuSetTexture(device_, sampler, texture, dirty_mask);
    }
  }
  void SetVertexShader(tol::u32 shader) {
    if (quiet()) [[likely]] {
      gpu_state::g_setters.vertex_shader = shader;
    } else {
      GpuSetVertexShader(device_, shader);
    }
  }
  void SetPixelShader(tol::u32 shader) {
    if (quiet()) [[likely]] {
      gpu_state::g_setters.pixel_shader = shader;
    } else {
      GpuSetPixelShader(device_, shader);
    }
  }

 private:
  void State(GpuRenderState state, void (*call)(tol::u32, tol::u32), tol::u32 value) {
    if (quiet()) [[likely]] {
      gpu_state::g_setters.render_states.Set(state, value);
    } else {
      call(device_, value);
    }
  }
  void StateSlot(GpuRenderState state, void (*call)(tol::u32, tol::u32), tol::u64 slot) {
    if (quiet()) [[likely]] {
      gpu_state::g_setters.render_states.SetSlot(state, slot);
    } else {
      call(device_, static_cast<tol::u32>(slot));
    }
  }

  tol::u32 device_;
  bool quiet_;
};

using Run = RunAs<RunMode::kAsk>;
// Runs for a caller that asked gpu_state::Quiet() itself.
using QuietRun = RunAs<RunMode::kQuiet>;
using RecordedRun = RunAs<RunMode::kRecorded>;

}  // namespace gpu_fast

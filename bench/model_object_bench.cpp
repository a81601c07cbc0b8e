// The model objects' per-frame transform rebuild: UpdateFrame over 1024
// models without instances, animator or overrides (the world matrix from
// the blended position and rotation, scale and pivot), against the same
// quaternion-to-matrix rebuild on host floats in a plain loop.
//
// The models move as a scene's do: each frame every model is placed anew
// (SetTransform, which keeps the last place as the one the blend starts
// from) on a path of its own, turning at its own rate, and the frame's
// blend vector (the step's fraction) changes; the host loop keeps the same
// two places and blends between them. The paths repeat after kFrames.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/world/objects/model_object.h"

namespace {

constexpr u32 kModels = 1024;
constexpr u32 kFrames = 64;

struct HostModel {
  std::array<f32, 4> pivot, scale, p0, p1, q0, q1;
  std::array<f32, 16> world;
};

// A frame's place of every model: its position and rotation, in the game's
// byte order for the guest's placement and in host order for the host's.
struct Places {
  std::vector<GuestVector4> position, rotation;
  std::vector<std::array<f32, 4>> hostPosition, hostRotation;
};

struct ModelWorld {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  std::vector<u32> models;
  std::vector<HostModel> host;
  std::vector<Places> frames;

  ModelWorld() : host(kModels) {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench models");
    InitGlobalAllocators();
    std::mt19937 rng(65);
    std::uniform_real_distribution<f32> value(-1.0f, 1.0f);
    auto unit = [&] {
      std::array<f32, 4> q{value(rng), value(rng), value(rng), value(rng)};
      const f32 n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
      for (f32& c : q) c /= n;
      return q;
    };
    for (u32 i = 0; i < kModels; ++i) {
      const u32 model = AllocateMemory(sizeof(ModelObject));
      ModelObject::Construct(model, 0);
      HostModel& h = host[i];
      h.pivot = {value(rng), value(rng), value(rng), 0.0f};
      h.scale = {1.0f + 0.5f * value(rng), 1.0f + 0.5f * value(rng), 1.0f + 0.5f * value(rng), 1.0f};
      h.p0 = {value(rng), value(rng), value(rng), 0.0f};
      h.p1 = {value(rng), value(rng), value(rng), 0.0f};
      h.q0 = unit();
      h.q1 = unit();
      if (h.q0[0] * h.q1[0] + h.q0[1] * h.q1[1] + h.q0[2] * h.q1[2] + h.q0[3] * h.q1[3] < 0.0f) {
        for (f32& c : h.q0) c = -c;
      }
      ModelObject& m = ModelObject::At(model);
      m.pivot = GuestVector4{h.pivot[0], h.pivot[1], h.pivot[2], h.pivot[3]};
      m.scale = GuestVector4{h.scale[0], h.scale[1], h.scale[2], h.scale[3]};
      m.previousPosition = GuestVector4{h.p0[0], h.p0[1], h.p0[2], h.p0[3]};
      m.position = GuestVector4{h.p1[0], h.p1[1], h.p1[2], h.p1[3]};
      m.previousRotation = GuestVector4{h.q0[0], h.q0[1], h.q0[2], h.q0[3]};
      m.rotation = GuestVector4{h.q1[0], h.q1[1], h.q1[2], h.q1[3]};
      m.flags = model_flag::kShown | model_flag::kTransformWritten;
      models.push_back(model);
    }
    // Each model's path: a turn about its own axis at its own rate from its
    // first rotation, and a drift along its own direction from its first
    // position.
    frames.resize(kFrames);
    for (u32 f = 0; f < kFrames; ++f) {
      Places& p = frames[f];
      for (u32 i = 0; i < kModels; ++i) {
        const HostModel& h = host[i];
        const f32 angle = 6.2831853f * static_cast<f32>(f * (1 + i % 4)) / kFrames;
        const f32 s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
        // (0, 0, s, c) times the first rotation.
        const std::array<f32, 4>& q = h.q1;
        const std::array<f32, 4> r{c * q[0] - s * q[1], c * q[1] + s * q[0], c * q[2] + s * q[3], c * q[3] - s * q[2]};
        const f32 drift = std::sin(angle);
        const std::array<f32, 4> at{h.p1[0] + drift * h.pivot[0], h.p1[1] + drift * h.pivot[1],
                                    h.p1[2] + drift * h.pivot[2], 0.0f};
        p.hostRotation.push_back(r);
        p.hostPosition.push_back(at);
        p.rotation.push_back(GuestVector4{r[0], r[1], r[2], r[3]});
        p.position.push_back(GuestVector4{at[0], at[1], at[2], at[3]});
      }
    }
  }
};

ModelWorld& World() {
  static ModelWorld world;
  tol::memory::SetCurrent(&world.memory);
  return world;
}

// The step's fraction of a frame: frames and steps at nearly the same
// rate drift against each other.
BlendFactor Blend(u32 frame) {
  const f32 t = static_cast<f32>((frame * 37) % 100 + 1) / 101.0f;
  return {t, t, t, t};
}

void ModelUpdateFrame1024(benchmark::State& state) {
  ModelWorld& w = World();
  u32 frame = 0;
  for (auto _ : state) {
    // A new frame: the placements count the first write of a frame.
    GetFrameCounters().activeFrameCounter = frame;
    const Places& p = w.frames[frame % kFrames];
    const BlendFactor t = Blend(frame);
    for (u32 i = 0; i < kModels; ++i) {
      ModelObject::SetTransform(&ModelObject::At(w.models[i]), &p.position[i], &p.rotation[i], 0);
      ModelObject::UpdateFrame(w.models[i], t);
    }
    ++frame;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}

// The guest rebuild has an AVX2 copy, and so has this loop.
ORV_AVX2_CLONES [[gnu::flatten]] void HostTransformRebuild1024(benchmark::State& state) {
  ModelWorld& w = World();
  u32 frame = 0;
  for (auto _ : state) {
    const Places& p = w.frames[frame % kFrames];
    const BlendFactor t = Blend(frame);
    ++frame;
    for (u32 i = 0; i < kModels; ++i) {
      HostModel& h = w.host[i];
      // The placement: the last place becomes the blend's start, the
      // rotation negated when the blend would take the long way round.
      h.p0 = h.p1;
      h.q0 = h.q1;
      h.p1 = p.hostPosition[i];
      h.q1 = p.hostRotation[i];
      const f32 d = h.q0[0] * h.q1[0] + h.q0[1] * h.q1[1] + h.q0[2] * h.q1[2] + h.q0[3] * h.q1[3];
      if (!(d > 0.0f) && !(d == 0.0f)) {
        for (f32& c : h.q0) c = -c;
      }
      const f32 px = h.p0[0] + (h.p1[0] - h.p0[0]) * t[0];
      const f32 py = h.p0[1] + (h.p1[1] - h.p0[1]) * t[1];
      const f32 pz = h.p0[2] + (h.p1[2] - h.p0[2]) * t[2];
      f32 x = h.q0[0] + (h.q1[0] - h.q0[0]) * t[0];
      f32 y = h.q0[1] + (h.q1[1] - h.q0[1]) * t[1];
      f32 z = h.q0[2] + (h.q1[2] - h.q0[2]) * t[2];
      f32 qw = h.q0[3] + (h.q1[3] - h.q0[3]) * t[3];
      const f32 n = x * x + y * y + z * z + qw * qw;
      f32 s = 1.0f / std::sqrt(n);
      s = s * (1.5f - 0.5f * n * s * s);
      x *= s, y *= s, z *= s, qw *= s;
      const f32 r0[3] = {(1.0f - 2.0f * (y * y + z * z)) * h.scale[0], 2.0f * (x * y + qw * z) * h.scale[0],
                         2.0f * (x * z - qw * y) * h.scale[0]};
      const f32 r1[3] = {2.0f * (x * y - qw * z) * h.scale[1], (1.0f - 2.0f * (x * x + z * z)) * h.scale[1],
                         2.0f * (y * z + qw * x) * h.scale[1]};
      const f32 r2[3] = {2.0f * (x * z + qw * y) * h.scale[2], 2.0f * (y * z - qw * x) * h.scale[2],
                         (1.0f - 2.0f * (x * x + y * y)) * h.scale[2]};
      h.world = {r0[0],
                 r0[1],
                 r0[2],
                 0.0f,
                 r1[0],
                 r1[1],
                 r1[2],
                 0.0f,
                 r2[0],
                 r2[1],
                 r2[2],
                 0.0f,
                 h.pivot[0] * r0[0] + h.pivot[1] * r1[0] + h.pivot[2] * r2[0] + px,
                 h.pivot[0] * r0[1] + h.pivot[1] * r1[1] + h.pivot[2] * r2[1] + py,
                 h.pivot[0] * r0[2] + h.pivot[1] * r1[2] + h.pivot[2] * r2[2] + pz,
                 1.0f};
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kModels);
}

}  // namespace

BENCHMARK(ModelUpdateFrame1024);
BENCHMARK(HostTransformRebuild1024);
static const BenchRatio kModelUpdateRatio("ModelUpdateFrame1024", "HostTransformRebuild1024");

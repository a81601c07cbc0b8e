// The cached path of MaterialDraw over 1000 materials whose shader pairs
// are kept (the request, two key builds and two compares, then the
// material's states) against a plain host loop that builds and compares
// the same two keys from host copies of the same words and sets the same
// states in a host record of the device's. Goal: a ratio of at least 0.6.
//
// A share of the materials changes every frame: one in kChangeShare, a
// different one each frame, is given a new shader pair (its kept pair
// dropped, as a change of its shaders leaves it), so that its draw looks
// the pair up in the shader cache and keeps it again; the host loop looks
// the keys up in std::map and keeps them.
//
// The pixel constants of 16 parts in turn, as a frame's draws pass them,
// each from a binding list and sources of its own (a share of the single
// codes, the light classes, evaluated values and stage codes, up to three
// parameter quads; its own float table, stages, values and part words)
// against a host walk of the same lists over host copies of the same
// sources, in the same turn: the same steps in the same order, the same
// vector maths, the same register stores and the same dirty groups, into a
// host array of registers. Goal: a ratio of at least 0.6.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/frame_targets.h"
#include "port/game/render/materials/material_constants.h"
#include "port/game/render/materials/material_draw.h"
#include "port/game/render/mesh/blend_mode_fast.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/renderer/render_settings.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

constexpr u32 kMaterials = 1000;
constexpr u32 kChangeShare = 32;
// The materials, then the draw's records and the pixel-constant set-up's
// blocks: a range of its own, so that nothing else the run makes lands on it.
constexpr u32 kAreaSize = kMaterials * 256 + 0x3000;
u32 g_area = 0;

struct HostMaterial {
  u32 flags;
  u32 flags0;
  u32 hash;
  u32 last;
  u32 selection_word;
  std::array<u32, 8> pixel_key;  // the kept pair's
  std::array<u32, 7> vertex_key;
  u32 pixel_shader;  // the kept pair's
  u32 vertex_shader;
  bool pair_takes_constants;  // either shader binds material constants
  u32 options;
  f32 scene_depth;
  u32 parameter_count;
  u32 texture_count;
  u32 blend_mode;
  u8 blend_variant;
  u8 alpha_ref;
  u8 face_mode;
  s8 class_byte;
};

// The states a host renderer keeps for the device and sets for every
// material draw, each behind the same compare the game's draw makes: the
// pair's shaders, the blend, alpha and depth-write states of the material's
// mode, its alpha reference and cull mode, and the depth sampler left with
// no texture when the scene's depth is not sampled. The switches and pass
// options the draw reads are here too.
struct HostDrawState {
  u32 vertex_shader = 0;
  u32 pixel_shader = 0;
  u32 blend_control = 0;
  u64 alpha_test = 0;
  u64 alpha_func = 0;
  u32 depth_write = 0;
  u32 alpha_ref = 0;
  u32 cull = 0;
  u32 blend_mode = 0;
  u32 face_mode = 0;
  std::array<u32, 16> textures{};
  std::array<std::array<u32, 6>, 16> fetch{};
  u64 fetch_dirty = 0;
  u8 transforms_dirty = 0;
  u8 first_option = 0;
  u8 soft_feature = 0;
  u8 scene_depth_switch = 0;
  u8 force_opaque = 0;
  u32 depth_override = 0;
  u32 depth_override_value = 0;
  u32 depth_texture = 0;
  u32 extra_texture_count = 0;
  f32 scene_depth_threshold = 0.0f;
  // The pass's key words: its stage fields, then its two half-words.
  u32 pass_stage_fields = 0;
  u32 pass_halves = 0;
};

u32 MaterialAt(u32 i) { return g_area + i * 256; }

struct DrawSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  u32 selection = 0;
  u32 strides = 0;
  u32 batch = 0;
  u32 request = 0;
  std::vector<HostMaterial> host;
  // The host's shader caches: every pair by its keys.
  std::map<std::array<u32, 8>, u32> pixel_shaders;
  std::map<std::array<u32, 7>, u32> vertex_shaders;

  DrawSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    g_area = tol::kernel::ReserveVirtualRange(kAreaSize, 0);
    selection = g_area + kMaterials * 256;
    strides = selection + 64;
    batch = strides + 64;
    request = batch + 256;
    auto* p = Translate<GpuPresentParameters>(request + 64);
    *p = GpuPresentParameters{};
    p->backBufferWidth = 1280;
    p->backBufferHeight = 720;
    GpuCreateDevice(0, 1, 0, 3, p, Translate<be<u32>>(request + 60));
    DrawDevice() = Load<u32>(request + 60);
    std::memset(Translate<u8>(selection), 0, 40);
    Store<u32>(selection + 36, 0x5E1EC7);
    Store<u32>(strides, 24);
    Store<u32>(strides + 4, 12);
    ShaderCacheState().lookupSwitch = 1;
    for (u32 i = 0; i < kMaterials; ++i) {
      const u32 m = MaterialAt(i);
      std::memset(Translate<u8>(m), 0, 256);
      MeshPart& part = *Translate<MeshPart>(m);
      part.flags = 0x1;
      part.block.hash = 0xDE5C0000 + i;
      part.block.last = 0x7E47 + i;
      part.classByte = -1;
      part.faceMode = static_cast<u8>(i % 3);
      part.name = m + 128;
      u32 pe = 0;
      u32 ve = 0;
      {
        ShaderDescription d{};
        d.geometry = m + 8;
        d.parameters = selection;
        d.flags = 0x1;
        *Translate<ShaderDescription>(request) = d;
        pe = AllocatorA().Allocate(sizeof(PixelShaderCacheEntry), 0);
        *Translate<PixelShaderCacheEntry>(pe) = PixelShaderCacheEntry{};
        ShaderCache::MakePixelKey(pe, request);
        Translate<PixelShaderCacheEntry>(pe)->shader = 0x1000 + i;
        ShaderCache::InsertPixelEntry(pe);
        ve = AllocatorA().Allocate(sizeof(VertexShaderCacheEntry), 0);
        *Translate<VertexShaderCacheEntry>(ve) = VertexShaderCacheEntry{};
        ShaderCache::MakeVertexKey(ve, request);
        Translate<VertexShaderCacheEntry>(ve)->shader = 0x2000 + i;
        Translate<VertexShaderCacheEntry>(ve)->bound = 1;
        ShaderCache::InsertVertexEntry(ve);
        std::array<u32, 8> pixel{};
        std::array<u32, 7> vertex{};
        for (u32 w = 0; w < 8; ++w) pixel[w] = Load<u32>(pe + 4 * w);
        for (u32 w = 0; w < 7; ++w) vertex[w] = Load<u32>(ve + 4 * w);
        pixel_shaders[pixel] = 0x1000 + i;
        vertex_shaders[vertex] = 0x2000 + i;
      }
      MaterialDraw(m, 0, 0, strides, batch, selection, 0, 0, 0, 0);

      HostMaterial h{};
      h.flags = part.flags;
      h.flags0 = part.flags0;
      h.hash = part.block.hash;
      h.last = part.block.last;
      h.selection_word = 0x5E1EC7;
      h.pixel_shader = 0x1000 + i;
      h.vertex_shader = 0x2000 + i;
      h.pair_takes_constants = false;
      h.options = Load<u32>(m + mesh_part::kOptions);
      h.scene_depth = Load<f32>(m + mesh_part::kSceneDepth);
      h.parameter_count = part.floatParameterCount;
      h.texture_count = part.textureCount;
      h.blend_mode = part.blendMode;
      h.blend_variant = part.blendVariant;
      h.alpha_ref = part.alphaRef;
      h.face_mode = part.faceMode;
      h.class_byte = part.classByte;
      for (u32 w = 0; w < 8; ++w) {
        h.pixel_key[w] = Load<u32>(pe + 4 * w);
      }
      for (u32 w = 0; w < 7; ++w) {
        h.vertex_key[w] = Load<u32>(ve + 4 * w);
      }
      host.push_back(h);
    }
  }
};

DrawSetup& Setup() {
  static DrawSetup* setup = new DrawSetup();
  tol::memory::SetCurrent(&setup->memory);
  return *setup;
}

void MaterialDrawCachedPath(benchmark::State& state) {
  DrawSetup& s = Setup();
  u32 frame = 0;
  u32 drawn = 0;
  for (auto _ : state) {
    // The frame's share of materials is given a new shader pair.
    for (u32 i = frame++ % kChangeShare; i < kMaterials; i += kChangeShare) {
      Translate<MeshPart>(MaterialAt(i))->pixelEntry = 0;
    }
    drawn = 0;
    for (u32 i = 0; i < kMaterials; ++i) {
      drawn += MaterialDraw(MaterialAt(i), 0, 0, s.strides, s.batch, s.selection, 0, 0, 0, 0);
      // The part's draw follows, and reads the states set.
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.counters["drawn"] = drawn;
  state.SetItemsProcessed(state.iterations() * kMaterials);
}

void HostKeyBuildAndCompare(benchmark::State& state) {
  DrawSetup& s = Setup();
  std::vector<HostMaterial> host = s.host;
  // The device's record lives where the renderer's draws read it, as the
  // game's device does: its switches are read and its states stored for
  // every material, not kept in registers across the loop.
  const std::unique_ptr<HostDrawState> device_record = std::make_unique<HostDrawState>();
  HostDrawState& device = *device_record;
  u32 frame = 0;
  for (auto _ : state) {
    for (u32 i = frame++ % kChangeShare; i < kMaterials; i += kChangeShare) {
      host[i].pixel_key = {};
    }
    u32 drawn = 0;
    u32 more = 0;
    for (HostMaterial& h : host) {
      if (h.parameter_count > kMaterialMaxFloatParameters) {
        continue;
      }
      u32 flags = h.flags;
      if ((flags & 0x10) == 0 && (device.first_option != 0 || (flags & 0x800) != 0)) {
        flags |= 0x80;
      }
      constexpr u32 kDepthSampler = 14;
      if (h.scene_depth > device.scene_depth_threshold && device.scene_depth_switch != 0 && device.depth_texture != 0) {
        flags |= 0x200000;
        device.textures[kDepthSampler] = device.depth_texture;
      } else {
        device.textures[kDepthSampler] = 0;
        device.fetch[kDepthSampler] = {};
        device.fetch_dirty |= 0x20000;
      }
      if (!(device.soft_feature != 0 && (h.options & 0x1) == 0)) {
        flags &= ~0x4000000u;
      }
      const std::array<u32, 8> pixel = {
          h.hash, h.selection_word, flags, h.flags0, 0, device.pass_stage_fields, device.pass_halves, 0};
      u32 vflags = (flags & 0x80000000u) != 0 ? flags : flags & 0x0C2F57A1u;
      if ((vflags & 0x81u) != 0) {
        vflags = (vflags & ~0x81u) | 1u;
      }
      const u32 vertex_stage_fields = (device.pass_halves & 1) != 0 ? device.pass_stage_fields : 0u;
      const std::array<u32, 7> vertex = {h.last, 0, vflags, h.flags0, 0, vertex_stage_fields, 0};
      benchmark::DoNotOptimize(pixel);
      benchmark::DoNotOptimize(vertex);
      if (pixel != h.pixel_key || vertex != h.vertex_key) {
        // A pair no longer kept: both looked up, and kept for the next draw.
        const auto p = s.pixel_shaders.find(pixel);
        const auto v = p != s.pixel_shaders.end() ? s.vertex_shaders.find(vertex) : s.vertex_shaders.end();
        if (v == s.vertex_shaders.end()) {
          continue;
        }
        h.pixel_key = pixel;
        h.vertex_key = vertex;
        h.pixel_shader = p->second;
        h.vertex_shader = v->second;
      }
      // The pair bound, then the material's states.
      if (device.vertex_shader != h.vertex_shader) {
        device.vertex_shader = h.vertex_shader;
      }
      if (device.pixel_shader != h.pixel_shader) {
        device.pixel_shader = h.pixel_shader;
      }
      if (h.class_byte >= 0 || h.parameter_count != 0 || h.pair_takes_constants || h.blend_variant != 0 ||
          h.texture_count != 0 || device.extra_texture_count != 0 || (device.transforms_dirty & 0x7F) != 0) {
        // Cube maps, constants, textures and transforms: none in this set.
        ++more;
      }
      if (device.alpha_ref != h.alpha_ref) {
        device.alpha_ref = h.alpha_ref;
      }
      const u32 mode = device.force_opaque != 0 ? 0u : h.blend_mode;
      if (mode < blend_mode::kBlendModes.size() && mode != blend_mode::kUnusedBlendMode) {
        device.blend_control = blend_mode::kBlendModes[mode].control;
        device.alpha_test = blend_mode::kBlendModes[mode].alphaTest;
        device.alpha_func = blend_mode::kBlendModes[mode].alphaFunc;
      }
      device.blend_mode = mode;
      device.depth_write = device.depth_override != 0 ? (device.depth_override_value == 1 ? 1u : 0u)
                                                      : (mode == 0 || mode == 1 ? 1u : 0u);
      device.face_mode = h.face_mode;
      device.cull = h.face_mode == 2 ? 0u : 2u;
      if ((h.options & 0x4) != 0) {
        device.depth_write = 1;
        device.face_mode = 3;
        device.blend_mode = 5;
      }
      ++drawn;
      // The part's draw follows, and reads the states set.
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(drawn);
    benchmark::DoNotOptimize(more);
    benchmark::DoNotOptimize(device);
  }
  state.SetItemsProcessed(state.iterations() * kMaterials);
}

using Vector = std::array<f32, 4>;

// What a host renderer keeps for the part and the frame, in host order.
struct HostPixelSources {
  std::vector<u32> codes;
  Vector scene{}, shading{}, fixed_a{}, fixed_b{};
  f32 range_factor = 0, range_start = 0, range_end = 0;
  f32 target_width = 0, target_height = 0, near_plane = 0, far_plane = 0;
  std::array<Vector, 4> inverse_view{}, inverse_world{}, world{};
  bool has_view = false;  // a current view whose drawable colours c20
  f32 part_value = 0;
  u8 index9 = 0, index10[2] = {};
  u32 combiner = 0;
  std::array<f32, 258> table{};
  struct Stage {
    u32 flags;
    f32 value;
  };
  std::vector<Stage> stages;
  std::vector<f32> instance_values;  // empty without a drawn instance
  // The selected copies of the light arrays, then the class ends.
  std::array<Vector, 8> vectors1{}, vectors2{}, values1{}, values2{};
  std::array<u32, 5> ends{};
  std::array<Vector, 20> values{};
};

struct HostRegisters {
  f32 r[kGpuFloatConstantCount][4];
  u64 dirty;
};

u64 HostRange(u32 first, u32 last) {
  const u32 shift = (last - first) % 128;
  const u64 spread = shift >= 64 ? ~u64{0} : static_cast<u64>(static_cast<s64>(0x8000000000000000ull) >> shift);
  return first >= 64 ? 0 : spread >> first;
}

// The walk over host data: each step tested in its order, as the game's.
void HostPixelWalk(const HostPixelSources& s, u8 space, HostRegisters& out) {
  const u32* code = s.codes.data();
  const u32* const end = code + s.codes.size();
  auto at = [&] { return code < end ? *code : ~u32{0}; };
  auto take = [&](u32 c) {
    if (at() != c) {
      return false;
    }
    ++code;
    return true;
  };
  auto in = [&](u32 first, u32 last) {
    const u32 c = at();
    if (c < first || c > last) {
      return false;
    }
    ++code;
    return true;
  };
  auto put = [&](u32 r, f32 x, f32 y, f32 z, f32 w) {
    out.r[r][0] = x;
    out.r[r][1] = y;
    out.r[r][2] = z;
    out.r[r][3] = w;
  };
  auto copy = [&](u32 r, const Vector& v) { std::memcpy(out.r[r], v.data(), 16); };
  auto group = [](u32 g) { return 0x8000000000000000ull >> g; };
  u64 dirty = 0;
  bool any = false;
  if (take(0)) {
    copy(0, s.scene);
    any = true;
  }
  if (take(1)) {
    copy(1, s.shading);
    any = true;
  }
  if (take(12)) {
    copy(2, s.fixed_a);
    copy(3, s.fixed_b);
    any = true;
  }
  dirty |= any ? group(0) : 0;
  any = false;
  if (take(2)) {
    put(4, s.range_factor, s.range_factor, s.range_start, s.range_end - s.range_start);
    put(5, 0.5f, 0.5f, 0.5f, 1.0f);
    any = true;
  }
  if (take(3)) {
    put(6, s.target_width, s.target_height, s.near_plane, s.far_plane);
    any = true;
  }
  dirty |= any ? group(1) : 0;
  any = false;
  if (take(4)) {
    const Vector& r = s.inverse_view[2];
    const f32 f = -1.0f / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    put(8, r[0] * f, r[1] * f, r[2] * f, r[3] * f);
    any = true;
  }
  if (take(5)) {
    const Vector& q = s.inverse_view[3];
    if (space != 0) {
      copy(9, q);
    } else {
      Vector v;
      for (u32 j = 0; j < 4; ++j) {
        v[j] = q[0] * s.inverse_world[0][j] + q[1] * s.inverse_world[1][j] + q[2] * s.inverse_world[2][j] +
               q[3] * s.inverse_world[3][j];
      }
      copy(9, v);
    }
    any = true;
  }
  if (take(6)) {
    copy(10, s.inverse_view[3]);
    any = true;
  }
  dirty |= any ? group(2) : 0;
  if (take(14)) {
    for (u32 i = 0; i < 4; ++i) {
      copy(16 + i, s.world[i]);
    }
    dirty |= group(4);
  }
  any = false;
  if (take(7)) {
    if (!s.has_view) {
      put(20, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    any = true;
  }
  if (take(8)) {
    put(21, s.part_value, 0, 0, 0);
    any = true;
  }
  if (take(9)) {
    put(22, s.table[s.index9], 0, 0, 0);
    any = true;
  }
  if (take(10)) {
    put(23, s.table[s.index10[0]], s.table[s.index10[1]], 0, 0);
    any = true;
  }
  dirty |= any ? group(5) : 0;
  if (take(11)) {
    const u32 w = s.combiner;
    const u32 i = (w >> 4) & 0xFF;
    if ((w & 0xF) != combiner::kPerDrawKind) {
      out.r[24][0] = s.table[i];
      if ((w & combiner::kSingleValue) == 0) {
        out.r[24][1] = s.table[i + 1];
        out.r[24][2] = s.table[i + 2];
      }
    }
    if ((w & 0xF000) != 0xB000) {
      out.r[24][3] = s.table[combiner::IndexB(w)];
    }
    dirty |= group(6);
  }
  for (const u32 ten : {16u, 17u}) {
    if (take(ten)) {
      put(40, s.table[0], s.table[1], s.table[2], 0);
      put(41, s.table[3], s.table[4], s.table[5], 0);
      put(42, s.table[6], s.table[7], s.table[8], s.table[9]);
      dirty |= group(10);
    }
  }
  if (take(18)) {
    for (u32 j = 0; j < 16; ++j) {
      put(40 + j, s.table[3 * j], s.table[3 * j + 1], s.table[3 * j + 2], 0);
    }
    dirty |= HostRange(10, 13);
  }
  auto range = [&](u32 n, const std::array<Vector, 8>& array, u32 a, u32 b) {
    const u32 count = b > a ? b - a : 0;
    for (u32 i = 0; i < count; ++i) {
      copy(n + i, array[a + i]);
    }
    dirty |= HostRange(n / 4, (n + count - 1) / 4);
  };
  const u32 e1 = std::min(s.ends[0], 8u), e2 = std::min(s.ends[1], 8u), e3 = std::min(s.ends[2], 8u),
            e4 = std::min(s.ends[3], 8u), e5 = std::min(s.ends[4], 8u);
  if (in(29, 36)) {
    range(56, s.vectors1, 0, e1);
    range(64, s.values2, 0, e1);
  }
  if (in(38, 45)) {
    range(72, s.vectors2, e3, e4);
    range(80, s.values2, e3, e4);
    range(88, s.values1, e3, e4);
  }
  if (in(47, 54)) {
    range(96, s.vectors2, e1, e2);
    range(104, s.vectors1, e1, e2);
    range(112, s.values2, e1, e2);
    range(120, s.values1, e1, e2);
  }
  if (in(56, 63)) {
    range(128, s.vectors2, e2, e3);
    range(136, s.vectors1, e2, e3);
    range(144, s.values1, e2, e3);
  }
  if (in(74, 81)) {
    range(152, s.vectors2, e4, e5);
    range(160, s.values2, e4, e5);
    range(168, s.values1, e4, e5);
  }
  {
    const u32 c = at();
    if (in(83, 102)) {
      const u32 n = c - 82;
      for (u32 r = 0; r < n; ++r) {
        copy(184 + r, s.values[r]);
      }
      dirty |= HostRange(46, (183 + n) / 4);
    }
  }
  for (u32 c = at(); in(20, 27); c = at()) {
    const u32 k = c - 20;
    if (k < s.stages.size()) {
      const HostPixelSources::Stage& stage = s.stages[k];
      const bool from_instance = (stage.flags & 1) != 0;
      f32 v = stage.value;
      if (from_instance && !s.instance_values.empty()) {
        v = s.instance_values[std::bit_cast<u32>(stage.value)];
      }
      if (from_instance || v != 1.0f) {
        put(176 + k, v, v, v, v);
      }
    }
    dirty |= group((176 + k) / 4);
  }
  u32 entries = 0;
  while (at() == 104 && 204 + entries < kGpuFloatConstantCount) {
    const u32 b = code + 2 < end ? code[2] : 0u;
    put(204 + entries, s.table[b >> 24], s.table[(b >> 16) & 0xFF], s.table[(b >> 8) & 0xFF], s.table[b & 0xFF]);
    ++entries;
    code += std::min<std::ptrdiff_t>(3, end - code);
  }
  if (entries != 0) {
    dirty |= HostRange(51, (203 + entries) / 4);
  }
  out.dirty |= dirty;
}

// The parts a frame's draws pass in turn: each its own binding list (a
// share of the codes, in the walk's order, with ranges, stage codes and
// parameter quads of its own) and its own sources (float table, stages,
// evaluated values, the part's words), as materials differ.
constexpr u32 kPixelParts = 16;
constexpr u32 kPixelPartBytes = 0x1000;

// One part's binding list: each code of the walk's order kept or left out,
// one code of each range, a share of the stage codes and up to three
// parameter quads.
std::vector<u32> PixelList(std::mt19937& rng) {
  auto keep = [&rng] { return rng() % 4 != 0; };
  auto pick = [&rng](u32 first, u32 last) { return first + rng() % (last - first + 1); };
  std::vector<u32> list;
  for (u32 code : {0u, 1u, 12u, 2u, 4u, 5u, 6u, 14u, 7u, 8u, 9u, 10u, 11u, 16u, 17u, 18u}) {
    if (keep()) list.push_back(code);
  }
  constexpr std::pair<u32, u32> kRanges[] = {{29, 36}, {38, 45}, {47, 54}, {56, 63}, {74, 81}, {83, 102}};
  for (auto [first, last] : kRanges) {
    if (keep()) list.push_back(pick(first, last));
  }
  for (u32 code = 20; code <= 27; ++code) {
    if (keep()) list.push_back(code);
  }
  for (u32 quad = rng() % 4; quad != 0; --quad) {
    list.insert(list.end(), {104u, 0u, static_cast<u32>(rng())});
  }
  list.push_back(106);
  return list;
}

struct PixelSetup {
  struct Part {
    u32 part = 0;
    u32 words = 0;
    u32 count = 0;
    u32 values = 0;
  };
  std::vector<Part> parts;
  std::vector<HostPixelSources> host;
  bool same = true;  // the host walk gives the guest walk's registers and groups, part by part

  explicit PixelSetup(DrawSetup&) {
    const u32 area = tol::kernel::ReserveVirtualRange(kPixelParts * kPixelPartBytes, 0);
    const u32 ends[5] = {1, 2, 4, 6, 8};
    for (u32 i = 0; i < 5; ++i) {
      EffectParameters().lightClassEnd[i] = ends[i];
    }
    std::mt19937 rng(17);
    for (u32 n = 0; n < kPixelParts; ++n) {
      const u32 base = area + n * kPixelPartBytes;
      const f32 shift = 0.125f * static_cast<f32>(n);
      Part q;
      q.part = base;
      const u32 table = base + 0x100;
      const u32 stages = table + 0x400;
      q.values = stages + 0x200;
      q.words = q.values + 0x200;
      std::memset(Translate<u8>(base), 0, kPixelPartBytes);
      for (u32 i = 0; i < 256; ++i) {
        Store<f32>(table + 4 * i, 0.5f + static_cast<f32>(i) + shift);
      }
      Store<u32>(q.part + mesh_part::kFloatTable, table);
      Store<f32>(q.part + pixel_constant::kPartValueCode8, 1.5f * static_cast<f32>(n));
      Store<u8>(q.part + pixel_constant::kPartIndexCode9, static_cast<u8>(rng()));
      Store<u8>(q.part + pixel_constant::kPartIndexCode10, static_cast<u8>(rng()));
      Store<u8>(q.part + pixel_constant::kPartIndexCode10 + 1, static_cast<u8>(rng()));
      for (u32 k = 0; k < 8; ++k) {
        const u32 stage = stages + 0x20 + 20 * k;
        Store<u32>(stages + 4 * k, stage);
        Store<f32>(stage + pixel_constant::kStageValue, k == n % 8 ? 1.0f : 0.25f * static_cast<f32>(k) + shift);
      }
      Store<u32>(q.part + kMeshPartStageCountOffset, 8);
      Store<u32>(q.part + kMeshPartStageListOffset, stages);
      for (u32 i = 0; i < 64; ++i) {
        Store<f32>(q.values + 4 * i, static_cast<f32>(i) - shift);
      }
      const std::vector<u32> list = PixelList(rng);
      q.count = static_cast<u32>(list.size());
      for (u32 i = 0; i < q.count; ++i) {
        Store<u32>(q.words + 4 * i, list[i]);
      }
      parts.push_back(q);
      host.push_back(MakeHostSources(q, table, stages));
      same = same && Agree(q, host.back());
    }
  }
  // One part's walk on both sides from the same registers.
  static bool Agree(const Part& q, const HostPixelSources& sources) {
    FillPixel(-1.0f);
    GpuDevice& d = *Translate<GpuDevice>(DrawDevice());
    d.pixelConstantDirty = 0;
    MaterialConstants::UploadVertexShaderConstants(q.part, q.words, q.count, q.values, 1, 0);
    HostRegisters h;
    for (auto& r : h.r) {
      r[0] = r[1] = r[2] = r[3] = -1.0f;
    }
    h.dirty = 0;
    HostPixelWalk(sources, 1, h);
    bool same = h.dirty == d.pixelConstantDirty.value();
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        same = same && std::bit_cast<u32>(h.r[r][c]) == std::bit_cast<u32>(d.pixelConstants[r][c].value());
      }
    }
    return same;
  }
  // Host copies of the sources the guest walk reads (world space, as the
  // upload is asked for).
  static HostPixelSources MakeHostSources(const Part& q, u32 table, u32 stages) {
    HostPixelSources host;
    for (u32 i = 0; i < q.count; ++i) {
      host.codes.push_back(Load<u32>(q.words + 4 * i));
    }
    auto vector = [](const auto& v) { return Vector{v[0], v[1], v[2], v[3]}; };
    const PixelConstantSources& k = PixelConstantValues();
    host.scene = vector(SceneParameterVector().get());
    host.shading = vector(ViewShadingVector().get());
    host.fixed_a = vector(k.fixedVectorA);
    host.fixed_b = vector(k.fixedVectorB);
    host.range_factor = k.sceneRangeFactor;
    host.range_start = k.sceneRangeStart;
    host.range_end = k.sceneRangeEnd;
    const TransformCache& cache = GlobalTransformCache();
    for (u32 i = 0; i < 4; ++i) {
      for (u32 c = 0; c < 4; ++c) {
        host.inverse_view[i][c] = cache.inverseView.m[4 * i + c];
        host.inverse_world[i][c] = cache.inverseWorld.m[4 * i + c];
        host.world[i][c] = cache.world.m[4 * i + c];
      }
    }
    host.part_value = Load<f32>(q.part + pixel_constant::kPartValueCode8);
    host.index9 = Load<u8>(q.part + pixel_constant::kPartIndexCode9);
    host.index10[0] = Load<u8>(q.part + pixel_constant::kPartIndexCode10);
    host.index10[1] = Load<u8>(q.part + pixel_constant::kPartIndexCode10 + 1);
    host.combiner = Load<u32>(q.part + pixel_constant::kPartCombiner);
    for (u32 i = 0; i < host.table.size(); ++i) {
      host.table[i] = Load<f32>(table + 4 * i);
    }
    for (u32 i = 0; i < Load<u32>(q.part + kMeshPartStageCountOffset); ++i) {
      const u32 stage = Load<u32>(stages + 4 * i);
      host.stages.push_back(
          {Load<u32>(stage + pixel_constant::kStageSourceFlags), Load<f32>(stage + pixel_constant::kStageValue)});
    }
    const EffectParameterBlock& e = EffectParameters();
    for (u32 i = 0; i < 8; ++i) {
      host.vectors1[i] = vector(e.lightVectors1[0][i]);
      host.vectors2[i] = vector(e.lightVectors2[0][i]);
      host.values1[i] = vector(e.lightValues1[i]);
      host.values2[i] = vector(e.lightValues2[i]);
    }
    for (u32 i = 0; i < 5; ++i) {
      host.ends[i] = e.lightClassEnd[i];
    }
    for (u32 i = 0; i < host.values.size(); ++i) {
      host.values[i] = {Load<f32>(q.values + 16 * i), Load<f32>(q.values + 16 * i + 4),
                        Load<f32>(q.values + 16 * i + 8), Load<f32>(q.values + 16 * i + 12)};
    }
    return host;
  }
  static void FillPixel(f32 v) {
    GpuDevice& d = *Translate<GpuDevice>(DrawDevice());
    for (u32 r = 0; r < kGpuFloatConstantCount; ++r) {
      for (u32 c = 0; c < 4; ++c) {
        d.pixelConstants[r][c] = v;
      }
    }
  }
};

PixelSetup& Pixel() {
  static PixelSetup* setup = new PixelSetup(Setup());
  Setup();
  return *setup;
}

void PixelConstantUpload(benchmark::State& state) {
  PixelSetup& p = Pixel();
  u32 next = 0;
  for (auto _ : state) {
    const PixelSetup::Part& q = p.parts[next];
    next = next + 1 == kPixelParts ? 0 : next + 1;
    MaterialConstants::UploadVertexShaderConstants(q.part, q.words, q.count, q.values, 1, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void HostPixelConstantStores(benchmark::State& state) {
  PixelSetup& p = Pixel();
  if (!p.same) {
    state.SkipWithError("the host walk's registers differ from the guest walk's");
    return;
  }
  static HostRegisters registers;
  u32 next = 0;
  for (auto _ : state) {
    const HostPixelSources& sources = p.host[next];
    next = next + 1 == kPixelParts ? 0 : next + 1;
    HostPixelWalk(sources, 1, registers);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(MaterialDrawCachedPath);
BENCHMARK(PixelConstantUpload);
BENCHMARK(HostPixelConstantStores);
BENCHMARK(HostKeyBuildAndCompare);

static const BenchRatio kMaterialDrawRatio("MaterialDrawCachedPath", "HostKeyBuildAndCompare");
static const BenchRatio kPixelConstantRatio("PixelConstantUpload", "HostPixelConstantStores");

// The renderer's helpers that run for every drawn element or lit draw: the
// vector-stream transform (a quad's four corners in place, and a long
// stream) and the light-set update of eight lights of mixed types, each
// against plain host code doing the same arithmetic on host-order floats.
// The lights move between frames as a scene's do (each circles and turns
// at its own rate, in a cycle of kLightFrames frames worked out once):
// each frame first stores its lights' places into their node matrices,
// the host loop into its copies.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/lighting/light_set.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Measures the two per-draw helpers on guest memory beside host loops fed the same numbers. The
// two lazily built setups, one for streams and one for lights, share one guest address space; each
// fills guest memory and a host copy from the same values, so a pair differs in byte order and
// code, not in input. A benchmark fetches its setup first, which also makes that address space
// current, and then loops over work that restores or moves its input every round. The ratios at
// the end pair the benchmarks by name.
constexpr u32 kStreamLength = 1000;

using Vec = std::array<f32, 4>;

// One guest address space and one image for both setups.
struct Guest {
  // Members are built in this order and destroyed in reverse, so the address space exists before
  // the image builder and outlives it.
  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
};
// Other benchmarks run on address spaces of their own, and a round runs
// them all before these come again: every use makes this one current.
Guest& SharedGuest() {
  // Built on first use, not at program start, and then kept, so guest addresses held by the setups
  // stay good for the whole run.
  static Guest guest;
  tol::memory::SetCurrent(&guest.environment.memory());
  return guest;
}

struct StreamSetup {
  // This initialiser calls SharedGuest, which makes the address space current before the
  // constructor body stores through guest addresses.
  orv::testing::ImageBuilder& image = SharedGuest().image;
  u32 matrix = 0, corners = 0, fresh = 0, stream_in = 0, stream_out = 0;
  std::array<f32, 16> host_matrix{};
  std::vector<Vec> host_in, host_out;
  StreamSetup() {
    // The fixed seed gives the same matrix and vectors in every run, so results can be compared
    // between runs.
    std::mt19937 rng(5);
    matrix = image.Reserve(64, 16);
    corners = image.Reserve(64, 16);
    fresh = image.Reserve(64, 16);
    stream_in = image.Reserve(16 * kStreamLength, 16);
    stream_out = image.Reserve(16 * kStreamLength, 16);
    for (u32 i = 0; i < 16; ++i) {
      host_matrix[i] = static_cast<f32>(rng() % 100) / 10.0f;
      Store<f32>(matrix + 4 * i, host_matrix[i]);
    }
    host_in.resize(kStreamLength);
    host_out.resize(kStreamLength);
    for (u32 k = 0; k < kStreamLength; ++k) {
      for (u32 j = 0; j < 4; ++j) {
        host_in[k][j] = static_cast<f32>(rng() % 1000) / 10.0f;
        Store<f32>(stream_in + 16 * k + 4 * j, host_in[k][j]);
        // The first four stream vectors double as the corners' source, the same four that
        // HostStreamFourCorners takes from host_in.
        if (k < 4) Store<f32>(fresh + 16 * k + 4 * j, host_in[k][j]);
      }
    }
  }
};

StreamSetup& Stream() {
  static StreamSetup setup;
  // The constructor runs once only; on later calls this is what switches back from another
  // benchmark's address space.
  SharedGuest();
  return setup;
}

// Row vector times row-major matrix: component j sums v[i] * m[4 * i + j], so {1, 0, 0, 0} gives
// the matrix's first row. The result is built in a separate vector, which lets a caller assign it
// back over its own input.
Vec HostTransform(const Vec& v, const std::array<f32, 16>& m) {
  Vec out;
  for (u32 j = 0; j < 4; ++j) {
    f32 sum = v[0] * m[j];
    sum = sum + v[1] * m[4 + j];
    sum = sum + v[2] * m[8 + j];
    sum = sum + v[3] * m[12 + j];
    out[j] = sum;
  }
  return out;
}

// The corners start fresh every round, as each drawn element's do.
void StreamTransformFourCorners(benchmark::State& state) {
  StreamSetup& s = Stream();
  u8* corners = Translate<u8>(s.corners);
  const u8* fresh = Translate<const u8>(s.fresh);
  for (auto _ : state) {
    // The transform writes over its input. Without this copy each round would transform the last
    // round's result, and with matrix entries from 0 to 9.9 the values would soon grow to
    // infinity. Both sides are guest-order bytes, so a raw copy needs no swapping.
    std::memcpy(corners, fresh, 64);
    benchmark::DoNotOptimize(TransformStreamVec4(s.corners, 16, s.corners, 16, 4, s.matrix));
    benchmark::ClobberMemory();
  }
}

void HostStreamFourCorners(benchmark::State& state) {
  StreamSetup& s = Stream();
  for (auto _ : state) {
    std::array<Vec, 4> corners = {s.host_in[0], s.host_in[1], s.host_in[2], s.host_in[3]};
    // Makes the compiler treat the corners as unknown values, so it can't work out the products
    // ahead of the loop. The copy above it is timed, as the guest side's is.
    benchmark::DoNotOptimize(corners);
    for (Vec& c : corners) c = HostTransform(c, s.host_matrix);
    benchmark::DoNotOptimize(corners);
    benchmark::ClobberMemory();
  }
}

void StreamTransformThousand(benchmark::State& state) {
  StreamSetup& s = Stream();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TransformStreamVec4(s.stream_out, 16, s.stream_in, 16, kStreamLength, s.matrix));
    benchmark::ClobberMemory();
  }
}

void HostStreamThousand(benchmark::State& state) {
  StreamSetup& s = Stream();
  for (auto _ : state) {
    for (u32 k = 0; k < kStreamLength; ++k) s.host_out[k] = HostTransform(s.host_in[k], s.host_matrix);
    benchmark::DoNotOptimize(s.host_out.data());
    benchmark::ClobberMemory();
  }
}

// Eight lights, two of each of the types 2, 3, 5 and 6, all passing their
// test, in a view with a light space set up.
constexpr u32 kLightFrames = 64;

struct LightSetup {
  orv::testing::ImageBuilder& image = SharedGuest().image;
  u32 view = 0, space = 0, set = 0;
  struct HostLight {
    u32 type;
    Vec colour, direction, position;
    f32 y, z, lo, hi;
  };
  std::array<HostLight, 8> lights{};
  // Each frame's light directions and positions.
  struct LightPlace {
    Vec direction, position;
  };
  std::array<std::array<LightPlace, 8>, kLightFrames> frames{};
  std::array<u32, 8> nodes{};
  std::array<f32, 16> rows{};
  Vec reference{7, 8, 9, 10};
  LightSetup() {
    // Half of what each light's derived[0] is set to below (1.0); the host loop compares the same
    // two numbers.
    Store<f32>(kLightTestThreshold + 8, 0.5f);
    Store<f32>(kConeEqualStep, 0.125f);
    Store<f32>(kConeFloor, 0.0625f);
    Store<f32>(kConeAngleScale, 0.75f);
    view = image.Reserve(sizeof(RenderView), 16);
    std::memset(Translate<u8>(view), 0, sizeof(RenderView));
    Store<u32>(kCurrentRenderView, view);
    space = image.Reserve(sizeof(LightSpace), 16);
    std::memset(Translate<u8>(space), 0, sizeof(LightSpace));
    // A quarter turn about z, scaled by two, with the translation in the last row. As a row
    // vector, (1, 2, 3, 1) becomes (-2 * 2 + 1, 2 * 1 - 3, 2 * 3 + 5, 1) = (-3, -1, 11, 1).
    // Because of the scale, a transformed direction has to be normalised again.
    rows = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 1, -3, 5, 1};
    for (u32 i = 0; i < 16; ++i) Translate<LightSpace>(space)->toSpace[i] = rows[i];
    for (u32 i = 0; i < 4; ++i) Translate<LightSpace>(space)->scale[i] = reference[i];
    set = image.Reserve(sizeof(LightSet), 16);
    std::memset(Translate<u8>(set), 0, sizeof(LightSet));
    RenderView& v = *Translate<RenderView>(view);
    v.entryCount = 8;
    const u32 types[8] = {2, 2, 3, 3, 5, 5, 6, 6};
    for (u32 k = 0; k < 8; ++k) {
      HostLight& l = lights[k];
      l = {types[k],
           {0.5f, 0.25f, 1.0f, 0.0f},
           {1.0f, 2.0f, 2.0f + k, 0.0f},
           {1.0f + k, 2.0f, 3.0f, 1.0f},
           0.25f,
           0.75f,
           0.25f,
           0.5f};
      RenderViewEntry& e = v.entries[k];
      e.derived[0] = 1.0f;
      e.derived[1] = l.y;
      e.derived[2] = l.z;
      for (u32 i = 0; i < 4; ++i) e.colour[i] = l.colour[i];
      e.sortClass = l.type;
      const u32 p = image.Reserve(48, 16);
      std::memset(Translate<u8>(p), 0, 48);
      Store<u32>(p, 3);
      Store<f32>(p + 4, l.lo);
      Store<f32>(p + 8, l.hi);
      e.record = p;
      // A 4x4 matrix of which just the last two rows are filled here: the direction at byte 32 and
      // the position at byte 48. Move writes the same two rows as elements 8 and 12.
      const u32 data = image.Reserve(64, 16);
      for (u32 i = 0; i < 4; ++i) {
        Store<f32>(data + 32 + 4 * i, l.direction[i]);
        Store<f32>(data + 48 + 4 * i, l.position[i]);
      }
      e.nodeMatrix = data;
      nodes[k] = data;
    }
    for (u32 f = 0; f < kLightFrames; ++f) {
      for (u32 k = 0; k < 8; ++k) {
        // Light k makes 1 + k % 3 whole turns in the cycle and starts k radians in, so frame 64
        // joins frame 0 without a jump. Light 4, for example, makes two turns and at frame 16 is
        // pi past its start.
        const f32 a = 6.2831853f * static_cast<f32>(f * (1 + k % 3)) / kLightFrames + static_cast<f32>(k);
        const HostLight& l = lights[k];
        // The direction turns about z and keeps its length; the position runs round a circle of
        // radius 2 about the light's first place. Both keep their z.
        frames[f][k] = {{l.direction[0] * std::cos(a) - l.direction[1] * std::sin(a),
                         l.direction[0] * std::sin(a) + l.direction[1] * std::cos(a), l.direction[2], 0.0f},
                        {l.position[0] + 2.0f * std::cos(a), l.position[1] + 2.0f * std::sin(a), l.position[2], 1.0f}};
      }
    }
    MatrixChangeFlags() = 0;
  }
  // Stores a frame's light places into the lights' node matrices.
  void Move(u32 frame) const {
    for (u32 k = 0; k < 8; ++k) {
      const LightPlace& p = frames[frame % kLightFrames][k];
      be<f32>* m = Translate<be<f32>>(nodes[k]);
      for (u32 i = 0; i < 4; ++i) {
        m[8 + i] = p.direction[i];
        m[12 + i] = p.position[i];
      }
    }
  }
};

LightSetup& Lights() {
  static LightSetup setup;
  SharedGuest();
  return setup;
}

void LightSetUpdateEightMixed(benchmark::State& state) {
  LightSetup& s = Lights();
  u32 frame = 0;
  for (auto _ : state) {
    // Timed with the update, as the host loop's copying of places is. Both counters start at 0, so
    // both sides walk the same frames.
    s.Move(frame++);
    LightSet::Update(s.space, s.set, 0);
    benchmark::ClobberMemory();
  }
}

// Refines the reciprocal square root with one Newton step. For (1, 2, 2, 0), d is 9 and e is 1/3,
// the bracket is 1.5 - 4.5 / 9 = 1, and r stays 1/3. A zero vector would give NaN; the directions
// here have a z of at least 2.
Vec HostNormalise(const Vec& v) {
  const f32 d = ((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]) + v[3] * v[3];
  const f32 e = 1.0f / std::sqrt(d);
  const f32 r = (1.5f - (e * e) * (0.5f * d)) * e;
  return {v[0] * r, v[1] * r, v[2] * r, v[3] * r};
}

// The same selection (a test per light, append) and per-slot arithmetic
// over host-order arrays.
void HostLightSetEightMixed(benchmark::State& state) {
  LightSetup& s = Lights();
  struct Slots {
    Vec direction[8], space_direction[8], position[8], space_position[8], cone[8], colour[8];
    u32 key = 0, count = 0;
  } out{};
  // With position false the translation row is left out and w is ignored, which is what a
  // direction needs.
  const auto take = [&](const Vec& v, f32 w, bool position) {
    Vec t;
    for (u32 j = 0; j < 4; ++j) {
      f32 sum = v[0] * s.rows[j];
      sum = sum + v[1] * s.rows[4 + j];
      sum = sum + v[2] * s.rows[8 + j];
      if (position) sum = sum + w * s.rows[12 + j];
      t[j] = sum;
    }
    return t;
  };
  // A working copy, so that moving the lights leaves the shared setup unchanged for later runs;
  // the chosen pointers below point into it.
  std::array<LightSetup::HostLight, 8> lights = s.lights;
  u32 frame = 0;
  for (auto _ : state) {
    for (u32 k = 0; k < 8; ++k) {
      const LightSetup::LightPlace& p = s.frames[frame % kLightFrames][k];
      lights[k].direction = p.direction;
      lights[k].position = p.position;
    }
    ++frame;
    out.count = 0;
    out.key = 0;
    const LightSetup::HostLight* chosen[8];
    for (const auto& l : lights) {
      const f32 test = 1.0f;
      if (test > 0.5f && out.count < 8) chosen[out.count++] = &l;
    }
    for (u32 i = 0; i < out.count; ++i) {
      const auto& l = *chosen[i];
      // Four bits per slot, slot 0 lowest: the types 2, 2, 3, 3, 5, 5, 6, 6 give 0x66553322. Eight
      // slots fill the 32 bits exactly, and the key must be cleared every round because bits are
      // only added.
      out.key |= l.type << (4 * i);
      Vec c = l.colour;
      c[3] = 0.0f;
      out.colour[i] = c;
      if (l.type == 2 || l.type == 3) {
        out.direction[i] = HostNormalise(l.direction);
        Vec t = take(out.direction[i], 0.0f, false);
        t[3] = 0.0f;
        out.space_direction[i] = HostNormalise(t);
      }
      if (l.type == 3) {
        out.position[i] = l.position;
        // Cosines of the scaled angles, about 0.982 for lo and 0.931 for hi, worked out in double
        // and then narrowed.
        out.cone[i] = {static_cast<f32>(std::cos(static_cast<f64>(0.75f * l.lo))),
                       static_cast<f32>(std::cos(static_cast<f64>(0.75f * l.hi))), l.y, 0.0f};
        out.space_position[i] = take(l.position, l.position[3], true);
        out.space_position[i][3] = l.z;
        out.colour[i][3] = 1.0f;
      } else if (l.type >= 5) {
        out.position[i] = l.position;
        out.cone[i] = {s.reference[0], s.reference[1], s.reference[2], l.y};
        // Reads the light's own position, whose w is still 1; the slot's copy has its w replaced
        // two lines down.
        out.space_position[i] = take(l.position, l.type == 5 ? l.position[3] : 1.0f, true);
        out.space_position[i][3] = l.z;
        out.position[i][3] = l.z;
        out.colour[i][3] = l.type == 5 ? 2.0f : 3.0f;
      }
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(StreamTransformFourCorners);
BENCHMARK(HostStreamFourCorners);
BENCHMARK(StreamTransformThousand);
BENCHMARK(HostStreamThousand);
BENCHMARK(LightSetUpdateEightMixed);
BENCHMARK(HostLightSetEightMixed);

// Goal: each at least 0.5.
static const BenchRatio kCornersRatio("StreamTransformFourCorners", "HostStreamFourCorners");
// The strings must match the registered benchmark names, so renaming a function means changing
// them too.
static const BenchRatio kThousandRatio("StreamTransformThousand", "HostStreamThousand");
static const BenchRatio kLightSetRatio("LightSetUpdateEightMixed", "HostLightSetEightMixed");

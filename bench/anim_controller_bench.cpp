// The animation controllers' hot paths against what a user would write in
// plain C++ over host data: the key search of a 64-key list in guest memory
// against std::upper_bound over the same keys in host order, and the
// whole-controller evaluation of a 64-channel byte-valued controller, of a
// 64-channel keyframe controller and of a 64-channel 16-bit controller
// (three tracks of 32 keys each) against a loop over the same cubics from
// host floats.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/anim/controllers/curve_controller.h"
#include "port/game/anim/controllers/key_search.h"
#include "port/game/anim/controllers/keyframe_controller.h"
#include "port/game/anim/controllers/track_builder.h"
#include "port/game/core/maths/cpu_clones.h"

namespace {

using orv::testing::BuiltController;
using orv::testing::ControllerSpec;
using orv::testing::PlacedTrack;

// One list length serves both key lists: 64 keys of two bytes fill 128 bytes, well inside the
// 0x1000 between kEvenList and kJitteredList. The addresses below are fixed by hand and this file
// has no check for overlap, so larger data means going over the gaps again.
constexpr u32 kKeys = 64;
constexpr u32 kEvenList = 0x90000000;
constexpr u32 kJitteredList = 0x90001000;
constexpr u32 kController = 0x90010000;
constexpr u32 kOutputs = 0x90100000;
constexpr u32 kChannels = 64;
constexpr u32 kTrackKeys = 16;
// 960 divides evenly by both track lengths, so key end times are exact: 60 ticks apart with 16
// keys, 30 apart with 32.
constexpr u32 kLastTime = 960;
constexpr u32 kKeyframeController = 0x90200000;
constexpr u32 kQuantisedController = 0x90400000;
constexpr u32 kWideKeys = 32;

// Owns the address space and everything placed in it. The u32 members are guest addresses,
// meaningful only while this memory is the current one. A single generator feeds every step of the
// constructor, so reordering or adding a draw changes all the data built after it.
struct Setup {
  tol::memory::GuestMemory memory;
  std::vector<u16> even;
  std::vector<u16> jittered;
  std::vector<s32> queries;
  BuiltController controller;
  BuiltController keyframe;
  BuiltController quantised;
  u32 defaults = 0;
  u32 poses = 0;
  u32 states = 0;

  Setup() {
    // Must come first: the stores and controller builds below write through the current address
    // space.
    tol::memory::SetCurrent(&memory);
    std::mt19937 rng(11);
    for (u32 k = 0; k < kKeys; ++k) {
      even.push_back(static_cast<u16>(10 * (k + 1)));
      // The offset runs from -4 to +4 on a spacing of 10, so neighbours stay at least 2 apart and
      // the list remains strictly ascending. The first key falls in 6..14 and the second in
      // 16..24.
      jittered.push_back(static_cast<u16>(10 * (k + 1) + static_cast<int>(rng() % 9) - 4));
    }
    for (u32 k = 0; k < kKeys; ++k) {
      Store<u16>(kEvenList + 2 * k, even[k]);
      Store<u16>(kJitteredList + 2 * k, jittered[k]);
    }
    for (int i = 0; i < 1024; ++i) {
      // Queries cover 0..639. The even list ends at 640, so a key above the query exists there
      // each time; the jittered list may end as low as 636, and then a query of 638 takes the
      // past-the-end case.
      queries.push_back(static_cast<s32>(rng() % (10 * kKeys)));
    }
    BuildController16x8(rng);
    BuildWideControllers(rng);
  }
  ~Setup() { tol::memory::SetCurrent(nullptr); }

  // Every channel with a translation, a rotation and a scale of `keys` keys
  // over 0..960.
  static ControllerSpec WideSpec(std::mt19937& rng, u32 keys) {
    ControllerSpec spec;
    spec.channels.resize(kChannels);
    auto track = [&](u32 components) {
      std::vector<u32> ends;
      for (u32 k = 0; k < keys; ++k) {
        // Multiplying before dividing makes the last end time exactly kLastTime for any nonzero
        // key count. With 32 keys the ends are 30, 60, and so on up to 960.
        ends.push_back((k + 1) * kLastTime / keys);
      }
      return orv::testing::MakeTrack(components, ends, 0, [&](u32, u32 e) {
        f32 unit = static_cast<f32>(rng() % 1000) / 1000.0f;
        // Values lie in 0..0.999 when e is a multiple of 3 and in -0.5..0.499 otherwise. The
        // generator is captured by reference, so each track continues the random sequence instead
        // of repeating it.
        return e % 3 == 0 ? unit : unit - 0.5f;
      });
    };
    // Every channel gets all three tracks, because RunPlainCubics finds a track by position as 3 *
    // c + part and would read the wrong one if any were left out.
    for (auto& c : spec.channels) {
      c.firstVector = track(3);
      c.rotation = track(4);
      c.secondVector = track(3);
    }
    return spec;
  }

  void BuildWideControllers(std::mt19937& rng) {
    ControllerSpec spec = WideSpec(rng, kWideKeys);
    // One spec builds both controllers, so their curves start from the same values. The keyframe
    // choice has to be cleared before the second build, which is selected by its encoding instead.
    spec.keyframe = KeyframeClass::kSequentialCubic;
    keyframe = orv::testing::BuildController(spec, kKeyframeController);
    spec.keyframe.reset();
    spec.encoding = CurveEncoding::k16x16;
    quantised = orv::testing::BuildController(spec, kQuantisedController);
  }

  // Every channel with both vectors and a rotation of 16 keys over 0..960.
  void BuildController16x8(std::mt19937& rng) {
    ControllerSpec spec;
    spec.encoding = CurveEncoding::k16x8;
    spec.channels.resize(kChannels);
    auto track = [&](u32 components) {
      std::vector<u32> ends;
      for (u32 k = 0; k < kTrackKeys; ++k) {
        ends.push_back((k + 1) * kLastTime / kTrackKeys);
      }
      return orv::testing::MakeTrack(components, ends, 0, [&](u32, u32 e) {
        f32 unit = static_cast<f32>(rng() % 1000) / 1000.0f;
        return e % 3 == 0 ? unit : unit - 0.5f;
      });
    };
    for (auto& c : spec.channels) {
      c.firstVector = track(3);
      c.rotation = track(4);
      c.secondVector = track(3);
    }
    controller = orv::testing::BuildController(spec, kController);
    // Output blocks are handed out one after another from kOutputs. Rounding each size up to a
    // multiple of 16 keeps every block 16-byte aligned: a request for 20 bytes advances next by
    // 32. These blocks serve the wide controllers too, as all three have kChannels channels.
    u32 next = kOutputs;
    auto reserve = [&](u32 size) {
      u32 at = next;
      next += (size + 15) & ~15u;
      return at;
    };
    defaults = reserve(sizeof(AnimDefaults));
    poses = reserve(48 * kChannels);
    states = reserve(kChannels);
    AnimDefaults& d = *Translate<AnimDefaults>(defaults);
    d.firstVectorDefaults = reserve(16 * kChannels);
    d.rotationDefaults = reserve(16 * kChannels);
    d.secondVectorDefaults = reserve(16 * kChannels);
  }
};

// Other benchmarks run on address spaces of their own: make this one current.
Setup& TheSetup() {
  // Built on the first call, which each benchmark makes before its timed loop, so construction is
  // never part of a measurement.
  static Setup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void FindKeyIndexU16Even(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s32 sum = 0;
    for (s32 t : s.queries) {
      sum += FindKeyIndexU16(t, kKeys, kEvenList);
    }
    // Using the sum keeps the compiler from dropping searches whose results would otherwise go
    // nowhere.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
}

void FindKeyIndexU16Jittered(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s32 sum = 0;
    for (s32 t : s.queries) {
      sum += FindKeyIndexU16(t, kKeys, kJitteredList);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
}

// Gives the index of the first key greater than t, or the last index when there is none. On the
// even list 9 gives 0, 10 gives 1 because a key equal to t is passed over, and 640 gives 63. The
// comparison is made in s32, so t is not narrowed to the key type. An empty list would give -1,
// which callers here never pass.
s32 UpperBoundIndex(const std::vector<u16>& keys, s32 t) {
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](s32 v, u16 k) { return v < static_cast<s32>(k); });
  return it == keys.end() ? static_cast<s32>(keys.size()) - 1 : static_cast<s32>(it - keys.begin());
}

void UpperBoundEven(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s32 sum = 0;
    for (s32 t : s.queries) {
      sum += UpperBoundIndex(s.even, t);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
}

void UpperBoundJittered(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    s32 sum = 0;
    for (s32 t : s.queries) {
      sum += UpperBoundIndex(s.jittered, t);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.queries.size()));
}

// Times that walk through the keys without repeating a segment pattern.
f32 TimeAt(u64 i) { return static_cast<f32>((i * 37) % (kLastTime * 4)) * 0.25f; }

void CurveController16x8EvaluateAll(benchmark::State& state) {
  Setup& s = TheSetup();
  auto& controller = *Translate<CurveController16x8>(s.controller.address);
  auto* poses = Translate<ChannelPose>(s.poses);
  auto* defaults = Translate<AnimDefaults>(s.defaults);
  auto* states = Translate<u8>(s.states);
  // Each pass moves the time on by 9.25 and wraps below 960, so 0, 9.25, 18.5 and so on. The
  // sequence repeats after 3840 passes and never reaches the last key's end.
  u64 i = 0;
  for (auto _ : state) {
    controller.EvaluateAll(poses, nullptr, nullptr, states, defaults, TimeAt(i++), nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void CurveController16x8EvaluatePose64(benchmark::State& state) {
  Setup& s = TheSetup();
  auto& controller = *Translate<CurveController16x8>(s.controller.address);
  auto* poses = Translate<ChannelPose>(s.poses);
  auto* defaults = Translate<AnimDefaults>(s.defaults);
  u64 i = 0;
  for (auto _ : state) {
    // One time is shared by all 64 channels, so a pass produces the same whole pose as one
    // EvaluateAll call and the two can face the same yardstick.
    f32 time = TimeAt(i++);
    for (u32 c = 0; c < kChannels; ++c) {
      controller.EvaluatePose(time, &poses[c], defaults, c);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

// The same cubics from host floats, as a plain loop would keep them: end
// times and coefficients of every track in host order.
struct HostTrack {
  u32 components;
  std::vector<u16> ends;
  std::vector<f32> values;  // start point, then c1, c2 and end point per key
};

// Copies the end times and decoded values out of the built controller, so the plain loop works on
// the same curves without touching guest memory.
std::vector<HostTrack> HostTracks(const BuiltController& built) {
  std::vector<HostTrack> tracks;
  for (const PlacedTrack& t : built.tracks) {
    tracks.push_back({t.components, std::vector<u16>(t.endTimes.begin(), t.endTimes.end()), t.decoded});
  }
  return tracks;
}

// Inlined by force so that the loop is compiled inside each caller and takes on that caller's
// processor copies.
[[gnu::always_inline]] inline void RunPlainCubics(benchmark::State& state, const std::vector<HostTrack>& tracks) {
  // Twelve floats per channel: three parts of four slots. A three-component part leaves its fourth
  // slot at zero.
  std::vector<f32> out(kChannels * 12);
  u64 i = 0;
  for (auto _ : state) {
    f32 time = TimeAt(i++);
    // Keys are whole numbers, so searching with the truncated time finds the same segment as the
    // full time would, given that times are not negative. The fraction is added back when u is
    // computed.
    s32 whole = static_cast<s32>(time);
    f32 frac = time - static_cast<f32>(whole);
    for (u32 c = 0; c < kChannels; ++c) {
      for (u32 part = 0; part < 3; ++part) {
        const HostTrack& t = tracks[3 * c + part];
        const u32 n = t.components;
        s32 k = UpperBoundIndex(t.ends, whole);
        // The first segment starts at time 0, which no key stores. With 16 keys, time 64.75 gives
        // k = 1 and prev = 60, so u = (4 + 0.75) / 60, about 0.079. End times must be strictly
        // ascending or the divisor would be zero.
        s32 prev = k > 0 ? t.ends[k - 1] : 0;
        f32 u = (static_cast<f32>(whole - prev) + frac) / static_cast<f32>(t.ends[k] - prev);
        f32 u2 = u * u;
        f32 u3 = u2 * u;
        // The step is three points per key, not four, because a segment's end point is also the
        // next one's start. A track of 16 keys and 3 components therefore needs (3 * 16 + 1) * 3 =
        // 147 floats.
        const f32* v = &t.values[3 * static_cast<u32>(k) * n];
        f32* o = &out[12 * c + 4 * part];
        for (u32 j = 0; j < n; ++j) {
          f32 p = v[j], a = v[n + j], b = v[2 * n + j], q = v[3 * n + j];
          // The cubic coefficient is not stored but follows from the end point: u = 0 gives p, and
          // at u = 1 the other terms cancel to leave q.
          o[j] = p + a * u + b * u2 + (q - p - a - b) * u3;
        }
        // Only rotations have four components. Interpolating them one by one does not keep unit
        // length, so the result is rescaled.
        if (n == 4) {
          f32 r = 1.0f / std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2] + o[3] * o[3]);
          for (u32 j = 0; j < 4; ++j) {
            o[j] *= r;
          }
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

// The curve controllers' evaluations have a fused multiply-add copy, and so
// has the loop they face.
ORV_FMA_CLONES [[gnu::flatten]] void PlainCubicLoop(benchmark::State& state) {
  // HostTracks runs while the argument is evaluated, before the timed loop, so the copying is not
  // measured.
  RunPlainCubics(state, HostTracks(TheSetup().controller));
}

// The same 64 x 3 tracks of 32 keys from host floats: in one copy against
// the keyframe controller, which has one; with the fused multiply-add copy
// against the 16-bit curve controller, which has it.
[[gnu::flatten]] void PlainCubicLoop32Keys(benchmark::State& state) {
  RunPlainCubics(state, HostTracks(TheSetup().keyframe));
}
ORV_FMA_CLONES [[gnu::flatten]] void PlainCubicLoop32KeysCopies(benchmark::State& state) {
  // Uses the keyframe controller's tracks here as well: the 16-bit controller comes from the same
  // spec, so channel, track and key counts agree.
  RunPlainCubics(state, HostTracks(TheSetup().keyframe));
}

// Controller has to be the class that was built at address, since the memory there is simply
// viewed as that type. Callers obtain the address through TheSetup(), which also makes the right
// address space current.
template <class Controller>
void RunWholePose(benchmark::State& state, u32 address) {
  Setup& s = TheSetup();
  auto& controller = *Translate<Controller>(address);
  auto* poses = Translate<ChannelPose>(s.poses);
  auto* defaults = Translate<AnimDefaults>(s.defaults);
  auto* states = Translate<u8>(s.states);
  u64 i = 0;
  for (auto _ : state) {
    controller.EvaluateAll(poses, nullptr, nullptr, states, defaults, TimeAt(i++), nullptr, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kChannels);
}

void SequentialCubicEvaluateAll(benchmark::State& state) {
  RunWholePose<SequentialCubicController>(state, TheSetup().keyframe.address);
}

void CurveController16x16EvaluateAll(benchmark::State& state) {
  RunWholePose<CurveController16x16>(state, TheSetup().quantised.address);
}

}  // namespace

BENCHMARK(FindKeyIndexU16Even);
BENCHMARK(UpperBoundEven);
BENCHMARK(FindKeyIndexU16Jittered);
BENCHMARK(UpperBoundJittered);
BENCHMARK(CurveController16x8EvaluateAll);
BENCHMARK(CurveController16x8EvaluatePose64);
BENCHMARK(PlainCubicLoop);
BENCHMARK(SequentialCubicEvaluateAll);
BENCHMARK(CurveController16x16EvaluateAll);
BENCHMARK(PlainCubicLoop32Keys);
BENCHMARK(PlainCubicLoop32KeysCopies);

// Pairs are matched to benchmarks by name as strings. After a rename, a pair whose text was not
// updated is skipped without a message.
static const BenchRatio kKeySearchEvenRatio("FindKeyIndexU16Even", "UpperBoundEven");
static const BenchRatio kKeySearchJitteredRatio("FindKeyIndexU16Jittered", "UpperBoundJittered");
static const BenchRatio kEvaluateAllRatio("CurveController16x8EvaluateAll", "PlainCubicLoop");
static const BenchRatio kEvaluatePoseRatio("CurveController16x8EvaluatePose64", "PlainCubicLoop");
static const BenchRatio kKeyframeRatio("SequentialCubicEvaluateAll", "PlainCubicLoop32Keys");
static const BenchRatio kQuantisedRatio("CurveController16x16EvaluateAll", "PlainCubicLoop32KeysCopies");

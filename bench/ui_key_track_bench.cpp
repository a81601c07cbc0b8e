// The widgets' key evaluation, run once per widget and frame: tracks of
// 56-byte and of 40-byte keys in guest memory evaluated at random times,
// against what a user would write on the host: std::upper_bound over the
// key frames and a linear interpolation of the same channels in host byte
// order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "port/game/core/maths/cpu_clones.h"
#include "port/game/world/ui/ui_key_track.h"

namespace {

constexpr u32 kTracks = 0x40200000;  // the track records and their keys, in guest memory
constexpr u32 kTimes = 4096;

struct KeySetup {
  tol::memory::GuestMemory memory;
  KeySetup() { tol::memory::SetCurrent(&memory); }
  ~KeySetup() { tol::memory::SetCurrent(nullptr); }
};

void UseGuestMemory() {
  static KeySetup setup;
  tol::memory::SetCurrent(&setup.memory);
}

// The host form of a key: the same channels, native order.
struct HostKey {
  u32 frame;
  std::array<u8, 4> colour;
  f32 x, y, scaleX, scaleY, angle, depth;
  u16 shown;
  std::array<u8, 16> corners;
};

struct Track {
  u32 guest = 0;
  u32 guest40 = 0;  // the same keys without their corner colours
  std::vector<HostKey> host;
  std::vector<u32> frames;
  std::vector<f64> times;
};

const Track& TrackOf(u32 count) {
  static std::array<Track, 2> tracks;
  Track& t = tracks[count == 8 ? 0 : 1];
  if (t.guest != 0) {
    return t;
  }
  std::mt19937 rng(count);
  const u32 keys = kTracks + (count == 8 ? 0x1000 : 0x10000);
  t.guest = keys - sizeof(UiKeyTrack);
  u32 frame = 0;
  for (u32 i = 0; i < count; ++i) {
    HostKey h{};
    h.frame = frame;
    frame += 1 + rng() % 8;
    for (u8& c : h.colour) c = static_cast<u8>(rng());
    for (u8& c : h.corners) c = static_cast<u8>(rng());
    h.x = static_cast<f32>(rng() % 1000) / 7.0f;
    h.y = static_cast<f32>(rng() % 1000) / 9.0f;
    h.scaleX = 1.0f + static_cast<f32>(rng() % 10) / 10.0f;
    h.scaleY = h.scaleX;
    h.angle = static_cast<f32>(rng() % 628) / 100.0f;
    h.depth = static_cast<f32>(i / 4);
    h.shown = 1;
    t.host.push_back(h);
    t.frames.push_back(h.frame);
    UiKey56& g = *Translate<UiKey56>(keys + i * sizeof(UiKey56));
    g.head.keyId = i;
    g.head.frame = h.frame;
    std::copy(h.colour.begin(), h.colour.begin() + 3, g.head.tint);
    g.head.opacity = h.colour[3];
    g.head.x = h.x;
    g.head.y = h.y;
    g.head.scaleX = h.scaleX;
    g.head.scaleY = h.scaleY;
    g.head.angle = h.angle;
    g.head.depth = h.depth;
    g.head.shown = h.shown;
    std::copy(h.corners.begin(), h.corners.end(), g.corners);
  }
  UiKeyTrack& header = *Translate<UiKeyTrack>(t.guest);
  header.keys = keys;
  header.count = static_cast<u16>(count);
  const u32 keys40 = keys + 0x8000;
  t.guest40 = keys40 - sizeof(UiKeyTrack);
  for (u32 i = 0; i < count; ++i) {
    *Translate<UiKey40>(keys40 + i * sizeof(UiKey40)) = Translate<UiKey56>(keys + i * sizeof(UiKey56))->head;
  }
  UiKeyTrack& header40 = *Translate<UiKeyTrack>(t.guest40);
  header40.keys = keys40;
  header40.count = static_cast<u16>(count);
  std::uniform_real_distribution<f64> time(0.0, static_cast<f64>(t.frames.back()) + 1.0);
  for (u32 i = 0; i < kTimes; ++i) t.times.push_back(time(rng));
  return t;
}

void UiKeyTrackEvaluate56(benchmark::State& state) {
  UseGuestMemory();
  const Track& t = TrackOf(static_cast<u32>(state.range(0)));
  const u32 a = kTracks;
  const u32 b = kTracks + 0x100;
  for (auto _ : state) {
    for (f64 time : t.times) {
      UiKeyTrack::Evaluate56(t.guest, a, b, 0, 0, 0, time);
    }
    benchmark::DoNotOptimize(Load<f32>(a + 12));
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}

void UiKeyTrackEvaluate(benchmark::State& state) {
  UseGuestMemory();
  const Track& t = TrackOf(static_cast<u32>(state.range(0)));
  const u32 a = kTracks;
  for (auto _ : state) {
    for (f64 time : t.times) {
      UiKeyTrack::Evaluate(t.guest40, a, static_cast<f32>(time), 0, 0);
    }
    benchmark::DoNotOptimize(Load<f32>(a + 12));
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}

u8 LerpByte(u8 from, u8 to, f32 f) { return static_cast<u8>(from + static_cast<s32>((to - from) * f)); }
f32 LerpFloat(f32 from, f32 to, f32 f) { return from + (to - from) * f; }

// The evaluations have a fused multiply-add copy, and so has this loop.
ORV_FMA_CLONES [[gnu::flatten]] void HostKeyLerp(benchmark::State& state) {
  UseGuestMemory();  // the fixture tracks are built in guest memory too
  const Track& t = TrackOf(static_cast<u32>(state.range(0)));
  HostKey out{};
  for (auto _ : state) {
    for (f64 time : t.times) {
      const u32 frame = static_cast<u32>(time);
      const auto it = std::upper_bound(t.frames.begin(), t.frames.end(), frame);
      const size_t i = it == t.frames.begin() ? 0 : static_cast<size_t>(it - t.frames.begin()) - 1;
      const HostKey& c = t.host[i];
      if (i + 1 >= t.host.size()) {
        out = c;
        continue;
      }
      const HostKey& n = t.host[i + 1];
      const f32 f = static_cast<f32>(time - c.frame) / static_cast<f32>(n.frame - c.frame);
      out.frame = c.frame + static_cast<u32>((n.frame - c.frame) * f);
      for (u32 k = 0; k < 4; ++k) out.colour[k] = LerpByte(c.colour[k], n.colour[k], f);
      out.x = LerpFloat(c.x, n.x, f);
      out.y = LerpFloat(c.y, n.y, f);
      out.scaleX = LerpFloat(c.scaleX, n.scaleX, f);
      out.scaleY = LerpFloat(c.scaleY, n.scaleY, f);
      out.angle = LerpFloat(c.angle, n.angle, f);
      out.depth = LerpFloat(c.depth, n.depth, f);
      out.shown = c.shown;
      for (u32 k = 0; k < 16; ++k) out.corners[k] = LerpByte(c.corners[k], n.corners[k], f);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}

}  // namespace

BENCHMARK(UiKeyTrackEvaluate56)->Arg(8)->Arg(200);
BENCHMARK(UiKeyTrackEvaluate)->Arg(8)->Arg(200);
BENCHMARK(HostKeyLerp)->Arg(8)->Arg(200);

// Goal: at least 0.5 (half the host loop's speed) for both track lengths.
static const BenchRatio kKeys8Ratio("UiKeyTrackEvaluate56/8", "HostKeyLerp/8");
static const BenchRatio kKeys200Ratio("UiKeyTrackEvaluate56/200", "HostKeyLerp/200");
// The 40-byte evaluator against the same host loop (which also blends the
// corner colours the 40-byte keys lack): at least 0.5 as well.
static const BenchRatio kKeys40Ratio8("UiKeyTrackEvaluate/8", "HostKeyLerp/8");
static const BenchRatio kKeys40Ratio200("UiKeyTrackEvaluate/200", "HostKeyLerp/200");

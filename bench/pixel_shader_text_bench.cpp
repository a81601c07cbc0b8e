// The pixel shader text of the all-flags material description with every
// stage kind and three parameter arrays, made by path B (the feature
// passes, the generator and the kept lists) through the run time's bounded
// formatter, against glibc snprintf formatting the same snippets with the
// same values into a host buffer. The formats are the HLSL snippet pack's.
// Goal: a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/shader_text.h"
#include "testing/image_builder.h"
#include "testing/pixel_shader_snippets.h"
#include "testing/shader_description_builder.h"

namespace {

// One append as snprintf takes it: the format's text and its values in
// order, each an integer or a text, with the pattern of their kinds.
struct Append {
  std::string format;
  std::string kinds;
  std::vector<int> ints;
  std::vector<std::string> texts;
};

std::vector<Append>* g_capture = nullptr;

std::string KindsOf(const std::string& format) {
  std::string kinds;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    size_t j = i + 1;
    while (j < format.size() && std::strchr("0123456789.-+ #", format[j]) != nullptr) ++j;
    if (j < format.size() && format[j] != '%') kinds += format[j] == 's' ? 's' : 'd';
    i = j;
  }
  return kinds;
}

void Capture(u32 format, std::span<const crt::FormatArg> values) {
  Append a;
  a.format = Translate<const char>(format);
  a.kinds = KindsOf(a.format);
  for (size_t i = 0; i < a.kinds.size(); ++i) {
    const u64 bits = i < values.size() ? values[i].bits : 0;
    if (a.kinds[i] == 's') {
      a.texts.emplace_back(Translate<const char>(static_cast<u32>(bits)));
      a.ints.push_back(0);
    } else {
      a.ints.push_back(static_cast<int>(bits));
      a.texts.emplace_back();
    }
  }
  g_capture->push_back(std::move(a));
}

// The patterns the pixel pack's formats have.
int Format(char* out, size_t room, const Append& a) {
  const char* f = a.format.c_str();
  const auto s = [&](size_t i) { return a.texts[i].c_str(); };
  const auto d = [&](size_t i) { return a.ints[i]; };
  const std::string& k = a.kinds;
  if (k.empty()) return std::snprintf(out, room, "%s", f);
  if (k == "s") return std::snprintf(out, room, f, s(0));
  if (k == "ss") return std::snprintf(out, room, f, s(0), s(1));
  if (k == "sd") return std::snprintf(out, room, f, s(0), d(1));
  if (k == "ds") return std::snprintf(out, room, f, d(0), s(1));
  if (k == "sdd") return std::snprintf(out, room, f, s(0), d(1), d(2));
  if (k == "sds") return std::snprintf(out, room, f, s(0), d(1), s(2));
  if (k == "dsd") return std::snprintf(out, room, f, d(0), s(1), d(2));
  if (k == "dds") return std::snprintf(out, room, f, d(0), d(1), s(2));
  if (k == "dss") return std::snprintf(out, room, f, d(0), s(1), s(2));
  if (k == "ddds") return std::snprintf(out, room, f, d(0), d(1), d(2), s(3));
  if (k == "ssssss") return std::snprintf(out, room, f, s(0), s(1), s(2), s(3), s(4), s(5));
  int v[11] = {};
  for (size_t i = 0; i < a.ints.size() && i < 11; ++i) v[i] = a.ints[i];
  return std::snprintf(out, room, f, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10]);
}

struct TextSetup {
  tol::memory::GuestMemory memory;
  std::unique_ptr<tol::cpu::ScopedGuestThread> thread;
  orv::testing::ImageBuilder image;
  u32 description = 0;
  u32 area = 0;
  u32 buffer = 0;
  u32 slot = 0;
  std::vector<Append> appends;

  TextSetup() {
    tol::memory::SetCurrent(&memory);
    tol::ResetRegisteredState();
    InitGlobalAllocators();
    thread = std::make_unique<tol::cpu::ScopedGuestThread>("bench");
    orv::testing::PlacePixelShaderHlsl(image);
    orv::testing::ShaderDescriptionBuilder d(image);
    d.ArrayBlocks([](u32 bytes) { return AllocatorA().AllocateAligned(bytes, 16, 0); })
        .Elements({{0, 0, 0xFF}, {1, 2, 0xFF}, {0, 1, 3}})
        .Word(8, 0x15BB1F6F)
        .Word(12, 0x20)
        .Word(16, 0x8)
        .Word(20, 0x00654321)
        .Word(28, 1)
        .Word(32, 9)
        .Half(24, 0x0E4)
        .BlockWord(60, 0x000EB000)
        .BlockWord(64, 0x0000012B)
        .BlockWord(68, 0x30F00007)
        .Array(1, {0x00000011, 0x10000026})
        .Array(3, {0x10042025})
        .Array(4, {0x01000041, 0x02053006});
    description = d.Build();
    area = image.Reserve(kShaderSourceBufferSize, 16);
    slot = image.Words({0});
    buffer = image.Words({area, 0, slot});
    g_capture = &appends;
    SetShaderAppendObserver(Capture);
    Run();
    SetShaderAppendObserver(nullptr);
    g_capture = nullptr;
  }
  // The kept lists of the runs, given back in batches: each release
  // empties the parameter arrays' cache of holding allocations, and the
  // subject is the text, not that search.
  std::vector<u32> kept;
  // One text; answers its length.
  u32 Run() {
    Store<u32>(buffer, area);
    Store<u8>(area, 0);
    {
      ShaderBuildScope build;
      const ShaderTextArea bounds(buffer, area + kShaderSourceBufferSize);
      GeneratePixelShaderSourceB(description, buffer);
    }
    kept.push_back(Load<u32>(slot));
    if (kept.size() == 1024) {
      for (u32 block : kept) AllocatorA().Free(block);
      kept.clear();
    }
    return Load<u32>(buffer) - area;
  }
};

TextSetup& Setup() {
  static TextSetup setup;
  tol::memory::SetCurrent(&setup.memory);
  return setup;
}

void BM_PixelTextGuestFormatter(benchmark::State& state) {
  TextSetup& s = Setup();
  for (auto _ : state) benchmark::DoNotOptimize(s.Run());
}
BENCHMARK(BM_PixelTextGuestFormatter);

void BM_PixelTextGlibcSnprintf(benchmark::State& state) {
  TextSetup& s = Setup();
  std::vector<char> text(kShaderSourceBufferSize);
  for (auto _ : state) {
    size_t at = 0;
    for (const Append& a : s.appends) {
      const int n = Format(text.data() + at, text.size() - at, a);
      // Every snippet is formatted once; the buffer is reused when half full.
      at = at + static_cast<size_t>(n) < text.size() / 2 ? at + static_cast<size_t>(n) : 0;
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_PixelTextGlibcSnprintf);

const BenchRatio kRatio("BM_PixelTextGuestFormatter", "BM_PixelTextGlibcSnprintf");

}  // namespace

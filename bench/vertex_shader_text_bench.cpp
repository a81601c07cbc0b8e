// The vertex shader text of the all-flags material description, made by
// path B (the feature passes, the generator and the kept list) through the
// run time's bounded formatter, against glibc snprintf formatting the same
// snippets with the same values into a host buffer. The formats are the
// HLSL snippet pack's. Goal: a ratio of at least 0.5.
#include <benchmark/benchmark.h>

#include <bit>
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
#include "testing/shader_description_builder.h"
#include "testing/vertex_shader_snippets.h"

namespace {

// One append as snprintf takes it: the format's text and the values, all
// integers, one double or four texts.
struct Append {
  std::string format;
  int ints[10] = {};
  double real = 0;
  std::vector<std::string> texts;
  char kind = 'd';
};

std::vector<Append>* g_capture = nullptr;

void Capture(u32 format, std::span<const crt::FormatArg> values) {
  Append a;
  a.format = Translate<const char>(format);
  if (a.format.find("%g") != std::string::npos) {
    a.kind = 'g';
    a.real = std::bit_cast<double>(values[0].bits);
  } else if (a.format.find("%s") != std::string::npos) {
    a.kind = 's';
    for (const crt::FormatArg& v : values) a.texts.emplace_back(Translate<const char>(static_cast<u32>(v.bits)));
  } else {
    for (size_t i = 0; i < values.size() && i < 10; ++i) a.ints[i] = static_cast<int>(values[i].bits);
  }
  g_capture->push_back(std::move(a));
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
    orv::testing::PlaceVertexShaderHlsl(image);
    orv::testing::ShaderDescriptionBuilder d(image);
    d.Elements({{0, 0, 0xFF}, {1, 0, 0xFF}, {0, 1, 3}})
        .BlockWord(68, 0x7)
        .Word(8, 0x04A377A1)
        .Word(12, 0x030)
        .Word(16, 0x20E)
        .Word(20, 0x00012345)
        .Word(28, 0x1FFF);
    description = d.Build();
    Store<u16>(description + 24, 0xFFFF);
    const u32 floats = AllocatorA().Allocate(8, 0);
    Store<u32>(Load<u32>(description) + 8, floats);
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
  // empties the float-table look-up's cache of holding allocations, and
  // the subject is the text, not that search.
  std::vector<u32> kept;
  // One text; answers its length.
  u32 Run() {
    Store<u32>(buffer, area);
    Store<u8>(area, 0);
    {
      ShaderBuildScope build;
      const ShaderTextArea bounds(buffer, area + kShaderSourceBufferSize);
      GenerateVertexShaderSourceB(description, buffer);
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

void BM_VertexTextGuestFormatter(benchmark::State& state) {
  TextSetup& s = Setup();
  for (auto _ : state) benchmark::DoNotOptimize(s.Run());
}
BENCHMARK(BM_VertexTextGuestFormatter);

void BM_VertexTextGlibcSnprintf(benchmark::State& state) {
  TextSetup& s = Setup();
  std::vector<char> text(kShaderSourceBufferSize);
  for (auto _ : state) {
    size_t at = 0;
    for (const Append& a : s.appends) {
      char* out = text.data() + at;
      const size_t room = text.size() - at;
      int n = 0;
      if (a.kind == 'g') {
        n = std::snprintf(out, room, a.format.c_str(), a.real);
      } else if (a.kind == 's') {
        n = std::snprintf(out, room, a.format.c_str(), a.texts[0].c_str(), a.texts[1].c_str(), a.texts[2].c_str(),
                          a.texts[3].c_str());
      } else {
        const int* v = a.ints;
        n = std::snprintf(out, room, a.format.c_str(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
      }
      // The blocks are filled apart from the text; only the assembly lands
      // in it, but every snippet is formatted once.
      at = a.kind == 's' ? 0 : (at + static_cast<size_t>(n) < text.size() / 2 ? at + static_cast<size_t>(n) : 0);
    }
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_VertexTextGlibcSnprintf);

const BenchRatio kRatio("BM_VertexTextGuestFormatter", "BM_VertexTextGlibcSnprintf");

}  // namespace

// The shader translator: one translation of a kept text (glslang to SPIR-V,
// SPIRV-Cross to GLSL, the host placement), and a look-up the memory cache
// answers, as the back end makes one for every shader a draw binds. The
// texts are the title's sprite sets (one text, a vertex and a pixel entry)
// and longer generated-style texts, looked up in turn as draws switch
// shaders. Goal: a cached look-up under a microsecond.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/shader/translate/shader_translator.h"
#include "port/game/system/startup/synthetic_title.h"

namespace {

// A text of the generators' shape and about their size: a few dozen
// registers of constants, inputs and outputs by semantic, a longer body.
std::string GeneratedStyleText(int variant) {
  std::string text = fmt::format("// generated pixel shader {}\nfloat4 ps_base : register(c255);\n", variant);
  for (int i = 0; i < 24; ++i) text += fmt::format("float4 p{:04X}_{} : register(c{});\n", 0x100 + i, variant, i);
  text += "sampler2D s0 : register(s0);\nsampler2D s1 : register(s1);\n";
  text += "struct PS_INPUT {\n  float4 colour : COLOR0;\n  float2 t0 : TEXCOORD0;\n  float2 t1 : TEXCOORD1;\n};\n";
  text += "float4 main(PS_INPUT i) : COLOR0 {\n  float4 c = i.colour * ps_base;\n";
  for (int i = 0; i < 24; ++i) {
    text += fmt::format("  c = c * p{:04X}_{} + tex2D(s{}, i.t{}) * {}.0;\n", 0x100 + i, variant, i % 2, i % 2, i);
  }
  text += "  return c;\n}\n";
  return text;
}

struct Text {
  HostShaderStage stage;
  std::string text;
};

std::vector<Text> Texts() {
  std::vector<Text> texts;
  for (const synthetic_title::SpriteShaderText& t : synthetic_title::SpriteShaderTexts()) {
    texts.push_back({HostShaderStage::kVertex, std::string(t.text)});
    texts.push_back({HostShaderStage::kPixel, std::string(t.text)});
  }
  for (int v = 0; v < 4; ++v) texts.push_back({HostShaderStage::kPixel, GeneratedStyleText(v)});
  return texts;
}

// A new text each iteration (its first line differs), so every call
// translates; the memory cache is emptied now and then outside the timing.
void BM_HostShaderTranslate(benchmark::State& state) {
  SetHostShaderCacheFolder({});
  const std::string body = GeneratedStyleText(0);
  int n = 0;
  for (auto _ : state) {
    const std::string text = fmt::format("// {}\n{}", n++, body);
    benchmark::DoNotOptimize(HostShaderForText(HostShaderStage::kPixel, text, "bench"));
    if (n % 64 == 0) {
      state.PauseTiming();
      ResetHostShaderCacheForTesting();
      state.ResumeTiming();
    }
  }
  ResetHostShaderCacheForTesting();
}
BENCHMARK(BM_HostShaderTranslate)->Unit(benchmark::kMillisecond);

void BM_HostShaderCachedLookUp(benchmark::State& state) {
  SetHostShaderCacheFolder({});
  ResetHostShaderCacheForTesting();
  const std::vector<Text> texts = Texts();
  for (const Text& t : texts) HostShaderForText(t.stage, t.text, "bench");
  size_t i = 0;
  for (auto _ : state) {
    const Text& t = texts[i];
    benchmark::DoNotOptimize(HostShaderForText(t.stage, t.text, "bench"));
    i = i + 1 == texts.size() ? 0 : i + 1;
  }
  ResetHostShaderCacheForTesting();
}
BENCHMARK(BM_HostShaderCachedLookUp);

}  // namespace

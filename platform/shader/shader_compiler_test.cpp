#include "platform/shader/shader_compiler.h"

#include <string>

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;

class ShaderCompilerTest : public orv::testing::GuestTest {
 protected:
  tol::s32 Compile(const std::string& source, const char* entry, const char* profile, tol::be<u32>* code) {
    return ShaderCompilerCompileSource(image_.Text(source), static_cast<u32>(source.size()), image_.Text(entry),
                                       image_.Text(profile), code);
  }
  orv::testing::ImageBuilder image_;
};

constexpr char kPixelSource[] = "sampler s0;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }";

TEST_F(ShaderCompilerTest, CompiledCodeIsTaggedByProfileAndHoldsTheSource) {
  tol::be<u32> code = 0xDEAD;
  ASSERT_EQ(Compile(kPixelSource, "main", "ps_3_0", &code), kShaderCompileOk);
  ASSERT_NE(code, 0u);
  const auto* buffer = tol::memory::Translate<ShaderCodeBuffer>(code);
  const std::string source(kPixelSource);
  ASSERT_EQ(buffer->size, 4 + source.size());
  EXPECT_EQ(tol::memory::Load<u32>(buffer->data), kPixelShaderCodeTag);
  EXPECT_EQ(std::string(tol::memory::Translate<const char>(buffer->data + 4), source.size()), source);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 1u);
  ShaderCompilerReleaseBuffer(code);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);

  ASSERT_EQ(Compile("float4 Quad (float4 p : POSITION) : POSITION { return p; }", "Quad", "vs_3_0", &code),
            kShaderCompileOk);
  EXPECT_EQ(tol::memory::Load<u32>(tol::memory::Translate<ShaderCodeBuffer>(code)->data), kVertexShaderCodeTag);
  ShaderCompilerReleaseBuffer(code);
}

TEST_F(ShaderCompilerTest, WhatACompilerRefusesFailsWithNoBuffer) {
  struct Case {
    const char* what;
    std::string source;
    const char* entry;
    const char* profile;
  };
  const Case cases[] = {
      {"no source", "", "main", "ps_3_0"},
      {"unknown profile", kPixelSource, "main", "fx_2_0"},
      {"entry point missing", kPixelSource, "draw", "ps_3_0"},
      {"entry name only a part of a longer name", "float4 mainly() : COLOR { return 0; }", "main", "ps_3_0"},
      {"entry name not a function", "float main = 1;", "main", "ps_3_0"},
      {"empty entry name", kPixelSource, "", "ps_3_0"},
  };
  for (const Case& c : cases) {
    tol::be<u32> code = 0xDEAD;
    EXPECT_EQ(Compile(c.source, c.entry, c.profile, &code), kShaderCompileFailed) << c.what;
    EXPECT_EQ(code, 0u) << c.what;
  }
  EXPECT_EQ(ShaderCompilerCompileSource(image_.Text("x"), 1, 0, image_.Text("ps_3_0"), nullptr), kShaderCompileFailed);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

}  // namespace

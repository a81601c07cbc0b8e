#include "port/game/render/shaders/shader_build.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/shader/shader_compiler.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_test_support.h"

namespace {

using shader_test::ShaderCacheFixture;

class ShaderBuildTest : public ShaderCacheFixture {
 protected:
  void SetUp() override {
    ShaderCacheFixture::SetUp();
    SetShaderBuilders(nullptr, nullptr);  // the real builds; no build is running
  }

  // The text a shader was compiled from, after the code's tag.
  static std::string CodeOf(u32 shader, u32 tag) {
    const std::vector<u8> code = GpuRecorder::Get().shader_code(shader);
    if (code.size() < 4) {
      ADD_FAILURE() << "no code for shader " << shader;
      return {};
    }
    const u32 read_tag = (u32{code[0]} << 24) | (u32{code[1]} << 16) | (u32{code[2]} << 8) | code[3];
    EXPECT_EQ(read_tag, tag);
    return std::string(code.begin() + 4, code.end());
  }
};

TEST_F(ShaderBuildTest, AMissBuildsFromTheGeneratorsTextWithItsHeaderAndBindings) {
  struct Case {
    u32 flags;
    const char* name;
    const char* pixel_start;
    const char* vertex_start;
  };
  const Case cases[] = {
      {0x00000002, "brick wall", "// brick wall\n// pixel source B: flags 00000002",
       "// brick wall\n// vertex source B: flags 00000002"},
      {0x80000003, nullptr, "// pixel source A: flags 80000003", "// unnamed\n// vertex source A: flags 80000003"},
      {0x88000003, "a name of more than thirty-one letters", "// a name of more than thirty-one \n// pixel source A",
       "// a name of more than thirty-one \n// vertex source A"},
      {0x00000003, nullptr, "// pixel source B: flags 00000003", "// unnamed\n// vertex source B: flags 00000003"},
  };
  for (const Case& c : cases) {
    ShaderDescription d{};
    d.flags = c.flags;
    d.vertexKind = 2;
    const u32 desc = Description(d);
    const u32 name = c.name != nullptr ? image_.Text(c.name) : 0;
    EXPECT_EQ(ShaderCache::GetPixelShader(desc, name), 0u);
    EXPECT_EQ(ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, name), 0u);
    WaitForBuilds();
    const u32 pixel = ShaderCache::GetPixelShader(desc, name);
    const u32 vertex = ShaderCache::GetVertexShader(desc, 0x40, 0x50, 0, name);
    ASSERT_NE(pixel, 0u) << c.pixel_start;
    ASSERT_NE(vertex, 0u) << c.vertex_start;

    const auto& p = *Translate<PixelShaderCacheEntry>(pixel);
    EXPECT_EQ(CodeOf(p.shader, kPixelShaderCodeTag).rfind(c.pixel_start, 0), 0u)
        << CodeOf(p.shader, kPixelShaderCodeTag);
    EXPECT_EQ(p.bindingCount, 0u);
    EXPECT_EQ(p.bindingBlock, 0u);

    const auto& v = *Translate<VertexShaderCacheEntry>(vertex);
    EXPECT_EQ(CodeOf(v.shader, kVertexShaderCodeTag).rfind(c.vertex_start, 0), 0u)
        << CodeOf(v.shader, kVertexShaderCodeTag);
    EXPECT_EQ(v.bindingCount, 1u);
    ASSERT_NE(v.bindingBlock, 0u);
    EXPECT_EQ(Load<u32>(v.bindingBlock), kWorldMatrixBinding);
  }
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the compiled code is released once the shader is made";
}

}  // namespace

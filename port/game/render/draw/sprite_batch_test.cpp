#include "port/game/render/draw/sprite_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/draw/draw_state.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SpriteBatchTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    const u32 out_device = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(out_device, 0u);
    DrawDevice() = out_device;
    SpriteBatch::Begin(0, 0);
    GpuRecorder::Get().ClearCalls();
  }
  // The blend calls since the last clear, as "name value".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      out.push_back(c.name.substr(3) + " " + std::to_string(c.args[1]));
    }
    GpuRecorder::Get().ClearCalls();
    return out;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(SpriteBatchTest, BlendModesSendTheirFactorsAndOperationsInOrder) {
  struct Case {
    const char* name;
    u32 key[4];
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"additive", {3, 3, 0, 0},
       {"SetSrcBlend 6", "SetDestBlend 1", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"a default alpha mode forces addition", {0, 5, 0, 1},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 0", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 0"}},
      {"the match's pass blend keeps the larger alpha", {0, 3, 0, 1},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 1", "SetBlendOp 0",
        "SetBlendOpAlpha 3"}},
      {"darkening", {6, 5, 2, 0},
       {"SetSrcBlend 0", "SetDestBlend 5", "SetSrcBlendAlpha 0", "SetDestBlendAlpha 1", "SetBlendOp 2",
        "SetBlendOpAlpha 0"}},
      {"a colour mode past the table touches nothing", {13, 0, 0, 0}, {}},
      {"an alpha mode past the table stops after the colour", {8, 13, 0, 0}, {"SetSrcBlend 11", "SetDestBlend 10"}},
      {"an operation past the table sets no operation", {0, 0, 3, 0},
       {"SetSrcBlend 6", "SetDestBlend 7", "SetSrcBlendAlpha 1", "SetDestBlendAlpha 0"}},
  };
  for (const Case& c : cases) {
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_EQ(Sent(), c.sent) << c.name;
    for (u32 i = 0; i < 4; ++i) {
      EXPECT_EQ(GetSpriteBatch().blendKey[i], c.key[i]) << c.name << ": the cache keeps the arguments";
    }
    SpriteBatch::SetBlendMode(c.key[0], c.key[1], c.key[2], c.key[3]);
    EXPECT_TRUE(Sent().empty()) << c.name << ": the cached key sends nothing";
  }
}

TEST_F(SpriteBatchTest, TheAlphaTestIsOnOnlyForAPositiveReference) {
  SpriteBatch::SetAlphaTest(-5);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetAlphaRef " + std::to_string(u32(-5)), "SetAlphaFunc 6",
                                              "SetAlphaTestEnable 0"}));
  SpriteBatch::SetAlphaTest(-5);
  EXPECT_TRUE(Sent().empty());
  SpriteBatch::SetAlphaTest(8);
  EXPECT_EQ(Sent().back(), "SetAlphaTestEnable 1");
}

TEST_F(SpriteBatchTest, DrawsNeedTheDeviceThatBeginTookAndEndGivesBack) {
  SpriteBatch::End();
  EXPECT_EQ(GetSpriteBatch().device, 0u);
  EXPECT_EQ(GetSpriteBatch().blendKey[0], 0u);
  tol::system::ScopedCallLog log;
  SpriteBatch::DrawRectangle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF);
  EXPECT_TRUE(log.calls().empty()) << "no device, nothing drawn";
  SpriteBatch::Begin(0, 0);
  SpriteBatch::DrawRectangle(1.0f, 2.0f, 3.0f, 4.0f, 0xFF);
  EXPECT_EQ(log.calls().back(), "SpriteBatch::DrawRectangle 1 2 3 4 000000FF");
}

// Writes a zero-terminated text at a fixed address of the image.
void PutText(u32 address, const char* text) {
  std::memcpy(Translate<char>(address), text, std::strlen(text) + 1);
}

TEST_F(SpriteBatchTest, UploadingResetsTheSecondMatrixAndSendsItOnlyForTheFirstTwoSets) {
  PutText(kSpriteSecondMatrixName, "SecondMatrix");
  for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, static_cast<f32>(i) + 0.25f);
  u32 tables[kSpriteShaderSetCount];
  for (u32 k = 0; k < kSpriteShaderSetCount; ++k) {
    tables[k] = ShaderConstantTableCreate();
    SpriteShaderSetAt(k).vertexConstants = tables[k];
  }
  for (const u32 mode : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    GetSpriteBatch().program = mode;
    for (auto& word : GetSpriteBatch().secondMatrix) word = -1.0f;
    ShaderConstantTableClearUploads();
    SpriteBatch::UploadParameters();
    for (u32 i = 0; i < 16; ++i) {
      EXPECT_EQ(f32{GetSpriteBatch().secondMatrix[i]}, static_cast<f32>(i) + 0.25f) << "word " << i;
    }
    const std::vector<ShaderConstantUpload> uploads = ShaderConstantTableUploads();
    ASSERT_EQ(uploads.size(), mode < 2 ? 1u : 0u);
    if (mode < 2) {
      EXPECT_EQ(uploads[0].table, tables[mode]);
      EXPECT_EQ(uploads[0].device, GetSpriteBatch().device);
      EXPECT_EQ(uploads[0].name, "SecondMatrix");
      EXPECT_EQ(uploads[0].matrix[15], 15.25f);
    }
  }
}

TEST_F(SpriteBatchTest, TheStripIsCopiedInSetZeroAndDrawnOnlyWhileABatchIsOpen) {
  const u32 points = image_.Reserve(48, 4);
  for (u32 i = 0; i < 12; ++i) Store<f32>(points + 4 * i, static_cast<f32>(i) - 3.5f);
  Store<u32>(points + 44, 0x7FC00001);  // a NaN's bits come through as they are
  for (const u32 mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    GetSpriteBatch().program = mode;
    const size_t before = GpuRecorder::Get().draws().size();
    tol::system::ScopedCallLog log;
    SpriteBatch::DrawQuad(points, 0x80121F2C);
    EXPECT_EQ(log.Only({"SpriteBatch::SetMode 0"}).size(), mode == 0 ? 0u : 1u);
    EXPECT_EQ(GetSpriteBatch().program, 0u);
    std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
    ASSERT_EQ(draws.size(), before + 1);
    draws.erase(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(draws[0].primitive, kSpritePrimitiveTriangleStrip);
    EXPECT_EQ(draws[0].count, 6u);
    EXPECT_EQ(draws[0].stride, 12u);
    ASSERT_EQ(draws[0].vertices.size(), 72u);
    for (u32 k = 0; k < 6; ++k) {
      const u8* v = draws[0].vertices.data() + 12 * k;
      for (u32 w = 0; w < 2; ++w) {
        const u32 want = Load<u32>(points + 8 * k + 4 * w);
        const u32 got = u32{v[4 * w]} << 24 | u32{v[4 * w + 1]} << 16 | u32{v[4 * w + 2]} << 8 | v[4 * w + 3];
        EXPECT_EQ(got, want) << "vertex " << k << " word " << w;
      }
      EXPECT_EQ(u32{v[8]} << 24 | u32{v[9]} << 16 | u32{v[10]} << 8 | v[11], 0x80121F2Cu) << "vertex " << k;
    }
  }

  SpriteBatch::End();
  const size_t before = GpuRecorder::Get().draws().size();
  SpriteBatch::DrawQuad(points, 0xFF400000);
  EXPECT_EQ(GpuRecorder::Get().draws().size(), before) << "no batch open: nothing drawn";
  EXPECT_EQ(Load<u32>(kSpriteStripVertices + 12 * 5 + 8), 0xFF400000u) << "but the vertices are written";
  EXPECT_EQ(Load<f32>(kSpriteStripVertices + 12), -1.5f);
}

TEST_F(SpriteBatchTest, APixelShaderIsCompiledOnceAndAfterwardsOnlyReferenced) {
  PutText(kSpritePixelProfile, "ps_3_0");
  SpriteShaderSet& set = SpriteShaderSetAt(1);
  set = SpriteShaderSet{};
  set.source = image_.Text("float4 ColourPS(float4 c : COLOR0) : COLOR { return c; }\n"
                           "float4 ColourVS(float4 p : POSITION) : POSITION { return p; }");
  set.pixelEntry = image_.Text("ColourPS");
  const u32 address = kSpriteShaderSets + 36;

  ShaderCompilerSetFailing(true);
  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), kSpriteShaderFailed);
  EXPECT_EQ(set.pixelShader, 0u);
  EXPECT_EQ(set.pixelConstants, 0u);
  ShaderCompilerSetFailing(false);

  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), 0u);
  const u32 shader = set.pixelShader;
  ASSERT_NE(shader, 0u);
  EXPECT_NE(set.pixelConstants, 0u);
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the compiled code went back";
  const std::optional<ShaderCompileRecord> kept =
      ShaderCompilerFindCompiled(ShaderCompilerTextKey(Translate<const char>(set.source)));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->entry, "ColourPS");
  EXPECT_EQ(kept->profile, "ps_3_0");
  const u32 references = Translate<GpuResource>(shader)->refCount;

  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), 0u);
  EXPECT_EQ(set.pixelShader, shader);
  EXPECT_EQ(Translate<GpuResource>(shader)->refCount, references + 1);

  set.pixelShader = 0;
  set.pixelEntry = image_.Text("Missing");
  EXPECT_EQ(SpriteBatch::CreatePixelShaderFromText(address), kSpriteShaderFailed) << "no such entry point";
  EXPECT_EQ(set.pixelShader, 0u);
}

}  // namespace

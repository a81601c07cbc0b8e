// The quad passes' shader choice, constants, samplers and rectangles.
#include "port/game/render/draw/quad_passes.h"

#include <fmt/format.h>

#include "port/game/render/draw/frame_pass_test_support.h"
#include "port/game/render/draw/frame_resources.h"
#include "port/game/render/draw/pixel_shader_holders.h"

namespace {

using namespace quad_constants;

// Makes the shader set and holders before each test and then clears the call log, so the calls a
// test counts come from its own passes. Set and HolderShader look the objects up through the
// renderer's globals on each call and need those globals to be filled.
class QuadPassesTest : public FramePassTest {
 protected:
  void SetUp() override {
    FramePassTest::SetUp();
    FrameRenderer::CreateShaderHolders();
    gpu().ClearCalls();
  }
  static QuadShaderSet& Set() { return *Translate<QuadShaderSet>(FrameQuadShaderSet()); }
  static u32 HolderShader(u32 index) { return Translate<PixelShaderHolder>(FrameShaderHolder(index))->shader; }
  static void ExpectRegister(u32 reg, const std::array<f32, 4>& expected, const char* what) {
    const std::array<f32, 4> got = PixelRegister(reg);
    // Comparing bits is stricter than comparing values: it tells 0.0 from -0.0, and a NaN matches
    // only the same NaN.
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(Bits(got[k]), Bits(expected[k])) << what << ": register " << reg << " component " << k;
    }
  }
};

TEST_F(QuadPassesTest, TheTintedDrawChoosesItsShaderByVariantAndMode) {
  struct Row {
    u8 variant;
    u8 mode;
    u32 shader;
    bool writes_vector;
  };
  // The third column is an index into the set's shaders. The last two rows differ in mode alone
  // and expect the same shader, which shows that a nonzero variant ignores the mode.
  const Row rows[] = {{0, 0, 0, false}, {0, 1, 1, false}, {1, 0, 2, true}, {1, 1, 2, true}};
  for (const Row& row : rows) {
    Set().variant = row.variant;
    Set().mode = row.mode;
    for (u32 k = 0; k < 4; ++k) {
      // Four different values, 10 to 13, so that swapped components would show.
      Set().vector[k] = 10.0f + k;
    }
    // A marker the pass never writes itself: if it survives the draw, register 1 was left alone.
    Device().pixelConstants[1][0] = -7.0f;
    gpu().SetDrawSnapshots(true);
    DrawTextureRectWithColour(0, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(gpu().pixel_shader(), Set().shaders[row.shader].value())
        << "variant " << int{row.variant} << " mode " << int{row.mode};
    if (row.writes_vector) {
      ExpectRegister(1, {10.0f, 11.0f, 12.0f, 13.0f}, "the set's vector");
    } else {
      EXPECT_EQ(f32{Device().pixelConstants[1][0]}, -7.0f) << "register 1 untouched";
    }
    ExpectRegister(0, {1.0f, 1.0f, 1.0f, 1.0f}, "no colour gives the image's 1.0");
    const auto draws = gpu().draws();
    ASSERT_FALSE(draws.empty());
    ASSERT_TRUE(draws.back().state.has_value());
    // Registers 0 and 1 share a group, so one group is sent whether or not the vector was written.
    ASSERT_EQ(draws.back().state->pixel_constants.size(), 1u) << "registers 0 to 3 sent";
    EXPECT_EQ(draws.back().state->pixel_constants[0].group, 0u);
  }
}

TEST_F(QuadPassesTest, TheTintedDrawTakesItsColourAndSamplesTheGivenRectangle) {
  gpu().SetDrawSnapshots(true);
  const u32 texture = TextureRecord::Create(16, 16, kBackBufferFormat);
  DrawTextureRectWithColour(texture, Vector(0.25f, 0.5f, 0.75f, 0.125f), 0.5f, 0.0f, 1.0f, 0.5f);
  ExpectRegister(0, {0.25f, 0.5f, 0.75f, 0.125f}, "the colour");
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].state.has_value());
  EXPECT_EQ(draws[0].state->textures[0], TextureRecord::Header(texture)) << "on sampler 0 while drawing";
  EXPECT_EQ(gpu().texture(0), 0u) << "unbound after";
  // The vertices: the whole target, the texture's rectangle at its corners.
  const auto& bytes = draws[0].vertices;
  // Four floats, 16 bytes, are the first vertex: x and y on the target, then s and t in the
  // texture.
  ASSERT_GE(bytes.size(), 16u);
  // Reads the i-th big-endian float of the vertex bytes; word 2 is bytes 8 to 11.
  auto word = [&](size_t i) { return f32{*reinterpret_cast<const be<f32>*>(&bytes[4 * i])}; };
  EXPECT_EQ(word(0), ScreenQuadClipX(0.0f));
  EXPECT_EQ(word(1), ScreenQuadClipY(0.0f));
  EXPECT_EQ(word(2), 0.5f) << "s0";
  EXPECT_EQ(word(3), 0.0f) << "t0";
}

TEST_F(QuadPassesTest, TheFilterLoadsTwentyFiveTapsForA640By360Source) {
  const f32 offsets[5] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
  for (u32 c = 0; c < 5; ++c) {
    // Columns 2 and 3 use the same addresses as kZero and kOne, which the passes also read for
    // their rectangles, so those two are left as they are.
    if (kFilterOffsets[c] != kZero && kFilterOffsets[c] != kOne) {
      Store<f32>(kFilterOffsets[c], offsets[c]);
    }
  }
  // The weights are products of the row 1, 4, 6, 4, 1: 16 is 4 x 4, 24 is 4 x 6 and 36 is 6 x 6.
  // The corners read kOne and need no store. All 25 add up to 16 x 16 = 256, which the scale below
  // brings back to 1.
  const std::pair<u32, f32> weights[] = {
      {0x820E3AB8, 4.0f}, {0x8252C72C, 6.0f}, {0x820E3AD4, 16.0f}, {0x820E3D84, 24.0f}, {0x820E3D90, 36.0f}};
  for (auto [address, value] : weights) {
    Store<f32>(address, value);
  }
  Store<f32>(kFilterWeightScale, 1.0f / 256.0f);
  const u32 texture = TextureRecord::Create(640, 360, kBackBufferFormat);
  FrameRenderer::ApplyFilter5x5(texture);

  const auto loads = gpu().CallsNamed("GpuSetShaderFloatConstants");
  // All the taps must go up in one load, not one call for each register.
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].args[1], 0u) << "from register 0";
  EXPECT_EQ(loads[0].args[3], kFilterTapCount);
  EXPECT_EQ(loads[0].args[4], kFilterDirtyBits);
  for (u32 r = 0; r < 5; ++r) {
    for (u32 c = 0; c < 5; ++c) {
      const std::array<f32, 4> tap = PixelRegister(5 * r + c);
      // The expected values are worked out in double, while the pass rounds the reciprocal and
      // then the product to float. The tolerance of 1.2e-7 is relative, about one float epsilon,
      // so an offset of 0 has to come out as exactly 0.
      const double x = Load<f32>(kFilterOffsets[c]) * (1.0 / 640.0);
      const double y = Load<f32>(kFilterOffsets[r]) * (1.0 / 360.0);
      const double k = double{Load<f32>(kFilterWeights[r][c])} / 256.0;
      EXPECT_NEAR(tap[0], x, std::abs(x) * 1.2e-7) << r << "," << c;
      EXPECT_NEAR(tap[1], y, std::abs(y) * 1.2e-7) << r << "," << c;
      EXPECT_NEAR(tap[2], k, k * 1.2e-7) << r << "," << c;
      EXPECT_EQ(tap[3], 0.0f);
    }
  }
  // Exact equality holds here because doubling a float does not round: twice the rounded 1 / 640
  // is the rounded 2 / 640.
  EXPECT_EQ(PixelRegister(4)[0], 2.0f / 640.0f) << "tap (c 4, r 0)";
  EXPECT_EQ(gpu().pixel_shader(), HolderShader(kFilterHolderIndex));
  EXPECT_EQ(gpu().draws().size(), 1u);
}

TEST_F(QuadPassesTest, TheCompositeWritesRegistersZeroToSixAndBindsFiveSamplers) {
  gpu().SetDrawSnapshots(true);
  // Five separate sets, so a picture bound to the wrong sampler is noticed.
  const u32 scene = MakeSet(32, 32);
  const u32 aux1 = MakeSet(16, 16);
  const u32 aux2 = MakeSet(16, 8);
  const u32 aux3 = MakeSet(8, 8);
  const u32 aux4 = MakeSet(8, 4);
  const u32 c0to2 = image_.Reserve(48);
  // The values 1 to 12 run on through c3 (13 to 16) and c4 (17 to 20), so no two components of
  // registers 0 to 4 are equal.
  for (u32 i = 0; i < 12; ++i) {
    Store<f32>(c0to2 + 4 * i, 1.0f + i);
  }
  Store<f32>(kCompositeSecond, 0.625f);
  gpu().ClearCalls();
  // With nothing pending beforehand, the groups found in the draw are those the composite marked.
  Device().pixelConstantDirty = 0;
  const u32 rect = Vector(0.5f, 0.25f, 0.5f, 0.5f);
  FrameRenderer::ComposeFinalImage(rect, scene, aux2, aux3, aux4, aux1, c0to2, Vector(13, 14, 15, 16),
                                   Vector(17, 18, 19, 20), 0.3f, 0.7f, 2.0f, 3.0f);
  for (u32 reg = 0; reg < 3; ++reg) {
    // Register 2, for example, expects 9, 10, 11 and 12.
    ExpectRegister(reg, {1.0f + 4 * reg, 2.0f + 4 * reg, 3.0f + 4 * reg, 4.0f + 4 * reg}, "c0to2");
  }
  ExpectRegister(3, {13, 14, 15, 16}, "c3");
  ExpectRegister(4, {17, 18, 19, 20}, "c4");
  ExpectRegister(5, {0.3f, 0.7f, 0.0f, 0.0f}, "p, q");
  const f32 one = 1.0f;
  const f32 a = 2.0f;
  const f32 v = 3.0f;
  // Keeps the pass's order of operations, since the result is compared bit for bit and another
  // order could round differently.
  const f32 e = ((a / (one + v)) * a) / (one + a);
  ExpectRegister(6, {e, 0.625f, 0.0f, 0.0f}, "e");
  const auto draws = gpu().draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].state.has_value());
  const GpuDrawState& state = *draws[0].state;
  std::vector<u32> groups;
  for (const GpuConstantGroup& g : state.pixel_constants) {
    groups.push_back(g.group);
  }
  // Registers 0 to 3 are group 0, and 4 to 6 fall in group 1; a third group would mean a wrong
  // dirty bit.
  EXPECT_EQ(groups, (std::vector<u32>{0, 1})) << "registers 0 to 7 only";
  auto texture_of = [](u32 set) { return TextureRecord::Header(Translate<RenderTargetSet>(set)->colourTexture); };
  EXPECT_EQ(state.textures[0], texture_of(scene));
  EXPECT_EQ(state.textures[1], texture_of(aux1)) << "sampler 1 gets the set passed last";
  EXPECT_EQ(state.textures[2], texture_of(aux2));
  EXPECT_EQ(state.textures[3], texture_of(aux3));
  EXPECT_EQ(state.textures[4], texture_of(aux4));
  EXPECT_EQ(state.pixel_shader, HolderShader(kCompositeHolderIndex));
  std::vector<std::string> binds;
  for (const GpuCall& call : gpu().CallsNamed("GpuSetTexture")) {
    // Argument 1 is the sampler and argument 3 its dirty bit, which is 0x80000000 shifted right by
    // the sampler's number: sampler 3 gives 0x10000000.
    binds.push_back(fmt::format("{}:{:#x}", call.args[1], call.args[3]));
  }
  // Sampler 0 comes last and twice, because the draw itself binds the scene there and unbinds it
  // afterwards.
  EXPECT_EQ(binds, (std::vector<std::string>{"1:0x40000000", "2:0x20000000", "3:0x10000000", "4:0x8000000",
                                             "0:0x80000000", "0:0x80000000"}))
      << "each sampler with its fetch-constant dirty bit";
  // The scene's whole picture into the view's rectangle.
  const auto& bytes = draws[0].vertices;
  auto word = [&](size_t i) { return f32{*reinterpret_cast<const be<f32>*>(&bytes[4 * i])}; };
  EXPECT_EQ(word(0), ScreenQuadClipX(0.5f));
  EXPECT_EQ(word(1), ScreenQuadClipY(0.25f));
  EXPECT_EQ(word(2), 0.0f);
  // Word 4 opens the second vertex, whose x is the right edge: 0.5 + 0.5 = 1.0.
  EXPECT_EQ(word(4), ScreenQuadClipX(1.0f)) << "x + w";
}

TEST_F(QuadPassesTest, AMinusOneBlendInputIsWrittenAsItComesOut) {
  const u32 set = MakeSet(8, 8);
  const u32 c = Vector(0, 0, 0, 0);
  // Only register 6 matters here, so one set serves for all five pictures and one zero vector for
  // the rectangle, c3 and c4. The first division is 2 / (1 - 1), and its infinity carries through
  // the remaining steps.
  FrameRenderer::ComposeFinalImage(c, set, set, set, set, set, image_.Reserve(48), c, c, 0, 0, 2.0f, -1.0f);
  const f32 e = PixelRegister(6)[0];
  EXPECT_TRUE(std::isinf(e) || std::isnan(e)) << e;
}

}  // namespace

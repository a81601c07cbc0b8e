// Frame records: a draw's vertices through the bound matrix to the screen,
// the states that differ from the frame's first draw, the names of what a
// draw binds, the bounded ring of frames, and nothing kept unless asked.
#include "platform/gpu/gpu_frame_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_test_fixture.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "platform/shader/shader_microcode.h"

namespace {

using tol::f32;
using tol::u32;
using tol::memory::Store;
using tol::memory::Translate;

constexpr char kMatrixAtC4[] =
    "float4x4 Projection : register(c4);\n"
    "float4 main(float3 p : POSITION) : POSITION { return mul(float4(p, 1), Projection); }\n";
constexpr char kNoMatrix[] = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";

class GpuFrameRecordTest : public GpuRuntimeTest {
 protected:
  void SetUp() override {
    GpuRuntimeTest::SetUp();
    device_ = CreateDevice();  // 1280 x 720
  }
  void TearDown() override {
    frames().SetRecording(false);
    GpuRuntimeTest::TearDown();
  }
  static GpuFrameRecorder& frames() { return GpuFrameRecorder::Get(); }

  u32 ShaderFrom(const char* text) {
    const orv::testing::TestMicrocode code = orv::testing::PlaceTestMicrocode(image_, false, text);
    return GpuCreateVertexShader(device_, code.address, code.size);
  }
  // The pixel-space orthographic matrix the overlay uses (left 0, right
  // 1280, top 0, bottom 720), as rows, into c4..c7.
  void UploadPixelProjection() {
    const u32 rows = FloatsAt({2.0f / 1280, 0, 0, 0, 0, -2.0f / 720, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1});
    GpuSetShaderConstantsF(device_, 4, rows, 4, 0);
  }
  // Three-float positions in guest memory.
  u32 Vertices(std::initializer_list<float> xyz) { return FloatsAt(xyz); }
  void DrawQuad(u32 vertices) { GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 4, vertices, 12); }
  GpuFrameDraw OnlyDraw() {
    const GpuFrameRecord open = frames().open_frame();
    EXPECT_EQ(open.draws.size(), 1u);
    return open.draws.empty() ? GpuFrameDraw{} : open.draws[0];
  }

  u32 device_ = 0;
};

TEST_F(GpuFrameRecordTest, PositionsGoThroughTheShadersMatrixToTheViewport) {
  frames().SetRecording(true);
  GpuSetVertexShader(device_, ShaderFrom(kMatrixAtC4));
  UploadPixelProjection();
  const u32 quad = Vertices({100, 50, 0, 300, 50, 0, 300, 200, 0, 100, 200, 0});
  DrawQuad(quad);
  GpuFrameDraw d = OnlyDraw();
  ASSERT_TRUE(d.transformed);
  EXPECT_FLOAT_EQ(d.first->x, 100.0f) << "the back buffer's pixels without a viewport";
  EXPECT_FLOAT_EQ(d.first->y, 50.0f);
  EXPECT_FLOAT_EQ(d.last->x, 100.0f) << "the fourth vertex";
  EXPECT_FLOAT_EQ(d.last->y, 200.0f);

  // A half-size viewport at (10, 20) takes the same clip space.
  GpuPresent(device_, 0, nullptr);
  const GpuViewport viewport{10, 20, 640, 360, 0.0f, 1.0f};
  GpuSetViewport(device_, &viewport);
  DrawQuad(quad);
  d = OnlyDraw();
  EXPECT_FLOAT_EQ(d.first->x, 60.0f);
  EXPECT_FLOAT_EQ(d.first->y, 45.0f);

  // From the bound stream, the layout's position element read where it
  // lies in the vertex (after a colour word), from the draw's first vertex.
  GpuPresent(device_, 0, nullptr);
  const GpuViewport whole{0, 0, 1280, 720, 0.0f, 1.0f};
  GpuSetViewport(device_, &whole);
  const u32 buffer = GpuCreateBuffer(64, 0, 0);
  const u32 data = Translate<GpuBuffer>(buffer)->fetch0 & ~3u;
  const float xy[4][2] = {{0, 0}, {640, 360}, {1280, 0}, {1280, 720}};
  for (u32 v = 0; v < 4; ++v) {
    Store<float>(data + 16 * v + 4, xy[v][0]);
    Store<float>(data + 16 * v + 8, xy[v][1]);
  }
  GpuSetVertexLayout(device_,
                     GpuCreateVertexLayout(Elements({Element(0, 0, kGpuElementColour, kGpuUsageColor),
                                                     Element(0, 4, kGpuElementFloat3, kGpuUsagePosition), End()})));
  GpuSetStreamSource(device_, 0, buffer, 0, 16, GpuStreamDirtyBit(0));
  GpuDrawPrimitive(device_, kGpuPrimitiveTriangleList, 1, 3);
  d = OnlyDraw();
  ASSERT_TRUE(d.transformed);
  EXPECT_FLOAT_EQ(d.first->x, 640.0f);
  EXPECT_FLOAT_EQ(d.first->y, 360.0f);
  EXPECT_FLOAT_EQ(d.last->x, 1280.0f);
  EXPECT_FLOAT_EQ(d.last->y, 720.0f);

  // A shader without a matrix leaves the positions as the buffer has them.
  GpuPresent(device_, 0, nullptr);
  GpuSetVertexLayout(device_, 0);
  GpuSetVertexShader(device_, ShaderFrom(kNoMatrix));
  DrawQuad(Vertices({-0.5f, 0.5f, 0, 1, 1, 0, 1, -1, 0, 0.25f, -0.75f, 0}));
  d = OnlyDraw();
  EXPECT_FALSE(d.transformed);
  EXPECT_FLOAT_EQ(d.first->x, -0.5f);
  EXPECT_FLOAT_EQ(d.last->y, -0.75f);
  EXPECT_NE(d.Text().find("(-0.5, 0.5) raw to (0.2, -0.8)"), std::string::npos) << d.Text();
}

// A shader that names no register for its matrix (the sprite batch's
// sets): the matrix is set through the compile's constant table, which
// places it, and the record finds it there. Without a matrix the table
// places, the positions stay as the buffer has them, and a matrix that
// would run past the last register is neither written nor read.
TEST_F(GpuFrameRecordTest, AMatrixSetThroughTheConstantTableMovesThePositionsAndNoneLeavesThemRaw) {
  struct Row {
    const char* what;
    const char* text;
    bool transformed;
  };
  const Row rows[] = {
      {"the matrix after a vector, at the register the table gives it (c1)",
       "float4 Tint;\nfloat4x4 Xform;\n"
       "float4 VS(float2 p : POSITION) : POSITION { return mul(float4(p, 0, 1), Xform) * Tint; }\n",
       true},
      {"a table without a matrix",
       "float4 Offset;\nfloat4 VS(float2 p : POSITION) : POSITION { return float4(p, 0, 1) + Offset; }\n", false},
      {"a matrix the table cannot place after 253 registers",
       "float4 Big[253];\nfloat4x4 Xform;\n"
       "float4 VS(float2 p : POSITION) : POSITION { return mul(float4(p, 0, 1), Xform) + Big[0]; }\n",
       false},
      {"a matrix named at c254, whose rows would run into the pixel registers",
       "float4x4 Xform : register(c254);\n"
       "float4 VS(float2 p : POSITION) : POSITION { return mul(float4(p, 0, 1), Xform); }\n",
       false},
  };
  // A projection of a 640 x 360 canvas onto the 1280 x 720 screen, and
  // two-float positions as the sprite sets' layouts give them.
  const u32 projection = FloatsAt({2.0f / 640, 0, 0, 0, 0, -2.0f / 360, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1});
  GpuSetVertexLayout(device_,
                     GpuCreateVertexLayout(Elements({Element(0, 0, kGpuElementFloat2, kGpuUsagePosition), End()})));
  const u32 strip = FloatsAt({100, 50, 300, 50, 100, 200, 300, 200});
  // Vertex c254..c255 and pixel c0..c1 hold a whole matrix between them:
  // a record that read on from c254 past the vertex registers would find
  // one.
  GpuSetShaderConstantsF(device_, 254, projection, 2, 0);
  GpuSetShaderFloatConstants(device_, 0, projection + 32, 2, 0);
  const u32 out = image_.Reserve(8, 4);
  frames().SetRecording(true);
  for (const Row& row : rows) {
    const std::string text = row.text;
    ASSERT_EQ(ShaderCompilerCompileSource(image_.Text(text), static_cast<u32>(text.size()), 0, 0, image_.Text("VS"),
                                          image_.Text("vs_3_0"), 0, out, 0, out + 4),
              kShaderCompileOk)
        << row.what;
    const u32 code = tol::memory::Load<u32>(out);
    const u32 table = tol::memory::Load<u32>(out + 4);
    GpuSetVertexShader(device_,
                       GpuCreateVertexShader(device_, ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code)));
    ShaderCompilerReleaseObject(code);
    const GpuDevice before = Record(device_);
    const u32 handle = ShaderConstantTableGetConstantByName(table, 0, image_.Text("Xform"));
    ASSERT_EQ(ShaderConstantTableSetMatrix(table, device_, handle, projection), 0) << row.what;
    if (!row.transformed) {
      EXPECT_EQ(std::memcmp(&before, &Record(device_), sizeof(GpuDevice)), 0) << row.what << ": nothing written";
    }
    GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveTriangleStrip, 4, strip, 8);
    const GpuFrameDraw d = OnlyDraw();
    EXPECT_EQ(d.transformed, row.transformed) << row.what << ": " << d.Text();
    EXPECT_NE(
        d.Text().find(row.transformed ? "(200.0, 100.0) to (600.0, 400.0)" : "(100.0, 50.0) raw to (300.0, 200.0)"),
        std::string::npos)
        << row.what << ": " << d.Text();
    ShaderConstantTableRelease(table);
    GpuPresent(device_, 0, nullptr);
  }
}

// An indexed draw from the bound stream: its first and last positions are
// the vertices its first and last indices name, read as the index buffer's
// header was filled (16- or 32-bit), from the call's base vertex on; an
// index the index buffer does not hold, or one naming a vertex past the
// stream, gives no position. Vertex v of the four-vertex stream lies at
// (10 v, 100 + v), and no shader moves it.
TEST_F(GpuFrameRecordTest, AnIndexedDrawsPositionsAreTheVerticesItsFirstAndLastIndicesName) {
  struct Row {
    const char* what;
    bool wide;
    std::vector<u32> indices;
    u32 index_bytes;  // the header's size
    u32 base_vertex;
    u32 first_index;
    u32 count;
    const char* text;
  };
  const Row rows[] = {
      {"16-bit indices", false, {2, 0, 1, 3}, 8, 0, 0, 4, "(20.0, 102.0) raw to (30.0, 103.0)"},
      // Read as 16-bit, these would name vertices 0 and 1.
      {"32-bit indices", true, {1, 3}, 8, 0, 0, 2, "(10.0, 101.0) raw to (30.0, 103.0)"},
      {"a base vertex and a first index", false, {0, 0, 2, 1}, 8, 1, 1, 3, "(10.0, 101.0) raw to (20.0, 102.0)"},
      {"an index past the stream", false, {1, 0, 0, 4}, 8, 0, 0, 4, "(10.0, 101.0) raw to (-)"},
      {"a base vertex past the stream", false, {0, 3}, 4, 1, 0, 2, "(10.0, 101.0) raw to (-)"},
      {"an index buffer too short for the draw", false, {3, 2, 1, 0}, 4, 0, 0, 4, "(30.0, 103.0) raw to (-)"},
      {"a first index past the index buffer", true, {0, 1}, 8, 0, 2, 1, "(-) raw to (-)"},
  };
  const u32 buffer = GpuCreateBuffer(64, 0, 0);
  const u32 data = Translate<GpuBuffer>(buffer)->fetch0 & ~3u;
  for (u32 v = 0; v < 4; ++v) {
    Store<float>(data + 16 * v, 10.0f * v);
    Store<float>(data + 16 * v + 4, 100.0f + v);
  }
  GpuSetVertexLayout(device_,
                     GpuCreateVertexLayout(Elements({Element(0, 0, kGpuElementFloat3, kGpuUsagePosition), End()})));
  GpuSetStreamSource(device_, 0, buffer, 0, 16, GpuStreamDirtyBit(0));
  frames().SetRecording(true);
  for (const Row& row : rows) {
    // The header and its indices as a mesh batch makes them, the indices
    // followed by ones a draw past the header's size would read.
    const u32 header = image_.Reserve(sizeof(GpuBuffer), 4);
    const u32 width = row.wide ? 4 : 2;
    const u32 indices = image_.Reserve(static_cast<u32>(row.indices.size() + 4) * width, 4);
    for (u32 i = 0; i < row.indices.size() + 4; ++i) {
      const u32 index = i < row.indices.size() ? row.indices[i] : 0;
      if (row.wide) {
        Store<u32>(indices + 4 * i, index);
      } else {
        Store<tol::u16>(indices + 2 * i, static_cast<tol::u16>(index));
      }
    }
    ASSERT_EQ(GpuInitBufferHeader(row.index_bytes, 0, row.wide ? 6 : 1, 0, header), row.index_bytes) << row.what;
    GpuRelocateResourceHeader(header, indices);
    GpuSetIndexBuffer(device_, header);
    GpuDrawIndexedPrimitive(device_, kGpuPrimitiveTriangleList, row.base_vertex, row.first_index, row.count);
    const GpuFrameDraw d = OnlyDraw();
    EXPECT_EQ(d.count, row.count) << row.what;
    EXPECT_NE(d.Text().find(fmt::format("triangles {} {} tex", row.count, row.text)), std::string::npos)
        << row.what << ": " << d.Text();
    GpuPresent(device_, 0, nullptr);
  }
}

TEST_F(GpuFrameRecordTest, EachDrawListsTheStatesThatDifferFromTheFramesFirstDraw) {
  frames().SetRecording(true);
  const u32 quad = Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  GpuSetAlphaTestEnable(device_, 0);
  GpuSetCullMode(device_, 0);
  DrawQuad(quad);
  GpuSetAlphaTestEnable(device_, 1);
  GpuSetDepthTestEnable(device_, 1);
  DrawQuad(quad);
  GpuSetAlphaTestEnable(device_, 0);
  GpuSetDepthTestEnable(device_, 0);
  DrawQuad(quad);  // back to the first's, but for a state it never had
  GpuSetDeviceModeFlag(device_, 1);
  GpuSetSrcBlend(device_, gpu_blend::kSourceAlpha);
  DrawQuad(quad);
  const GpuFrameRecord open = frames().open_frame();
  ASSERT_EQ(open.draws.size(), 4u);
  EXPECT_TRUE(open.draws[0].changed.empty());
  EXPECT_EQ(open.draws[1].changed, (std::vector<std::string>{"alpha_test=1", "depth_test=1"}));
  EXPECT_EQ(open.draws[2].changed, (std::vector<std::string>{"depth_test=0"}));
  ASSERT_EQ(open.draws[3].changed.size(), 4u);
  EXPECT_EQ(open.draws[3].changed[0].substr(0, 6), "blend=") << "the blend word as the draw uses it";
  EXPECT_NE(open.draws[3].changed[0], "blend=" + fmt::format("{:08X}", gpu_blend::kOpaqueWord));
  EXPECT_EQ(open.draws[3].changed[1], "blending=1");
}

TEST_F(GpuFrameRecordTest, TexturesShadersAndTargetsAreNamedByWhoMadeThemOrByWhatTheRuntimeKnows) {
  frames().SetRecording(true);
  const u32 logo = GpuCreateTexture(256, 64, 1, 0, 0, 0x86, 0, 3);
  const u32 font = GpuCreateTexture(128, 128, 1, 0, 0, 0x86, 0, 3);
  const u32 target = GpuCreateSurface(640, 360, 6, 0, nullptr);
  const u32 vertex = ShaderFrom(kMatrixAtC4);
  const u32 pixel = PixelShader(device_);
  frames().Name(logo, "logo");
  frames().Name(pixel, "queue pixel B");
  GpuSetTexture(device_, 0, logo, 0);
  GpuSetTexture(device_, 3, font, 0);
  GpuSetVertexShader(device_, vertex);
  GpuSetPixelShader(device_, pixel);
  GpuSetRenderTarget(device_, 0, target);
  DrawQuad(Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  const GpuFrameDraw d = OnlyDraw();
  ASSERT_EQ(d.textures.size(), 2u);
  EXPECT_EQ(d.textures[0], (std::pair<u32, std::string>{0, "logo"}));
  EXPECT_EQ(d.textures[1], (std::pair<u32, std::string>{3, fmt::format("texture 128x128 {:08X}", font)}));
  EXPECT_EQ(d.vertex_shader, fmt::format("vs_3_0 text {:016X}", ShaderTextHash(kMatrixAtC4)))
      << "an unnamed shader by its profile and text";
  EXPECT_EQ(d.pixel_shader, "queue pixel B");
  EXPECT_EQ(d.render_target, fmt::format("surface 640x360 {:08X}", target));
  frames().Name(target, "scene target");
  DrawQuad(Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(frames().open_frame().draws.back().render_target, "scene target");

  // A shader compiled under a key its caller named (a shader build's cache
  // description words) goes by that key.
  const std::string text = "float4 main(float4 p : POSITION) : POSITION { return p * 3; }";
  const u32 key = image_.Words({0xC0DE0001, 0x00000002});
  const u32 out = image_.Reserve(4, 4);
  ShaderCompilerKeyNextCompile(key, 8);
  ASSERT_EQ(ShaderCompilerCompileSource(image_.Text(text), static_cast<u32>(text.size()), 0, 0, image_.Text("main"),
                                        image_.Text("vs_3_0"), 0, out, 0, 0),
            kShaderCompileOk);
  const u32 code = tol::memory::Load<u32>(out);
  const u32 keyed = GpuCreateVertexShader(device_, ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code));
  ShaderCompilerReleaseObject(code);
  GpuSetVertexShader(device_, keyed);
  DrawQuad(Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(frames().open_frame().draws.back().vertex_shader, "vs_3_0 key C0DE000100000002");

  // Names last while recording: off and on again, the runtime's own.
  frames().SetRecording(false);
  frames().SetRecording(true);
  DrawQuad(Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(OnlyDraw().textures[0].second, fmt::format("texture 256x64 {:08X}", logo));
}

// The whole text of a small frame: a header, the first draw's states, one
// line a draw.
TEST_F(GpuFrameRecordTest, AFramePrintsAsAHeaderItsFirstStatesAndOneLineADraw) {
  frames().SetRecording(true);
  const u32 vertex = ShaderFrom(kMatrixAtC4);
  frames().Name(vertex, "vs");
  const u32 pixel = PixelShader(device_);
  frames().Name(pixel, "ps");
  GpuSetVertexShader(device_, vertex);
  GpuSetPixelShader(device_, pixel);
  UploadPixelProjection();
  GpuSetCullMode(device_, 0);
  DrawQuad(Vertices({10, 20, 0, 30, 20, 0, 30, 40, 0, 10.125f, 40.75f, 0}));
  GpuSetCullMode(device_, 2);
  GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveTriangleList, 3, Vertices({0, 0, 0, 1280, 0, 0, 1280, 720, 0}), 12);
  GpuPresent(device_, 0, nullptr);
  const std::vector<GpuFrameRecord> kept = frames().frames();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Text(),
            "frame 1: 2 draws\n"
            "states blend=00010001 cull=0\n"
            "quads 4 (10.0, 20.0) to (10.1, 40.8) tex none | vs vs | ps ps | rt none\n"
            "triangles 3 (0.0, 0.0) to (1280.0, 720.0) tex none | vs vs | ps ps | rt none cull=2\n");
}

TEST_F(GpuFrameRecordTest, OnlyTheLatestFramesAndTheFirstDrawsOfAFrameAreKept) {
  frames().SetRecording(true);
  const u32 quad = Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  const u32 kPresents = GpuFrameRecorder::kFrames + 3;
  for (u32 f = 0; f < kPresents; ++f) {
    for (u32 i = 0; i <= f; ++i) {
      DrawQuad(quad);
    }
    GpuPresent(device_, 0, nullptr);
  }
  const std::vector<GpuFrameRecord> kept = frames().frames();
  ASSERT_EQ(kept.size(), GpuFrameRecorder::kFrames);
  EXPECT_EQ(kept.front().frame, kPresents - GpuFrameRecorder::kFrames + 1);
  EXPECT_EQ(kept.back().frame, kPresents);
  EXPECT_EQ(kept.back().draw_count, kPresents);
  EXPECT_TRUE(frames().open_frame().draws.empty()) << "the present took the open frame";

  for (u32 i = 0; i < GpuFrameRecorder::kDrawsKept + 5; ++i) {
    DrawQuad(quad);
  }
  GpuPresent(device_, 0, nullptr);
  const GpuFrameRecord big = frames().frames().back();
  EXPECT_EQ(big.draw_count, GpuFrameRecorder::kDrawsKept + 5) << "every draw counted";
  EXPECT_EQ(big.draws.size(), GpuFrameRecorder::kDrawsKept);
  EXPECT_EQ(big.Text().substr(0, big.Text().find('\n')),
            fmt::format("frame {}: {} draws, the first {} kept", kPresents + 1, GpuFrameRecorder::kDrawsKept + 5,
                        GpuFrameRecorder::kDrawsKept));
}

// Off, as in the program: nothing is kept, no name is taken, but the last
// frame's draws are counted, refused ones left out.
TEST_F(GpuFrameRecordTest, OffByDefaultNothingIsKeptButTheLastFramesDrawsAreCounted) {
  ASSERT_FALSE(frames().recording());
  const u32 quad = Vertices({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  const u32 texture = GpuCreateTexture(16, 16, 1, 0, 0, 0x86, 0, 3);
  frames().Name(texture, "ignored");
  for (u32 i = 0; i < 3; ++i) {
    DrawQuad(quad);
  }
  {
    orv::testing::ScopedLogCapture log;
    GpuDrawPrimitiveFromMemory(device_, kGpuPrimitiveQuadList, 0x10000000, 0xF0000000, 16);  // refused
  }
  EXPECT_EQ(GpuDrawsInLastFrame(), 0u) << "before the first present";
  GpuPresent(device_, 0, nullptr);
  EXPECT_EQ(GpuDrawsInLastFrame(), 3u);
  DrawQuad(quad);
  GpuPresent(device_, 0, nullptr);
  EXPECT_EQ(GpuDrawsInLastFrame(), 1u);
  GpuPresent(device_, 0, nullptr);
  EXPECT_EQ(GpuDrawsInLastFrame(), 0u);
  EXPECT_TRUE(frames().frames().empty());
  EXPECT_TRUE(frames().open_frame().draws.empty());

  frames().SetRecording(true);
  GpuSetTexture(device_, 0, texture, 0);
  DrawQuad(quad);
  EXPECT_EQ(OnlyDraw().textures[0].second, fmt::format("texture 16x16 {:08X}", texture)) << "the name was not kept";
  GpuPresent(device_, 0, nullptr);
  ASSERT_EQ(frames().frames().size(), 1u);
  frames().SetRecording(false);
  EXPECT_TRUE(frames().frames().empty()) << "turning it off drops the frames";
}

}  // namespace

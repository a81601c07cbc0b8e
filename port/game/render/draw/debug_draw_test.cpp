#include "port/game/render/draw/debug_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/containers/engine_lists.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/debug_lines.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/screen_system.h"

namespace {

using orv::testing::ImageBuilder;

constexpr char kSource[] =
    "float4x4 DebugMatrix;\n"
    "struct V { float4 p : POSITION; float4 c : COLOR0; };\n"
    "V DebugVertexMain(float4 p : POSITION, float4 c : COLOR0) { V o; o.p = mul(p, DebugMatrix); o.c = c; "
    "return o; }\n"
    "float4 DebugPixelMain(float4 c : COLOR0) : COLOR { return c; }\n";
constexpr char kEndMarker[] = "END";

DebugVertexList& List(u32 address) { return *Translate<DebugVertexList>(address); }


class DebugDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    device_ = orv::testing::CreateTestGpuDevice(image_);
    ASSERT_NE(device_, 0u);
    DrawDevice() = device_;
    image_.TextAt(kDebugEndMarkerText, kEndMarker);
    image_.TextAt(kDebugMatrixName, "DebugMatrix");
    text_ = image_.Text(kSource);
    // Position at 0, colour at 12; the end element.
    elements_ = image_.Reserve(36);
    image_.HalfAt(elements_ + 2, 0);
    image_.WordAt(elements_ + 4, 0x2A23B9);
    image_.HalfAt(elements_ + 14, 12);
    image_.WordAt(elements_ + 16, 0x18280086);
    image_.ByteAt(elements_ + 21, 10);
    image_.HalfAt(elements_ + 24, kGpuVertexElementEndStream);
    const u32 vertex_entry = image_.Text("DebugVertexMain");
    const u32 pixel_entry = image_.Text("DebugPixelMain");
    for (u32 i = 0; i < 2; ++i) {
      const u32 r = Rec(i);
      image_.WordAt(r, elements_);
      image_.WordAt(r + 4, text_);
      image_.WordAt(r + 8, vertex_entry);
      image_.WordAt(r + 12, pixel_entry);
    }
    image_.WordAt(Rec(2) + 4, image_.Text(kEndMarker));
    orv::testing::InstallSystemWithScreen(image_);
    Store<u32>(kDebugCurrentSlot, 0);
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    }
  }
  void TearDown() override {
    ShaderCompilerSetFailing(false);
    GuestTest::TearDown();
  }
  static u32 Rec(u32 i) { return kDebugShaderRecords + i * static_cast<u32>(sizeof(DebugShaderRecord)); }
  static DebugShaderRecord& R(u32 i) { return *Translate<DebugShaderRecord>(Rec(i)); }
  u32 Point(f32 x, f32 y, f32 z, f32 w = 9.0f) { return image_.Floats({x, y, z, w}); }
  static std::vector<GpuCall> Calls(const std::string& name) { return GpuRecorder::Get().CallsNamed(name); }
  // The state setters and draws since the last clear, as "name value...".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      if (c.name.rfind("GpuSet", 0) == 0 || c.name.rfind("GpuDraw", 0) == 0) {
        std::string line = c.name.substr(3);
        for (size_t k = 1; k < c.args.size(); ++k) {
          line += " " + std::to_string(c.args[k]);
        }
        out.push_back(line);
      }
    }
    return out;
  }
  ImageBuilder image_;
  u32 device_ = 0;
  u32 text_ = 0;
  u32 elements_ = 0;
};

TEST_F(DebugDrawTest, InitCreatesEveryRecordsObjectsAndTheListsAndAnswersOne) {
  const u32 breaks = PlatformDebugBreakCount();
  EXPECT_EQ(DebugDraw::Init(), 1u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_NE(R(i).vertexLayout, 0u) << "record " << i;
    EXPECT_NE(R(i).vertexShader, 0u) << "record " << i;
    EXPECT_NE(R(i).pixelShader, 0u) << "record " << i;
  }
  EXPECT_EQ(R(2).vertexLayout, 0u) << "the end record is not created";
  EXPECT_NE(Load<u32>(kDebugConstantTable), 0u);
  EXPECT_EQ(PlatformDebugBreakCount(), breaks);
  struct Row {
    u32 list, capacity, half;
  };
  for (const Row& r : {Row{kDebugWorldTriangles, 65535, 0xFFFF0}, Row{kDebugWorldLines, 65535, 0xFFFF0},
                       Row{kDebugScreenTriangles, 2048, 0x6000}, Row{kDebugScreenLines, 2048, 0x6000}}) {
    const DebugVertexList& l = List(r.list);
    EXPECT_EQ(l.capacity, r.capacity);
    ASSERT_NE(l.firstHalf, 0u);
    EXPECT_EQ(l.secondHalf - l.firstHalf, r.half);
    EXPECT_EQ(l.drawer[0], 0u);
    EXPECT_EQ(l.drawer[1], 0u);
  }
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "every code buffer is released";
}

TEST_F(DebugDrawTest, FailedCreationBreaksOncePerStepAndStartUpGoesOn) {
  image_.WordAt(Rec(1), 0);  // record 1 has no elements: its layout fails
  ShaderCompilerSetFailing(true);
  const u32 breaks = PlatformDebugBreakCount();
  EXPECT_EQ(DebugDraw::Init(), 1u);
  EXPECT_EQ(PlatformDebugBreakCount() - breaks, 2u * 2u + 1u) << "two shaders per record and one layout";
  EXPECT_EQ(R(1).vertexLayout, 0u);
  EXPECT_EQ(R(0).vertexShader, 0u);
  EXPECT_NE(List(kDebugWorldLines).capacity, 0u) << "the lists are still made";
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u);
}

TEST_F(DebugDrawTest, ATableThatStartsWithTheEndRecordCreatesOnlyTheLists) {
  image_.WordAt(Rec(0) + 4, image_.Text(kEndMarker));
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(DebugDraw::Init(), 1u);
  EXPECT_TRUE(Calls("GpuCreateVertexLayout").empty());
  EXPECT_TRUE(Calls("GpuCreateVertexShader").empty());
  EXPECT_EQ(R(0).vertexShader, 0u);
  EXPECT_EQ(List(kDebugScreenLines).capacity, 2048u);
}

TEST_F(DebugDrawTest, ASecondCreationAddsOneReferenceWithoutCompiling) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  const size_t kept = ShaderCompilerKeptCount();
  for (auto create : {&DebugShaderRecord::CreateVertexShader, &DebugShaderRecord::CreatePixelShader,
                      &DebugShaderRecord::CreateVertexLayout}) {
    const DebugShaderRecord& r = R(1);
    const u32 object = create == &DebugShaderRecord::CreateVertexShader  ? r.vertexShader.value()
                       : create == &DebugShaderRecord::CreatePixelShader ? r.pixelShader.value()
                                                                          : r.vertexLayout.value();
    const u32 before = Load<u32>(object + 4);
    EXPECT_EQ(create(Rec(1)), 0u);
    EXPECT_EQ(Load<u32>(object + 4), before + 1);
  }
  EXPECT_EQ(ShaderCompilerKeptCount(), kept) << "nothing compiled again";
}

TEST_F(DebugDrawTest, TheSourceIsCompiledWithTheFixedLengthButNeverPastItsEnd) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  const auto kept = ShaderCompilerFindCompiled(ShaderCompilerTextKey(kSource));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->text, kSource) << "the text stops at its terminator, short of 1011 bytes";
}

TEST_F(DebugDrawTest, LinesBeforeInitAreDropped) {
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 1, 2);
  EXPECT_EQ(List(kDebugWorldLines).drawer[0], 0u);
}

TEST_F(DebugDrawTest, LinesStoreBothColoursAndNotTheFourthComponent) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 0xFF0000FF, 0xFF00FF00);
  const DebugVertexList& l = List(kDebugWorldLines);
  ASSERT_EQ(l.drawer[0], 2u);
  const DebugVertex* v = Translate<DebugVertex>(l.firstHalf);
  EXPECT_EQ(f32{v[0].z}, 3.0f);
  EXPECT_EQ(v[0].colour, 0xFF0000FFu) << "colour, not w = 9";
  EXPECT_EQ(f32{v[1].x}, 4.0f);
  EXPECT_EQ(v[1].colour, 0xFF00FF00u);
  const auto lines = orv::testing::ReadDebugLines();
  ASSERT_EQ(lines.count, 1u);
  EXPECT_EQ(lines.lines[0].end[2], 6.0f);
}

TEST_F(DebugDrawTest, AFullSlotDropsTheWholeLine) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  DebugVertexList& l = List(kDebugWorldLines);
  l.drawer[0] = 65532;
  const u32 a = Point(1, 2, 3), b = Point(4, 5, 6);
  DebugDraw::AddLine(a, b, 1, 2);
  EXPECT_EQ(l.drawer[0], 65534u);
  DebugDraw::AddLine(a, b, 1, 2);
  EXPECT_EQ(l.drawer[0], 65534u) << "65,536 would pass the capacity";
  EXPECT_EQ(Load<u32>(l.firstHalf + 16 * 65533 + 12), 2u);
}

TEST_F(DebugDrawTest, SlotOneWritesItsOwnHalfAndResettingSlotZeroKeepsIt) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  DebugVertexList& l = List(kDebugWorldLines);
  DebugDraw::AddLine(Point(1, 1, 1), Point(2, 2, 2), 5, 6);
  DebugDraw::SetCurrentSlot(1);
  DebugDraw::AddLine(Point(7, 7, 7), Point(8, 8, 8), 7, 8);
  EXPECT_EQ(l.drawer[0], 2u);
  EXPECT_EQ(l.drawer[1], 2u);
  EXPECT_EQ(l.secondHalf - l.firstHalf, 1048560u);
  EXPECT_EQ(Load<f32>(l.firstHalf + 1048560), 7.0f);
  Store<u32>(kDebugShapeCount + 4, 3);
  DebugDraw::ResetSlot(0);
  EXPECT_EQ(l.drawer[0], 0u);
  EXPECT_EQ(l.drawer[1], 2u);
  EXPECT_EQ(Load<u32>(kDebugShapeCount + 4), 3u);
  EXPECT_EQ(Load<f32>(l.firstHalf), 1.0f) << "the bytes stay";
}

TEST_F(DebugDrawTest, SlotsAboveOneAreRefused) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  DebugDraw::SetCurrentSlot(2);
  EXPECT_EQ(Load<u32>(kDebugCurrentSlot), 0u);
  DebugDraw::ResetSlot(7);  // must not write past the record
  Store<u32>(kDebugCurrentSlot, 2);
  const DebugVertexList before = List(kDebugWorldLines);
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 1, 2);
  EXPECT_EQ(std::memcmp(&before, &List(kDebugWorldLines), sizeof before), 0) << "the line is dropped";
  EXPECT_EQ(Load<u32>(kDebugWorldLines + 20), Load<u32>(kDebugScreenTriangles)) << "the next list is untouched";
}

TEST_F(DebugDrawTest, AnEmptyFrameSavesAndRestoresTheStatesAndDrawsNothing) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  GpuSetDeviceModeFlag(device_, 1);
  GpuSetAlphaTestEnable(device_, 1);
  GpuSetCullMode(device_, 2);
  GpuSetDepthTestEnable(device_, 1);
  GpuSetDepthFunc(device_, 3);
  GpuSetStencilEnable(device_, 1);
  Store<f32>(kTransformCacheAddress + offsetof(TransformCache, world), 5.0f);
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SetDeviceModeFlag 0", "SetAlphaTestEnable 0", "SetColorWriteMask 7",
                                              "SetColorWriteMask 15", "SetDeviceModeFlag 1", "SetAlphaTestEnable 1",
                                              "SetCullMode 2", "SetDepthTestEnable 1", "SetDepthFunc 3",
                                              "SetStencilEnable 1"}));
  EXPECT_EQ(Load<f32>(kTransformCacheAddress + offsetof(TransformCache, world)), 1.0f) << "identity world";
  EXPECT_EQ(MatrixChangeFlags() & 2u, 2u);
}

TEST_F(DebugDrawTest, ListsDrawWholePrimitivesSlotZeroFirst) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  struct Case {
    u32 list, slot, count, drawn, primitive, stride;
  };
  const Case cases[] = {
      {kDebugWorldTriangles, 0, 1, 0, 4, 16}, {kDebugWorldTriangles, 0, 2, 0, 4, 16},
      {kDebugWorldTriangles, 1, 7, 6, 4, 16}, {kDebugWorldLines, 0, 5, 4, 2, 16},
      {kDebugScreenTriangles, 1, 3, 3, 4, 12}, {kDebugScreenLines, 0, 3, 2, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    DebugDraw::ResetSlot(0);
    DebugDraw::ResetSlot(1);
    List(c.list).drawer[c.slot] = c.count;
    GpuRecorder::Get().ClearCalls();
    DebugDraw::Render();
    const auto draws = Calls("GpuDrawPrimitiveFromMemory");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].args[1], c.primitive);
    EXPECT_EQ(draws[0].args[2], c.drawn);
    const DebugVertexList& l = List(c.list);
    EXPECT_EQ(draws[0].args[3], c.slot == 0 ? l.firstHalf.value() : l.secondHalf.value());
    EXPECT_EQ(draws[0].args[4], c.stride);
  }
  DebugDraw::ResetSlot(0);
  DebugDraw::ResetSlot(1);
  List(kDebugWorldLines).drawer[1] = 2;
  List(kDebugWorldLines).drawer[0] = 4;
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  const auto draws = Calls("GpuDrawPrimitiveFromMemory");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].args[2], 4u) << "slot 0 first";
  EXPECT_EQ(draws[1].args[2], 2u);
}

TEST_F(DebugDrawTest, WorldLinesShowThroughAndTrianglesAreDepthTested) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  List(kDebugWorldLines).drawer[0] = 2;
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  std::vector<std::string> sent = Sent();
  const std::vector<std::string> lines = {"SetDepthTestEnable 0", "SetDepthWriteEnable 0", "SetDepthFunc 7",
                                          "SetStencilEnable 0", "SetCullMode 0"};
  EXPECT_NE(std::search(sent.begin(), sent.end(), lines.begin(), lines.end()), sent.end());
  ASSERT_FALSE(ShaderConstantTableUploads().empty());
  EXPECT_EQ(ShaderConstantTableUploads().back().name, "DebugMatrix");

  DebugDraw::ResetSlot(0);
  List(kDebugWorldTriangles).drawer[0] = 3;
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  sent = Sent();
  const std::vector<std::string> triangles = {"SetRenderFlagsHigh 2", "SetRenderFlagsLow 2", "SetDepthTestEnable 1",
                                              "SetDepthWriteEnable 1", "SetDepthFunc 6", "SetStencilEnable 0",
                                              "SetCullMode 0"};
  EXPECT_NE(std::search(sent.begin(), sent.end(), triangles.begin(), triangles.end()), sent.end());
}

TEST_F(DebugDrawTest, TheScreenMatrixMapsPixelsOntoTheScreen) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  List(kDebugScreenLines).drawer[0] = 2;
  ShaderConstantTableClearUploads();
  DebugDraw::Render();
  const auto uploads = ShaderConstantTableUploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& m = uploads[0].matrix;
  EXPECT_EQ(m[0], static_cast<f32>(2.0 / 1280.0));
  EXPECT_EQ(m[5], static_cast<f32>(-2.0 / 720.0));
  EXPECT_EQ(m[10], 1.0f);
  EXPECT_EQ(m[12], -1.0f);
  EXPECT_EQ(m[13], 1.0f);
  EXPECT_EQ(m[15], 1.0f);
  // (1280, 720) lands on the bottom right corner.
  EXPECT_FLOAT_EQ(1280.0f * m[0] + m[12], 1.0f);
  EXPECT_FLOAT_EQ(720.0f * m[5] + m[13], -1.0f);
}

TEST_F(DebugDrawTest, MeshRecordsDrawAndOtherKindsAreSkipped) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  const u32 items = DebugDraw::ShapeItems(0);
  ASSERT_NE(items, 0u);
  DebugShapeItem* s = Translate<DebugShapeItem>(items);
  s[0].kind = 1;
  const u32 vertices = GpuCreateBuffer(16 * 12, 0, 0);
  const u32 indices = GpuCreateBuffer(2 * 6, 0, 0);
  ASSERT_NE(vertices, 0u);
  ASSERT_NE(indices, 0u);
  s[0].mesh.vertexBuffer = vertices;
  s[0].mesh.indexBuffer = 0;
  s[0].mesh.triangleCount = 4;
  s[0].mesh.wireframe = 1;
  s[1].kind = 2;
  s[2].kind = 1;
  s[2].mesh.vertexBuffer = vertices;
  s[2].mesh.indexBuffer = indices;
  s[2].mesh.triangleCount = 2;
  s[2].mesh.wireframe = 0;
  Store<u32>(kDebugShapeCount, 3);
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  const std::vector<std::string> sent = Sent();
  const std::vector<std::string> wire = {"SetFillMode 37", "SetDepthTestEnable 1", "SetDepthWriteEnable 1",
                                         "SetStencilEnable 0", "SetCullMode 0"};
  EXPECT_NE(std::search(sent.begin(), sent.end(), wire.begin(), wire.end()), sent.end());
  ASSERT_EQ(Calls("GpuDrawPrimitive").size(), 1u);
  EXPECT_EQ(Calls("GpuDrawPrimitive")[0].args[3], 12u);
  ASSERT_EQ(Calls("GpuDrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(Calls("GpuDrawIndexedPrimitive")[0].args[4], 6u);
  EXPECT_EQ(Calls("GpuSetFillMode").size(), 2u) << "the solid mesh leaves the fill mode alone";
  EXPECT_EQ(Calls("GpuSetFillMode").back().args[1], 0u);
}

TEST_F(DebugDrawTest, WithoutShadersOrTableTheDrawsAreSkippedAndTheStatesStillRestored) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  List(kDebugWorldLines).drawer[0] = 2;
  R(1).vertexShader = 0;
  GpuSetCullMode(device_, 2);
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  EXPECT_TRUE(Calls("GpuDrawPrimitiveFromMemory").empty());
  EXPECT_EQ(Sent().back(), "SetStencilEnable 0");
  EXPECT_EQ(GpuGetCullMode(device_), 2u);
  Store<u32>(kDebugConstantTable, 0);
  DebugDraw::Render();
  EXPECT_TRUE(Calls("GpuDrawPrimitiveFromMemory").empty());
}

}  // namespace

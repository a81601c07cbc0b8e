/*
 * Drives the debug drawer through the guest memory image and checks it on two sides: the vertex
 * lists and records it leaves in memory, and the device calls the recorder kept. The base fixture
 * builds a device, two shader records, an end record, a screen and an identity matrix by hand,
 * since Init reads them from fixed addresses. Init has to run before lines, boxes or Render have
 * storage and shaders to work with. The shape and drawn-box fixtures build on this one by calling
 * Init and writing the edge table first. Many cases store counts or fields straight into guest
 * memory, then clear the recorder so that only the calls of the next step are compared.
 */
#include "port/game/render/draw/debug_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_constant_table.h"
#include "port/game/core/lists/engine_lists.h"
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

// The entry points and the matrix name must match the texts SetUp writes into the records and at
// kDebugMatrixName. The point is multiplied as a row on the left of the matrix, so translation
// sits in elements 12 to 14 of the sixteen floats.
constexpr char kSource[] =
    "float4x4 DebugMatrix;\n"
    "struct V { float4 p : POSITION; float4 c : COLOR0; };\n"
    "V DebugVertexMain(float4 p : POSITION, float4 c : COLOR0) { V o; o.p = mul(p, DebugMatrix); o.c = c; "
    "return o; }\n"
    "float4 DebugPixelMain(float4 c : COLOR0) : COLOR { return c; }\n";
// A record whose source text is this ends the table, so Init's walk over the records stops there
// without creating anything for it.
constexpr char kEndMarker[] = "END";

// Gives a live view of the list in guest memory, not a copy: writing drawer[slot] sets that slot's
// vertex count directly. Copy the struct by value when a before-and-after comparison is wanted.
DebugVertexList& List(u32 address) { return *Translate<DebugVertexList>(address); }

// Holds the guest addresses shared by the cases. Nothing here calls Init, so a case can damage a
// record or switch the compiler to failing before the objects are made.
class DebugDrawTest : public orv::testing::GuestTest {
 protected:
  // The base SetUp must come first, as the image and the device live in the memory it prepares.
  // Everything Init reads is in place when this returns: texts, elements, both records, the end
  // record and the screen system.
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
    // An element is 12 bytes, so three fill the 36 reserved. Offset +2 is the byte offset within
    // the vertex and +4 the format word; for the second element these are +14 and +16, and +21 is
    // its byte 9. The third starts at +24 and ends the array.
    image_.HalfAt(elements_ + 2, 0);
    image_.WordAt(elements_ + 4, 0x2A23B9);
    image_.HalfAt(elements_ + 14, 12);
    image_.WordAt(elements_ + 16, 0x18280086);
    image_.ByteAt(elements_ + 21, 10);
    image_.HalfAt(elements_ + 24, kGpuVertexElementEndStream);
    const u32 vertex_entry = image_.Text("DebugVertexMain");
    const u32 pixel_entry = image_.Text("DebugPixelMain");
    // Both records share one element array, one source and the same entry names. They stay
    // separate records with their own object fields, so one can be broken while the other still
    // works.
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
    // Elements 0, 5, 10 and 15 are the diagonal of the 4x4 matrix. Render copies this identity
    // into the world transform, so it has to be filled before any frame is drawn.
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    }
  }
  void TearDown() override {
    // The failing switch belongs to the compiler and not to this fixture. A case that turns it on
    // does not turn it off itself, so without this line later cases would fail to compile their
    // shaders.
    ShaderCompilerSetFailing(false);
    GuestTest::TearDown();
  }
  static u32 Rec(u32 i) { return kDebugShaderRecords + i * static_cast<u32>(sizeof(DebugShaderRecord)); }
  static DebugShaderRecord& R(u32 i) { return *Translate<DebugShaderRecord>(Rec(i)); }
  // The fourth component defaults to 9 so that a routine copying all four floats would leave a 9
  // where the packed colour belongs, and the colour checks would notice.
  u32 Point(f32 x, f32 y, f32 z, f32 w = 9.0f) { return image_.Floats({x, y, z, w}); }
  static std::vector<GpuCall> Calls(const std::string& name) { return GpuRecorder::Get().CallsNamed(name); }
  // The state setters and draws since the last clear, as "name value...".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const GpuCall& c : GpuRecorder::Get().calls()) {
      if (c.name.rfind("GpuSet", 0) == 0 || c.name.rfind("GpuDraw", 0) == 0) {
        // Drops the leading "Gpu", and the argument loop starts at 1 because argument 0 is the
        // device. GpuSetCullMode(device, 2) becomes "SetCullMode 2". Getters and creation calls
        // match neither prefix and are left out.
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
  // The break counter runs on across calls, so cases compare it with the value read here and not
  // with 0.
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
  // The half size is capacity times vertex size: 65535 * 16 = 0xFFFF0 bytes for world vertices and
  // 2048 * 12 = 0x6000 for screen vertices. Slot 1 begins exactly that far after slot 0.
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
  // A zero element address makes the layout step fail without touching the shaders, so the two
  // causes of failure can be counted apart: four shader failures from two records plus one layout
  // failure give five breaks.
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
  // Replaces record 0's source text with the end text. Record 1 is still complete, so the absence
  // of any creation call shows that the walk stops at the first end text instead of skipping over
  // it.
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
  // The three creators share one signature, so one loop covers them, picking the object field by
  // comparing member pointers. The reference count is at +4 of each object and is read before the
  // call, because Init already holds a reference.
  for (auto create : {&DebugShaderRecord::CreateVertexShader, &DebugShaderRecord::CreatePixelShader,
                      &DebugShaderRecord::AcquireVertexLayout}) {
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
  // The compiler keeps compiled texts under a key made from the text itself. A compile that ran on
  // for the full 1011 bytes would have been kept under another key, and the lookup would come back
  // empty.
  const auto kept = ShaderCompilerFindCompiled(ShaderCompilerTextKey(kSource));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->text, kSource) << "the text stops at its terminator, short of 1011 bytes";
}

TEST_F(DebugDrawTest, LinesBeforeInitAreDropped) {
  // The list has no storage yet. The count must stay 0, or the first frame after Init would draw
  // vertices that nobody wrote.
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 1, 2);
  EXPECT_EQ(List(kDebugWorldLines).drawer[0], 0u);
}

TEST_F(DebugDrawTest, LinesStoreBothColoursAndNotTheFourthComponent) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 0xFF0000FF, 0xFF00FF00);
  const DebugVertexList& l = List(kDebugWorldLines);
  ASSERT_EQ(l.drawer[0], 2u);
  // In a 16-byte vertex the colour takes the last four bytes, just where w would land if the point
  // were copied whole. The two ends get different colours to show that each keeps its own.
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
  // The capacity of 65535 is odd while a line takes two vertices. From 65532 one line fits and
  // gives 65534; the next would need 65536, so neither of its ends is stored and one vertex stays
  // unused.
  l.drawer[0] = 65532;
  const u32 a = Point(1, 2, 3), b = Point(4, 5, 6);
  DebugDraw::AddLine(a, b, 1, 2);
  EXPECT_EQ(l.drawer[0], 65534u);
  DebugDraw::AddLine(a, b, 1, 2);
  EXPECT_EQ(l.drawer[0], 65534u) << "65,536 would pass the capacity";
  // Vertex 65533 is the second end of the line that was accepted, and +12 is its colour. It still
  // holds 2, so the refused line has not overwritten the end of the list.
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
  // 1048560 bytes past the first half is the start of slot 1's storage, so this is the x of the
  // line added after SetCurrentSlot(1).
  EXPECT_EQ(Load<f32>(l.firstHalf + 1048560), 7.0f);
  // Shape counts are one 32-bit word per slot, so +4 is slot 1's. It is stored by hand to show
  // that resetting slot 0 leaves the other slot's shapes alone as well as its vertices.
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
  // SetCurrentSlot refuses 2, so the bad value is stored directly. AddLine has to check the slot
  // again itself: drawer has two entries, and indexing it with 2 would reach the field behind it.
  Store<u32>(kDebugCurrentSlot, 2);
  const DebugVertexList before = List(kDebugWorldLines);
  DebugDraw::AddLine(Point(1, 2, 3), Point(4, 5, 6), 1, 2);
  EXPECT_EQ(std::memcmp(&before, &List(kDebugWorldLines), sizeof before), 0) << "the line is dropped";
  EXPECT_EQ(Load<u32>(kDebugWorldLines + 20), Load<u32>(kDebugScreenTriangles)) << "the next list is untouched";
}

TEST_F(DebugDrawTest, AnEmptyFrameSavesAndRestoresTheStatesAndDrawsNothing) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  // These values differ from what Render sets for its own drawing, so the restoring calls can be
  // told from its other calls. The colour write mask is not among the saved states: it goes to 7
  // and then to 15 whatever the caller had.
  GpuSetDeviceModeFlag(device_, 1);
  GpuSetAlphaTestEnable(device_, 1);
  GpuSetCullMode(device_, 2);
  GpuSetDepthTestEnable(device_, 1);
  GpuSetDepthFunc(device_, 3);
  GpuSetStencilEnable(device_, 1);
  // Puts a 5 into the first element of the world matrix. Reading 1 there afterwards proves that
  // Render wrote the identity even though no list had anything to draw, and the flag bit shows
  // that the matrix was marked as changed.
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
  // Counts are rounded down to whole primitives: 7 triangle vertices draw 6 and 5 line vertices
  // draw 4. One or two triangle vertices round to 0, yet the draw call is still made, because the
  // list is tested for being empty before rounding.
  const Case cases[] = {
      {kDebugWorldTriangles, 0, 1, 0, 4, 16},  {kDebugWorldTriangles, 0, 2, 0, 4, 16},
      {kDebugWorldTriangles, 1, 7, 6, 4, 16},  {kDebugWorldLines, 0, 5, 4, 2, 16},
      {kDebugScreenTriangles, 1, 3, 3, 4, 12}, {kDebugScreenLines, 0, 3, 2, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    DebugDraw::ResetSlot(0);
    DebugDraw::ResetSlot(1);
    // Only the count is stored and the vertices are whatever the storage holds. That is enough
    // here, since the recorded call carries the primitive, the count, the address and the stride
    // but no positions.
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
  // Slot 1 is filled before slot 0 so that the order of the draws cannot come from the order of
  // writing. The counts 2 and 4 tell the two draws apart.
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
  // std::search wants the five calls next to each other and in this order, but lets other calls
  // come before and after them. With the depth test off, lines are visible through scene geometry.
  EXPECT_NE(std::search(sent.begin(), sent.end(), lines.begin(), lines.end()), sent.end());
  ASSERT_FALSE(ShaderConstantTableUploads().empty());
  EXPECT_EQ(ShaderConstantTableUploads().back().name, "DebugMatrix");

  DebugDraw::ResetSlot(0);
  List(kDebugWorldTriangles).drawer[0] = 3;
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  sent = Sent();
  // Unlike lines, triangles both test and write depth, so they can hide each other and be hidden
  // by the scene. The two render flag calls belong to the same unbroken run.
  const std::vector<std::string> triangles = {"SetRenderFlagsHigh 2",  "SetRenderFlagsLow 2", "SetDepthTestEnable 1",
                                              "SetDepthWriteEnable 1", "SetDepthFunc 6",      "SetStencilEnable 0",
                                              "SetCullMode 0"};
  EXPECT_NE(std::search(sent.begin(), sent.end(), triangles.begin(), triangles.end()), sent.end());
}

TEST_F(DebugDrawTest, TheScreenMatrixMapsPixelsOntoTheScreen) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  List(kDebugScreenLines).drawer[0] = 2;
  ShaderConstantTableClearUploads();
  DebugDraw::Render();
  const auto uploads = ShaderConstantTableUploads();
  // One filled list gives one matrix upload; the empty lists upload nothing, so index 0 is
  // certainly the screen matrix.
  ASSERT_EQ(uploads.size(), 1u);
  const auto& m = uploads[0].matrix;
  // Scale and translation take pixels to the -1 to 1 range: x * 2/1280 - 1 and 1 - y * 2/720.
  // Pixel (0, 0) gives (-1, 1), the top left, and (640, 360) gives (0, 0). The y scale is negative
  // because pixel rows count downwards.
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
  // Room for twelve 16-byte vertices, which the unindexed mesh of 4 triangles uses in full. The
  // index buffer holds six 16-bit indices for the 2 triangles of the other mesh.
  const u32 vertices = GpuCreateBuffer(16 * 12, 0, 0);
  const u32 indices = GpuCreateBuffer(2 * 6, 0, 0);
  ASSERT_NE(vertices, 0u);
  ASSERT_NE(indices, 0u);
  s[0].mesh.vertexBuffer = vertices;
  s[0].mesh.indexBuffer = 0;
  s[0].mesh.triangleCount = 4;
  s[0].mesh.wireframe = 1;
  // An unknown kind is put between two meshes, so both draws below appear only if the loop steps
  // over it and goes on. Placed last, it could not tell skipping from stopping.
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
  // The draws are given vertex or index counts and not triangle counts: 4 * 3 = 12 for the plain
  // mesh and 2 * 3 = 6 for the indexed one.
  EXPECT_EQ(Calls("GpuDrawPrimitive")[0].args[3], 12u);
  ASSERT_EQ(Calls("GpuDrawIndexedPrimitive").size(), 1u);
  EXPECT_EQ(Calls("GpuDrawIndexedPrimitive")[0].args[4], 6u);
  EXPECT_EQ(Calls("GpuSetFillMode").size(), 2u) << "the solid mesh leaves the fill mode alone";
  EXPECT_EQ(Calls("GpuSetFillMode").back().args[1], 0u);
}

TEST_F(DebugDrawTest, WithoutShadersOrTableTheDrawsAreSkippedAndTheStatesStillRestored) {
  ASSERT_EQ(DebugDraw::Init(), 1u);
  List(kDebugWorldLines).drawer[0] = 2;
  // World lines draw with record 1, so clearing one shader there is enough to stop them. Record 0
  // keeps its objects.
  R(1).vertexShader = 0;
  GpuSetCullMode(device_, 2);
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  EXPECT_TRUE(Calls("GpuDrawPrimitiveFromMemory").empty());
  // The stencil state is the last one Render puts back, so finding it at the end shows that the
  // skipped draw did not cut the restoring short. The cull mode of 2 set above must also be back.
  EXPECT_EQ(Sent().back(), "SetStencilEnable 0");
  EXPECT_EQ(GpuGetCullMode(device_), 2u);
  Store<u32>(kDebugConstantTable, 0);
  DebugDraw::Render();
  EXPECT_TRUE(Calls("GpuDrawPrimitiveFromMemory").empty());
}

// ---------------------------------------------------------------------------
// Boxes and spheres in the line list, the drawn box and the layouts

using orv::testing::BoxEdgeTable;
using orv::testing::DebugLines;
using orv::testing::ReadDebugLines;

// The two numbers of each pair differ in exactly one bit, which is what makes them an edge: four
// pairs in bit 0, then four in bit 1, then four in bit 2. The two box routines give the bits to
// different axes, but the pairs are edges under either rule.
constexpr u32 kEdges[24] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 1, 3, 4, 6, 5, 7, 0, 4, 1, 5, 2, 6, 3, 7};

// The line-list box's corner i: +e on an axis whose bit is set (x bit 2,
// y bit 1, z bit 0), -e otherwise.
std::array<f32, 3> LineBoxCorner(u32 i, f32 ex, f32 ey, f32 ez) {
  // With extents (1, 2, 3), corner 6 has bits 2 and 1 set and gives (1, 2, -3). The drawn box
  // numbers its corners the other way round, with x on bit 0, so this helper does not fit it.
  return {(i & 4) ? ex : -ex, (i & 2) ? ey : -ey, (i & 1) ? ez : -ez};
}

// Distance in units in the last place between two finite floats.
u32 UlpDistance(f32 a, f32 b) {
  // Float bits hold sign and magnitude, so negative values count the wrong way as integers.
  // Subtracting them from the smallest s32 puts all floats on one rising line: -0 and +0 both
  // become 0 and the smallest negative value -1. The 64-bit type keeps the difference from
  // overflowing.
  auto key = [](f32 v) {
    const s32 bits = std::bit_cast<s32>(v);
    return bits < 0 ? static_cast<s64>(std::numeric_limits<s32>::min()) - bits : static_cast<s64>(bits);
  };
  const s64 d = key(a) - key(b);
  return static_cast<u32>(d < 0 ? -d : d);
}

// Starts each case with Init done, an empty world line list and the edge table written as 32-bit
// words, the form AddBox reads. Cases that draw a box at once rewrite the table as 16-bit halves.
class DebugShapesTest : public DebugDrawTest {
 protected:
  void SetUp() override {
    DebugDrawTest::SetUp();
    ASSERT_EQ(DebugDraw::Init(), 1u);
    orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kWords);
    identity_ = Matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  }
  u32 Matrix(const std::array<f32, 16>& m) {
    // The matrix is placed on a 16-byte boundary, as vector loads of its rows expect, and is
    // stored row by row through Store so that the guest's byte order is respected.
    const u32 at = image_.Reserve(64, 16);
    for (u32 i = 0; i < 16; ++i) {
      Store<f32>(at + 4 * i, m[i]);
    }
    return at;
  }
  static u32 Count(u32 slot = 0) { return List(kDebugWorldLines).drawer[slot]; }
  static const DebugVertex* Vertices(u32 slot = 0) {
    const DebugVertexList& l = List(kDebugWorldLines);
    return Translate<DebugVertex>(slot == 0 ? l.firstHalf.value() : l.secondHalf.value());
  }
  u32 identity_ = 0;
};

TEST_F(DebugShapesTest, ABoxNeedsTwentyFourFreeVertices) {
  struct Case {
    u32 count;
    u32 after;
  };
  // A box is taken whole or not at all. From 65511 the 24 vertices end exactly at 65535; from
  // 65512 only 23 are free and the count must not move. The refused box writes nothing, so the
  // last vertex is still the first box's.
  for (const Case& c : {Case{65535 - 24, 65535}, Case{65535 - 23, 65535 - 23}}) {
    List(kDebugWorldLines).drawer[0] = c.count;
    DebugDraw::AddBox(identity_, identity_, 0xFF0000FF, {1, 1, 1, 0});
    EXPECT_EQ(Count(), c.after) << (65535 - c.count) << " free";
  }
  EXPECT_EQ(Vertices()[65534].colour, 0xFF0000FFu) << "the last vertex of the list is the box's";
}

TEST_F(DebugShapesTest, IdentityMatricesGiveTheCornersByTheBitRuleInTableOrder) {
  // The extents differ on each axis, so swapped axes would show, and the fourth value of 9 must
  // have no effect. With two identity matrices the stored positions are the corners themselves and
  // can be compared exactly.
  DebugDraw::AddBox(identity_, identity_, 0xFFFF8080, {1, 2, 3, 9});
  ASSERT_EQ(Count(), 24u);
  const DebugVertex* v = Vertices();
  for (u32 k = 0; k < 24; ++k) {
    const auto want = LineBoxCorner(kEdges[k], 1, 2, 3);
    EXPECT_EQ((std::array<f32, 3>{v[k].x, v[k].y, v[k].z}), want) << "vertex " << k << ", corner " << kEdges[k];
    EXPECT_EQ(v[k].colour, 0xFFFF8080u);
  }
  const DebugLines lines = ReadDebugLines();
  ASSERT_EQ(lines.count, 12u);
  for (const auto& line : lines.lines) {
    u32 differing = 0;
    for (u32 axis = 0; axis < 3; ++axis) {
      differing += line.start[axis] != line.end[axis] ? 1 : 0;
    }
    EXPECT_EQ(differing, 1u) << "every segment is an edge along one axis";
  }
}

TEST_F(DebugShapesTest, InnerThenOuterMatrixAgreeWithADoubleReference) {
  const std::array<f32, 16> inner = {0.8f,  0.6f,  0.1f, 0, -0.6f, 0.8f,  0.3f,  0,
                                     0.05f, -0.2f, 1.1f, 0, 3.3f,  -1.7f, 0.25f, 1};
  const std::array<f32, 16> outer = {1.5f,  0.2f,  -0.4f, 0, 0.1f,  0.9f,  0.7f,  0,
                                     -0.3f, 0.45f, 1.2f,  0, 10.1f, 20.2f, -5.5f, 1};
  const f32 e[3] = {0.7f, 1.3f, 2.9f};
  DebugDraw::AddBox(Matrix(outer), Matrix(inner), 1, {e[0], e[1], e[2], 0});
  ASSERT_EQ(Count(), 24u);
  const DebugVertex* v = Vertices();
  for (u32 k = 0; k < 24; ++k) {
    const auto c = LineBoxCorner(kEdges[k], e[0], e[1], e[2]);
    f64 t[3], p[3];
    for (u32 col = 0; col < 3; ++col) {
      // The corner goes through the inner matrix first, as a row times the matrix with the
      // translation in elements 12 to 14. Both matrices rotate, scale and move, so the opposite
      // order would give clearly different points. Their last columns are 0, 0, 0, 1, so w stays 1
      // and is left out.
      t[col] = c[0] * f64{inner[col]} + c[1] * f64{inner[4 + col]} + c[2] * f64{inner[8 + col]} + inner[12 + col];
    }
    for (u32 col = 0; col < 3; ++col) {
      p[col] = t[0] * f64{outer[col]} + t[1] * f64{outer[4 + col]} + t[2] * f64{outer[8 + col]} + outer[12 + col];
    }
    const f32 got[3] = {v[k].x, v[k].y, v[k].z};
    for (u32 axis = 0; axis < 3; ++axis) {
      EXPECT_LE(UlpDistance(got[axis], static_cast<f32>(p[axis])), 1u)
          << "vertex " << k << " axis " << axis << ": " << got[axis] << " against " << p[axis];
    }
  }
}

TEST_F(DebugShapesTest, BoxesGoToTheSlotCurrentAtTheCall) {
  DebugDraw::AddBox(identity_, identity_, 5, {1, 1, 1, 0});
  DebugDraw::SetCurrentSlot(1);
  DebugDraw::AddBox(identity_, identity_, 6, {1, 1, 1, 0});
  EXPECT_EQ(Count(0), 24u);
  EXPECT_EQ(Count(1), 24u);
  EXPECT_EQ(Vertices(0)[0].colour, 5u);
  EXPECT_EQ(Vertices(1)[0].colour, 6u);
}

TEST_F(DebugShapesTest, ASlotWithoutStorageOrNoSuchSlotKeepsItsCount) {
  DebugVertexList& l = List(kDebugWorldLines);
  const u32 storage = l.firstHalf;
  // Only the storage address is cleared; the capacity still says there is room. AddBox must
  // therefore look at the address as well as the count before it writes.
  l.firstHalf = 0;
  DebugDraw::AddBox(identity_, identity_, 1, {1, 1, 1, 0});
  EXPECT_EQ(l.drawer[0], 0u) << "advancing it would have the drawer draw from address 0";
  l.firstHalf = storage;

  orv::testing::ScopedLogCapture log;
  Store<u32>(kDebugCurrentSlot, 2);
  const DebugVertexList before = l;
  DebugDraw::AddBox(identity_, identity_, 1, {1, 1, 1, 0});
  DebugDraw::AddBox(identity_, identity_, 1, {1, 1, 1, 0});
  EXPECT_EQ(std::memcmp(&before, &l, sizeof before), 0);
  const auto messages = log.Messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("box added") != std::string::npos; }),
            1)
      << "said once";
}

TEST_F(DebugShapesTest, AFlatBoxStillWritesItsCoincidingSegments) {
  DebugDraw::AddBox(identity_, identity_, 1, {1, 0, 1, 0});
  ASSERT_EQ(Count(), 24u);
  const DebugLines lines = ReadDebugLines();
  u32 zero_length = 0;
  for (const auto& line : lines.lines) {
    EXPECT_EQ(line.start[1], 0.0f);
    // All points have y = 0 here, so a segment whose ends agree in x and z is a single point.
    // These are the four pairs that differ in bit 1, such as 0 and 2.
    zero_length += line.start[0] == line.end[0] && line.start[2] == line.end[2] ? 1 : 0;
  }
  EXPECT_EQ(zero_length, 4u) << "the four edges along y collapse";
}

// The fixture angles: rings from the pole in steps of a quarter
// right angle, each from azimuth 0 round to 2 pi.
constexpr orv::testing::DebugSphereAngles kQuarterSteps{0.0f, static_cast<f32>(std::numbers::pi / 4),
                                                        static_cast<f32>(std::numbers::pi), 0.0,
                                                        static_cast<f32>(2 * std::numbers::pi)};

TEST_F(DebugShapesTest, ASphereIsRingsFromThePoleTheFirstOfThemAPoint) {
  orv::testing::WriteDebugSphereAngles(kQuarterSteps);
  DebugDraw::AddSphere(10, 20, 30, 2, 0xFF00FF00);
  const DebugLines lines = ReadDebugLines();
  // Polar angles 0, pi/4, pi/2, 3pi/4 (pi is not below the end). In single
  // precision seven steps sum to just below 2 pi, so each ring has eight
  // segments and closes.
  ASSERT_EQ(lines.count, 4u * 8u);
  // At polar angle 0 the ring's radius is 2 * sin 0 = 0 and its height 30 + 2 * cos 0 = 32. All
  // eight segments therefore sit on the pole (10, 20, 32), and the axis of the sphere is z.
  for (u32 i = 0; i < 8; ++i) {
    const auto& l = lines.lines[i];
    EXPECT_EQ((std::array<f32, 3>{l.start[0], l.start[1], l.start[2]}), (std::array<f32, 3>{10, 20, 32}));
    EXPECT_EQ((std::array<f32, 3>{l.end[0], l.end[1], l.end[2]}), (std::array<f32, 3>{10, 20, 32}));
    EXPECT_EQ(l.startColor, 0xFF00FF00u);
    EXPECT_EQ(l.endColor, 0xFF00FF00u);
  }
  for (u32 ring = 1; ring < 4; ++ring) {
    const f64 polar = ring * std::numbers::pi / 4;
    for (u32 k = 0; k < 8; ++k) {
      const auto& l = lines.lines[ring * 8 + k];
      // The later rings are compared with a tolerance because the drawer adds up its angles in
      // single precision while the reference works in double.
      EXPECT_NEAR(l.start[2], 30 + 2 * std::cos(polar), 1e-5) << "ring " << ring;
      EXPECT_NEAR(std::hypot(l.end[0] - 10.0, l.end[1] - 20.0), 2 * std::sin(polar), 1e-5) << "ring " << ring;
      if (k > 0) {
        // This check is exact: the end of one segment is used again as the start of the next, so
        // the ring has no gaps from rounding.
        EXPECT_EQ(l.start[0], lines.lines[ring * 8 + k - 1].end[0]) << "a ring is one polyline";
      }
    }
    EXPECT_NEAR(lines.lines[ring * 8].start[0], 10 + 2 * std::sin(polar), 1e-5) << "each ring starts at azimuth 0";
    EXPECT_NEAR(lines.lines[ring * 8 + 7].end[1], 20.0, 1e-5) << "and ends back there";
  }
}

TEST_F(DebugShapesTest, ASphereOfRadiusZeroIsZeroLengthSegmentsAtItsCentre) {
  orv::testing::WriteDebugSphereAngles(kQuarterSteps);
  DebugDraw::AddSphere(1, 2, 3, 0, 7);
  const DebugLines lines = ReadDebugLines();
  ASSERT_EQ(lines.count, 32u);
  for (const auto& l : lines.lines) {
    EXPECT_EQ((std::array<f32, 6>{l.start[0], l.start[1], l.start[2], l.end[0], l.end[1], l.end[2]}),
              (std::array<f32, 6>{1, 2, 3, 1, 2, 3}));
  }
}

TEST_F(DebugShapesTest, ANearlyFullListTakesTheFirstSegmentsOfASphere) {
  orv::testing::WriteDebugSphereAngles(kQuarterSteps);
  DebugDraw::AddSphere(0, 0, 0, 1, 3);
  const DebugLines whole = ReadDebugLines();
  DebugDraw::ResetSlot(0);
  // Starting at 65528 leaves 7 free vertices: three lines use 6 and end at 65534. Unlike a box, a
  // sphere goes in line by line, so its first segments stay and the others are dropped.
  List(kDebugWorldLines).drawer[0] = 65535 - 7;  // room for three lines
  DebugDraw::AddSphere(0, 0, 0, 1, 3);
  EXPECT_EQ(Count(), 65534u);
  const DebugVertex* v = Vertices();
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(f32{v[65528 + 2 * i + 1].x}, whole.lines[i].end[0]) << "segment " << i;
  }
}

TEST_F(DebugShapesTest, AStepThatNeverMovesTheAngleEndsOnceTheSlotIsFull) {
  // A zero step below a positive end would turn for ever.
  orv::testing::WriteDebugSphereAngles({0.0f, 0.0f, 1.0f, 0.0, 1.0f});
  DebugDraw::AddSphere(0, 0, 0, 1, 3);
  EXPECT_EQ(Count(), 65534u) << "the slot is full, so nothing was lost by stopping";
}

// The drawn box: what the runtime took and the states around it.
class DrawnBoxTest : public DebugShapesTest {
 protected:
  static std::array<f32, 3> Vertex(const GpuDrawRecord& d, u32 i) {
    std::array<f32, 3> p{};
    for (u32 axis = 0; axis < 3; ++axis) {
      u32 bits = 0;
      for (u32 b = 0; b < 4; ++b) {
        // The recorded vertices are raw guest bytes, highest byte first, 16 to a vertex. The bytes
        // 3F 80 00 00 are joined to 0x3F800000, which is 1.0.
        bits = bits << 8 | d.vertices[16 * i + 4 * axis + b];
      }
      p[axis] = std::bit_cast<f32>(bits);
    }
    return p;
  }
  static GpuDrawRecord LastDraw() {
    const auto draws = GpuRecorder::Get().draws();
    // An empty record is returned when nothing was drawn, since back() on an empty vector is
    // undefined. The size checks then fail in place of a crash.
    return draws.empty() ? GpuDrawRecord{} : draws.back();
  }
};

TEST_F(DrawnBoxTest, TheStatesGoOffForTheDrawAndDepthOnAndCullTwoAfter) {
  orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
  // Depth test and cull mode start out opposite to the values expected at the end. Reading back 1
  // and 2 then proves that DrawAlignedBox sets fixed states and does not restore the caller's.
  GpuSetDepthTestEnable(device_, 0);
  GpuSetCullMode(device_, 0);
  ShaderConstantTableClearUploads();
  GpuRecorder::Get().ClearCalls();
  DebugDraw::DrawAlignedBox(Point(0, 0, 0), Point(1, 2, 3), 0xFF7F0000);
  std::vector<std::string> sent = Sent();
  const u32 table = kDebugBoxEdgeTable;
  const std::vector<std::string> want_tail = {"DrawIndexedPrimitiveFromMemory 2 0 8 24 " + std::to_string(table) + " 1",
                                              "SetDepthTestEnable 1", "SetDepthWriteEnable 1", "SetStencilEnable 0",
                                              "SetCullMode 2"};
  // The table sets the combined matrix into the registers its text gives
  // DebugMatrix, before the states.
  const u32 matrix = kTransformCacheAddress + static_cast<u32>(offsetof(TransformCache, worldViewProjection));
  const std::vector<std::string> want_head = {
      "SetShaderConstantsF 0 " + std::to_string(matrix) + " 4 " + std::to_string(GpuConstantGroupDirtyBit(0)),
      "SetDepthTestEnable 0", "SetDepthWriteEnable 0", "SetStencilEnable 0", "SetCullMode 0"};
  ASSERT_GE(sent.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5), want_head);
  // The draw's last two arguments are the stack vertices and the stride.
  std::string& draw = sent[sent.size() - 5];
  // Each pass cuts the last word off: first the stride, then the vertex address, which lies on the
  // stack and cannot be known beforehand. draw refers into sent, so the comparison below sees the
  // shortened text; the stride is checked on its own.
  draw = draw.substr(0, draw.rfind(' '));
  draw = draw.substr(0, draw.rfind(' '));
  EXPECT_EQ(std::vector<std::string>(sent.end() - 5, sent.end()), want_tail);
  const auto call = Calls("GpuDrawIndexedPrimitiveFromMemory");
  ASSERT_EQ(call.size(), 1u);
  EXPECT_EQ(call[0].args[8], 16u) << "stride";
  EXPECT_EQ(GpuGetDepthTestEnable(device_), 1u);
  EXPECT_EQ(GpuGetCullMode(device_), 2u);
  const auto uploads = ShaderConstantTableUploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].name, "DebugMatrix");
  const TransformCache& cache = GlobalTransformCache();
  EXPECT_EQ(uploads[0].matrix[0], f32{cache.worldViewProjection.m[0]}) << "the cache's combined matrix";
  const GpuDrawRecord d = LastDraw();
  EXPECT_FALSE(d.skipped);
  EXPECT_EQ(d.indices, std::vector<u32>(std::begin(kEdges), std::end(kEdges)));
  ASSERT_EQ(d.vertices.size(), 128u);
  // Bytes 12 to 15 are the colour of vertex 0 in guest order: 0xFF7F0000 is stored as FF 7F 00 00.
  EXPECT_EQ((std::array<u8, 4>{d.vertices[12], d.vertices[13], d.vertices[14], d.vertices[15]}),
            (std::array<u8, 4>{0xFF, 0x7F, 0, 0}))
      << "the colour on every vertex";
}

TEST_F(DrawnBoxTest, SwappedCornersMirrorTheVerticesAndEqualOnesCollapse) {
  orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
  const u32 a = Point(-1, -2, -3), b = Point(4, 5, 6);
  DebugDraw::DrawAlignedBox(a, b, 1);
  const GpuDrawRecord forward = LastDraw();
  ASSERT_EQ(forward.vertices.size(), 128u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Vertex(forward, i),
              (std::array<f32, 3>{(i & 1) ? 4.0f : -1.0f, (i & 2) ? 5.0f : -2.0f, (i & 4) ? 6.0f : -3.0f}))
        << "vertex " << i << ": x from B on bit 0, y on bit 1, z on bit 2";
  }
  DebugDraw::DrawAlignedBox(b, a, 1);
  const GpuDrawRecord swapped = LastDraw();
  for (u32 i = 0; i < 8; ++i) {
    // Swapping the corners flips the choice on all three axes, so vertex i turns into vertex 7 -
    // i. Vertex 1 of the first box is (4, -2, -3), and in the swapped box the same point is vertex
    // 6.
    EXPECT_EQ(Vertex(swapped, i), Vertex(forward, 7 - i)) << "vertex " << i;
  }
  DebugDraw::DrawAlignedBox(a, a, 1);
  const GpuDrawRecord same = LastDraw();
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Vertex(same, i), (std::array<f32, 3>{-1, -2, -3}));
  }
  EXPECT_EQ(same.indices.size(), 24u) << "twelve zero-length lines are still drawn";
}

TEST_F(DrawnBoxTest, EachTableReadingGivesItsOwnRoutineTheEdges) {
  const u32 a = Point(0, 0, 0), b = Point(1, 1, 1);
  {
    SCOPED_TRACE("a table of 16-bit indices");
    orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
    DebugDraw::DrawAlignedBox(a, b, 1);
    EXPECT_EQ(LastDraw().indices, std::vector<u32>(std::begin(kEdges), std::end(kEdges))) << "the twelve edges";
    orv::testing::ScopedLogCapture log;
    // AddBox reads two 16-bit entries as one word: 0 and 1 make 1, but 2 and 3 make 0x00020003,
    // far above the last corner 7. One bad entry refuses the whole box, so no part of it is left
    // in the list.
    DebugDraw::AddBox(identity_, identity_, 1, {1, 1, 1, 0});
    EXPECT_EQ(Count(), 0u) << "as words the indices name no corner: the box is dropped";
    EXPECT_TRUE(log.Contains("box-edge table"));
  }
  {
    SCOPED_TRACE("a table of 32-bit corner numbers");
    orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kWords);
    DebugDraw::AddBox(identity_, identity_, 1, {1, 1, 1, 0});
    EXPECT_EQ(ReadDebugLines().count, 12u) << "the twelve edges";
    DebugDraw::DrawAlignedBox(a, b, 1);
    // Read as halves, each word gives a 0 and then its corner number: twelve
    // lines out of corner 0, to the first twelve entries.
    std::vector<u32> want;
    // A big-endian word such as 00000003 splits into the halves 0 and 3. The 24 halves read cover
    // just the first twelve words, so the indices begin 0 0, 0 1, 0 2, 0 3.
    for (u32 k = 0; k < 12; ++k) {
      want.insert(want.end(), {0u, kEdges[k]});
    }
    const GpuDrawRecord d = LastDraw();
    EXPECT_FALSE(d.skipped) << "every index is below 8";
    EXPECT_EQ(d.indices, want);
  }
  {
    SCOPED_TRACE("a damaged table");
    orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
    // Entry 5 lies at byte 10 of the 16-bit table. An index of 8 is the smallest that misses the
    // eight vertices, numbered 0 to 7, so it tests the edge of the range check.
    Store<u16>(kDebugBoxEdgeTable + 2 * 5, 8);
    orv::testing::ScopedLogCapture log;
    DebugDraw::DrawAlignedBox(a, b, 1);
    EXPECT_TRUE(LastDraw().skipped) << "index 8 would read past the eight stack vertices";
    EXPECT_TRUE(log.Contains("lies outside vertices"));
    EXPECT_EQ(GpuGetCullMode(device_), 2u) << "the states after the draw are still set";
  }
}

TEST_F(DrawnBoxTest, WithoutTableOrShadersTheBoxIsSkippedButTheStatesAreSet) {
  orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
  const std::vector<std::string> after = {"SetDepthTestEnable 1", "SetDepthWriteEnable 1", "SetStencilEnable 0",
                                          "SetCullMode 2"};
  {
    SCOPED_TRACE("no constant table");
    // The table address is kept and put back, because the second block needs it to get as far as
    // the check of the record.
    const u32 table = Load<u32>(kDebugConstantTable);
    Store<u32>(kDebugConstantTable, 0);
    GpuRecorder::Get().ClearCalls();
    DebugDraw::DrawAlignedBox(Point(0, 0, 0), Point(1, 1, 1), 1);
    // Without the constant table the states are not even switched off before the draw; the four
    // calls that follow a draw are all that is sent.
    EXPECT_EQ(Sent(), after);
    Store<u32>(kDebugConstantTable, table);
  }
  {
    SCOPED_TRACE("record 1 without a layout");
    R(1).vertexLayout = 0;
    GpuRecorder::Get().ClearCalls();
    DebugDraw::DrawAlignedBox(Point(0, 0, 0), Point(1, 1, 1), 1);
    EXPECT_TRUE(Calls("GpuDrawIndexedPrimitiveFromMemory").empty());
    const std::vector<std::string> sent = Sent();
    ASSERT_GE(sent.size(), 4u);
    // Here the constant table exists, so other calls may come first and just the last four are
    // compared. They must follow the skipped draw as they would a real one.
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()), after);
  }
}

TEST_F(DrawnBoxTest, ABoxShapeRecordIsDrawnByRender) {
  // Render hands a box record to the same routine as DrawAlignedBox, which reads the edge table as
  // 16-bit indices, so the word form written by SetUp has to be replaced.
  orv::testing::WriteBoxEdgeTable(BoxEdgeTable::kHalves);
  DebugShapeItem& item = *Translate<DebugShapeItem>(DebugDraw::ShapeItems(0));
  item.kind = 0;
  for (u32 lane = 0; lane < 4; ++lane) {
    item.box.cornerA[lane] = 1.0f;
    item.box.cornerB[lane] = 2.0f;
  }
  item.box.colour = 0xFF123456;
  Store<u32>(kDebugShapeCount, 1);
  GpuRecorder::Get().ClearCalls();
  DebugDraw::Render();
  ASSERT_EQ(Calls("GpuDrawIndexedPrimitiveFromMemory").size(), 1u);
  const GpuDrawRecord d = LastDraw();
  // Vertex 0 takes every axis from corner A and vertex 7 every axis from corner B, so these two
  // show that both corners came from the record. The colour bytes run from FF at 12 to 56 at 15.
  EXPECT_EQ(Vertex(d, 0), (std::array<f32, 3>{1, 1, 1}));
  EXPECT_EQ(Vertex(d, 7), (std::array<f32, 3>{2, 2, 2}));
  EXPECT_EQ(d.vertices[12], 0xFFu) << "the record's colour";
  EXPECT_EQ(d.vertices[15], 0x56u);
}

TEST_F(DebugDrawTest, ALayoutIsMadeOnceAndThenReferenced) {
  const u32 record = Rec(1);
  GpuRecorder::Get().ClearCalls();
  // No Init is needed: the call works on one record with its element array and the device. The
  // first call creates the layout, and the second finds the field filled and adds a reference.
  EXPECT_EQ(DebugShaderRecord::AcquireVertexLayout(record), 0u);
  const u32 layout = R(1).vertexLayout;
  ASSERT_NE(layout, 0u);
  const u32 references = Load<u32>(layout + 4);
  EXPECT_EQ(DebugShaderRecord::AcquireVertexLayout(record), 0u);
  EXPECT_EQ(Calls("GpuCreateVertexLayout").size(), 1u);
  EXPECT_EQ(Load<u32>(layout + 4), references + 1) << "the second call adds one reference";
  EXPECT_EQ(R(1).vertexLayout, layout);
}

TEST_F(DebugDrawTest, AFailedLayoutAnswersFailureLeavesZeroAndIsTriedAgain) {
  const u32 record = Rec(1);
  // Elements without an end record within what a layout can have.
  const u32 endless = image_.Reserve((kGpuMaxVertexElements + 1) * sizeof(GpuVertexElement));
  image_.WordAt(record, endless);
  R(1).vertexLayout = 0;
  // The search for the end record is bounded, so an array without one fails and is not read on for
  // ever. The field stays 0, and that 0 is what makes the next call create again once the elements
  // are good.
  EXPECT_EQ(DebugShaderRecord::AcquireVertexLayout(record), 0x80004005u);
  EXPECT_EQ(R(1).vertexLayout, 0u);
  image_.WordAt(record, elements_);
  GpuRecorder::Get().ClearCalls();
  EXPECT_EQ(DebugShaderRecord::AcquireVertexLayout(record), 0u);
  EXPECT_EQ(Calls("GpuCreateVertexLayout").size(), 1u) << "the next call tries again";
  EXPECT_NE(R(1).vertexLayout, 0u);
}

TEST_F(DebugShapesTest, TheGuestEntriesTakeTheSphereColourFromR7AndTheBoxExtentsFromV1) {
  orv::testing::WriteDebugSphereAngles(orv::testing::kSphereAsPolePoint);
  PPCContext ctx{};
  // The guest convention passes x, y, z and the radius in f1 to f4, and each also uses up an
  // integer position, r3 to r6. The colour therefore arrives in r7; the 0xBAD in r3 would show up
  // as the colour if the wrong register were read.
  ctx.f[1].f64 = 1.0;
  ctx.f[2].f64 = 2.0;
  ctx.f[3].f64 = 3.0;
  ctx.f[4].f64 = 0.5;
  ctx.r[3].u64 = 0xBAD;  // integer positions of the four floats
  ctx.r[7].u64 = 0xFF00FF00;
  tol::PPCFunc* sphere = tol::runtime::SearchRegisteredFunction(0x824C2808);
  ASSERT_NE(sphere, nullptr);
  sphere(ctx, nullptr);
  DebugLines lines = ReadDebugLines();
  ASSERT_EQ(lines.count, 1u);
  EXPECT_EQ(lines.lines[0].startColor, 0xFF00FF00u);
  // The one segment of this sphere lies at the pole, at z plus the radius: 3 + 0.5 = 3.5. This
  // shows that the third and fourth floats arrived in their places.
  EXPECT_EQ(lines.lines[0].start[2], 3.5f);

  // Empties the slot so that the twelve lines counted next come from the box alone. Then r3 is the
  // outer matrix, r4 the inner and r5 the colour.
  DebugDraw::ResetSlot(0);
  ctx.r[3].u64 = identity_;
  ctx.r[4].u64 = identity_;
  ctx.r[5].u64 = 0x12345678;
  for (u32 lane = 0; lane < 4; ++lane) {
    // The lanes hold 1, 2, 3 and 4. With identity matrices the largest corner must be (1, 2, 3),
    // which fixes the order of the lanes and shows that the fourth is not used.
    ctx.v[1].f32[lane] = static_cast<f32>(lane + 1);
  }
  tol::PPCFunc* box = tol::runtime::SearchRegisteredFunction(0x824C21F0);
  ASSERT_NE(box, nullptr);
  box(ctx, nullptr);
  lines = ReadDebugLines();
  ASSERT_EQ(lines.count, 12u);
  EXPECT_EQ(lines.lines[0].startColor, 0x12345678u);
  const orv::testing::DebugLineBounds b = orv::testing::BoundsOf(lines, 0, 12);
  EXPECT_EQ((std::array<f32, 3>{b.max[0], b.max[1], b.max[2]}), (std::array<f32, 3>{1, 2, 3}));
}

}  // namespace

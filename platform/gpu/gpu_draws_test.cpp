// Draws: from the bound streams (refused past a buffer's end), from memory
// (vertices taken at the call), the inline draw ended by RestoreSavedWord,
// and the state snapshot each draw carries while snapshots are on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gpu/gpu_test_fixture.h"

namespace {

using tol::u32;
using tol::u64;
using tol::memory::Load;
using tol::memory::Store;
using tol::memory::Translate;

// Three vertices of four floats are drawn, then the source is overwritten, so the record passes
// only if it holds its own copy.
TEST_F(GpuRuntimeTest, ADrawFromMemoryTakesItsVerticesAtTheCall) {
  const u32 device = CreateDevice();
  const u32 data = FloatsAt({0, 0, 1, 1, 2, 0, 1, 0, 0, 2, 0, 1}, 4);
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveRectangleList, 3, data, 16);
  Store<float>(data, 99.0f);  // the caller reuses its memory at once
  const std::vector<GpuDrawRecord> draws = recorder().draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].call, "GpuDrawPrimitiveFromMemory");
  EXPECT_EQ(draws[0].primitive, kGpuPrimitiveRectangleList);
  EXPECT_EQ(draws[0].count, 3u);
  EXPECT_EQ(draws[0].stride, 16u);
  // 3 vertices of 16 bytes.
  ASSERT_EQ(draws[0].vertices.size(), 48u);
  EXPECT_EQ(draws[0].vertices[0], 0u) << "as it was, not the 99 written after";
  // 2.0 is 0x40000000 and guest memory is big-endian, so its first byte is 0x40.
  EXPECT_EQ(draws[0].vertices[16 + 0], 0x40u) << "x of the second vertex, 2.0";
  EXPECT_FALSE(draws[0].skipped);
  EXPECT_FALSE(draws[0].state) << "no snapshot unless asked for";

  orv::testing::ScopedLogCapture log;
  // 0x10000000 * 16 is exactly 2^32, which a 32-bit product would turn into 0 and accept as an
  // empty draw. The refused draw is still recorded, as skipped.
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveRectangleList, 0x10000000, 0xF0000000, 16);
  EXPECT_TRUE(log.Contains("outside memory"));
  EXPECT_TRUE(recorder().draws().back().skipped);
}

// Draws one index list stored in both widths and expects the same record, which shows that the
// width is taken from the format and that indices and vertices are both copied.
TEST_F(GpuRuntimeTest, AnIndexedDrawFromMemoryTakesItsIndicesAndVerticesAtTheCall) {
  const u32 device = CreateDevice();
  // Four vertices of 8 bytes: x = 0, 1, 2, 3.
  const u32 vertices = FloatsAt({0, 0, 1, 0, 2, 0, 3, 0});
  const u32 halves = image_.Reserve(16);
  const u32 words = image_.Reserve(32);
  // Out of order and with repeats, so sorting or merging the indices would show. It uses all four
  // vertices.
  const u32 list[] = {3, 0, 2, 1, 1, 2};
  for (u32 i = 0; i < 6; ++i) {
    Store<tol::u16>(halves + 2 * i, static_cast<tol::u16>(list[i]));
    Store<u32>(words + 4 * i, list[i]);
  }
  const struct {
    const char* name;
    u32 data;
    u32 format;
  } rows[] = {
      {"bit 2 clear: 16-bit", halves, 1},
      {"format 0: 16-bit", halves, 0},
      {"bit 2 set: 32-bit", words, 4 | 2},
  };
  // Each row overwrites the first vertex after its draw and puts it back once the record has been
  // read. Without the second store the next row would start from 99 and its check for 0 would
  // fail.
  for (const auto& row : rows) {
    GpuDrawIndexedPrimitiveFromMemory(device, 2, 0, 4, 6, row.data, row.format, vertices, 8);
    Store<float>(vertices, 99.0f);  // reused at once
    const GpuDrawRecord d = recorder().draws().back();
    Store<float>(vertices, 0.0f);
    EXPECT_EQ(d.call, "GpuDrawIndexedPrimitiveFromMemory") << row.name;
    EXPECT_FALSE(d.skipped) << row.name;
    EXPECT_EQ(d.primitive, 2u);
    EXPECT_EQ(d.count, 6u) << row.name << ": the index count";
    EXPECT_EQ(d.stride, 8u);
    EXPECT_EQ(d.indices, std::vector<u32>(std::begin(list), std::end(list))) << row.name;
    ASSERT_EQ(d.vertices.size(), 32u) << row.name;
    EXPECT_EQ(d.vertices[0], 0u) << row.name << ": as it was at the call";
    // Vertex 3 starts at byte 3 * 8 = 24, and 3.0 is 0x40400000, so its first byte is 0x40.
    EXPECT_EQ(d.vertices[24], 0x40u) << row.name << ": x of vertex 3, 3.0";
  }
}

// Tries indices on both sides of each end of the vertex range, then a draw with no index data at
// all.
TEST_F(GpuRuntimeTest, AnIndexOutsideTheVerticesRefusesTheIndexedDraw) {
  const u32 device = CreateDevice();
  const u32 vertices = FloatsAt({0, 0, 1, 0, 2, 0, 3, 0});
  const u32 indices = image_.Reserve(8);
  // Rows with first 0 and count 4 accept indices 0 to 3; rows with first 1 and count 3 accept 1 to
  // 3. The range thus ends at vertex 3 in every row and only its start moves.
  const struct {
    const char* name;
    u32 first_vertex, vertex_count, bad_index;
    bool refused;
  } rows[] = {
      {"the vertex count", 0, 4, 4, true},  {"far past it", 0, 4, 0xFFFF, true},
      {"the last vertex", 0, 4, 3, false},  {"below the first vertex", 1, 3, 0, true},
      {"the first vertex", 1, 3, 1, false},
  };
  for (const auto& row : rows) {
    // Index 1 is inside the range in every row, so the second index alone decides whether the draw
    // is refused.
    Store<tol::u16>(indices, 1);
    Store<tol::u16>(indices + 2, static_cast<tol::u16>(row.bad_index));
    orv::testing::ScopedLogCapture log;
    GpuDrawIndexedPrimitiveFromMemory(device, 2, row.first_vertex, row.vertex_count, 2, indices, 1, vertices, 8);
    EXPECT_EQ(recorder().draws().back().skipped, row.refused) << row.name;
    EXPECT_EQ(log.Contains("lies outside vertices"), row.refused) << row.name;
  }
  orv::testing::ScopedLogCapture log;
  // Two 16-bit indices need 4 bytes, and address 0 fails the range check before any index is
  // loaded. That is why the message differs from the one in the rows above.
  GpuDrawIndexedPrimitiveFromMemory(device, 2, 0, 4, 2, 0, 1, vertices, 8);
  EXPECT_TRUE(recorder().draws().back().skipped) << "no index data";
  EXPECT_TRUE(log.Contains("outside memory"));
}

// Follows the inline draw through begin, write and end, then tries an end without a begin and a
// begin on top of an open draw.
TEST_F(GpuRuntimeTest, AnInlineDrawOfNRecordsInFourNVerticesIsTakenWhenItEnds) {
  const u32 device = CreateDevice();
  // The sizes are 48, 336, 16000 and 3840000 bytes. The first three fit in the first 0x10000-byte
  // room; the last makes begin reserve a larger one.
  const struct {
    u32 records;
    u32 stride;
  } rows[] = {{1, 12}, {3, 28}, {500, 8}, {40000, 24}};  // the last grows the room
  for (const auto& row : rows) {
    const u32 vertices = 4 * row.records;
    const size_t drawn = recorder().draws().size();
    const u32 room = GpuBeginDrawFromMemory(device, kGpuPrimitiveQuadList, vertices, row.stride);
    // Stops the test on failure, because the loop below would otherwise write through address 0.
    ASSERT_NE(room, 0u) << row.records << " records";
    EXPECT_EQ(recorder().draws().size(), drawn) << "nothing is drawn before the end";
    // One record per particle; the rest of the room stays unwritten.
    for (u32 i = 0; i < row.records; ++i) {
      // The records are packed one stride apart, so they fill the first quarter of the 4N
      // vertices.
      Store<u32>(room + i * row.stride, 0xC0DE0000u + i);
    }
    // This ends the draw; until here the vertices exist only in the room.
    GpuDevice::RestoreSavedWord(device);
    const GpuDrawRecord draw = recorder().draws().back();
    EXPECT_EQ(draw.call, "GpuBeginDrawFromMemory");
    EXPECT_EQ(draw.primitive, kGpuPrimitiveQuadList);
    EXPECT_EQ(draw.count, vertices);
    ASSERT_EQ(draw.vertices.size(), size_t{vertices} * row.stride);
    const u32 last = row.records - 1;
    // Byte 3 of a big-endian word is its low byte. For 500 records the last word is 0xC0DE01F3, so
    // 0xF3 is expected.
    EXPECT_EQ(draw.vertices[last * row.stride + 3], (0xC0DE0000u + last) & 0xFF) << row.records << " records";
    // records * stride is the first byte after what was written. Begin fills the whole size with
    // zeros, and the copy taken at the end includes that part.
    EXPECT_EQ(draw.vertices[row.records * row.stride], 0u) << "the unwritten part reads as zero";
    EXPECT_EQ(draw.vertices.back(), 0u);
  }
  orv::testing::ScopedLogCapture log;
  GpuDevice::RestoreSavedWord(device);
  EXPECT_TRUE(log.Contains("without an open draw"));
  // One draw per row and none for the end without a begin.
  EXPECT_EQ(recorder().draws().size(), std::size(rows)) << "an end without a begin draws nothing";

  // A second begin drops the unfinished draw; its end draws the second.
  GpuBeginDrawFromMemory(device, kGpuPrimitiveQuadList, 4, 12);
  GpuBeginDrawFromMemory(device, kGpuPrimitiveRectangleList, 3, 16);
  EXPECT_TRUE(log.Contains("while a draw from memory is open"));
  GpuDevice::RestoreSavedWord(device);
  // Two begins and one end add a single record, so the dropped draw leaves no trace in the
  // recording.
  ASSERT_EQ(recorder().draws().size(), std::size(rows) + 1);
  EXPECT_EQ(recorder().draws().back().primitive, kGpuPrimitiveRectangleList);
  EXPECT_EQ(recorder().draws().back().vertices.size(), 48u);
}

// Moves a draw around the end of a 48-byte buffer, then shows that the bound layout decides which
// streams are checked.
TEST_F(GpuRuntimeTest, ADrawThatWouldReadPastItsBufferIsRefusedWithALogLine) {
  const u32 device = CreateDevice();
  const u32 buffer = GpuCreateBuffer(48, 0, 0);  // four 12-byte vertices
  const u32 layout = GpuCreateVertexLayout(Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), End()}));
  GpuSetVertexLayout(device, layout);
  GpuSetStreamSource(device, 0, buffer, 0, 12, GpuStreamDirtyBit(0));
  // A draw ends at offset + (first + count) * 12 and is taken up to 48. Five vertices from 0 end
  // at 60, as do one vertex from 4 and four vertices behind an offset of 12. Zero vertices from 4
  // end at exactly 48 and pass.
  const struct {
    const char* what;
    u32 offset;
    u32 first;
    u32 count;
    bool drawn;
  } rows[] = {
      {"every vertex", 0, 0, 4, true},
      {"the last two", 0, 2, 2, true},
      {"one past the end", 0, 0, 5, false},
      {"from the end on", 0, 4, 1, false},
      {"an offset that pushes the last out", 12, 0, 4, false},
      {"nothing at all", 0, 4, 0, true},
      {"a count that would wrap", 0, 2, 0xFFFFFFFF, false},
  };
  for (const auto& row : rows) {
    // Bound again for every row because the offset belongs to the stream binding and not to the
    // draw.
    GpuSetStreamSource(device, 0, buffer, row.offset, 12, GpuStreamDirtyBit(0));
    orv::testing::ScopedLogCapture log;
    GpuDrawPrimitive(device, kGpuPrimitiveTriangleList, row.first, row.count);
    EXPECT_EQ(!recorder().draws().back().skipped, row.drawn) << row.what;
    // The log line and the refusal have to go together: a draw that is taken must not log one.
    EXPECT_EQ(log.Contains("not drawn"), !row.drawn) << row.what;
  }
  // A second stream the layout reads is checked as well.
  const u32 two = GpuCreateVertexLayout(
      Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), Element(1, 0, 0x002C83A4, kGpuUsageTexcoord), End()}));
  // 8 bytes at a stride of 4 are two vertices. Three need 12 bytes and fail, while stream 0 needs
  // 36 of its 48 and would pass.
  const u32 short_buffer = GpuCreateBuffer(8, 0, 0);
  GpuSetStreamSource(device, 0, buffer, 0, 12, GpuStreamDirtyBit(0));
  GpuSetStreamSource(device, 1, short_buffer, 0, 4, GpuStreamDirtyBit(1));
  GpuSetVertexLayout(device, two);
  GpuDrawPrimitive(device, kGpuPrimitivePointList, 0, 3);
  EXPECT_TRUE(recorder().draws().back().skipped) << "stream 1 holds two vertices";
  // Stream 1 stays bound to the short buffer; the change of layout is what lets the same draw
  // through.
  GpuSetVertexLayout(device, layout);
  GpuDrawPrimitive(device, kGpuPrimitivePointList, 0, 3);
  EXPECT_FALSE(recorder().draws().back().skipped) << "a layout without stream 1 does not read it";
  // A mesh's own header in the caller's memory bounds its draws the same way.
  const u32 header = image_.Reserve(sizeof(GpuBuffer));
  // Here the header lies in memory the test reserved and does not come from GpuCreateBuffer. Three
  // vertices of 12 bytes need 36 and the header gives 24.
  GpuInitBufferHeader(24, 0, 0, 0, header);
  GpuSetStreamSource(device, 0, header, 0, 12, 1);
  GpuDrawPrimitive(device, kGpuPrimitiveTriangleList, 0, 3);
  EXPECT_TRUE(recorder().draws().back().skipped);
}

// The same call is made twice, first with no index buffer and then with one, so the binding is the
// one thing that differs.
TEST_F(GpuRuntimeTest, AnIndexedDrawWithoutIndicesIsRefused) {
  const u32 device = CreateDevice();
  orv::testing::ScopedLogCapture log;
  GpuDrawIndexedPrimitive(device, kGpuPrimitiveTriangleList, 0, 0, 36);
  EXPECT_TRUE(recorder().draws().back().skipped);
  EXPECT_TRUE(log.Contains("without an index buffer"));
  const u32 indices = image_.Reserve(sizeof(GpuBuffer));
  GpuInitBufferHeader(72, 0, 0, 0, indices);
  // The draw asks for a bound index buffer and nothing more, so setting one is enough for it to be
  // taken.
  GpuSetIndexBuffer(device, indices);
  GpuDrawIndexedPrimitive(device, kGpuPrimitiveTriangleList, 0, 0, 36);
  const GpuDrawRecord draw = recorder().draws().back();
  EXPECT_FALSE(draw.skipped);
  EXPECT_EQ(draw.call, "GpuDrawIndexedPrimitive");
  EXPECT_EQ(draw.count, 36u);
}

// An unknown type must neither stop a draw nor change the type it is recorded with; it costs one
// log line.
TEST_F(GpuRuntimeTest, PrimitiveTypesTheRuntimeDoesNotKnowAreDrawnAndReportedOnce) {
  const u32 device = CreateDevice();
  const u32 data = FloatsAt({0, 0, 0, 0});
  // The order of the rows matters: 99 is reported the first time and silent the second, and 200
  // then shows that the memory is kept per type.
  const struct {
    u32 primitive;
    bool reported;
  } rows[] = {
      {kGpuPrimitivePointList, false},
      {kGpuPrimitiveLineList, false},
      {kGpuPrimitiveTriangleList, false},
      {kGpuPrimitiveTriangleStrip, false},
      {kGpuPrimitiveRectangleList, false},
      {kGpuPrimitiveQuadList, false},
      {99, true},
      {99, false},
      {200, true},
  };
  for (const auto& row : rows) {
    // A new capture for each row, so that the line logged for the first 99 isn't found again in
    // the second.
    orv::testing::ScopedLogCapture log;
    GpuDrawPrimitiveFromMemory(device, row.primitive, 1, data, 16);
    EXPECT_EQ(log.Contains("does not know"), row.reported) << "type " << row.primitive;
    EXPECT_FALSE(recorder().draws().back().skipped) << "type " << row.primitive;
    EXPECT_EQ(recorder().draws().back().primitive, row.primitive);
  }
}

// Three draws in a row: one that sends several marked groups, one that sends a single group
// changed since, and one that is refused and must leave its mark standing.
TEST_F(GpuRuntimeTest, ADrawSendsWhatThePendingWordsMarkAndClearsThem) {
  const u32 device = CreateDevice();
  // Snapshots are off unless asked for, and the checks below read the constants out of them.
  recorder().SetDrawSnapshots(true);
  const u32 data = FloatsAt({0, 0, 0, 0});
  // The draw queue's sprite mesh: corners in 0..3, the corner table in 4..7,
  // the matrix in 8..11, one upload each with its group's bit.
  std::vector<float> values(48);
  // Each float equals its position, so a value tells where it came from: register r, component c
  // holds 4r + c.
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<float>(i);
  }
  const u32 block = image_.Reserve(48 * 4);
  for (u32 i = 0; i < 48; ++i) {
    Store<float>(block + 4 * i, values[i]);
  }
  // Each upload fills one group: byte 64 of the block is value 16, the start of register 4, and
  // byte 128 is value 32, the start of register 8.
  GpuSetShaderConstantsF(device, 0, block, 4, GpuConstantGroupDirtyBit(0));
  GpuSetShaderConstantsF(device, 4, block + 64, 4, GpuConstantGroupDirtyBit(1));
  GpuSetShaderConstantsF(device, 8, block + 128, 4, GpuConstantGroupDirtyBit(2));
  // Register 204 belongs to group 204 / 4 = 51. The check on pixel_constants below expects this
  // one group.
  GpuSetShaderFloatConstants(device, 204, block, 1, GpuConstantGroupDirtyBit(51));
  GpuSetTexture(device, 2, 0, GpuFetchSlotDirtyBit(2));
  GpuSetDeviceFlagBit0(device, 1);
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveQuadList, 1, data, 16);

  const GpuDrawState state = *recorder().draws().back().state;
  ASSERT_EQ(state.vertex_constants.size(), 3u);
  for (u32 g = 0; g < 3; ++g) {
    EXPECT_EQ(state.vertex_constants[g].group, g);
    // Group g holds values 16g to 16g + 15, so group 2 runs from 32 to 47.
    EXPECT_EQ(state.vertex_constants[g].values[0], static_cast<float>(16 * g)) << "group " << g;
    EXPECT_EQ(state.vertex_constants[g].values[15], static_cast<float>(16 * g + 15)) << "group " << g;
  }
  ASSERT_EQ(state.pixel_constants.size(), 1u);
  EXPECT_EQ(state.pixel_constants[0].group, 51u);
  EXPECT_EQ(state.pixel_constants[0].values[3], 3.0f);

  // A reference to the live device record, not a copy; the last check of this test reads it again
  // after two more draws.
  const GpuDevice& d = Record(device);
  EXPECT_EQ(d.vertexConstantDirty, 0u);
  EXPECT_EQ(d.pixelConstantDirty, 0u);
  EXPECT_EQ(d.fetchConstantDirty, 0u);
  EXPECT_EQ(d.stateDirty, 0u);
  // Register 11, component 3, is the last value uploaded: 4 * 11 + 3 = 47. Clearing the marks must
  // not touch the registers themselves.
  EXPECT_EQ(Load<float>(device + 0x780 + 16 * 11 + 12), 47.0f) << "the shadow keeps its values";

  // The next draw sends only what changed since.
  GpuSetShaderConstantsF(device, 4, block, 1, GpuConstantGroupDirtyBit(1));
  GpuDrawPrimitiveFromMemory(device, kGpuPrimitiveQuadList, 1, data, 16);
  const GpuDrawState next = *recorder().draws().back().state;
  ASSERT_EQ(next.vertex_constants.size(), 1u);
  EXPECT_EQ(next.vertex_constants[0].group, 1u);
  EXPECT_EQ(next.vertex_constants[0].values[0], 0.0f) << "register 4 now holds the first vector";
  // values[4] is component 0 of register 5, which the first upload set to 4 * 5 = 20.
  EXPECT_EQ(next.vertex_constants[0].values[4], 20.0f) << "register 5 as before";
  EXPECT_TRUE(next.pixel_constants.empty());

  // A refused draw sends nothing, so the marks stay for the next one.
  GpuSetShaderConstantsF(device, 0, block, 1, GpuConstantGroupDirtyBit(0));
  // The buffer holds one vertex of 16 bytes and the draw asks for three, 48 bytes, so StreamsHold
  // refuses it.
  GpuSetStreamSource(device, 0, GpuCreateBuffer(16, 0, 0), 0, 16, GpuStreamDirtyBit(0));
  GpuDrawPrimitive(device, kGpuPrimitiveTriangleList, 0, 3);
  ASSERT_TRUE(recorder().draws().back().skipped);
  // The mark set just before the refused draw is still there, and it is the only one in the word.
  EXPECT_EQ(d.vertexConstantDirty, GpuConstantGroupDirtyBit(0));
}

// Sets nearly every kind of state a snapshot has, makes one draw, and compares the snapshot with
// what was set.
TEST_F(GpuRuntimeTest, ASnapshotHoldsTheStateTheDrawIsMadeWith) {
  const u32 device = CreateDevice();
  recorder().SetDrawSnapshots(true);
  GpuSurfaceParameters placement{};
  const u32 colour = GpuCreateSurface(1280, 720, 0x2D20AB8D, 0, &placement);
  const u32 depth = GpuCreateSurface(1280, 720, 0x1A220197, 0, &placement);
  GpuSetRenderTargetThunk(device, 0, colour);
  GpuSetDepthStencilSurface(device, depth);
  GpuViewport viewport{0, 0, 1280, 720, 1.0f, 0.0f};
  GpuSetViewport(device, &viewport);
  GpuSetBlendControl(device, 0, 0x07060706);
  // The blend control set above shows in the snapshot only while this flag is nonzero; with 0,
  // target 0 would read as opaque too.
  GpuSetDeviceModeFlag(device, 1);
  GpuSetBlendOp(device, gpu_blend::kAdd);
  GpuSetAlphaTestEnable(device, 1);
  GpuSetAlphaFunc(device, 6);
  GpuSetAlphaRef(device, 16);
  GpuSetDepthTestEnable(device, 1);
  GpuSetDepthWriteEnable(device, 0);
  GpuSetDepthFunc(device, 6);
  GpuSetStencilEnable(device, 0);
  GpuSetCullMode(device, 2);
  GpuSetColorWriteMask(device, 7);
  GpuSetScissorEnable(device, 1);
  GpuRect scissor{10, 20, 300, 200};
  GpuSetScissorRect(device, &scissor);
  const u32 vertex = VertexShader(device);
  const u32 pixel = PixelShader(device);
  const u32 layout = GpuCreateVertexLayout(Elements({Element(0, 0, 0x002C23A5, kGpuUsagePosition), End()}));
  GpuSetVertexLayout(device, layout);
  GpuSetVertexShader(device, vertex);
  GpuSetPixelShader(device, pixel);
  // 384 bytes are eight vertices of 48. The draw below takes vertices 4 to 7 and ends at (4 + 4) *
  // 48 = 384, exactly the end of the buffer.
  const u32 buffer = GpuCreateBuffer(48 * 4 * 2, 0, 0);
  GpuSetStreamSource(device, 0, buffer, 0, 48, GpuStreamDirtyBit(0));
  const u32 texture = image_.Reserve(sizeof(GpuTextureHeader));
  GpuInitTextureHeader(64, 64, 1, 0, 0x86, 0, 0, 0, 0, texture, 0, 0);
  GpuSetTexture(device, 2, texture, GpuFetchSlotDirtyBit(2));
  GpuDrawPrimitive(device, kGpuPrimitiveQuadList, 4, 4);

  const GpuDrawRecord draw = recorder().draws().back();
  ASSERT_FALSE(draw.skipped);
  // Has to hold before the state is dereferenced: without snapshots it would be empty.
  ASSERT_TRUE(draw.state);
  const GpuDrawState& s = *draw.state;
  EXPECT_EQ(s.render_targets[0], colour);
  EXPECT_EQ(s.depth_stencil, depth);
  ASSERT_TRUE(s.viewport);
  EXPECT_EQ(s.viewport->height.value(), 720u);
  EXPECT_EQ(s.blend_controls[0], 0x07060706u);
  // Target 1 was never given a blend control, so it shows that setting target 0 leaves the others
  // alone.
  EXPECT_EQ(s.blend_controls[1], gpu_blend::kOpaqueWord);
  const struct {
    GpuRenderState state;
    u32 value;
  } states[] = {
      {GpuRenderState::kBlendOp, 0},         {GpuRenderState::kAlphaTestEnable, 1},
      {GpuRenderState::kAlphaFunc, 6},       {GpuRenderState::kAlphaRef, 16},
      {GpuRenderState::kDepthTestEnable, 1}, {GpuRenderState::kDepthWriteEnable, 0},
      {GpuRenderState::kDepthFunc, 6},       {GpuRenderState::kStencilEnable, 0},
      {GpuRenderState::kCullMode, 2},        {GpuRenderState::kColorWriteMask, 7},
      {GpuRenderState::kScissorEnable, 1},
  };
  for (const auto& row : states) {
    EXPECT_EQ(s.render_state(row.state), row.value) << static_cast<int>(row.state);
  }
  ASSERT_TRUE(s.scissor);
  EXPECT_EQ(s.scissor->right.value(), 300);
  EXPECT_EQ(s.vertex_layout, layout);
  EXPECT_EQ(s.vertex_shader, vertex);
  EXPECT_EQ(s.pixel_shader, pixel);
  // One stream was bound, and the snapshot lists no others.
  ASSERT_EQ(s.streams.size(), 1u);
  EXPECT_EQ(s.streams.at(0), (GpuStreamBinding{buffer, 0, 48}));
  EXPECT_EQ(s.textures[2], texture);
  EXPECT_EQ(s.textures[0], 0u);
  // The texture was set in slot 2, so the six words of that slot must match the fetch words in the
  // texture's header.
  for (u32 w = 0; w < 6; ++w) {
    EXPECT_EQ(s.fetch_constants[2].words[w].value(), Translate<GpuTextureHeader>(texture)->fetch.words[w].value());
  }
  // Vertex fetch constants share the array with those of the textures, and stream 0's begins at
  // word 4 of slot 31.
  EXPECT_EQ(s.fetch_constants[31].words[4].value(), Translate<GpuBuffer>(buffer)->fetch0.value())
      << "stream 0's vertex fetch constant";

  // The state a draw would now use reads the same, and unbinding drops the stream.
  GpuSetStreamSource(device, 0, 0, 0, 0, GpuStreamDirtyBit(0));
  // draw_state() is read without a new draw. The stream set to buffer 0 is missing from its map,
  // while stream(0) reads as a default binding.
  EXPECT_TRUE(recorder().draw_state().streams.empty());
  EXPECT_EQ(recorder().stream(0), GpuStreamBinding{});
}

// Makes more draws than the recording keeps and expects fewer back, then expects none after Reset.
TEST_F(GpuRuntimeTest, TheRecordingKeepsTheLatestDrawsOnly) {
  const u32 device = CreateDevice();
  const u32 data = FloatsAt({0, 0, 0, 0});
  // Must stay above the number of draws the recording holds; if that limit grew past it, all the
  // draws would be kept and the check below would fail.
  constexpr u32 kDraws = 20000;
  for (u32 i = 0; i < kDraws; ++i) {
    GpuDrawPrimitiveFromMemory(device, kGpuPrimitivePointList, 1, data, 16);
  }
  const std::vector<GpuDrawRecord> draws = recorder().draws();
  EXPECT_LT(draws.size(), kDraws);
  EXPECT_FALSE(draws.empty());
  recorder().Reset();
  EXPECT_TRUE(recorder().draws().empty());
}

}  // namespace

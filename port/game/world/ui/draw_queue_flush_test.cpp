/*
 * Drives the draw queue against a GPU runtime that records its calls, then checks the calls, the
 * state snapshot of each draw and the state left behind. A test opens a frame, queues quads, mesh
 * items, custom items or whole widgets, and flushes; the flush is where the queued items become
 * draws. The fixture supplies the device, the queue's shaders, a region, a shared quad and four
 * textures. The queue and the recorder are reached through static functions, so many tests clear
 * the recorded calls just before the step they measure. The two UI frame tests compare a complete
 * call list with a stored text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/gpu/gpu_types.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/buffer_item_shaders.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_queue_shaders.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/golden_file.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/ui_package_builder.h"

namespace {

// Expected as the fifth argument of the constant upload that starts at constant 0 and covers four
// constants; just the top bit is set.
constexpr u64 kProjectionDirty = 0x8000000000000000ull;

// Holds the guest records that the tests share. DrawDevice() returns a reference to state outside
// the fixture, so the earlier device is saved here and put back afterwards.
class DrawQueueFlushTest : public orv::testing::GuestTest {
 protected:
  // The test device goes in before CreateShaders, so the shaders are created with it in place.
  // Their creation calls stay in the recorder, and the first test reads them from there.
  void SetUp() override {
    GuestTest::SetUp();
    saved_device_ = DrawDevice();
    DrawDevice() = orv::testing::CreateTestGpuDevice(image_);
    DrawQueue::CreateShaders();
    region_ = image_.Reserve(92, 4);
    for (const u32 at : {kRegionElementScaleX, kRegionElementScaleY, kRegionVertexScaleX, kRegionVertexScaleY}) {
      Store<f32>(region_ + at, 1.0f);
    }
    // The clip rectangle: 0, 0 to 1280, 720.
    Store<f32>(region_ + kRegionClipLeft + 8, 1280.0f);
    Store<f32>(region_ + kRegionClipLeft + 12, 720.0f);
    // One block of four vertices feeds every Quad call. Each call adds its own four vertices to
    // the frame, so the same source can be queued again and again: the first items of a frame
    // start at vertices 0, 4 and 8. Only the colour is written here.
    quad_ = image_.Reserve(4 * sizeof(QueueVertex), 4);
    for (u32 i = 0; i < 4; ++i) Translate<QueueVertex>(quad_)[i].colour = 0xFF0000FFu;
    for (u32& t : textures_) t = Texture();
    // With snapshots on, a draw record carries the bindings and constants as they stood at that
    // draw. The tests need this because the flush goes on changing the state after it.
    GpuRecorder::Get().SetDrawSnapshots(true);
  }
  // Returns the guest address of a new 4 x 4 texture header. The recorder reports a bound texture
  // by that same address, so tests can compare the two directly.
  u32 Texture() {
    const u32 header = image_.Reserve(sizeof(GpuTextureHeader), 16);
    GpuInitTextureHeader(4, 4, 1, 0, 0x86, 0, 0, 0, 0, header, 0, 0);
    return header;
  }
  // The saved device goes back before the base class tears down, the reverse of the order in
  // SetUp.
  void TearDown() override {
    DrawDevice() = saved_device_;
    GuestTest::TearDown();
  }
  // A 16 x 16 sprite frame over the whole of a texture.
  u32 WholeFrame(u32 texture) {
    const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
    SpriteFrame& f = *Translate<SpriteFrame>(frame);
    // Four coordinate pairs that walk round the texture: (0, 0), (1, 0), (1, 1), (0, 1).
    const f32 corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (u32 i = 0; i < 8; ++i) f.corners[i] = corners[i];
    f.width = 16;
    f.height = 16;
    f.texture = texture;
    return frame;
  }
  // Queues the shared quad. A region of 0 stands for the fixture's own region, and a mask of 0
  // means that no widget clips the quad.
  void Quad(s32 kind, u32 texture, u32 blend = 0, u32 mask = 0, u32 region = 0) {
    DrawQueue::AddQuad(quad_, texture, 0, kind, blend, mask, region != 0 ? region : region_);
  }
  static size_t Calls(const char* name) { return GpuRecorder::Get().CallsNamed(name).size(); }
  static std::vector<GpuDrawRecord> Draws() { return GpuRecorder::Get().draws(); }
  // Copies the big-endian matrix into host floats, so it can be compared with the values that
  // Group returns.
  static std::vector<f32> Projection() {
    const be<f32>* p = GetOverlayState().projection;
    return std::vector<f32>(p, p + 16);
  }
  // Finds one group of vertex constants in a snapshot; a group is four constants, or 16 floats,
  // and group 0 is constants 0 to 3. A group that is not in the snapshot gives an empty vector,
  // which fails a comparison with 16 values instead of reading out of range.
  static std::vector<f32> Group(const GpuDrawState& state, u32 group) {
    for (const GpuConstantGroup& g : state.vertex_constants) {
      if (g.group == group) return std::vector<f32>(g.values.begin(), g.values.end());
    }
    return {};
  }

  orv::testing::ImageBuilder image_;
  u32 saved_device_ = 0;
  u32 region_ = 0, quad_ = 0;
  // Four separate headers, so a recorded binding tells which item set it.
  u32 textures_[4] = {};
};

// Clears no calls first, because the creations it looks at were made by SetUp.
TEST_F(DrawQueueFlushTest, StartUpMakesEveryShaderFromItsTextInOrderAndTheLayoutOfTheQueueVertex) {
  const DrawQueueShaders& s = QueueShaders();
  // B, C, A, D, E: the pixel shaders are made in this order.
  const std::vector<GpuCall> pixel = GpuRecorder::Get().CallsNamed("GpuCreatePixelShader");
  ASSERT_EQ(pixel.size(), 5u);
  ASSERT_EQ(GpuRecorder::Get().CallsNamed("GpuCreateVertexShader").size(), 4u);
  // Listed by slot, which is not the order of creation: B in slot 1 is made first and A in slot 0
  // third. A mix-up of slot and creation order would show here as the wrong text.
  const std::pair<u32, const char*> pixels[] = {{0, queue_shaders::kPixelA},
                                                {1, queue_shaders::kPixelB},
                                                {2, queue_shaders::kPixelC},
                                                {3, queue_shaders::kPixelD},
                                                {4, queue_shaders::kPixelE}};
  // The recorded code of a shader contains its source text, so a substring search is enough to tie
  // a slot to its shader.
  for (const auto& [slot, text] : pixels) {
    SCOPED_TRACE(slot);
    const std::vector<u8> code = GpuRecorder::Get().shader_code(s.pixel[slot]);
    const std::string as_text(code.begin(), code.end());
    EXPECT_NE(as_text.find(text), std::string::npos);
  }
  const std::vector<u8> code = GpuRecorder::Get().shader_code(s.vertex[1]);
  EXPECT_NE(std::string(code.begin(), code.end()).find(queue_shaders::kVertex1), std::string::npos);
  const std::vector<GpuVertexElement> elements = GpuRecorder::Get().vertex_layout_elements(s.layout);
  ASSERT_EQ(elements.size(), 5u);
  EXPECT_EQ(elements[2].offset.value(), 20u);
  EXPECT_EQ(elements[2].usage, kGpuUsageColor);
  // The queue has two vertex buffers and switches between them, so both must exist and differ.
  EXPECT_NE(DrawQueue::VertexBuffer(0), 0u);
  EXPECT_NE(DrawQueue::VertexBuffer(1), DrawQueue::VertexBuffer(0));
}

// Even with no items the flush binds the layout and first vertex shader and uploads the
// projection. The ring index stays as it was, because only a flush with items moves on to the
// other buffer.
TEST_F(DrawQueueFlushTest, AnEmptyFrameBindsAndProjectsButDrawsNothingAndKeepsItsBuffer) {
  DrawQueue::BeginFrame();
  ASSERT_NE(DrawQueue::FrameVertexArea(), 0u) << "the lock answers the buffer's data";
  const u32 ring = DrawQueue::RingIndex();
  GpuRecorder::Get().ClearCalls();
  DrawQueue::Flush();
  EXPECT_EQ(GpuRecorder::Get().vertex_layout(), QueueShaders().layout.value());
  EXPECT_EQ(GpuRecorder::Get().vertex_shader(), QueueShaders().vertex[0].value());
  const std::vector<GpuCall> constants = GpuRecorder::Get().CallsNamed("GpuSetShaderConstantsF");
  ASSERT_EQ(constants.size(), 1u);
  // Argument 1 is the first constant and argument 3 the number of constants, so this is an upload
  // of constants 0 to 3.
  EXPECT_EQ(constants[0].args[1], 0u);
  EXPECT_EQ(constants[0].args[3], 4u);
  EXPECT_EQ(constants[0].args[4], kProjectionDirty);
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(DrawQueue::RingIndex(), ring);
}

// Queues four quads that become three items. The first two share kind and blend but not the
// texture, so they stay apart; the last two agree in everything and merge. The call counts then
// show which state the flush sets again between neighbours.
TEST_F(DrawQueueFlushTest, ItemsDrawInOrderWithStateChangedOnlyWhereTheyDiffer) {
  DrawQueue::BeginFrame();
  const u32 ring = DrawQueue::RingIndex();
  Quad(2, textures_[0]);
  Quad(2, textures_[1]);  // same kind and blend: only its texture and draw
  Quad(1, textures_[2]);  // untextured: no texture of its own
  Quad(1, textures_[2]);  // merges into the one before
  ASSERT_EQ(DrawQueue::Count(), 3u);
  GpuRecorder::Get().ClearCalls();
  DrawQueue::Flush();
  const std::vector<GpuDrawRecord> draws = Draws();
  ASSERT_EQ(draws.size(), 3u);
  // Each quad brings four vertices, so the items start at 0, 4 and 8. The merged item spans two
  // quads, vertices 8 to 15, and so has a count of 8.
  const u32 firsts[] = {0, 4, 8};
  const u32 counts[] = {4, 4, 8};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i].primitive, 13u);
    EXPECT_EQ(draws[i].first, firsts[i]);
    EXPECT_EQ(draws[i].count, counts[i]);
    EXPECT_FALSE(draws[i].skipped);
    ASSERT_TRUE(draws[i].state.has_value());
    EXPECT_EQ(draws[i].state->streams.at(0).stride, 48u);
  }
  EXPECT_EQ(Group(*draws[0].state, 0), Projection()) << "the projection in constants 0 to 3";
  EXPECT_EQ(draws[0].state->textures[0], textures_[0]);
  EXPECT_EQ(draws[1].state->textures[0], textures_[1]);
  EXPECT_EQ(draws[2].state->pixel_shader, QueueShaders().pixel[2].value()) << "kind 1's pixel shader C";
  EXPECT_EQ(Calls("GpuSetBlendOp"), 1u) << "only the first item sets its blend";
  EXPECT_EQ(Calls("GpuSetPixelShader"), 2u) << "kind 2, then kind 1";
  EXPECT_EQ(Calls("GpuSetTexture"), 3u) << "sampler 2 and the two kind-2 items";
  // The flush leaves the queue empty and its vertex area at 0, so a new BeginFrame is needed
  // before more items are queued.
  EXPECT_EQ(DrawQueue::Count(), 0u);
  EXPECT_EQ(DrawQueue::VertexCount(), 0u);
  EXPECT_EQ(DrawQueue::FrameVertexArea(), 0u);
  EXPECT_EQ(DrawQueue::RingIndex(), ring ^ 1u) << "a flush with items turns the ring";
  // The flush hands the device back with the scissor test off and the depth test on, whatever its
  // items needed.
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kScissorEnable), 0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 1u);
}

// Two quads with the same kind, texture and blend differ in mask and region, so they stay two
// items. The first is clipped away to nothing, but the state set for it remains on the device. The
// second is compared with it and has no need to set blend or vertex shader again.
TEST_F(DrawQueueFlushTest, ASkippedItemStillBecomesThePreviousItem) {
  // An owner whose scissor rectangle comes out empty.
  const u32 empty = image_.Reserve(92, 4);
  for (const u32 at : {kRegionVertexScaleX, kRegionVertexScaleY}) Store<f32>(empty + at, 1.0f);
  DrawQueue::BeginFrame();
  Quad(2, textures_[0], 1, orv::testing::ui_package::BuildParamWidget(image_, UiWidgetClassTable(), {}), empty);
  Quad(2, textures_[0], 1);
  GpuRecorder::Get().ClearCalls();
  DrawQueue::Flush();
  const std::vector<GpuDrawRecord> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  // The skipped item keeps its vertices 0 to 3 in the buffer, so the drawn one starts at 4.
  EXPECT_EQ(draws[0].first, 4u) << "the second item";
  EXPECT_EQ(Calls("GpuSetBlendOp"), 1u) << "the skipped item set the blend; the next matches it";
  EXPECT_EQ(Calls("GpuSetVertexShader"), 1u);
}

// A mesh item brings its own buffer, stride, layout, shaders and constants, which displace the
// queue's. The test checks the mesh draw from its snapshot, and the recorder's final state for the
// bindings that the flush must put back.
TEST_F(DrawQueueFlushTest, AMeshItemDrawsWithItsCornersAndMatrixThenTheQueueComesBack) {
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  SpriteFrame& sprite = *Translate<SpriteFrame>(frame);
  // Gives 0.125 to 1.0 in steps of 0.125. These values are exact in a float, so the constants can
  // be compared for equality.
  for (u32 i = 0; i < 8; ++i) sprite.corners[i] = 0.125f * static_cast<f32>(i + 1);
  sprite.texture = textures_[3];
  const u32 mesh = GpuCreateBuffer(24 * 8, 0, 0);
  ASSERT_NE(mesh, 0u);
  // Stand-alone handle values, set before AddMeshItem because an item takes the handles when it is
  // queued, not when it is flushed.
  QueueMeshShaders() = {0xD0, 0xD1, 0xD2};
  f32 matrix[16] = {};
  for (u32 i = 0; i < 16; ++i) matrix[i] = static_cast<f32>(i);
  DrawQueue::BeginFrame();
  Quad(2, textures_[0]);
  DrawQueue::AddMeshItem(mesh, frame, 8, matrix, region_);
  GpuRecorder::Get().ClearCalls();
  DrawQueue::Flush();
  const std::vector<GpuDrawRecord> draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  const GpuDrawState& state = *draws[1].state;
  EXPECT_EQ(draws[1].first, 0u);
  EXPECT_EQ(draws[1].count, 8u) << "the item's count as vertices";
  // The eight corner floats are spread over four constants, one pair in each, with the last two
  // floats of each constant 0.
  EXPECT_EQ(Group(state, 0),
            (std::vector<f32>{0.125f, 0.25f, 0, 0, 0.375f, 0.5f, 0, 0, 0.625f, 0.75f, 0, 0, 0.875f, 1.0f, 0, 0}));
  // The corners of a square from -1 to 1, in the same walk round as the texture corners in group
  // 0, so constant n of both groups belongs to one corner.
  EXPECT_EQ(Group(state, 1), (std::vector<f32>{-1, -1, 0, 0, 1, -1, 0, 0, 1, 1, 0, 0, -1, 1, 0, 0}));
  EXPECT_EQ(Group(state, 2), std::vector<f32>(matrix, matrix + 16));
  EXPECT_EQ(state.streams.at(0).buffer, mesh);
  EXPECT_EQ(state.streams.at(0).stride, 24u);
  EXPECT_EQ(state.vertex_layout, 0xD0u);
  EXPECT_EQ(state.textures[0], textures_[3]);
  const DrawQueueShaders& s = QueueShaders();
  // The flush has already turned the ring, so the buffer it drew from is now the other index.
  EXPECT_EQ(GpuRecorder::Get().stream(0).buffer, DrawQueue::VertexBuffer(DrawQueue::RingIndex() ^ 1));
  EXPECT_EQ(GpuRecorder::Get().stream(0).stride, 48u);
  EXPECT_EQ(GpuRecorder::Get().vertex_layout(), s.layout.value());
  EXPECT_EQ(GpuRecorder::Get().vertex_shader(), s.vertex[0].value());
  EXPECT_EQ(GpuRecorder::Get().pixel_shader(), s.pixel[1].value());
  const std::vector<GpuCall> constants = GpuRecorder::Get().CallsNamed("GpuSetShaderConstantsF");
  ASSERT_FALSE(constants.empty());
  // The mesh item wrote its texture corners over constants 0 to 3, where the projection lives.
  // Without this last upload, quads queued after a mesh would be transformed by those corners.
  EXPECT_EQ(constants.back().args[1], 0u) << "the projection goes back last";
}

// Follows the shader set from creation to draw: the handles that Create stores, the layout and
// code behind them, the copy in a queued item, and the bindings at the draw.
TEST_F(DrawQueueFlushTest, TheBufferItemShaderSetIsMadeAtSetUpAndEveryMeshItemDrawsWithIt) {
  BufferItemShaders::Create();
  // Reads the three neighbouring guest words by address, which pins down where the handles are
  // stored as well as their values.
  const u32 layout = Load<u32>(0x8267D040);
  const u32 vertex_shader = Load<u32>(0x8267D044);
  const u32 pixel_shader = Load<u32>(0x8267D048);
  ASSERT_NE(layout, 0u);
  ASSERT_NE(vertex_shader, 0u);
  ASSERT_NE(pixel_shader, 0u);
  // The layout reads the 24-byte particle vertex: position, size, the
  // growing value and the colour word.
  const std::vector<GpuVertexElement> elements = GpuRecorder::Get().vertex_layout_elements(layout);
  ASSERT_EQ(elements.size(), 4u);
  const struct {
    u16 offset;
    u32 type;
    u8 usage, index;
  } want[] = {{0, 0x2C23A5, kGpuUsagePosition, 0},
              {8, 0x2C23A5, kGpuUsageTexcoord, 0},
              {16, 0x2C83A4, kGpuUsageTexcoord, 1},
              {20, 0x182886, kGpuUsageColor, 0}};
  // The offsets fill the vertex without gaps: 8 bytes, 8 bytes, 4 bytes and 4 bytes, 24 in all. A
  // change to the vertex must change this table, the layout and the stride together.
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(elements[i].stream.value(), 0u) << "element " << i;
    EXPECT_EQ(elements[i].offset.value(), want[i].offset) << "element " << i;
    EXPECT_EQ(elements[i].type.value(), want[i].type) << "element " << i;
    EXPECT_EQ(elements[i].usage, want[i].usage) << "element " << i;
    EXPECT_EQ(elements[i].usageIndex, want[i].index) << "element " << i;
  }
  EXPECT_EQ(want[3].offset + 4u, kDrawQueueMeshStride) << "the colour word ends the vertex";
  EXPECT_EQ(GpuRecorder::Get().shader_code(vertex_shader),
            ShaderCompilerMicrocode(BufferItemShaders::kVertexProfile, BufferItemShaders::kVertexText));
  EXPECT_EQ(GpuRecorder::Get().shader_code(pixel_shader),
            ShaderCompilerMicrocode(BufferItemShaders::kPixelProfile, BufferItemShaders::kPixelText));

  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  Translate<SpriteFrame>(frame)->texture = textures_[1];
  const u32 buffer = GpuCreateBuffer(24 * 4, 0, 0);
  f32 matrix[16] = {};
  DrawQueue::BeginFrame();
  DrawQueue::AddMeshItem(buffer, frame, 4, matrix, region_);
  // The item already holds the three handles before the flush, so changing the set afterwards does
  // not alter items in the queue.
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.vertexLayout.value(), layout);
  EXPECT_EQ(item.vertexShader.value(), vertex_shader);
  EXPECT_EQ(item.pixelShader.value(), pixel_shader);
  DrawQueue::Flush();
  const std::vector<GpuDrawRecord> draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].state->vertex_layout, layout);
  EXPECT_EQ(draws[0].state->vertex_shader, vertex_shader);
  EXPECT_EQ(draws[0].state->pixel_shader, pixel_shader);
  EXPECT_EQ(draws[0].state->streams.at(0).buffer, buffer);
}

// Fails one of the three creations per pass and expects exactly that handle to be zero. With
// failing at 1 the vertex shader is 0, while the layout and pixel shader are still made, so one
// failure does not stop the others.
TEST_F(DrawQueueFlushTest, ABufferItemShaderTheRuntimeCannotMakeIsSaidAndLeftZero) {
  const u32 types[] = {kGpuResourceVertexLayout, kGpuResourceVertexShader, kGpuResourcePixelShader};
  for (u32 failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    // Starting from zero means that a nonzero handle must come from this pass and not from the one
    // before.
    QueueMeshShaders() = {0, 0, 0};
    // Created anew in each pass, so the message must be logged by this pass's failure.
    orv::testing::ScopedLogCapture logs;
    GpuRecorder::Get().FailNextCreation(types[failing]);
    BufferItemShaders::Create();
    const MeshItemShaders& s = QueueMeshShaders();
    EXPECT_EQ(s.layout == 0u, failing == 0);
    EXPECT_EQ(s.vertexShader == 0u, failing == 1);
    EXPECT_EQ(s.pixelShader == 0u, failing == 2);
    EXPECT_TRUE(logs.Contains("The buffer items' shader set was not made whole"));
  }
}

// A custom item has no vertices of its own here. The flush looks up the draw object in the item's
// widget and calls it, or makes no call when the pointer is 0; in both cases the same overlay
// states must be in force afterwards.
TEST_F(DrawQueueFlushTest, ACustomItemCallsItsWidgetsDrawObjectBetweenItsStatesAndTheOverlayStates) {
  orv::testing::RecordingClass draw_class(image_);
  const u32 draw_object = image_.Reserve(8, 4);
  // The first word of a guest object points to its method table, here the one whose calls are
  // recorded.
  Store<u32>(draw_object, draw_class.table());
  struct Case {
    const char* name;
    u32 object;
    size_t calls;
  };
  const Case cases[] = {{"with a draw object", draw_object, 1}, {"without one", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 widget = image_.Reserve(480, 16);
    // The flush finds the draw object through this word of the widget, at byte 464.
    Store<u32>(widget + 464, c.object);
    u32 depth_during = 0;
    // Registered again in each pass because it captures that pass's depth_during by reference. The
    // fallback 9 is neither on nor off, so a depth state that was never set would fail the check
    // for 1.
    draw_class.OnCall(4, [&](tol::PPCContext&) {
      depth_during = GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable).value_or(9);
    });
    // Drops the calls of the previous pass; the handler just registered has to stay, or
    // depth_during would remain 0.
    draw_class.Clear();
    DrawQueue::BeginFrame();
    Quad(2, textures_[0]);
    DrawQueue::AddItem(0, 0, region_, widget);
    DrawQueue::Flush();
    const std::vector<orv::testing::RecordedCall> calls = draw_class.CallsTo(4);
    ASSERT_EQ(calls.size(), c.calls);
    if (!calls.empty()) {
      EXPECT_EQ(calls[0].object, draw_object);
      EXPECT_EQ(calls[0].r[0], 0u);
      EXPECT_EQ(calls[0].r[1], widget);
      EXPECT_EQ(calls[0].r[2], widget + 320);
      EXPECT_EQ(depth_during, 1u);
    }
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthWriteEnable), 0u);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kCullMode), 0u);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kColorWriteMask), 7u);
    EXPECT_EQ(GpuRecorder::Get().stream(0).stride, 48u);
    EXPECT_EQ(GpuRecorder::Get().pixel_shader(), QueueShaders().pixel[1].value());
  }
}

// SetUp has already filled the slots, so this second CreateShaders must overwrite slot 1 with 0
// and not leave the earlier handle there. The failure hits one creation, and C, made next, still
// succeeds.
TEST_F(DrawQueueFlushTest, AShaderThatCannotBeMadeStaysZeroAndIsLogged) {
  orv::testing::ScopedLogCapture log;
  GpuRecorder::Get().FailNextCreation(kGpuResourcePixelShader);
  DrawQueue::CreateShaders();
  EXPECT_EQ(QueueShaders().pixel[1].value(), 0u) << "B is made first";
  EXPECT_NE(QueueShaders().pixel[2].value(), 0u);
  EXPECT_TRUE(log.Contains("The draw queue's shader B was not created"));
}

// A single zero handle in the set stops the whole flush from drawing. The items are dropped all
// the same, so they do not build up for the next frame.
TEST_F(DrawQueueFlushTest, AQueueWithoutItsShadersEmptiesWithoutDrawing) {
  QueueShaders().pixel[3] = 0;
  DrawQueue::BeginFrame();
  Quad(2, textures_[0]);
  DrawQueue::Flush();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(DrawQueue::Count(), 0u);
}

TEST_F(DrawQueueFlushTest, TheSettingsTakeTheColourAndResetTheirFlagAndWord) {
  DrawQueue::SetColour(0.25f, 0.5f, 0.75f, 1.0f);
  const be<f32>* c = GetOverlayState().colour;
  EXPECT_EQ((std::vector<f32>{c[0], c[1], c[2], c[3]}), (std::vector<f32>{0.25f, 0.5f, 0.75f, 1.0f}));
  // Given a value other than the reset one, here and again before BeginFrameReset, so each of the
  // two resets has to write the word itself.
  OverlayStateWord() = 3;
  EXPECT_EQ(DrawQueue::ResetSettings(), tol::memory::HostToGuest(&GetOverlayState()));
  EXPECT_EQ(GetOverlayState().flag, 1u);
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu);
  OverlayStateWord() = 3;
  DrawQueue::BeginFrameReset();
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu);
  EXPECT_EQ(DrawQueue::CurrentItem().blendMode.value(), 0xFF000000u);
  DrawQueue::Flush();
}

// Construct copies the tag, the eight corners and the extra word from the description but starts
// without a size. The width and height arrive with SetTexture, which reads them from the texture
// header.
TEST_F(DrawQueueFlushTest, ASpriteRecordTakesItsDescriptionAndItsTexturesFirstLevelSize) {
  const u32 description = image_.Reserve(40, 4);
  Store<u32>(description, 0x7A67);
  // The floats fill bytes 4 to 35, between the tag at 0 and the extra word at 36. Corner 7 is 0.5
  // * 7 = 3.5, which shows that the last float was copied too.
  for (u32 i = 0; i < 8; ++i) Store<f32>(description + 4 + 4 * i, 0.5f * static_cast<f32>(i));
  Store<u32>(description + 36, 0xE7);
  const u32 record = image_.Reserve(sizeof(SpriteFrame), 4);
  SpriteFrame& f = *Translate<SpriteFrame>(record);
  // Width and texture start nonzero so that clearing them can be seen.
  f.width = 9;
  f.texture = 0x1234;
  SpriteFrame::Construct(record, description);
  EXPECT_EQ(f.tag.value(), 0x7A67u);
  EXPECT_EQ(f.extra.value(), 0xE7u);
  EXPECT_EQ(f32{f.corners[7]}, 3.5f);
  EXPECT_EQ(f.width.value(), 0) << "construction clears the size and texture";
  EXPECT_EQ(f.texture.value(), 0u);
  const u32 texture = image_.Reserve(sizeof(GpuTextureHeader), 16);
  GpuInitTextureHeader(64, 32, 3, 0, 0x86, 0, 0, 0, 0, texture, 0, 0);
  SpriteFrame::SetTexture(record, texture);
  EXPECT_EQ(f.texture.value(), texture);
  EXPECT_EQ(f.width.value(), 64);
  EXPECT_EQ(f.height.value(), 32);
}

namespace up = orv::testing::ui_package;

std::string ReadCallLog(const std::string& name) {
  return orv::testing::ReadGoldenText(std::filesystem::path(FRAME_PASS_TESTDATA) / name);
}

// Every call the runtime got, one a line, the device, the textures, the
// queue's shaders and layout by name and guest records as "record".
std::string CallLog(std::map<u64, std::string> names) {
  // The map is passed by value, so the queue's handles are added to this copy alone. The handles
  // must be nonzero and distinct: a handle of 0 would give its name to every zero argument in the
  // log.
  const DrawQueueShaders& s = QueueShaders();
  names[DrawDevice()] = "device";
  names[s.layout] = "layout";
  for (u32 i = 0; i < 4; ++i) names[s.vertex[i]] = fmt::format("vs{}", i);
  for (u32 i = 0; i < 5; ++i) names[s.pixel[i]] = fmt::format("ps{}", "ABCDE"[i]);
  std::string log;
  for (const GpuCall& call : GpuRecorder::Get().calls()) {
    log += call.name + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
      const auto named = names.find(call.args[i]);
      log += i != 0 ? ", " : "";
      // Names are looked up first, since a named handle may itself lie in the address range. Guest
      // addresses depend on how records were laid out, so the rest of the range prints as one word
      // and the log stays stable. Numbers outside it print in hex, 0xFFFFFFFF among them: 4
      // becomes 0x4.
      log += named != names.end()                                        ? named->second
             : call.args[i] >= 0x70000000u && call.args[i] < 0xFFFFFFFFu ? std::string("record")
                                                                         : fmt::format("{:#x}", call.args[i]);
    }
    log += ")\n";
  }
  return log;
}

// A small page: an image clipped by a scissor widget and a two-glyph text
// over a second texture, drawn through the flush; every call the runtime got.
TEST_F(DrawQueueFlushTest, AUiFrameOfAnImageATextAndAScissorWidgetMatchesItsCallLog) {
  // Views the fixture's region as a layout. A design size of 640 x 360 at scale 2 gives 1280 x
  // 720, the same extent as the clip rectangle from SetUp.
  UiLayout& owner = *Translate<UiLayout>(region_);
  owner.designWidth = 640.0f;
  owner.designHeight = 360.0f;
  owner.scaleX = 2.0f;
  owner.scaleY = 2.0f;
  // The scissor widget: the owner's left half, turned by nothing.
  const u32 scissor = up::BuildParamWidget(image_, UiWidgetClassTable(), {.scaleX = 0.5f, .layout = region_});
  // The image: a 16 x 16 frame over texture 0, base size 0.125 x 0.25 of
  // the owner at (0.25, 0.5), clipped by the scissor widget.
  const u32 frame = WholeFrame(textures_[0]);
  // As fractions of the 640 x 360 design size, the width and height come to 80 x 90 units.
  const up::ParamWidgetDesc image_desc = {.x = 0.25f,
                                          .y = 0.5f,
                                          .width = 0.125f,
                                          .height = 0.25f,
                                          .mask = scissor,
                                          .primaryFrame = frame,
                                          .layout = region_};
  const u32 image = up::BuildParamWidget(image_, UiWidgetClassTable(), image_desc);
  // The widget and its element definition are built from one description, so the two agree on size
  // and frame.
  Translate<UiWidget>(image)->kindObject = up::BuildElementDefinition(image_, image_desc);
  // The text: "AB" in a font whose glyphs sit on a page of texture 1.
  const u32 page = up::BuildPage(image_, textures_[1], 64, 64);
  up::FontDesc font;
  font.lineHeight = 20;
  // The glyphs name page 1, which is the key under which the label's page set lists the page. B
  // begins at texel 8 and is 8 wide.
  font.glyphs = {{.code = 'A', .advance = 10, .page = 1, .width = 8, .height = 12, .bearingY = 10},
                 {.code = 'B', .advance = 10, .page = 1, .texelX = 8, .width = 8, .height = 12, .bearingY = 10}};
  const u32 style =
      up::BuildTextStyle(image_, {.font = up::BuildFont(image_, font), .text = image_.Text("AB"), .blendMode = 1});
  const u32 label = up::BuildParamWidget(image_, UiWidgetClassTable(), {.layout = region_});
  Translate<UiWidget>(label)->definitionSet = up::BuildPageSet(image_, {{1, page}});

  DrawQueue::BeginFrame();
  UiWidget::DrawElement(image + offsetof(UiWidget, state), 0, image);
  UiWidget::DrawText(label + offsetof(UiWidget, state), 0, style, 0, label);
  // The image is one item, and both glyphs of the text share the other.
  ASSERT_EQ(DrawQueue::Count(), 2u);
  // Clears what set-up and BeginFrame recorded, so the stored log covers the flush alone.
  GpuRecorder::Get().ClearCalls();
  DrawQueue::Flush();

  const std::string log = CallLog({{textures_[0], "texture0"}, {textures_[1], "texture1"}});
  EXPECT_EQ(log, ReadCallLog("ui_frame.log")) << "the call log:\n" << log;
}

// An overlay from its start: an image element, a two-line kerned text, a
// widget that draws itself and an image clipped by a scissor widget, queued
// through the widgets' own drawers and flushed; every call the runtime got.
TEST_F(DrawQueueFlushTest, AnOverlayOfAnElementATextAHookAndAMaskedItemMatchesItsCallLog) {
  // The screen metrics are shared state and are filled in before BeginOverlay starts the overlay.
  GetUiScreenMetrics().layoutWidth = 640.0f;
  GetUiScreenMetrics().layoutHeight = 360.0f;
  GetUiScreenMetrics().depthFar = 10.0f;
  UiLayout& owner = *Translate<UiLayout>(region_);
  owner.designWidth = 640.0f;
  owner.designHeight = 360.0f;
  owner.scaleX = 2.0f;
  owner.scaleY = 2.0f;
  const u32 frame = WholeFrame(textures_[0]);
  const up::ParamWidgetDesc element_desc = {
      .x = 0.1f, .y = 0.1f, .width = 0.25f, .height = 0.25f, .primaryFrame = frame, .layout = region_};
  const u32 element = up::BuildParamWidget(image_, UiWidgetClassTable(), element_desc);
  Translate<UiWidget>(element)->kindObject = up::BuildElementDefinition(image_, element_desc);
  // "AB", a line feed and "BA", with B after A drawn 2 closer.
  const u32 page = up::BuildPage(image_, textures_[1], 64, 64);
  up::FontDesc font;
  font.lineHeight = 20;
  font.glyphs = {{.code = 'A', .advance = 10, .page = 1, .width = 8, .height = 12, .bearingY = 10},
                 {.code = 'B', .advance = 10, .page = 1, .texelX = 8, .width = 8, .height = 12, .bearingY = 10}};
  // The pair applies to B after A and not to A after B. The first line therefore advances 10 - 2 =
  // 8 between its glyphs, and the second line the full 10.
  font.kerning = {{.code = 'B', .previous = 'A', .adjustment = -2}};
  const u32 style =
      up::BuildTextStyle(image_, {.font = up::BuildFont(image_, font), .text = image_.Text("AB\nBA"), .blendMode = 1});
  const u32 label = up::BuildParamWidget(image_, UiWidgetClassTable(), {.layout = region_});
  Translate<UiWidget>(label)->definitionSet = up::BuildPageSet(image_, {{1, page}});
  // The widget that draws itself: one strip of its own in its draw slot.
  orv::testing::RecordingClass draw_class(image_);
  const u32 draw_object = image_.Reserve(8, 4);
  Store<u32>(draw_object, draw_class.table());
  // Draws straight to the device without going through the queue, so its six vertices must appear
  // in the log between the text's draw and the masked image's.
  draw_class.OnCall(4, [](tol::PPCContext&) { GpuDrawPrimitive(DrawDevice(), kGpuPrimitiveTriangleList, 0, 6); });
  const u32 hook = up::BuildParamWidget(image_, UiWidgetClassTable(), {.blendMode = 2, .layout = region_});
  Store<u32>(hook + 464, draw_object);
  // The image again, clipped by the owner's top-left quarter.
  const u32 scissor =
      up::BuildParamWidget(image_, UiWidgetClassTable(), {.scaleX = 0.5f, .scaleY = 0.5f, .layout = region_});
  const up::ParamWidgetDesc masked_desc = {
      .x = 0.5f, .y = 0.5f, .width = 0.25f, .height = 0.25f, .mask = scissor, .primaryFrame = frame, .layout = region_};
  const u32 masked = up::BuildParamWidget(image_, UiWidgetClassTable(), masked_desc);
  Translate<UiWidget>(masked)->kindObject = up::BuildElementDefinition(image_, masked_desc);

  // Cleared before BeginOverlay, so the log also holds any calls made while the overlay starts and
  // the widgets are queued.
  GpuRecorder::Get().ClearCalls();
  DrawQueue::BeginOverlay(0, 0);
  UiWidget::DrawElement(element + offsetof(UiWidget, state), 0, element);
  UiWidget::DrawText(label + offsetof(UiWidget, state), 0, style, 0, label);
  UiWidget::QueueCustomDraw(hook);
  UiWidget::DrawElement(masked + offsetof(UiWidget, state), 0, masked);
  // One item each for the element, the whole four-glyph text, the hook and the masked image.
  ASSERT_EQ(DrawQueue::Count(), 4u);
  // The kerned pair: B starts 8 after A on the first line, where A starts
  // a full advance of 10 after B on the second, one line height down (the
  // label's matrix scales them alike).
  const auto left = [](u32 glyph) { return f32{DrawQueue::Vertex(4 + 4 * glyph).x}; };
  // The element's quad takes vertices 0 to 3, so glyph n starts at 4 + 4 * n. The line feed makes
  // no glyph: glyph 2 is the B that opens the second line, at vertex 12.
  const auto top = [](u32 glyph) { return f32{DrawQueue::Vertex(4 + 4 * glyph).y}; };
  // The vertices have to be read before the flush, which resets the vertex count and gives up the
  // frame's vertex area.
  EXPECT_FLOAT_EQ((left(1) - left(0)) / (left(3) - left(2)), 0.8f);
  EXPECT_EQ(top(1), top(0));
  EXPECT_EQ(top(3), top(2));
  EXPECT_GT(top(2), top(0));
  DrawQueue::Flush();
  EXPECT_EQ(draw_class.CallsTo(4).size(), 1u);
  EXPECT_EQ(DrawQueue::Count(), 0u);

  const std::string log = CallLog({{textures_[0], "texture0"}, {textures_[1], "texture1"}});
  // On a mismatch the message prints the complete new log, ready to be compared with the stored
  // one.
  EXPECT_EQ(log, ReadCallLog("ui_overlay.log")) << "the call log:\n" << log;
}

}  // namespace

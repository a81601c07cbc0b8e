/*
 * Checks the overlay states through the recording GPU: a test calls a DrawQueue function or a
 * small helper and compares the recorder's states, its call counts or the returned value with
 * fixed numbers. The plain fixture covers what needs no queue item. ItemStatesTest adds shader
 * handles, a region and a previous item, and its Bind plays the draw loop, so that a test sees how
 * one item's states depend on the item before it. The recorder's state and counts run on within a
 * test, so the order of cases matters.
 */
#include "port/game/render/draw/overlay_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/draw/ui_global_block.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/ui_package_builder.h"

namespace {

using OverlayStatesTest = orv::testing::GuestTest;

TEST_F(OverlayStatesTest, TheScissorIsTheRegionsClipTruncatedAndSaturated) {
  orv::testing::ImageBuilder image;
  const u32 region = image.Reserve(92, 4);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    const char* name;
    f32 clip[4];
    s32 want[4];
  };
  // Conversion to whole pixels cuts the fraction off, so -0.5 becomes 0 and not -1. A value
  // outside the s32 range stops at the nearer end: 2147483648 is one past INT32_MAX and gives
  // INT32_MAX. NaN gives INT32_MIN. A plain C++ cast of such values is undefined, so these results
  // have to be made on purpose. In the last case left 50 lies beyond right 10, and the edges are
  // not sorted.
  const Case cases[] = {
      {"fractions toward zero", {10.9f, 20.2f, -0.5f, 300.99f}, {10, 20, 0, 300}},
      {"out of range", {3e9f, -3e9f, nan, 2147483648.0f}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}},
      {"inverted stays", {50, 60, 10, 20}, {50, 60, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4; ++i) Store<f32>(region + kRegionClipLeft + 4 * i, c.clip[i]);
    DrawQueue::SetScissorFromRegion(region);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kScissorEnable), 1u);
    const std::optional<GpuRect> rect = GpuRecorder::Get().scissor_rect();
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(rect->left.value(), c.want[0]);
    EXPECT_EQ(rect->top.value(), c.want[1]);
    EXPECT_EQ(rect->right.value(), c.want[2]);
    EXPECT_EQ(rect->bottom.value(), c.want[3]);
  }
  DrawQueue::DisableScissor();
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kScissorEnable), 0u);
}

TEST_F(OverlayStatesTest, BlendModesSetOperationAndFactorsAndOthersLeaveThem) {
  struct Case {
    u32 mode;
    u32 op, src, dest;
  };
  // Mode 3 follows mode 2 and keeps what it set.
  const Case cases[] = {{0, 0, 6, 7}, {1, 0, 6, 1}, {2, 1, 6, 1}, {3, 1, 6, 1}, {255, 1, 6, 1}};
  // Nothing is reset between the cases: 255 too must show the 1, 6, 1 that mode 2 left, and
  // running it earlier would compare it with another mode's values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    DrawQueue::ApplyBlendMode(c.mode);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kBlendOp), c.op);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kSrcBlend), c.src);
    EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDestBlend), c.dest);
  }
}

// The order of the arguments counts: a NaN in first place is the result even with 1, 2 and 3 after
// it, while 3, nan, 2, nan gives 2. A running minimum with plain less-than tests behaves so,
// because comparisons with NaN are false; std::fmin would drop the leading NaN and answer
// differently.
TEST_F(OverlayStatesTest, MinOf4PassesOverALaterNaN) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_EQ(MinOf4(3, 1, 2, 0.5f), 0.5f);
  EXPECT_EQ(MinOf4(3, 1, 1, 2), 1.0f);
  EXPECT_EQ(MinOf4(3, nan, 2, nan), 2.0f);
  EXPECT_TRUE(std::isnan(MinOf4(nan, 1, 2, 3))) << "a NaN first stays";
}

TEST_F(OverlayStatesTest, MaxOf4PassesOverALaterNaN) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  EXPECT_EQ(MaxOf4(3, 1, 2, 0.5f), 3.0f);
  EXPECT_EQ(MaxOf4(-3, -1, 4, 4), 4.0f);
  EXPECT_EQ(MaxOf4(1, nan, 2, nan), 2.0f);
  EXPECT_TRUE(std::isnan(MaxOf4(nan, 1, 2, 3))) << "a NaN first stays";
}

TEST_F(OverlayStatesTest, LineLength16CountsUpToTheFirstLineFeedOrTheEnd) {
  struct Case {
    const char* name;
    std::vector<u16> units;
    s32 want;
  };
  // The line feed itself is not counted: a, b, 10, c gives 2. Each list carries its own closing 0,
  // since LineLength16 gets only an address and has no other end to stop at.
  const Case cases[] = {{"a, b, line feed, c", {'a', 'b', 10, 'c', 0}, 2},
                        {"empty", {0}, 0},
                        {"a line feed first", {10, 'a', 0}, 0},
                        {"no line feed", {'a', 'b', 'c', 0}, 3}};
  orv::testing::ImageBuilder image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 text = image.Reserve(static_cast<u32>(2 * c.units.size()), 2);
    for (u32 i = 0; i < c.units.size(); ++i) Store<u16>(text + 2 * i, c.units[i]);
    EXPECT_EQ(LineLength16(text), c.want);
  }
}

// Keeps one region and one previous item for the whole test, so a second Bind goes on from the
// last item of the first. A test that needs a fresh start has to put the previous item back
// itself.
class ItemStatesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    DrawQueueShaders& shaders = QueueShaders();
    // The handles tell their slot: 0xA0 plus the vertex slot, 0xB0 plus the pixel slot. An
    // expected 0xA3 with 0xB4 reads as vertex[3] with pixel[4].
    for (u32 i = 0; i < 4; ++i) shaders.vertex[i] = 0xA0 + i;
    for (u32 i = 0; i < 5; ++i) shaders.pixel[i] = 0xB0 + i;
    shaders.layout = 0xC0;
    region_ = image_.Reserve(92, 4);
    previous_ = image_.Reserve(sizeof(DrawQueueItem), 4);
    // With the template's blend in the previous item, the first item bound counts as a change of
    // mode and sets its blend state, even for mode 0.
    Translate<DrawQueueItem>(previous_)->blendMode = kDrawQueueTemplateBlend;
  }
  // Binds each item after the one before, as the draw loop does; answers
  // what each bind answered.
  std::vector<u8> Bind(const std::vector<DrawQueueItem>& items) {
    std::vector<u8> answers;
    const u32 item = image_.Reserve(sizeof(DrawQueueItem), 4);
    for (DrawQueueItem i : items) {
      // Item leaves the region 0; the clip rectangle and a mask's owner are taken from it, so it
      // has to be set before the bind.
      i.region = region_;
      *Translate<DrawQueueItem>(item) = i;
      answers.push_back(DrawQueue::BindItemStates(item, previous_));
      // The copy follows a skipped item as well, so the next one is compared with its neighbour in
      // the list, drawn or not.
      DrawItem::Copy(previous_, item);
    }
    return answers;
  }
  static DrawQueueItem Item(s32 kind, u32 blend, u32 texture = 0x700) {
    DrawQueueItem i{};
    i.kind = kind;
    i.blendMode = blend;
    i.texture = texture;
    i.texture2 = 0x900;
    return i;
  }
  static size_t Calls(const char* name) { return GpuRecorder::Get().CallsNamed(name).size(); }

  orv::testing::ImageBuilder image_;
  u32 region_ = 0, previous_ = 0;
};

TEST_F(ItemStatesTest, ShadersChangeWithTheKindAndTexturesBindForEveryItem) {
  // The second kind 3 item finds its own kind in the previous item and keeps the shaders; the kind
  // 2 item changes them. That makes two sets of each shader, but three texture binds, although all
  // three items carry 0x700.
  EXPECT_EQ(Bind({Item(3, 0), Item(3, 0), Item(2, 0)}), (std::vector<u8>{1, 1, 1}));
  EXPECT_EQ(Calls("GpuSetVertexShader"), 2u);
  EXPECT_EQ(Calls("GpuSetPixelShader"), 2u);
  EXPECT_EQ(Calls("GpuSetTexture"), 3u);
  EXPECT_EQ(GpuRecorder::Get().vertex_shader(), 0xA0u) << "kind 2's pair";
  EXPECT_EQ(GpuRecorder::Get().pixel_shader(), 0xB1u);
  EXPECT_EQ(GpuRecorder::Get().texture(0), 0x700u);
}

TEST_F(ItemStatesTest, KindsPickTheirShaderPairsAndTextures) {
  struct Case {
    s32 kind;
    u32 vertex, pixel, texture0, texture1;
  };
  const Case cases[] = {{1, 0xA1, 0xB2, 0, 0}, {4, 0xA3, 0xB3, 0x700, 0}, {5, 0xA3, 0xB4, 0x700, 0x900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Both texture slots are emptied first, so that an expected 0 cannot be upset by what an
    // earlier case bound: kind 1 must leave both empty, kind 4 slot 1.
    GpuSetTexture(DrawDevice(), 0, 0, 0x80000000u);
    GpuSetTexture(DrawDevice(), 1, 0, 0x40000000u);
    Bind({Item(c.kind, 0)});
    EXPECT_EQ(GpuRecorder::Get().vertex_shader(), c.vertex);
    EXPECT_EQ(GpuRecorder::Get().pixel_shader(), c.pixel);
    EXPECT_EQ(GpuRecorder::Get().texture(0), c.texture0);
    EXPECT_EQ(GpuRecorder::Get().texture(1), c.texture1);
    Bind({Item(7, 0)});  // the next case changes kind again
  }
}

TEST_F(ItemStatesTest, BlendStateChangesWithTheModeAndAfterAKindFourItem) {
  struct Case {
    const char* name;
    std::vector<DrawQueueItem> items;
    size_t sets;
  };
  // In the first case mode 0 is set once, skipped for its repeat, then 1 is set: two. In the
  // second the mode stays 0, but a kind 4 item before forces it to be set again, so dropping the
  // test of the previous kind would give one.
  const Case cases[] = {
      {"0, 0, 1", {Item(3, 0), Item(3, 0), Item(3, 1)}, 2},
      {"after kind 4 the same mode again", {Item(4, 0), Item(3, 0)}, 2},
      {"the first item always", {Item(3, 2)}, 1},
      {"modes past 2 set nothing", {Item(3, 5), Item(3, 6)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Mode and kind both go back, or the last item of one case would decide whether the first of
    // the next sets its blend.
    Translate<DrawQueueItem>(previous_)->blendMode = kDrawQueueTemplateBlend;
    Translate<DrawQueueItem>(previous_)->kind = 0;
    const size_t op = Calls("GpuSetBlendOp"), src = Calls("GpuSetSrcBlend"), dest = Calls("GpuSetDestBlend");
    Bind(c.items);
    EXPECT_EQ(Calls("GpuSetBlendOp") - op, c.sets);
    EXPECT_EQ(Calls("GpuSetSrcBlend") - src, c.sets);
    EXPECT_EQ(Calls("GpuSetDestBlend") - dest, c.sets);
  }
}

TEST_F(ItemStatesTest, AMaskDecidesByBitZeroAndWithoutOneTheRegionClips) {
  for (const auto& [answer, draws] : {std::pair{0u, false}, {1u, true}, {2u, false}, {3u, true}}) {
    EXPECT_EQ(DrawQueue::MaskAnswerDraws(answer), draws) << answer;
  }
  // The region doubles as the mask's owner layout. Its 100 by 50 box, scaled by 2 and moved by
  // (10, 5), covers x 10 to 210 and y 5 to 105; only the right edge passes the clip and is cut to
  // 150.
  UiLayout& owner = *Translate<UiLayout>(region_);
  owner.designWidth = 100;
  owner.designHeight = 50;
  owner.scaleX = 2;
  owner.scaleY = 2;
  owner.offsetX = 10;
  owner.offsetY = 5;
  owner.clipLeft = 0;
  owner.clipTop = 0;
  owner.clipRight = 150;
  owner.clipBottom = 1000;
  DrawQueueItem masked = Item(3, 0);
  // A scissor widget the owner's whole reference size.
  masked.mask = orv::testing::ui_package::BuildParamWidget(image_, UiWidgetClassTable(), {});
  EXPECT_EQ(Bind({masked}), std::vector<u8>{1});
  std::optional<GpuRect> rect = GpuRecorder::Get().scissor_rect();
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->left.value(), 10);
  EXPECT_EQ(rect->top.value(), 5);
  EXPECT_EQ(rect->right.value(), 150) << "clamped to the clip";
  EXPECT_EQ(rect->bottom.value(), 105);

  // The box still starts at x 10, and a clip that ends at 10 leaves it no width.
  owner.clipRight = 10;  // the mapped box is empty: skipped, scissor kept
  EXPECT_EQ(Bind({masked}), std::vector<u8>{0});
  EXPECT_EQ(GpuRecorder::Get().scissor_rect()->right.value(), 150);

  // Item gives no mask, so the region's own clip is used: 7.5 is cut to 7, in place of the 10 the
  // mask had set.
  for (u32 i = 0; i < 4; ++i) Store<f32>(region_ + kRegionClipLeft + 4 * i, 7.5f + i);
  EXPECT_EQ(Bind({Item(3, 0)}), std::vector<u8>{1});
  EXPECT_EQ(GpuRecorder::Get().scissor_rect()->left.value(), 7);
}

TEST_F(ItemStatesTest, AfterAHookTheOverlayStatesComeBackWithoutAlphaWrites) {
  // Depth test, culling and write mask start from values the restore must change; 15 has to lose
  // its alpha bit, 8, and become 7.
  GpuSetDepthTestEnable(DrawDevice(), 1);
  GpuSetCullMode(DrawDevice(), 2);
  GpuSetColorWriteMask(DrawDevice(), 15);
  DrawQueue::RestoreOverlayStates();
  EXPECT_EQ(GpuRecorder::Get().vertex_layout(), 0xC0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthWriteEnable), 0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kCullMode), 0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kColorWriteMask), 7u);
}

TEST_F(ItemStatesTest, AnOverlayBeginsOnItsLayoutAndProjectsItsSizeOntoTheScreen) {
  DrawQueue::CreateVertexBuffers();
  OverlayStateWord() = 5;
  DrawQueue::BeginOverlay(0, 0);
  EXPECT_EQ(GetUiGlobalBlock().currentLayout.value(), 0u);
  EXPECT_EQ(OverlayStateWord().value(), 0xFFFFFFFFu);
  EXPECT_EQ(DrawQueue::Count(), 0u);
  EXPECT_EQ(DrawQueue::CurrentItem().blendMode.value(), kDrawQueueTemplateBlend);
  // The metrics are written after BeginOverlay, so the matrix below can show them only if
  // PrepareOverlayProjection reads them at its own call.
  GetUiScreenMetrics().layoutWidth = 640;
  GetUiScreenMetrics().layoutHeight = 360;
  GetUiScreenMetrics().depthFar = 11;
  GpuSetAlphaTestEnable(DrawDevice(), 1);
  DrawQueue::PrepareOverlayProjection();
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kAlphaTestEnable), 0u);
  EXPECT_EQ(GpuRecorder::Get().render_state(GpuRenderState::kDepthTestEnable), 0u);
  const be<f32>* m = GetOverlayState().projection;
  // (0, 0) is the top-left corner, (640, 360) the bottom-right.
  EXPECT_FLOAT_EQ(m[0], 2.0f / 640);
  // Layout y grows downwards and clip space y upwards, hence the minus: the bottom edge gives 360
  // * -2/360 + 1 = -1, the right edge 640 * 2/640 - 1 = 1.
  EXPECT_FLOAT_EQ(m[5], -2.0f / 360);
  EXPECT_FLOAT_EQ(m[12], -1.0f);
  EXPECT_FLOAT_EQ(m[13], 1.0f);
  // With a far plane of 11 the depth scale is one over 11 - 1.
  EXPECT_FLOAT_EQ(m[10], 1.0f / 10);
  DrawQueue::Flush();
}

}  // namespace

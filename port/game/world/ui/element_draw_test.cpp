/*
 * Checks quad placement, colours, texture limits and queue items by drawing one widget and reading
 * back what the draw queue holds. The fixture lays out the region, size, frame, definition and
 * widget as raw guest memory, linked by their addresses, and a recording class hands the
 * definition to the code under test. The tests change a few of those fields, draw, and look at the
 * vertices or items that were added.
 */
#include "port/game/world/ui/element_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

class ElementDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    classes_ = std::make_unique<orv::testing::RecordingClass>(image_);
    DrawQueue::CreateVertexBuffers();
    region_ = image_.Reserve(92, 4);
    // Scales of 1 leave sizes as they are, so expected positions follow from the size, pivot,
    // angle and position alone.
    for (const u32 at : {kRegionElementScaleX, kRegionElementScaleY, kRegionVertexScaleX, kRegionVertexScaleY}) {
      Store<f32>(region_ + at, 1.0f);
    }
    size_ = image_.Reserve(20, 4);
    Store<f32>(size_ + 12, 64.0f);
    Store<f32>(size_ + 16, 32.0f);
    primary_ = Frame(0x111, {0, 0, 1, 0, 1, 1, 0, 1});
    definition_ = image_.Reserve(64, 4);
    Store<u32>(definition_ + offsetof(UiElementDefinition, primaryFrame), primary_);
    Store<u32>(definition_ + offsetof(UiElementDefinition, sizeRecord), size_);
    Store<u32>(definition_ + offsetof(UiElementDefinition, mask), 0x66);
    Store<u32>(definition_ + offsetof(UiElementDefinition, blendMode), 2);
    widget_ = image_.Reserve(400, 16);
    parent_ = image_.Reserve(400, 16);
    for (const u32 w : {widget_, parent_}) {
      Translate<UiWidget>(w)->classTable = classes_->table();
      Translate<UiWidget>(w)->layout = region_;
    }
    // Definition lookups go through the class table's kImage slot; answering 0 there later makes
    // the widget one without a definition.
    classes_->Answer(ui_slot::kImage, definition_);
    UiKey40& e = Translate<UiWidget>(widget_)->state;
    e.x = 10.0f;
    e.y = 20.0f;
    e.scaleX = 1.0f;
    e.scaleY = 1.0f;
    e.tint[0] = 255;
    e.tint[1] = 128;
    e.tint[2] = 0;
    e.opacity = 255;
    // Every fifth float is on the diagonal of a 4x4 matrix, so this is the identity and a parent
    // changes colours but not positions.
    for (u32 i = 0; i < 16; ++i) Store<f32>(parent_ + kGroupMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    DrawQueue::BeginFrame();
  }
  void TearDown() override {
    // Flushed while classes_ still exists: a hook item left in the queue names a widget whose
    // class table came from it.
    DrawQueue::Flush();
    classes_.reset();
    GuestTest::TearDown();
  }
  // Corners are four u, v pairs in the same order as the quad's corners. The default 256 by 128
  // makes a half texel 1/512 across and 1/256 down.
  u32 Frame(u32 texture, std::array<f32, 8> corners, s32 width = 256, s32 height = 128) {
    const u32 f = image_.Reserve(sizeof(SpriteFrame), 4);
    SpriteFrame& s = *Translate<SpriteFrame>(f);
    for (u32 i = 0; i < 8; ++i) s.corners[i] = corners[i];
    s.width = width;
    s.height = height;
    s.texture = texture;
    return f;
  }
  void Draw(u32 parent = 0) { ElementDraw::Draw(widget_ + offsetof(UiWidget, state), parent, widget_); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> classes_;
  u32 region_ = 0, size_ = 0, primary_ = 0, definition_ = 0, widget_ = 0, parent_ = 0;
};

TEST_F(ElementDrawTest, TheQuadTurnsAboutItsPivotFromItsTopLeftPosition) {
  struct Case {
    const char* name;
    f32 px, py, angle;
    f32 want[4][2];
  };
  const f32 quarter = std::numbers::pi_v<f32> / 2;
  // For the quarter turn, the pivot lands at (10 + 32, 20 + 16) = (42, 36). The top left corner
  // lies (-32, -16) from it, turns to (16, -32), and ends at (58, 4).
  const Case cases[] = {
      {"no pivot", 0, 0, 0, {{10, 20}, {74, 20}, {74, 52}, {10, 52}}},
      {"pivot in the middle", 32, 16, 0, {{10, 20}, {74, 20}, {74, 52}, {10, 52}}},
      {"a quarter turn about it", 32, 16, quarter, {{58, 4}, {58, 68}, {26, 68}, {26, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store<f32>(definition_ + offsetof(UiElementDefinition, pivotX), c.px);
    Store<f32>(definition_ + offsetof(UiElementDefinition, pivotY), c.py);
    Translate<UiWidget>(widget_)->state.angle = c.angle;
    const u32 before = DrawQueue::VertexCount();
    Draw();
    ASSERT_EQ(DrawQueue::VertexCount(), before + 4);
    for (u32 i = 0; i < 4; ++i) {
      const QueueVertex& v = DrawQueue::Vertex(before + i);
      EXPECT_NEAR(v.x.value(), c.want[i][0], 1e-4) << "corner " << i;
      EXPECT_NEAR(v.y.value(), c.want[i][1], 1e-4) << "corner " << i;
      EXPECT_EQ(v.z.value(), 1.0f);
    }
  }
  // Three draws with equal texture, blend mode, mask and region share one item, whose count goes
  // up by one per quad.
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.count.value(), 3u) << "one key: one item";
  EXPECT_EQ(item.texture.value(), 0x111u);
  EXPECT_EQ(item.blendMode.value(), 2u);
  EXPECT_EQ(item.mask.value(), 0x66u);
  EXPECT_EQ(item.region.value(), region_);
}

TEST_F(ElementDrawTest, TheSecondFrameChoosesTheKind) {
  struct Case {
    const char* name;
    u32 secondTexture;  // 0: no second frame
    s32 kind;
  };
  const Case cases[] = {{"none", 0, 3}, {"the same texture", 0x111, 4}, {"another texture", 0x222, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 second =
        c.secondTexture != 0 ? Frame(c.secondTexture, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}) : 0;
    Store<u32>(definition_ + offsetof(UiElementDefinition, secondaryFrame), second);
    const u32 before = DrawQueue::Count();
    Draw();
    ASSERT_EQ(DrawQueue::Count(), before + 1);
    const DrawQueueItem& item = DrawQueue::Item(before);
    EXPECT_EQ(item.kind.value(), c.kind);
    EXPECT_EQ(item.texture2.value(), c.secondTexture);
    // The item's fourth vertex takes the second frame's last pair, 0.7 and 0.8, or zeros when
    // there is no second frame.
    const QueueVertex& v = DrawQueue::Vertex(item.firstVertex + 3);
    EXPECT_EQ(v.u2.value(), second != 0 ? 0.7f : 0.0f);
    EXPECT_EQ(v.v2.value(), second != 0 ? 0.8f : 0.0f);
  }
}

TEST_F(ElementDrawTest, ColoursTakeTheParentsFactorsAndAreClamped) {
  struct Case {
    const char* name;
    bool parent;
    f32 factor;
    u32 colour;
  };
  // Tint 255, 128, 0 with opacity 255 packs to 0xFFFF8000. At a factor of 510 green doubles to 256
  // and is held at 255 rather than wrapping to 0, while blue stays 0.
  const Case cases[] = {
      {"no parent", false, 0, 0xFFFF8000},
      {"factors of one", true, 255, 0xFFFF8000},
      {"factors of two clamp", true, 510, 0xFFFFFF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (u32 i = 0; i < 4; ++i) Store<f32>(parent_ + kGroupFactors + 4 * i, c.factor);
    const u32 before = DrawQueue::VertexCount();
    Draw(c.parent ? parent_ : 0);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(DrawQueue::Vertex(before + i).colour.value(), c.colour) << i;
  }
}

TEST_F(ElementDrawTest, FrameLimitsTakeTheExtremesMovedInByHalfATexel) {
  struct Case {
    const char* name;
    std::array<f32, 8> corners;
  };
  // The turned frame is a diamond: its minima of u and v sit on different corners, so taking the
  // first corner as the minimum would give 0.5 for u.
  const Case cases[] = {
      {"upright", {0, 0, 1, 0, 1, 1, 0, 1}},
      {"turned", {0.5f, 0, 1, 0.5f, 0.5f, 1, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store<u32>(definition_ + offsetof(UiElementDefinition, primaryFrame), Frame(0x111, c.corners));
    const u32 before = DrawQueue::VertexCount();
    Draw();
    // Vertex 2 carries corners[4] and corners[5] unmoved; the half texel shifts the limits, not
    // the coordinates.
    const QueueVertex& v = DrawQueue::Vertex(before + 2);
    EXPECT_EQ(v.uMin.value(), 1.0f / 512);
    EXPECT_EQ(v.uMax.value(), 1.0f - 1.0f / 512);
    EXPECT_EQ(v.vMin.value(), 1.0f / 256);
    EXPECT_EQ(v.vMax.value(), 1.0f - 1.0f / 256);
    EXPECT_EQ(v.u.value(), c.corners[4]);
    EXPECT_EQ(v.v.value(), c.corners[5]);
  }
}

TEST_F(ElementDrawTest, NothingIsQueuedWithoutAFrameADefinitionOrAWidget) {
  Store<u32>(definition_ + offsetof(UiElementDefinition, primaryFrame), 0);
  Draw();
  // The tint's 255 became 1.0 although nothing was queued, since Draw stores the colours before it
  // looks for a frame.
  EXPECT_EQ(GetOverlayState().colour[0].value(), 1.0f) << "the colour scratch is written first";
  classes_->Answer(ui_slot::kImage, 0);
  Draw();
  // Zero for the widget returns before the element address, also 0, is read.
  ElementDraw::Draw(0, 0, 0);
  EXPECT_EQ(DrawQueue::Count(), 0u);
}

TEST_F(ElementDrawTest, AHookItemTakesItsDefinitionsBlendModeAndMask) {
  Store<u32>(definition_ + offsetof(UiRenderParams, mask), 0x77);
  Store<u32>(definition_ + offsetof(UiRenderParams, blendMode), 1);
  ElementDraw::QueueHookItem(widget_);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.kind.value(), kDrawQueueHookItem);
  EXPECT_EQ(item.mask.value(), 0x77u);
  EXPECT_EQ(item.blendMode.value(), 1u);
  EXPECT_EQ(item.region.value(), region_);
  EXPECT_EQ(item.widget.value(), widget_);
}

}  // namespace

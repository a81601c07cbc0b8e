/*
 * Draws UI rectangles, scissor boxes and text from records built in a small guest image, then
 * reads back the queued items, their vertices and the overlay state. The base fixture opens a
 * frame before each test body and supplies helpers for widgets, groups and elements; the text
 * fixture adds a font, its page and a scaled element on top. The queue is shared state that grows
 * with each draw, so a test that looks at a second draw by index flushes and begins a new frame
 * first. The last suite checks the UTF-8 conversion by itself, without the queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/overlay_masks.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"
#include "port/game/world/ui/ui_widget_kinds.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/ui_package_builder.h"

namespace {

namespace up = orv::testing::ui_package;

// With these sizes, fractions such as 0.25 and 0.5 give whole numbers (160 and 180), so positions
// can be compared exactly.
constexpr f32 kW = 640.0f, kH = 360.0f;

class WidgetDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The order matters: the base fixture comes first, the owner is built before a widget can
    // refer to it, and the frame is opened last so that a test body can draw at once.
    DrawQueue::CreateVertexBuffers();
    owner_ = up::BuildClipOwner(image_, kW, kH);
    DrawQueue::BeginFrame();
  }
  void TearDown() override {
    // Empties the queue before the base fixture goes down, so that what one test queued does not
    // reach the next.
    DrawQueue::Flush();
    GuestTest::TearDown();
  }
  u32 Widget(up::ParamWidgetDesc d) {
    // Overwrites whatever layout the description held. A test that wants a widget without an owner
    // has to clear the field after this call.
    d.layout = owner_;
    return up::BuildParamWidget(image_, UiWidgetClassTable(), d);
  }
  // A group whose matrix is the identity moved by (tx, ty), with colour
  // multipliers m.
  u32 Group(f32 tx, f32 ty, f32 m) {
    const u32 g = Widget({});
    UiGroupWidget& group = *Translate<UiGroupWidget>(g);
    // The multiples of 5 (0, 5, 10 and 15) are the diagonal of the 4x4 matrix. The move sits in
    // elements 12 and 13, because points are multiplied as rows.
    for (u32 i = 0; i < 16; ++i) group.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
    group.matrix[12] = tx;
    group.matrix[13] = ty;
    for (be<f32>& c : group.colour) c = m;
    return g;
  }
  // A 56-byte element: position, scale, no turn, tint and four corner
  // colours stored top-left, bottom-left, top-right, bottom-right.
  u32 Element(f32 x, f32 y, std::array<u8, 16> corners = {}, u8 alpha = 255) {
    const u32 e = image_.Reserve(sizeof(UiKey56), 4);
    UiKey56& k = *Translate<UiKey56>(e);
    k.head.x = x;
    k.head.y = y;
    k.head.scaleX = 1.0f;
    k.head.scaleY = 1.0f;
    k.head.tint[0] = 255;
    // Three different channel values let a test tell which tint channel ended up where.
    k.head.tint[1] = 128;
    k.head.tint[2] = 0;
    k.head.opacity = alpha;
    for (u32 i = 0; i < 16; ++i) k.corners[i] = corners[i];
    return e;
  }
  // Returns copies, so one draw's positions outlast a Flush and can be compared with a later draw.
  std::vector<std::array<f32, 2>> Positions() {
    std::vector<std::array<f32, 2>> out;
    for (u32 v = 0; v < DrawQueue::VertexCount(); ++v) out.push_back({DrawQueue::Vertex(v).x, DrawQueue::Vertex(v).y});
    return out;
  }

  orv::testing::ImageBuilder image_;
  u32 owner_ = 0;
};

// --- The animated kind's rectangle.

TEST_F(WidgetDrawTest, ARectangleCoversItsBaseSizeFromItsPositionInOneUntexturedQuad) {
  const u32 mask = Widget({});
  // The mask is a real widget, so its address is not 0 and can be told apart from an item without
  // one.
  const u32 w = Widget({.mask = mask, .blendMode = 2});
  // Stale words in the scratch quad must not reach the queue.
  for (QueueVertex& v : GetOverlayState().quad) v.uMin = 7.0f;
  UiWidget::DrawAnimated(Element(0.25f, 0.5f), 0, w);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.kind.value(), 1);
  EXPECT_EQ(item.texture.value(), 0u);
  EXPECT_EQ(item.blendMode.value(), 2u);
  EXPECT_EQ(item.mask.value(), mask) << "the render parameters' scissor widget";
  EXPECT_EQ(item.region.value(), owner_);
  // The left top corner is 0.25 * 640 = 160 and 0.5 * 360 = 180. The base size covers the whole
  // owner, so the far corner is 160 + 640 = 800 and 180 + 360 = 540.
  const std::vector<std::array<f32, 2>> want = {{160, 180}, {800, 180}, {800, 540}, {160, 540}};
  EXPECT_EQ(Positions(), want);
  for (u32 v = 0; v < 4; ++v) {
    EXPECT_EQ(DrawQueue::Vertex(v).z.value(), 1.0f);
    EXPECT_EQ(DrawQueue::Vertex(v).uMin.value(), 0.0f) << "words it does not set are zero";
    EXPECT_EQ(DrawQueue::Vertex(v).u.value(), 0.0f);
  }
  const f32 b = UiColourScaleConstant().get();
  EXPECT_EQ(GetOverlayState().colour[1].value(), 128.0f * b) << "the settings colour";
}

TEST_F(WidgetDrawTest, CornerColoursGoRoundAndAnAnimatingGroupMovesAndScalesThem) {
  // Sixteen different bytes make a swapped corner or channel visible. The first corner, 1, 2, 3,
  // 4, is red, green, blue, alpha and has to come out as 0x04010203.
  const std::array<u8, 16> corners = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const u32 w = Widget({.pivotX = 0.5f, .pivotY = 0.5f});
  UiWidget::DrawAnimated(Element(0.0f, 0.0f, corners), 0, w);
  ASSERT_EQ(DrawQueue::VertexCount(), 4u);
  // Stored top-left, bottom-left, top-right, bottom-right; drawn top-left,
  // top-right, bottom-right, bottom-left, as 0xAARRGGBB.
  const u32 want[4] = {0x04010203, 0x0C090A0B, 0x100D0E0F, 0x08050607};
  for (u32 v = 0; v < 4; ++v) EXPECT_EQ(DrawQueue::Vertex(v).colour.value(), want[v]) << v;
  // The pivot turns about the middle and the position names the top-left
  // corner.
  EXPECT_EQ(DrawQueue::Vertex(0).x.value(), 0.0f);
  // Vertex 2 is the bottom-right corner. It lies 180 below the pivot, and the pivot itself is put
  // at 0.5 * 360 = 180, which gives 360.
  EXPECT_EQ(DrawQueue::Vertex(2).y.value(), kH);

  // Starts a new frame so that vertices 0 to 3 below belong to the second draw.
  DrawQueue::Flush();
  DrawQueue::BeginFrame();
  UiWidget::DrawAnimated(Element(0.0f, 0.0f, corners), Group(10.0f, 20.0f, 0.0f), w);
  ASSERT_EQ(DrawQueue::VertexCount(), 4u);
  EXPECT_EQ(DrawQueue::Vertex(0).x.value(), 10.0f) << "through the group's matrix";
  EXPECT_EQ(DrawQueue::Vertex(0).y.value(), 20.0f);
  for (u32 v = 0; v < 4; ++v) EXPECT_EQ(DrawQueue::Vertex(v).colour.value(), 0u) << "multipliers of 0";
}

TEST_F(WidgetDrawTest, ARectangleWithoutRenderParametersOrOwnerQueuesNothing) {
  const u32 w = Widget({});
  // Without this address the widget has no render parameters, and so no size or pivot to draw
  // with.
  Translate<UiWidget>(w)->kindObject = 0;
  UiWidget::DrawAnimated(Element(0, 0), 0, w);
  const u32 lone = Widget({});
  // Cleared afterwards because the helper fills the layout in for every widget it builds.
  Translate<UiWidget>(lone)->layout = 0;
  UiWidget::DrawAnimated(Element(0, 0), 0, lone);
  EXPECT_EQ(DrawQueue::Count(), 0u);
}

// --- The scissor rectangle.

TEST_F(WidgetDrawTest, TheScissorBoxIsTheDiagonalOfItsTurnedCorners) {
  const f32 quarter = std::numbers::pi_v<f32> / 2;
  struct Case {
    const char* name;
    bool widget;
    up::ParamWidgetDesc desc;
    f32 parentX, parentY;
    s32 want[4];
  };
  // The wanted words are left, top, right, bottom. In the placed case the right edge is 160 + 1 *
  // 640 = 800, so the width of 0.5 plays no part. Under the moved parent, the half-size box 320 by
  // 180 shifts by (100, 50) to end at (420, 230). A quarter turn takes (640, 360) to (-360, 640).
  const Case cases[] = {
      {"no widget: the owner's whole size", false, {}, 0, 0, {0, 0, 640, 360}},
      {"placed, its scale across the owner",
       true,
       {.x = 0.25f, .y = 0.5f, .width = 0.5f, .height = 0.25f},
       0,
       0,
       {160, 180, 800, 540}},
      {"scaled by half", true, {.scaleX = 0.5f, .scaleY = 0.5f}, 0, 0, {0, 0, 320, 180}},
      {"under a moved parent", true, {.scaleX = 0.5f, .scaleY = 0.5f}, 100, 50, {100, 50, 420, 230}},
      {"a quarter turn: only top-left and bottom-right count", true, {.angle = quarter}, 0, 0, {-360, 0, 0, 640}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    up::ParamWidgetDesc d = c.desc;
    // Only parentX decides whether a parent is built, so a case that moves its parent just
    // downwards would be run without one.
    if (c.parentX != 0) d.parent = Group(c.parentX, c.parentY, 255.0f);
    const u32 scissor = c.widget ? Widget(d) : 0u;
    const u32 out = image_.Reserve(16, 4);
    UiWidget::ComputeScissorRect(out, scissor, owner_);
    // Load converts the stored words from guest byte order.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Load<s32>(out + 4 * i), c.want[i]) << i;
  }
}

TEST_F(WidgetDrawTest, AScissorBoxOutsideTheClipIsEmptyAndSkipsItsItem) {
  // The left edge is at 2 * 640 = 1280 and the right at 1280 + 320 = 1600, both past the owner's
  // 640.
  const u32 scissor = Widget({.x = 2.0f, .scaleX = 0.5f});
  EXPECT_EQ(DrawQueue::ScissorFromWidget(scissor, owner_), 0u) << "both edges clamp to the clip's right";
}

// --- Text.

class WidgetTextTest : public WidgetDrawTest {
 protected:
  void SetUp() override {
    // Has to come first: the records below are placed in the image, and Widget needs the owner.
    WidgetDrawTest::SetUp();
    const u32 page = up::BuildPage(image_, 0x7700, 256, 128);
    up::FontDesc f;
    f.lineHeight = 20;
    // The second glyph is outside ASCII, so text that uses it must pass through real UTF-8
    // decoding. Both glyphs name page 1, the number under which the page set below lists the page.
    f.glyphs = {{.code = 'A', .advance = 10, .page = 1, .width = 8, .height = 12, .bearingY = 10},
                {.code = 0xE9, .advance = 9, .page = 1, .width = 8, .height = 12, .bearingY = 10}};
    font_ = up::BuildFont(image_, f);
    widget_ = Widget({.tint = {255, 128, 0, 255}});
    Translate<UiWidget>(widget_)->definitionSet = up::BuildPageSet(image_, {{1, page}});
    UiKey40& e = Translate<UiWidget>(widget_)->state;
    e.x = 0.25f;
    e.y = 0.5f;
    // Different scales for the two axes show up a mix-up between them.
    e.scaleX = 2.0f;
    e.scaleY = 3.0f;
  }
  u32 Style(const std::string& text) {
    return up::BuildTextStyle(image_, {.font = font_, .text = image_.Text(text), .pivotX = 0.125f, .pivotY = 0.25f});
  }
  void DrawText(u32 style, u32 source = 0, u32 animating = 0) {
    // The widget's own state serves as the element, so a test changes what is drawn by writing to
    // that state.
    UiWidget::DrawText(widget_ + offsetof(UiWidget, state), animating, style, source, widget_);
  }
  u32 font_ = 0, widget_ = 0;
};

TEST_F(WidgetTextTest, TextIsLaidOutThroughItsElementsScaledMatrixInTheElementsColour) {
  // The bytes C3 A9 encode the single character E9, so three bytes make two glyphs and eight
  // vertices.
  const u32 style = Style("A\xC3\xA9");
  DrawText(style);
  const std::vector<std::array<f32, 2>> drawn = Positions();
  ASSERT_EQ(drawn.size(), 8u) << "two glyphs";
  const f32 b = UiColourScaleConstant().get();
  EXPECT_EQ(GetOverlayState().colour[1].value(), 128.0f * b);
  EXPECT_EQ(GetOverlayState().colour[2].value(), 0.0f);
  DrawQueue::Flush();
  // The same run laid out directly: rotation rows scaled by the element's
  // scale, the pivot added to the position before the owner's size.
  DrawQueue::BeginFrame();
  // The move works out as 0.375 * 640 = 240 and 0.75 * 360 = 270.
  const f32 m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, (0.25f + 0.125f) * kW, (0.5f + 0.25f) * kH, 0, 1};
  // The text is given as 16-bit characters, so equal positions confirm the conversion as well as
  // the matrix.
  UiWidget::DrawTextRun(style, up::BuildText16(image_, {'A', 0xE9}), m, widget_);
  EXPECT_EQ(Positions(), drawn);
}

TEST_F(WidgetTextTest, TransparentFontlessOrTextlessTextQueuesNothing) {
  const u32 bright = Group(0, 0, 1000.0f);
  Translate<UiWidget>(widget_)->state.opacity = 0;
  DrawText(Style("A"), 0, bright);
  EXPECT_EQ(DrawQueue::Count(), 0u) << "alpha 0 even under a multiplier that would raise it";
  // Made opaque again, so that the next two draws come out empty for want of a font or a text and
  // not because of alpha.
  Translate<UiWidget>(widget_)->state.opacity = 255;
  DrawText(up::BuildTextStyle(image_, {.font = 0, .text = image_.Text("A")}));
  DrawText(up::BuildTextStyle(image_, {.font = font_, .text = 0}));
  EXPECT_EQ(DrawQueue::Count(), 0u);
  // A complete style does draw here, which shows that the zero counts above come from the missing
  // parts.
  DrawText(Style("A"));
  EXPECT_EQ(DrawQueue::VertexCount(), 4u);
}

TEST_F(WidgetTextTest, ASourceWritesTheTextIntoABufferItIsToldTheSizeOf) {
  orv::testing::RecordingClass source(image_);
  u32 told = 0;
  // Slot 0 gets the buffer's address in r4 and its size in r5.
  source.OnCall(0, [&](tol::PPCContext& ctx) {
    told = ctx.r[5].u32;
    // Fills the whole buffer without a terminator.
    for (u32 i = 0; i < told; ++i) Store<u8>(ctx.r[4].u32 + i, 'A');
  });
  const u32 object = image_.Object(source.table(), 16);
  DrawText(Style("AAAAAAAA"), object);
  EXPECT_EQ(told, kTextSourceBufferBytes);
  EXPECT_EQ(DrawQueue::VertexCount(), 4 * (kTextSourceBufferBytes - 1)) << "its last byte ends the text";
}

TEST_F(WidgetTextTest, AnOwnedTextBufferIsASource) {
  const u32 object = image_.Reserve(sizeof(TextBuffer), 4);
  TextBuffer& t = *Translate<TextBuffer>(object);
  t.table = TextBufferClassTable();
  t.buffer = image_.Text("AAA");
  DrawText(Style("A"), object);
  EXPECT_EQ(DrawQueue::VertexCount(), 12u) << "the buffer's three glyphs, not the record's one";
  const u32 small = image_.Reserve(4, 4);
  // A size of 3 leaves room for two characters and the ending zero.
  GuestVirtualCall<void>(object, 0, small, 3u);
  EXPECT_EQ(std::string(Translate<const char>(small)), "AA") << "cut to the size it is given";
}

TEST_F(WidgetTextTest, ALongFixedTextIsCutAtTheConvertedBufferWithALogLine) {
  orv::testing::ScopedLogCapture log;
  const u32 style = Style(std::string(5000, 'A'));
  DrawText(style);
  // One place of the buffer is kept for the ending zero.
  EXPECT_EQ(DrawQueue::VertexCount(), 4 * (kTextRunCharacters - 1));
  DrawQueue::Flush();
  DrawQueue::BeginFrame();
  DrawText(style);
  EXPECT_EQ(log.Messages().size(), 1u) << "told once for a text drawn again";
  EXPECT_TRUE(log.Contains("A text longer than 4095 characters is cut there"));
}

using Utf8ConversionTest = orv::testing::GuestTest;

TEST_F(Utf8ConversionTest, AConversionStopsAtItsCapacityAndAtAZeroInsideASequence) {
  // The capacity includes the ending zero: with 3, "ab" fits and "abc" is cut to "ab". A sequence
  // broken off by the end of the text is dropped but still counts as whole.
  struct Case {
    const char* name;
    std::string text;
    u32 capacity;
    bool whole;
    std::vector<u16> want;
  };
  const Case cases[] = {
      {"fits", "ab", 3, true, {'a', 'b'}},
      {"cut", "abc", 3, false, {'a', 'b'}},
      {"two bytes", "\xC3\xA9", 8, true, {0xE9}},
      {"a zero inside two bytes", "a\xC3", 8, true, {'a'}},
      {"a zero inside three bytes", "a\xE2\x82", 8, true, {'a'}},
  };
  orv::testing::ImageBuilder image;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One unit more than the capacity, because the reading loop below loads a unit before it
    // checks the index.
    const u32 out = image.Reserve(2 * c.capacity + 2, 2);
    // The filler is not zero, so a missing terminator would show up as extra characters in the
    // result.
    for (u32 i = 0; i < c.capacity + 1; ++i) Store<u16>(out + 2 * i, 0xEEEE);
    EXPECT_EQ(Utf8ToUtf16Within(out, image.Text(c.text), c.capacity), c.whole);
    std::vector<u16> got;
    for (u32 i = 0; Load<u16>(out + 2 * i) != 0 && i < c.capacity; ++i) got.push_back(Load<u16>(out + 2 * i));
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace

/*
 * Draws short texts in a small hand-made font and checks the vertices and items that
 * DrawQueue::AddText leaves in the queue. The fixture builds a region, a page and a widget, then
 * begins a frame; a drawing test builds a style with its font, draws, and reads the quads back
 * through Glyphs() or straight from the queue. A new frame starts the vertex count again, so a
 * test that draws several texts begins one before it measures the next. The last test folds one
 * long, varied text into a digest, and another looks only at KeyedTable.
 */
#include "port/game/world/ui/text_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "port/game/core/text/text_layout.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/ui_package_builder.h"

namespace {

namespace up = orv::testing::ui_package;

constexpr u16 kA = 'A', kB = 'B', kC = 'C', kW = 'W', kSpace = ' ';
// kMissingKey must stay out of the page sets built below, as glyph C relies on its page not being
// found.
constexpr u32 kPageKey = 1, kMissingKey = 2, kPageTexture = 0x7700;
constexpr f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The widget starts with a set of one page under kPageKey; tests that need other pages replace
// definitionSet before they draw.
class TextDrawTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    DrawQueue::CreateVertexBuffers();
    region_ = image_.Reserve(92, 4);
    // With these scales at 1 a vertex lands at its laid-out position, so the expected numbers
    // below can be read straight from the font's metrics.
    for (const u32 at : {kRegionElementScaleX, kRegionElementScaleY, kRegionVertexScaleX, kRegionVertexScaleY}) {
      Store<f32>(region_ + at, 1.0f);
    }
    page_ = up::BuildPage(image_, kPageTexture, 256, 128);
    widget_ = image_.Reserve(sizeof(UiWidget), 16);
    Translate<UiWidget>(widget_)->layout = region_;
    Translate<UiWidget>(widget_)->definitionSet = up::BuildPageSet(image_, {{kPageKey, page_}});
    for (be<f32>& c : GetOverlayState().colour) c = 1.0f;
    DrawQueue::BeginFrame();
  }
  void TearDown() override {
    DrawQueue::Flush();
    GuestTest::TearDown();
  }
  // A's advance, width and left bearing all differ, so a left edge shows which of them went into
  // it. W has no bearings and an advance of 100, which makes the alignment and shrink results easy
  // to work out. The space has no image and so gives no quad.
  static up::FontDesc Font() {
    up::FontDesc f;
    f.lineHeight = 20;
    f.glyphs = {
        {.code = kA, .advance = 10, .page = kPageKey, .width = 8, .height = 12, .bearingX = 1, .bearingY = 10},
        {.code = kB,
         .advance = 12,
         .page = kPageKey,
         .texelX = 16,
         .width = 9,
         .height = 12,
         .bearingX = 2,
         .bearingY = 10},
        {.code = kC, .advance = 10, .page = kMissingKey, .width = 8, .height = 12},
        {.code = kW, .advance = 100, .page = kPageKey, .width = 90, .height = 12},
        {.code = kSpace, .advance = 5, .image = false},
    };
    return f;
  }
  void Draw(const up::TextStyleDesc& style, const std::vector<u16>& codes) {
    DrawQueue::AddText(up::BuildTextStyle(image_, style), up::BuildText16(image_, codes), kIdentity, widget_);
  }
  // Vertex 0 of every queued glyph quad, and its right edge.
  struct Glyph {
    f32 left, top, right, bottom;
  };
  // Four vertices make one glyph, running round the quad: 0 is the top left and 2 the bottom
  // right. That reading holds for the identity matrix Draw passes; under a turned matrix these
  // would not be edges.
  static std::vector<Glyph> Glyphs() {
    std::vector<Glyph> out;
    for (u32 v = 0; v < DrawQueue::VertexCount(); v += 4) {
      out.push_back(
          {DrawQueue::Vertex(v).x, DrawQueue::Vertex(v).y, DrawQueue::Vertex(v + 2).x, DrawQueue::Vertex(v + 2).y});
    }
    return out;
  }

  orv::testing::ImageBuilder image_;
  u32 region_ = 0, page_ = 0, widget_ = 0;
};

TEST_F(TextDrawTest, GlyphsArePlacedByPenKerningLinesAlignmentFitAndJoining) {
  struct Case {
    const char* name;
    std::vector<u16> text;
    up::TextStyleDesc style;
    std::vector<up::KerningDesc> kerning;
    std::vector<f32> lefts, tops, widths;
  };
  // A left edge is pen plus bearing: in "ABA" B sits at 10 + 2 = 12 and the last A at 22 + 1 = 23.
  // The kerning entry {B, A, -2} acts on B after A, giving 10 and 21. A top is the line's offset
  // less the bearing, so the second line has 20 - 10 = 10. Right alignment with a pivot of 4 gives
  // 0 - 100 - 4 = -104. Shrinking W's advance of 100 into 80 scales its width of 90 by 0.8 to 72.
  // Joined, B starts at A's right edge, 1 + 8 = 9.
  const Case cases[] = {
      {"pen advances", {kA, kB, kA}, {}, {}, {1, 12, 23}, {-10, -10, -10}, {8, 9, 8}},
      {"kerning moves the pair and all after it", {kA, kB, kA}, {}, {{kB, kA, -2}}, {1, 10, 21}, {-10, -10, -10}, {}},
      {"a second line starts over one line down", {kA, 10, kB}, {}, {}, {1, 2}, {-10, 10}, {}},
      {"pivot", {kA}, {.pivotX = 4, .pivotY = 6}, {}, {-3}, {-16}, {}},
      {"right alignment", {kW}, {.alignment = 2, .pivotX = 4}, {}, {-104}, {0}, {}},
      {"centre alignment", {kW}, {.alignment = 1}, {}, {-50}, {0}, {}},
      {"shrunk to fit across only", {kW}, {.shrink = true, .boxWidth = 80}, {}, {0}, {0}, {72}},
      {"a wide box leaves it", {kW}, {.shrink = true, .boxWidth = 120}, {}, {0}, {0}, {90}},
      {"joined glyphs touch", {3, kA, kB}, {}, {}, {1, 9}, {-10, -10}, {8, 9}},
      {"a space only advances", {kA, kSpace, kB}, {}, {}, {1, 17}, {-10, -10}, {}},
      {"a missing page stops the text", {kA, kC, kB}, {}, {}, {1}, {-10}, {}},
      {"a code without glyph is passed over", {kA, 'z', kB}, {}, {}, {1, 12}, {-10, -10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawQueue::BeginFrame();
    up::FontDesc font = Font();
    font.kerning = c.kerning;
    up::TextStyleDesc style = c.style;
    style.font = up::BuildFont(image_, font);
    Draw(style, c.text);
    const std::vector<Glyph> glyphs = Glyphs();
    // This has to stop the test on a mismatch, since the loop below indexes the expected vectors
    // by the number of glyphs drawn.
    ASSERT_EQ(glyphs.size(), c.lefts.size());
    for (u32 i = 0; i < glyphs.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(glyphs[i].left, c.lefts[i]);
      EXPECT_FLOAT_EQ(glyphs[i].top, c.tops[i]);
      EXPECT_FLOAT_EQ(glyphs[i].bottom - glyphs[i].top, 12.0f) << "heights are never shrunk";
      // An empty widths list leaves the widths unchecked; lefts and tops need one entry for each
      // glyph.
      if (!c.widths.empty()) {
        EXPECT_FLOAT_EQ(glyphs[i].right - glyphs[i].left, c.widths[i]);
      }
    }
  }
}

TEST_F(TextDrawTest, AGlyphQuadTakesItsPageTexelsStyleAndColourAndOneLineIsOneItem) {
  GetOverlayState().colour[0] = 0.5f;
  up::TextStyleDesc style{.mask = 0, .blendMode = 1};
  style.font = up::BuildFont(image_, Font());
  Draw(style, {kB, kA});
  // Both glyphs use one texture, so they share an item whose count is in quads, not vertices.
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.count, 2u);
  EXPECT_EQ(item.texture, kPageTexture);
  EXPECT_EQ(item.texture2, 0u);
  EXPECT_EQ(item.kind, 3);
  EXPECT_EQ(item.blendMode, 1u);
  EXPECT_EQ(item.region, region_);
  // B: texels (16, 0) to (25, 12) of a 256 x 128 page, in perimeter order.
  const f32 u[4] = {16 / 256.0f, 25 / 256.0f, 25 / 256.0f, 16 / 256.0f};
  const f32 v[4] = {0, 0, 12 / 128.0f, 12 / 128.0f};
  for (u32 i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QueueVertex& q = DrawQueue::Vertex(i);
    EXPECT_FLOAT_EQ(q.u, u[i]);
    EXPECT_FLOAT_EQ(q.v, v[i]);
    EXPECT_FLOAT_EQ(q.z, 1.0f);
    // Colour component 0 lands in bits 16 to 23. 0.5 * 255 is 127.5 and the fraction is cut,
    // giving 7F where rounding would give 80.
    EXPECT_EQ(q.colour, 0xFF7FFFFFu);
    // The limits lie half a texel inside the glyph's rectangle on each side, so B's u runs from
    // 16.5 to 24.5 texels.
    EXPECT_FLOAT_EQ(q.uMin, 16 / 256.0f + 0.5f / 256);
    EXPECT_FLOAT_EQ(q.uMax, 25 / 256.0f - 0.5f / 256);
    EXPECT_FLOAT_EQ(q.vMin, 0.5f / 128);
    EXPECT_FLOAT_EQ(q.vMax, 12 / 128.0f - 0.5f / 128);
  }
}

TEST_F(TextDrawTest, ATurnedPageMapsTexelsAlongItsEdges) {
  // A page whose top edge runs down the texture: u and v trade places.
  const u32 page = image_.Reserve(sizeof(SpriteFrame), 4);
  SpriteFrame& p = *Translate<SpriteFrame>(page);
  // The top edge runs from (0, 0) to (0, 0.5), so moving right across a glyph raises v, and the
  // left edge runs towards negative u. Only the direction of an edge counts: its length of 0.5
  // over 64 texels would make a step of 1/128, but the expected step is 1/64.
  const f32 corners[8] = {0, 0, 0, 0.5f, -0.5f, 0.5f, -0.5f, 0};
  for (u32 i = 0; i < 8; ++i) p.corners[i] = corners[i];
  p.width = 64;
  p.height = 64;
  p.texture = kPageTexture;
  Translate<UiWidget>(widget_)->definitionSet = up::BuildPageSet(image_, {{kPageKey, page}});
  up::TextStyleDesc style;
  style.font = up::BuildFont(image_, Font());
  Draw(style, {kA});
  ASSERT_EQ(DrawQueue::VertexCount(), 4u);
  // A texel is a 64th of the texture along each edge's direction.
  EXPECT_FLOAT_EQ(DrawQueue::Vertex(1).u, 0.0f);
  EXPECT_FLOAT_EQ(DrawQueue::Vertex(1).v, 8 / 64.0f);
  EXPECT_FLOAT_EQ(DrawQueue::Vertex(3).u, -12 / 64.0f);
  EXPECT_FLOAT_EQ(DrawQueue::Vertex(3).v, 0.0f);
}

// The three draws share one frame, so the single count at the end covers a style without a font,
// an empty text and a text address of 0.
TEST_F(TextDrawTest, NothingIsDrawnWithoutFontOrText) {
  up::TextStyleDesc style;
  Draw(style, {kA});
  style.font = up::BuildFont(image_, Font());
  Draw(style, {});
  DrawQueue::AddText(up::BuildTextStyle(image_, style), 0, kIdentity, widget_);
  EXPECT_EQ(DrawQueue::Count(), 0u);
}

TEST_F(TextDrawTest, WrappedTextBreaksAndTooLongATextIsDrawnUnwrapped) {
  // The owner's reference width of 1 pixel breaks at every space.
  up::TextStyleDesc style{.wrap = true};
  style.font = up::BuildFont(image_, Font());
  Draw(style, {kA, kSpace, kB});
  std::vector<Glyph> glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_FLOAT_EQ(glyphs[1].top, 10.0f) << "B went to the second line";

  DrawQueue::Flush();
  DrawQueue::BeginFrame();
  std::vector<u16> long_text;
  // These 4096 codes fill the 8192 bytes exactly and leave no room for the terminating zero. Half
  // of them are A, hence the 2048 glyphs expected below.
  for (u32 i = 0; i < kTextWrapBufferBytes / 2; ++i) long_text.push_back(i % 2 == 0 ? kA : kSpace);
  orv::testing::ScopedLogCapture log;
  Draw(style, long_text);
  EXPECT_TRUE(log.Contains("too long to wrap")) << "said once";
  glyphs = Glyphs();
  ASSERT_EQ(glyphs.size(), long_text.size() / 2);
  EXPECT_FLOAT_EQ(glyphs.back().top, -10.0f) << "all on the first line";
}

TEST_F(TextDrawTest, HasValueAnswersWhetherAKeyHasANonZeroPage) {
  // Key 3 lies between the two stored keys, so a lookup that settles for a neighbour would fail
  // here.
  const u32 set = up::BuildPageSet(image_, {{1, page_}, {5, 0}});
  EXPECT_EQ(KeyedTable::HasValue(set, 1), 1u);
  EXPECT_EQ(KeyedTable::HasValue(set, 5), 0u) << "a key whose page is 0";
  EXPECT_EQ(KeyedTable::HasValue(set, 3), 0u);
  EXPECT_EQ(KeyedTable::HasValue(up::BuildPageSet(image_, {}), 1), 0u);
}

}  // namespace

// The words a varied text queues, as one digest: vertices, the items' keys
// and counts, and the overlay's glyph quad. Uneven region scales and
// offsets, a turned matrix, two pages of one texture and one of another, a
// turned page, kerning, codes past the kept range, a space, a joined pair,
// centred lines and runs longer than a batch. The digest was taken from
// the queue before glyph quads kept their words between glyphs, so any
// change of a bit shows.
TEST_F(TextDrawTest, AVariedTextQueuesTheSameWordsAsBefore) {
  Store<f32>(region_ + kRegionElementScaleX, 1.25f);
  Store<f32>(region_ + kRegionElementScaleY, 0.8f);
  Store<f32>(region_ + kRegionVertexScaleX, 1.37f);
  Store<f32>(region_ + kRegionVertexScaleY, -0.731f);
  Store<f32>(region_ + kRegionVertexOffsetX, 17.3f);
  Store<f32>(region_ + kRegionVertexOffsetY, 0.1f);
  const u32 turned = image_.Reserve(sizeof(SpriteFrame), 4);
  SpriteFrame& t = *Translate<SpriteFrame>(turned);
  const f32 corners[8] = {0.1f, 0.2f, 0.1f, 0.7f, -0.4f, 0.7f, -0.4f, 0.2f};
  for (u32 i = 0; i < 8; ++i) t.corners[i] = corners[i];
  t.width = 64;
  t.height = 96;
  t.texture = 0x7800;
  const u32 second = up::BuildPage(image_, kPageTexture, 256, 128, 0.25f, 0.125f, 0.75f, 0.625f);
  Translate<UiWidget>(widget_)->definitionSet = up::BuildPageSet(image_, {{kPageKey, page_}, {3, turned}, {4, second}});
  up::FontDesc font = Font();
  // Index 2 is C in the order Font() lists its glyphs; reordering that list would remove a
  // different one.
  font.glyphs.erase(font.glyphs.begin() + 2);  // no missing page here
  font.glyphs.push_back({.code = 'D',
                         .advance = 7,
                         .page = 3,
                         .texelX = 5,
                         .texelY = 9,
                         .width = 6,
                         .height = 11,
                         .bearingX = -1,
                         .bearingY = 8});
  font.glyphs.push_back({.code = 'E',
                         .advance = 9,
                         .page = 4,
                         .texelX = 30,
                         .texelY = 3,
                         .width = 7,
                         .height = 13,
                         .bearingX = 1,
                         .bearingY = 12});
  font.glyphs.push_back({.code = 0x3A9,
                         .advance = 11,
                         .page = kPageKey,
                         .texelX = 40,
                         .texelY = 20,
                         .width = 10,
                         .height = 14,
                         .bearingX = 0,
                         .bearingY = 11});
  std::sort(font.glyphs.begin(), font.glyphs.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
  font.kerning = {{kB, kA, -2}, {'D', kB, 3}, {0x3A9, 'E', -1}};
  font.scaleX = 0.9f;
  font.scaleY = 1.1f;
  std::vector<u16> codes;
  const u16 pattern[] = {kA, kB, 'D', kB, kSpace, 'E', 0x3A9, kA, kA, kW, 'E', 'E', kA, kB, 'D'};
  // Each line walks the pattern with its own stride, 3 to 6. Strides 3 and 6 meet five of its 15
  // entries, stride 5 only A, E and E, and stride 4 all of them, so the space and D occur on the
  // second line alone.
  for (u32 line = 0; line < 4; ++line) {
    for (u32 i = 0; i < 40; ++i) {
      if (line == 3 && i == 20) codes.push_back(kTextJoinFirst);
      codes.push_back(pattern[(i * (line + 3)) % std::size(pattern)]);
    }
    codes.push_back(kLineFeed);
  }
  // Drops the last line feed, so the text ends with its fourth line and not with an empty fifth.
  codes.pop_back();
  // These give 76.5 and 165.75 when scaled by 255, so cutting and rounding lead to different
  // colour words.
  GetOverlayState().colour[0] = 0.3f;
  GetOverlayState().colour[2] = 0.65f;
  for (u32 i = 0; i < 4; ++i) {
    // Distinct values per corner make it show in the digest if drawing text alters or carries over
    // these coordinates differently.
    GetOverlayState().glyphQuad[i].u2 = 0.25f * static_cast<f32>(i);
    GetOverlayState().glyphQuad[i].v2 = -1.5f * static_cast<f32>(i);
  }
  up::TextStyleDesc style{
      .mask = 0, .alignment = 1, .shrink = true, .boxWidth = 300, .blendMode = 1, .pivotX = 3.5f, .pivotY = -2.25f};
  style.font = up::BuildFont(image_, font);
  const f32 matrix[16] = {0.96f, 0.28f, 0, 0, -0.28f, 0.96f, 0, 0, 0, 0, 1, 0, 40.5f, -12.25f, 0, 1};
  DrawQueue::AddText(up::BuildTextStyle(image_, style), up::BuildText16(image_, codes), matrix, widget_);

  // This is 64-bit FNV-1a, which depends on order: vertices, then items, then the glyph quad must
  // be fed in this sequence to reach the expected value.
  u64 digest = 0xCBF29CE484222325ull;
  const auto add = [&](const u8* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) digest = (digest ^ bytes[i]) * 0x100000001B3ull;
  };
  const auto add_guest = [&](u32 at, u32 n) {
    std::vector<u8> bytes(n);
    tol::memory::Read(bytes.data(), at, n);
    add(bytes.data(), n);
  };
  add_guest(DrawQueue::FrameVertexArea(), DrawQueue::VertexCount() * sizeof(QueueVertex));
  for (u32 i = 0; i < DrawQueue::Count(); ++i) {
    const DrawQueueItem& item = DrawQueue::Item(i);
    // The words are hashed in the host's byte order. The region is not among them; the single-item
    // test above checks it.
    const u32 words[7] = {item.texture,     item.texture2, static_cast<u32>(s32{item.kind}), item.blendMode, item.mask,
                          item.firstVertex, item.count};
    add(reinterpret_cast<const u8*>(words), sizeof(words));
  }
  add_guest(tol::memory::HostToGuest(&GetOverlayState().glyphQuad[0]), 4 * sizeof(QueueVertex));
  // A digest mismatch alone would not tell a short queue from a changed bit, so these bounds check
  // the amount of output separately.
  EXPECT_GT(DrawQueue::VertexCount(), 4u * 100);
  EXPECT_GT(DrawQueue::Count(), 4u);
  EXPECT_EQ(digest, 0xB6C01307F9359C80ull) << std::hex << digest;
}

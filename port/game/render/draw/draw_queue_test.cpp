/*
 * Drives the draw queue against guest memory and reads the result back through its accessors. A
 * test that queues opens a frame with BeginFrame, adds quads, hooks or meshes, and checks items
 * and vertices before Flush, which empties the queue and closes the vertex area. The queue's state
 * outlives a single frame, so totals and the ring index are compared with values taken at a test's
 * start. The last test runs the same random quads through AddQuad and AddPlacedQuads and expects
 * identical bytes and items.
 */
#include "port/game/render/draw/draw_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <random>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Supplies a region that maps positions unchanged and one guest quad, so a test alters just the
// part it is about.
class DrawQueueTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    DrawQueue::CreateVertexBuffers();
    region_ = image_.Reserve(92, 4);
    Region(region_, 1.0f, 1.0f, 0.0f, 0.0f);
    quad_ = image_.Reserve(4 * sizeof(QueueVertex), 4);
    // The 48 words all differ, counting up from the bits of 1.0f: word w of vertex i is 0x3F800000
    // + 12 * i + w. A word copied to the wrong place therefore shows.
    for (u32 i = 0; i < 4 * 12; ++i) Store<u32>(quad_ + 4 * i, 0x3F800000u + i);
  }
  void TearDown() override {
    // Some tests end with a frame still open; flushing here, before the base class tears down,
    // keeps their items out of the next test.
    DrawQueue::Flush();
    GuestTest::TearDown();
  }
  // Writes the vertex mapping alone, position * scale + offset; the element scales and the clip
  // fields are left as they were.
  static void Region(u32 region, f32 sx, f32 sy, f32 ox, f32 oy) {
    Store<f32>(region + kRegionVertexScaleX, sx);
    Store<f32>(region + kRegionVertexScaleY, sy);
    Store<f32>(region + kRegionVertexOffsetX, ox);
    Store<f32>(region + kRegionVertexOffsetY, oy);
  }
  // Kind, blend mode, mask and region are fixed, so two calls in a row merge exactly when their
  // first textures are equal.
  void Quad(u32 texture = 0x100, u32 texture2 = 0) { DrawQueue::AddQuad(quad_, texture, texture2, 3, 0, 0, region_); }

  orv::testing::ImageBuilder image_;
  u32 region_ = 0;
  u32 quad_ = 0;
};

TEST_F(DrawQueueTest, QuadsWithOneKeyMergeAndOtherItemsSplitThem) {
  struct Case {
    const char* name;
    bool hookAfterSecond;
    std::vector<u32> counts;  // quads per item; 0 = the hook
  };
  const Case cases[] = {
      {"four alike", false, {4}},
      {"a hook between", true, {2, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A whole frame with one quad goes first, so the frame under test also proves that items and
    // vertices start again from 0.
    DrawQueue::BeginFrame();
    Quad();  // the vertex count before the first quad is 4 below
    DrawQueue::Flush();
    DrawQueue::BeginFrame();
    for (u32 i = 0; i < 4; ++i) {
      Quad();
      if (c.hookAfterSecond && i == 1) DrawQueue::AddItem(0, 0, region_, 0x4000);
    }
    ASSERT_EQ(DrawQueue::Count(), c.counts.size());
    // Where the next quad item must start. A hook takes no vertices, so with the hook between, the
    // quad items start at 0 and 2 * 4 = 8.
    u32 vertex = 0;
    for (u32 i = 0; i < c.counts.size(); ++i) {
      const DrawQueueItem& item = DrawQueue::Item(i);
      if (c.counts[i] == 0) {
        EXPECT_EQ(item.kind.value(), kDrawQueueHookItem);
        EXPECT_EQ(item.widget.value(), 0x4000u);
        EXPECT_EQ(item.count.value(), 0u);
        continue;
      }
      EXPECT_EQ(item.kind.value(), 3);
      EXPECT_EQ(item.count.value(), c.counts[i]) << "item " << i;
      EXPECT_EQ(item.firstVertex.value(), vertex) << "item " << i;
      vertex += 4 * c.counts[i];
    }
    EXPECT_EQ(DrawQueue::VertexCount(), 16u);
    DrawQueue::Flush();
  }
}

TEST_F(DrawQueueTest, TheKeyLeavesOutTheSecondTextureAndTheFrameStartNeverMerges) {
  DrawQueue::BeginFrame();
  EXPECT_EQ(DrawQueue::CurrentItem().blendMode.value(), kDrawQueueTemplateBlend);
  // A quad keyed like the template but for its region starts an item.
  DrawQueue::AddQuad(quad_, 0, 0, 0, kDrawQueueTemplateBlend, 0, region_);
  // Had the quad merged into the template, there would be no item to draw it.
  ASSERT_EQ(DrawQueue::Count(), 1u);
  DrawQueue::Flush();
  DrawQueue::BeginFrame();
  Quad(0x100, 0x200);
  Quad(0x100, 0x300);
  // The second texture is not compared, so the two quads share an item although theirs differ, and
  // the item keeps the first one's. A caller that changes texture2 alone gets no new item.
  ASSERT_EQ(DrawQueue::Count(), 1u);
  EXPECT_EQ(DrawQueue::Item(0).count.value(), 2u);
  EXPECT_EQ(DrawQueue::Item(0).texture2.value(), 0x200u) << "the first quad's";
  // Each word of the key on its own starts a new item.
  const u32 other_region = image_.Reserve(92, 4);
  // Same values as region_ at another address: regions are told apart by address, not by content.
  Region(other_region, 1.0f, 1.0f, 0.0f, 0.0f);
  DrawQueue::AddQuad(quad_, 0x101, 0, 3, 0, 0, region_);
  DrawQueue::AddQuad(quad_, 0x101, 0, 4, 0, 0, region_);
  DrawQueue::AddQuad(quad_, 0x101, 0, 4, 1, 0, region_);
  DrawQueue::AddQuad(quad_, 0x101, 0, 4, 1, 0x50, region_);
  DrawQueue::AddQuad(quad_, 0x101, 0, 4, 1, 0x50, other_region);
  // The item from before plus five: each call above differs from the one before it in a single
  // word, in turn texture, kind, blend mode, mask and region.
  EXPECT_EQ(DrawQueue::Count(), 6u);
  EXPECT_EQ(DrawQueue::CurrentItem().region.value(), other_region);
}

TEST_F(DrawQueueTest, VerticesAreMappedThroughTheRegionAndTheRestCopied) {
  Region(region_, 2.0f, 2.0f, 10.0f, 20.0f);
  // Sets vertex 0 to (1, 1), which the region takes to 1 * 2 + 10 = 12 and 1 * 2 + 20 = 22.
  Store<f32>(quad_, 1.0f);
  Store<f32>(quad_ + 4, 1.0f);
  DrawQueue::BeginFrame();
  Quad();
  const QueueVertex& v = DrawQueue::Vertex(0);
  EXPECT_EQ(v.x.value(), 12.0f);
  EXPECT_EQ(v.y.value(), 22.0f);
  for (u32 i = 0; i < 4; ++i) {
    const u32 at = DrawQueue::FrameVertexArea() + i * sizeof(QueueVertex);
    // Starts at word 2, since x and y went through the region; z and all after it must arrive bit
    // for bit. Vertex 2's colour, for example, is 0x3F800000 + 24 + 5.
    for (u32 w = 2; w < 12; ++w) EXPECT_EQ(Load<u32>(at + 4 * w), 0x3F800000u + 12 * i + w) << i << " " << w;
  }
}

TEST_F(DrawQueueTest, AFullVertexAreaDropsQuadsButNotOtherItems) {
  DrawQueue::BeginFrame();
  // 6143 quads of one key in one item, then the last that fits.
  for (u32 i = 0; i < 6143; ++i) Quad();
  EXPECT_EQ(DrawQueue::VertexCount(), 24572u);
  // 24572 + 4 is exactly the limit of 24576, so this quad is accepted, and its new texture gives
  // it an item of its own.
  Quad(0x999);
  EXPECT_EQ(DrawQueue::VertexCount(), 24576u) << "the quad at 24572 still fits";
  // Its key matches the last item, but there is no room for its vertices: the item's count must
  // stay at 1, or it would draw vertices never written.
  Quad(0x999);
  EXPECT_EQ(DrawQueue::VertexCount(), 24576u);
  EXPECT_EQ(DrawQueue::Count(), 2u);
  EXPECT_EQ(DrawQueue::Item(1).count.value(), 1u);
  // Hooks and meshes use nothing from the frame's vertex area, so a full one does not stop them: 2
  // + 2 = 4 items.
  DrawQueue::AddItem(0, 0, region_, 0x4000);
  const f32 matrix[16] = {};
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  DrawQueue::AddMeshItem(0x700, frame, 6, matrix, region_);
  EXPECT_EQ(DrawQueue::Count(), 4u);
}

TEST_F(DrawQueueTest, TheItemLimitRefusesNewItemsButStillMerges) {
  DrawQueue::BeginFrame();
  const u32 start = DrawQueue::QueuedTotal();
  // Hooks do not merge even with equal blend mode, mask and region, so these fill 6143 slots and
  // leave one for the quad that is merged into below.
  for (u32 i = 0; i + 1 < kDrawQueueCapacity; ++i) DrawQueue::AddItem(0, 0, region_, i);
  Quad();
  ASSERT_EQ(DrawQueue::Count(), kDrawQueueCapacity);
  // Captured from here, so the single message expected below comes from the three refusals and not
  // from filling the queue.
  orv::testing::ScopedLogCapture log;
  Quad();
  EXPECT_EQ(DrawQueue::Item(kDrawQueueCapacity - 1).count.value(), 2u) << "a merge needs no slot";
  DrawQueue::AddItem(0, 0, region_, 0x4000);
  Quad(0x999);
  const f32 matrix[16] = {};
  DrawQueue::AddMeshItem(0x700, image_.Reserve(sizeof(SpriteFrame), 4), 6, matrix, region_);
  EXPECT_EQ(DrawQueue::Count(), kDrawQueueCapacity);
  // Two accepted quads of 4 vertices. A quad refused for want of an item must not advance the
  // vertex count either.
  EXPECT_EQ(DrawQueue::VertexCount(), 8u) << "the refused quad wrote nothing";
  // The current item's copy sits where slot 6144 would be, so a write one past the end would
  // replace the quad's kind with the hook's or the mesh's.
  EXPECT_EQ(DrawQueue::CurrentItem().kind.value(), 3) << "the current item lies past the array";
  EXPECT_EQ(log.Messages().size(), 1u) << "said once a frame";
  // Neither the merged quad nor the refused items count towards the total.
  EXPECT_EQ(DrawQueue::QueuedTotal() - start, kDrawQueueCapacity);
}

TEST_F(DrawQueueTest, AMeshItemIsAdditiveWithStride24AndItsMatrix) {
  // Set before the mesh is queued, because the item takes its own copy of the three words at that
  // moment.
  QueueMeshShaders() = {0x610, 0x620, 0x630};
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  // AddMeshItem is given no texture; it takes it from the sprite frame passed as the source.
  Translate<SpriteFrame>(frame)->texture = 0x5000;
  f32 matrix[16];
  for (u32 i = 0; i < 16; ++i) matrix[i] = static_cast<f32>(i) + 0.5f;
  DrawQueue::BeginFrame();
  DrawQueue::AddMeshItem(0x700, frame, 6, matrix, region_);
  ASSERT_EQ(DrawQueue::Count(), 1u);
  const DrawQueueItem& item = DrawQueue::Item(0);
  EXPECT_EQ(item.kind.value(), kDrawQueueMeshItem);
  EXPECT_EQ(item.blendMode.value(), 1u);
  EXPECT_EQ(item.stride.value(), 24u);
  EXPECT_EQ(item.mask.value(), 0u);
  EXPECT_EQ(item.texture.value(), 0x5000u) << "the frame's texture";
  EXPECT_EQ(item.count.value(), 6u);
  EXPECT_EQ(item.vertexBuffer.value(), 0x700u);
  EXPECT_EQ(item.vertexLayout.value(), 0x610u);
  EXPECT_EQ(item.vertexShader.value(), 0x620u);
  EXPECT_EQ(item.pixelShader.value(), 0x630u);
  EXPECT_EQ(item.source.value(), frame);
  EXPECT_EQ(item.matrix[13].value(), 13.5f);
  EXPECT_EQ(item.region.value(), region_);
  EXPECT_EQ(DrawQueue::CurrentItem().matrix[15].value(), 15.5f) << "copied into the current item";
}

TEST_F(DrawQueueTest, QuadsOutsideAFrameAreDroppedWithOneLine) {
  orv::testing::ScopedLogCapture log;
  // No BeginFrame has run, so there is no vertex area to write to.
  Quad();
  Quad();
  EXPECT_EQ(DrawQueue::Count(), 0u);
  EXPECT_EQ(DrawQueue::VertexCount(), 0u);
  EXPECT_EQ(log.Messages().size(), 1u);
}

TEST_F(DrawQueueTest, AFlushTurnsTheRingAndTheTotalRunsOn) {
  ASSERT_NE(DrawQueue::VertexBuffer(0), 0u);
  ASSERT_NE(DrawQueue::VertexBuffer(1), 0u);
  const u32 start = DrawQueue::QueuedTotal();
  // Earlier tests may have left the ring on either buffer, so the turn is checked relative to
  // this.
  const u32 ring = DrawQueue::RingIndex();
  DrawQueue::BeginFrame();
  const u32 first_area = DrawQueue::FrameVertexArea();
  Quad();
  DrawQueue::AddItem(0, 0, region_, 0x4000);
  DrawQueue::Flush();
  EXPECT_EQ(DrawQueue::Count(), 0u);
  EXPECT_EQ(DrawQueue::FrameVertexArea(), 0u);
  EXPECT_EQ(DrawQueue::RingIndex(), ring ^ 1);
  DrawQueue::BeginFrame();
  EXPECT_NE(DrawQueue::FrameVertexArea(), first_area) << "the other buffer";
  // Nothing was queued in this frame, so the ring stays and the next frame gets the same buffer
  // again.
  DrawQueue::Flush();
  EXPECT_EQ(DrawQueue::RingIndex(), ring ^ 1) << "an empty queue keeps its buffer";
  EXPECT_EQ(DrawQueue::QueuedTotal() - start, 2u);
}

TEST_F(DrawQueueTest, CopyLeavesTheUnusedWordsAndResetClearsAFrame) {
  const u32 a = image_.Reserve(sizeof(DrawQueueItem), 4);
  const u32 b = image_.Reserve(sizeof(DrawQueueItem), 4);
  for (u32 i = 0; i < 36; ++i) {
    Store<u32>(a + 4 * i, 0x1000 + i);
    Store<u32>(b + 4 * i, 0xEE);
  }
  DrawItem::Copy(b, a);
  for (u32 i = 0; i < 36; ++i) {
    // As words of 4 bytes: 7 is byte 28, 14 and 15 are bytes 56 to 63, and 34 and 35 are bytes 136
    // to 143.
    const bool unused = i == 7 || i == 14 || i == 15 || i >= 34;
    EXPECT_EQ(Load<u32>(b + 4 * i), unused ? 0xEEu : 0x1000 + i) << "word " << i;
  }
  const u32 frame = image_.Reserve(sizeof(SpriteFrame), 4);
  // Filled with non-zero words first, so the zeros below can come from Reset alone.
  for (u32 i = 0; i < 13; ++i) Store<u32>(frame + 4 * i, 0x3F800000u);
  SpriteFrame::Reset(frame);
  for (u32 i = 0; i < 13; ++i) EXPECT_EQ(Load<u32>(frame + 4 * i), 0u) << "word " << i;
}

}  // namespace

namespace {

// Host quads give what AddQuad of the same words gives: the vertices
// (through a region with uneven scales, so every rounding shows), the
// items, their merging and the counts, over random words; runs of one
// texture of several lengths, from an empty queue and across the vertex
// limit.
TEST_F(DrawQueueTest, HostQuadsQueueWhatTheSameQuadsInGuestMemoryQueue) {
  // The seed is fixed, so a failure comes back on the next run.
  std::mt19937 random(7);
  std::uniform_real_distribution<f32> value(-3000.0f, 3000.0f);
  Region(region_, 1.37f, -0.731f, 17.3f, 0.1f);
  constexpr u32 kQuads = 60;
  std::vector<DrawQueue::HostQuad> quads(kQuads);
  const auto bits = [&] { return std::bit_cast<u32>(value(random)); };
  for (DrawQueue::HostQuad& h : quads) {
    for (u32 j = 0; j < 4; ++j) {
      h.x[j] = value(random), h.y[j] = value(random), h.u[j] = value(random), h.v[j] = value(random);
      h.limits[j] = bits();
      h.second[j] = vector_lanes::LaneBits{bits(), bits(), 0, 0};
    }
    h.colour = static_cast<u32>(random());
    h.z = value(random);
  }
  // Runs of one texture: (first quad, length, texture).
  std::vector<std::array<u32, 3>> runs;
  for (u32 q = 0; q < kQuads;) {
    const u32 length = std::min<u32>(kQuads - q, 1 + random() % 9);
    // Lengths are 1 to 9, cut to end at 60 quads. With just two textures, neighbouring runs often
    // share one, so merging across two AddPlacedQuads calls is covered too.
    runs.push_back({q, length, 0x100 + 0x10 * static_cast<u32>(random() % 2)});
    q += length;
  }
  // Writes a host quad as four guest records in QueueVertex's field order; z, colour and limits
  // are the same for all four vertices.
  const auto to_guest = [&](const DrawQueue::HostQuad& h) {
    for (u32 i = 0; i < 4; ++i) {
      const u32 words[12] = {std::bit_cast<u32>(h.x[i]),
                             std::bit_cast<u32>(h.y[i]),
                             std::bit_cast<u32>(h.z),
                             std::bit_cast<u32>(h.u[i]),
                             std::bit_cast<u32>(h.v[i]),
                             h.colour,
                             h.limits[0],
                             h.limits[1],
                             h.limits[2],
                             h.limits[3],
                             h.second[i][0],
                             h.second[i][1]};
      for (u32 w = 0; w < 12; ++w) Store<u32>(quad_ + 48 * i + 4 * w, words[w]);
    }
  };
  // Sized up front, because each placed quad keeps a pointer into this vector and growing it would
  // leave those dangling.
  std::vector<DrawQueue::QuadWords> words(kQuads);
  std::vector<DrawQueue::PlacedQuad> placed(kQuads);
  for (u32 q = 0; q < kQuads; ++q) {
    words[q] = DrawQueue::WordsOf(quads[q]);
    placed[q] = DrawQueue::PlacedQuad{quads[q].x, quads[q].y, &words[q]};
  }
  const u32 filler = image_.Reserve(4 * sizeof(QueueVertex), 4);
  // 6144 - 30 filler quads leave room for 30 of the 60, so the rest must be dropped alike on both
  // paths.
  for (const u32 before : {0u, kDrawQueueVertices / 4 - 30}) {
    SCOPED_TRACE(before == 0 ? "from an empty queue" : "across the vertex limit");
    std::vector<u8> want;
    std::vector<std::array<u32, 4>> want_items;
    // The guest pass comes first, since it records what the host pass is compared with.
    for (const bool host : {false, true}) {
      SCOPED_TRACE(host ? "host quads" : "guest quads");
      DrawQueue::BeginFrame();
      // The filler's texture is neither of the runs' two, so the first run starts a new item.
      for (u32 k = 0; k < before; ++k) DrawQueue::AddQuad(filler, 0x300, 0, 3, 0, 0, region_);
      for (const auto& [first, length, texture] : runs) {
        if (host) {
          DrawQueue::AddPlacedQuads(&placed[first], length, texture, 0, 3, 0, 0, region_);
        } else {
          for (u32 q = first; q < first + length; ++q) {
            // The same guest quad is overwritten for each call, which works because AddQuad has
            // copied its vertices by the time it returns.
            to_guest(quads[q]);
            DrawQueue::AddQuad(quad_, texture, 0, 3, 0, 0, region_);
          }
        }
      }
      // Must be read before the Flush below, after which the frame has no vertex area.
      std::vector<u8> got(DrawQueue::VertexCount() * sizeof(QueueVertex));
      tol::memory::Read(got.data(), DrawQueue::FrameVertexArea(), static_cast<u32>(got.size()));
      std::vector<std::array<u32, 4>> items;
      for (u32 i = 0; i < DrawQueue::Count(); ++i) {
        const DrawQueueItem& item = DrawQueue::Item(i);
        items.push_back({item.texture, item.firstVertex, item.count, static_cast<u32>(item.kind)});
      }
      if (!host) {
        want = got;
        want_items = items;
        // Makes sure the runs really split into several items, or comparing the merging would show
        // little.
        EXPECT_GT(items.size(), 2u);
      } else {
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_EQ(items, want_items);
      }
      DrawQueue::Flush();
    }
  }
  // The stored quad is the guest records' words, unscaled.
  std::vector<u8> want(4 * sizeof(QueueVertex)), got(4 * sizeof(QueueVertex));
  // The guest quad still holds the last quad written, so it is filled again with the one that
  // placed[5] describes.
  to_guest(quads[5]);
  tol::memory::Read(want.data(), quad_, static_cast<u32>(want.size()));
  const u32 stored = image_.Reserve(4 * sizeof(QueueVertex), 4);
  DrawQueue::StorePlacedQuad(placed[5], stored);
  tol::memory::Read(got.data(), stored, static_cast<u32>(got.size()));
  EXPECT_EQ(got, want);
}

}  // namespace

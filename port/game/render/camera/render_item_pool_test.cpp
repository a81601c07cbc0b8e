/*
 * Builds item pools in guest memory, puts them through add, sort, draw, reset and release, and
 * reads the records back. The base fixture makes callback items whose x translation sets their
 * distance from the eye and whose tag names them in the expected orders. The list walk checks
 * links, tail and count together, so a test that compares an order also checks the list's
 * structure. The pass fixture adds a recorded GPU and a current render view. Draw state lives in
 * globals shared with the code under test, so tests set the globals they depend on before adding
 * or drawing.
 */
#include "port/game/render/camera/render_item_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "platform/gpu/gpu_recorder.h"
#include "port/game/core/memory/allocation_failure.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/renderer/transform_cache.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

class RenderItemPoolTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of a four by four matrix.
    for (u32 i = 0; i < 16; ++i) Store<f32>(IdentityMatrix() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  }
  // Reserves just the 24-byte header; Init allocates the item array separately. The result is a
  // guest address, to be read through P.
  u32 NewPool(u32 capacity) {
    const u32 pool = image_.Reserve(sizeof(RenderItemPool));
    RenderItemPool::Init(pool, capacity);
    return pool;
  }
  static RenderItemPool& P(u32 pool) { return *Translate<RenderItemPool>(pool); }
  static RenderItem& I(u32 item) { return *Translate<RenderItem>(item); }
  // A callback item {function, argument, key} at a translation (x, 0, 0, 1).
  void AddAt(u32 pool, u32 key, f32 x, u32 tag) {
    // 0x1000 + tag is a mere marker and not a registered function, so a test that draws these
    // items must first replace the callback. Tags counted from 0 in a new pool equal the slot
    // numbers, which several tests use to find a record after sorting.
    const u32 record = image_.Words({0x1000 + tag, tag, key});
    const u32 matrix = image_.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1});
    RenderItemPool::Add(pool, record, matrix);
  }
  // The list from the head, checking every link on the way.
  static std::vector<u32> Walk(u32 pool) {
    std::vector<u32> tags;
    u32 previous = 0;
    for (u32 item = P(pool).head; item != 0; item = I(item).next) {
      EXPECT_EQ(I(item).previous.value(), previous) << "back link of item " << tags.size();
      tags.push_back(I(item).callbackArgument);
      previous = item;
      // A list without a loop cannot hold more items than were taken from the array. Stopping here
      // turns a broken link into a failure instead of an endless walk.
      if (tags.size() > P(pool).used) {
        ADD_FAILURE() << "the list loops";
        break;
      }
    }
    // For an empty list previous is still 0, so the tail must be 0 as well.
    EXPECT_EQ(P(pool).tail.value(), previous);
    EXPECT_EQ(tags.size(), P(pool).third.value());
    return tags;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(RenderItemPoolTest, SortMatchesAStableSortByKeyDownAndDepthUp) {
  const f32 eye[4] = {0, 0, 0, 1};
  std::mt19937 random(11);
  const u32 keys[] = {0, 1, 2, 0xFFFFFFFF};
  for (u32 round = 0; round < 60; ++round) {
    // Lengths run from 0 to 40 in the first 41 rounds and from 0 to 18 in the rest, so empty and
    // one-item lists are covered too.
    const u32 n = round % 41;
    SCOPED_TRACE("items " + std::to_string(n) + " round " + std::to_string(round));
    const u32 pool = NewPool(40);
    struct Ref {
      u32 key;
      f32 depth;
      u32 tag;
    };
    std::vector<Ref> reference;
    for (u32 t = 0; t < n; ++t) {
      // The first 20 rounds draw from keys 0 and 1. Later ones add 2 and 0xFFFFFFFF, which would
      // sort last instead of first if keys were compared as signed numbers.
      const u32 key = keys[random() % (round < 20 ? 2 : 4)];
      // Few distinct distances, so equal depths are common; now and then
      // a distance that is not a number.
      f32 x = static_cast<f32>(random() % 4);
      if (round >= 40 && random() % 6 == 0) x = kNaN;
      AddAt(pool, key, x, t);
      // The eye is at the origin and both fourth components are 1, so an item at x lies at squared
      // distance x * x: 3 gives 9.
      reference.push_back({key, x * x, t});
    }
    RenderItemPool::Sort(pool, eye);
    std::stable_sort(reference.begin(), reference.end(),
                     [](const Ref& a, const Ref& b) { return a.key > b.key || (a.key == b.key && a.depth < b.depth); });
    std::vector<u32> want;
    for (const Ref& r : reference) want.push_back(r.tag);
    const std::vector<u32> got = Walk(pool);
    if (round < 40) {
      EXPECT_EQ(got, want);
    } else {
      // A depth that is not a number compares with nothing, so the order
      // within a key is the sort's own; the keys still descend.
      std::vector<u32> got_keys, want_keys, sorted_tags = got;
      // Offset 64 is the sort key. Tag times record size finds the right record because sorting
      // relinks items and leaves them in their slots.
      for (u32 tag : got) got_keys.push_back(Load<u32>(P(pool).items + tag * kRenderItemSize + 64));
      for (const Ref& r : reference) want_keys.push_back(r.key);
      EXPECT_EQ(got_keys, want_keys);
      // With the tags in ascending order, a match with 0 to n - 1 shows that no item was lost or
      // linked twice.
      std::sort(sorted_tags.begin(), sorted_tags.end());
      for (u32 t = 0; t < n; ++t) EXPECT_EQ(sorted_tags[t], t);
    }
    for (u32 t = 0; t < n; ++t) {
      // Offset 48 is matrix element 12, the x translation, read from the record itself so that the
      // depth is checked against what the pool stored.
      const f32 x = Load<f32>(P(pool).items + t * kRenderItemSize + 48);
      const f32 depth = I(P(pool).items + t * kRenderItemSize).depth;
      if (std::isnan(x)) {
        EXPECT_TRUE(std::isnan(depth));
      } else {
        EXPECT_EQ(depth, x * x) << "the fourth components cancel";
      }
    }
  }
}

// The sort over a host copy of the keys and depths leaves every link, the
// head and the tail as the merge over the guest list leaves them: for
// lists of every length past the insertion sort's, with ties, with items
// after the sorted count, and with a depth that is not a number (which
// the merge itself orders).
TEST_F(RenderItemPoolTest, TheSortLeavesTheBytesTheMergeOverTheGuestListLeaves) {
  struct Case {
    const char* name;
    u32 items;
    u32 count;  // the pool's linked count the sort takes
    bool nan;
  };
  const Case cases[] = {
      {"ten items", 10, 10, false},
      {"a thousand items, many ties", 1000, 1000, false},
      {"items after the sorted count stay behind it", 300, 200, false},
      {"a depth that is not a number", 300, 300, true},
  };
  const f32 eye[4] = {1.5f, -2.0f, 0.25f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 pool = NewPool(c.items);
    std::mt19937 random(c.items);
    for (u32 t = 0; t < c.items; ++t) {
      // The coordinate is one of 64 values in steps of 0.5. With four keys that makes 256
      // combinations, so a thousand items must contain ties. In the last case items 5, 42, 79 and
      // so on up to 264 get the depth that is not a number.
      const f32 x = c.nan && t % 37 == 5 ? kNaN : static_cast<f32>(random() % 64) * 0.5f;
      AddAt(pool, random() % 4, x, t);
    }
    // Sort takes its length from this word. In the third case the list still links 300 items while
    // the count says 200, so the last 100 must stay behind the sorted ones.
    P(pool).third = c.count;
    const u32 bytes = c.items * kRenderItemSize;
    std::vector<u8> items(bytes);
    tol::memory::Read(items.data(), P(pool).items, bytes);
    // Links are guest addresses into this one array, so the second sort must start from a restored
    // copy in the same place; a second pool would hold different addresses and could not be
    // compared byte for byte.
    const RenderItemPool before = P(pool);

    RenderItemPool::Sort(pool, eye);
    std::vector<u8> sorted(bytes);
    tol::memory::Read(sorted.data(), P(pool).items, bytes);
    const RenderItemPool after_sort = P(pool);

    tol::memory::Write(P(pool).items, items.data(), bytes);
    P(pool) = before;
    // The merge sort takes depths as it finds them, whereas Sort measures first. Without this loop
    // the merge would order the items by the depths they had before measuring.
    for (u32 t = 0; t < c.items; ++t) RenderItem::ComputeDepth(P(pool).items + t * kRenderItemSize, eye);
    u32 after = 0;
    ItemList::MergeSortByKeyDepth(pool, P(pool).head, c.count, &after);
    std::vector<u8> merged(bytes);
    tol::memory::Read(merged.data(), P(pool).items, bytes);

    EXPECT_TRUE(sorted == merged) << "an item's bytes differ";
    EXPECT_EQ(after_sort.head.value(), P(pool).head.value());
    EXPECT_EQ(after_sort.tail.value(), P(pool).tail.value());
  }
}

TEST_F(RenderItemPoolTest, ADepthThatIsNotANumberIsNeverFarther) {
  const f32 eye[4] = {0, 0, 0, 1};
  struct Case {
    std::vector<f32> xs;
    std::vector<u32> order;
  } cases[] = {
      {{kNaN, 1}, {0, 1}},
      {{1, kNaN}, {0, 1}},
      {{2, 1}, {1, 0}},
      {{2, kNaN, 1}, {0, 1, 2}},  // the item between them compares with neither
  };
  // In the last case the item at 1 meets the unordered item first and stops there, so it never
  // gets past the one at 2, although it is nearer.
  for (const Case& c : cases) {
    const u32 pool = NewPool(4);
    for (u32 t = 0; t < c.xs.size(); ++t) AddAt(pool, 1, c.xs[t], t);
    RenderItemPool::Sort(pool, eye);
    EXPECT_EQ(Walk(pool), c.order);
  }
}

TEST_F(RenderItemPoolTest, BothSortsGiveTheSameOrderAcrossTheThreshold) {
  const f32 eye[4] = {0, 0, 0, 1};
  for (u32 n : {9u, 10u}) {
    const u32 pool = NewPool(16);
    // Distances fall as tags rise and are all different, so the order is fully determined without
    // relying on stability. For nine items, tags 0, 3 and 6 take the high key and the result is 6,
    // 3, 0, 8, 7, 5, 4, 2, 1.
    for (u32 t = 0; t < n; ++t) AddAt(pool, t % 3 == 0 ? 0xFFFFFFFF : 1, static_cast<f32>(n - t), t);
    RenderItemPool::Sort(pool, eye);
    // Key 0xFFFFFFFF first, each group near to far (the later tags are nearer).
    std::vector<u32> want;
    // The first round collects the multiples of three and the second the rest, both from the
    // highest tag down.
    for (u32 k : {0u, 1u}) {
      for (u32 t = n; t-- > 0;) {
        if ((t % 3 == 0) == (k == 0)) want.push_back(t);
      }
    }
    EXPECT_EQ(Walk(pool), want) << n << " items";
  }
}

TEST_F(RenderItemPoolTest, OneItemIsMeasuredButNotMovedAndABatchIsMeasuredFromItsPoint) {
  const u32 pool = NewPool(4);
  AddAt(pool, 5, 3, 0);
  const f32 eye[4] = {0, 4, 0, 1};
  RenderItemPool::Sort(pool, eye);
  // From (3, 0, 0) to (0, 4, 0) the squares are 9 and 16, and the equal fourth components add
  // nothing. A list of one still has to be measured.
  EXPECT_EQ(f32{I(P(pool).head).depth}, 25.0f);
  EXPECT_EQ(Walk(pool), (std::vector<u32>{0}));

  // The batch's point (1, 2, 0, 1) through a matrix translating by (10, 0, 0).
  const u32 batch = image_.Reserve(176);
  const f32 point[4] = {1, 2, 0, 1};
  for (u32 c = 0; c < 4; ++c) Store<f32>(batch + kMeshBatchReferencePoint + 4 * c, point[c]);
  RenderItem& item = I(P(pool).head);
  item.meshBatch = batch;
  item.matrix[12] = 10.0f;
  // The fourth component is 0 here, unlike in the other tests, so the point's own 1 adds to the
  // sum: (11, 2, 0, 1) gives 121 + 4 + 0 + 1 = 126.
  const f32 origin[4] = {0, 0, 0, 0};
  RenderItem::ComputeDepth(P(pool).head, origin);
  EXPECT_EQ(f32{item.depth}, 11.0f * 11.0f + 4.0f + 1.0f) << "all four components count";
}

TEST_F(RenderItemPoolTest, AddsFillTheirItemsFromTheDrawStateAndStopAtCapacity) {
  const u32 pool = NewPool(2);
  const u32 view = RenderView::FindOrCreate(7);
  Store<u32>(kCurrentRenderView, view);
  SharedEffect() = DefaultRenderContext();
  CurrentDrawObject() = 0x4000;
  CurrentDrawNode() = 0x5000;
  // Wider than 16 bits on purpose: the item's field is a u16 and must keep 0x2345.
  CurrentNodeIndex() = 0x12345;
  const u32 record = image_.Words({0x82001000, 0x99, 0x40});
  RenderItemPool::Add(pool, record, 0);
  const RenderItem& a = I(P(pool).head);
  EXPECT_EQ(f32{a.matrix[0]}, 1.0f) << "no matrix: the identity";
  EXPECT_EQ(f32{a.matrix[1]}, 0.0f);
  EXPECT_EQ(a.callback.value(), 0x82001000u);
  EXPECT_EQ(a.callbackArgument.value(), 0x99u);
  EXPECT_EQ(a.sortKey.value(), 0x40u);
  EXPECT_EQ(a.drawnInstance.value(), 0x4000u);
  EXPECT_EQ(a.view.value(), view);
  EXPECT_EQ(a.context.value(), DefaultRenderContext());
  EXPECT_EQ(a.meshBatch.value(), 0u);
  // The current draw node is 0x5000 at this point, so the 0 shows that a callback item does not
  // take the bone set, while the batch item below does.
  EXPECT_EQ(a.boneSet.value(), 0u);

  const u32 matrix = image_.Floats({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
  RenderItemPool::AddVariant2(pool, 0x6000, matrix);
  const RenderItem& b = I(P(pool).tail);
  EXPECT_EQ(b.meshBatch.value(), 0x6000u);
  EXPECT_EQ(b.boneSet.value(), 0x5000u);
  EXPECT_EQ(b.nodeIndex.value(), 0x2345u) << "the low half of the node index";
  EXPECT_EQ(f32{b.matrix[13]}, 2.0f);
  EXPECT_EQ(b.callback.value(), 0u);

  // Both slots are taken, so each way of adding must leave the used count and the linked count at
  // 2.
  RenderItemPool::Add(pool, record, 0);
  RenderItemPool::AddVariant2(pool, 0x6000, matrix);
  RenderItemPool::AddVariant3(pool, record);
  EXPECT_EQ(P(pool).used.value(), 2u) << "a full pool takes nothing";
  EXPECT_EQ(P(pool).third.value(), 2u);

  // Reset keeps the array, so the next item goes into the first record again and is both head and
  // tail.
  RenderItemPool::Reset(pool);
  RenderItemPool::Add(pool, record, 0);
  EXPECT_EQ(P(pool).head.value(), P(pool).items.value()) << "slot 0 again";
  EXPECT_EQ(P(pool).tail.value(), P(pool).items.value());
}

TEST_F(RenderItemPoolTest, AnItemMadeFromARecordTakesItsOwnersNodeMatrixAndPartKey) {
  const u32 pool = NewPool(2);
  const u32 part = image_.Reserve(168);
  Store<u32>(part, 2);  // node index
  Store<u32>(part + 164, 0xABCD);
  const u32 matrices = image_.Reserve(3 * 64);
  Store<f32>(matrices + 2 * 64 + 48, 42.0f);
  const u32 owner = image_.Reserve(64);
  Store<u32>(owner + 48, matrices);
  const u32 source = image_.Reserve(72);
  // The source leads to the part at +48 and to the owner at +68. The part gives the node index in
  // its first word and the sort key at +164; the owner gives the matrix array at +48. Index 2
  // therefore selects the matrix 128 bytes in, whose x translation was set to 42.
  Store<u32>(source + 48, part);
  Store<u32>(source + 68, owner);
  RenderItemStartDepth() = 0.5f;
  SharedEffect() = 0;  // no context: the sort value is 0
  RenderItemPool::AddVariant3(pool, source);
  const RenderItem& item = I(P(pool).head);
  EXPECT_EQ(f32{item.matrix[12]}, 42.0f) << "entry 2 of the owner's matrices";
  EXPECT_EQ(item.sortKey.value(), 0xABCDu);
  EXPECT_EQ(item.source.value(), source);
  // The item keeps the starting depth until a sort measures it.
  EXPECT_EQ(f32{item.depth}, 0.5f);
  EXPECT_EQ(item.sortValue.value(), 0u);

  // A zero matrix address takes the identity.
  Store<u32>(owner + 48, 0);
  // The index must be cleared along with the base: a base of 0 with index 2 would give address
  // 128, which is not zero.
  Store<u32>(part, 0);
  RenderItemPool::AddVariant3(pool, source);
  EXPECT_EQ(f32{I(P(pool).tail).matrix[5]}, 1.0f);
  EXPECT_EQ(f32{I(P(pool).tail).matrix[12]}, 0.0f);
}

TEST_F(RenderItemPoolTest, ThePoolKeepsItsFirstItemsAndCountsWhatItHandedOut) {
  const u32 empty = NewPool(0);
  AddAt(empty, 0, 0, 1);
  EXPECT_EQ(RenderItemPool::GetUsedCount(empty), 0u) << "capacity 0 takes nothing";
  EXPECT_EQ(P(empty).head.value(), 0u);

  const u32 pool = NewPool(2);
  for (u32 tag = 1; tag <= 3; ++tag) AddAt(pool, 0, 0, tag);
  EXPECT_EQ(Walk(pool), (std::vector<u32>{1, 2})) << "the third add changed nothing";
  EXPECT_EQ(RenderItemPool::GetUsedCount(pool), 2u);
  const RenderItem& first = I(P(pool).head);
  EXPECT_EQ(first.nodeIndex.value(), 0xFFFFu) << "a callback belongs to no node";

  // Without memory for its array a pool holds nothing rather than writing
  // through a null array.
  allocation_failure_testing::FailRequest(0);
  // The refused request is the one for this pool's array. Init must then leave a capacity of 0, so
  // that the adds below stop at the capacity check. Disarming follows at once to keep later
  // allocations working.
  const u32 failed = NewPool(4);
  allocation_failure_testing::Disarm();
  EXPECT_EQ(P(failed).items.value(), 0u);
  EXPECT_EQ(P(failed).capacity.value(), 0u);
  AddAt(failed, 0, 0, 1);
  RenderItemPool::AddVariant2(failed, 0x6000, IdentityMatrix());
  EXPECT_EQ(RenderItemPool::GetUsedCount(failed), 0u);
}

TEST_F(RenderItemPoolTest, ReleaseReturnsTheArray) {
  const u32 pool = NewPool(3);
  EXPECT_NE(P(pool).items.value(), 0u);
  // RenderItem is declared with 16-byte alignment, so the array has to start on such a boundary.
  EXPECT_EQ(P(pool).items.value() % 16, 0u);
  RenderItemPool::Release(pool);
  // Address and capacity are cleared together, which leaves the pool in the same state as one
  // whose allocation failed.
  EXPECT_EQ(P(pool).items.value(), 0u);
  EXPECT_EQ(P(pool).capacity.value(), 0u);
}

class ItemPoolPassTest : public RenderItemPoolTest {
 protected:
  void SetUp() override {
    RenderItemPoolTest::SetUp();
    gpu().SetRecording(true);
    view_ = RenderView::FindOrCreate(0x33);
    Store<u32>(kCurrentRenderView, view_);
    // The view and the change flags start from 0 so that the values found after a pass can only
    // come from that pass.
    CameraDataView() = 0;
    MatrixChangeFlags() = 0;
  }
  static GpuRecorder& gpu() { return GpuRecorder::Get(); }
  u32 view_ = 0;
};

TEST_F(ItemPoolPassTest, AnEmptyPoolStillSetsItsStatesAndRecomputesTheView) {
  const u32 pool = NewPool(1);
  // A cached reference other than 16 makes the first pass send it to the GPU. The second pass then
  // finds 16 in the cache and must send nothing.
  AlphaRefCache() = 0;
  RenderItemPool::DrawPass(pool);
  EXPECT_EQ(gpu().names(), (std::vector<std::string>{"GpuSetBlendControl", "GpuSetAlphaTestEnable", "GpuSetAlphaRef"}));
  EXPECT_EQ(gpu().CallsNamed("GpuSetBlendControl")[0].args, (std::vector<u64>{0, 0, 0x00010001}));
  EXPECT_EQ(gpu().CallsNamed("GpuSetAlphaRef")[0].args, (std::vector<u64>{0, 16}));
  const be<u32>* words = MaterialPassWords();
  EXPECT_EQ(words[0].value(), 3u);
  EXPECT_EQ(words[1].value(), 5u);
  EXPECT_EQ(words[2].value(), 0xFFFFFFFFu);
  EXPECT_EQ(MatrixChangeFlags().value(), 1u);
  EXPECT_EQ(CameraDataView().value(), view_);
  EXPECT_EQ(CurrentNodeIndex().value(), 0xFFFFu);

  gpu().ClearCalls();
  RenderItemPool::DrawPass(pool);
  EXPECT_TRUE(gpu().CallsNamed("GpuSetAlphaRef").empty()) << "the reference is already 16";
}

// The post-scene pass sets its own blend before the plain walk: the walk
// keeps it, and draws the items in list order.
std::vector<u32> g_drawn;
// A registered host function cannot capture a test's locals, so the arguments are gathered in a
// global, which the test clears before drawing.
void RecordDrawn(u32 argument) { g_drawn.push_back(argument); }

TEST_F(ItemPoolPassTest, DrawAllWalksTheItemsInOrderUnderTheCallersStates) {
  const u32 pool = NewPool(3);
  const u32 callback = tol::runtime::RegisterHostFunction(GuestEntry<&RecordDrawn>, 0, "RecordDrawn");
  for (u32 i = 0; i < 3; ++i) AddAt(pool, 0, static_cast<f32>(i), i);
  u32 argument = 0x10;
  // The marker callbacks are replaced by a registered one. The new arguments count from 0x10 along
  // the list, so the recorded sequence is the drawing order itself.
  for (u32 item = P(pool).head; item != 0; item = I(item).next) {
    I(item).callback = callback;
    I(item).callbackArgument = argument++;
  }
  g_drawn.clear();
  RenderItemPool::DrawAll(pool);
  EXPECT_EQ(g_drawn, (std::vector<u32>{0x10, 0x11, 0x12}));
  for (const char* state : {"GpuSetBlendControl", "GpuSetAlphaTestEnable", "GpuSetAlphaRef"}) {
    EXPECT_TRUE(gpu().CallsNamed(state).empty()) << state << ": the caller's state stays";
  }
  EXPECT_EQ(f32{GlobalTransformCache().world.m[12]}, 2.0f) << "each item's own matrix, the last one's left";
  EXPECT_EQ(CameraDataView().value(), view_) << "the view's data recomputed after the items";
}

u32 g_callback_argument = 0;
void Callback(u32 argument) { g_callback_argument = argument; }

TEST_F(ItemPoolPassTest, EachItemPublishesItsStateAndDrawsItsBatchOrElseItsCallback) {
  const u32 pool = NewPool(4);
  const u32 callback = tol::runtime::RegisterHostFunction(GuestEntry<&Callback>, 0, "Callback");
  const u32 bones = image_.Reserve(32);
  // The word at +24 is what sets the two bone sets apart: 3 here, while the other set is left as
  // reserved and must cause no palette upload.
  Store<u32>(bones + 24, 3);
  const u32 no_bones = image_.Reserve(32);
  const u32 instance = image_.Reserve(64);
  Store<u32>(instance + 48, 0x7000);
  const u32 batch = image_.Reserve(176);
  for (u32 i = 0; i < 3; ++i) AddAt(pool, 0, static_cast<f32>(i), i);
  u32 item = P(pool).head;
  // Item 0: batch and callback, with bones. Item 1: only a callback, a bone
  // set without bones. Item 2: nothing to draw.
  I(item).meshBatch = batch;
  I(item).callback = callback;
  I(item).boneSet = bones;
  I(item).drawnInstance = instance;
  I(item).nodeIndex = 4;
  item = I(item).next;
  I(item).callback = callback;
  I(item).callbackArgument = 0x77;
  I(item).boneSet = no_bones;
  item = I(item).next;
  // With neither batch nor callback the item draws nothing, yet its matrix must still reach the
  // transform cache, as the check for 2 at the end shows.
  I(item).callback = 0;
  tol::system::ScopedCallLog log;
  RenderItemPool::DrawPass(pool);
  // One entry of each name means that the second item's bone set caused no upload, and the order
  // shows the palette going up before the batch that uses it.
  EXPECT_EQ(log.Only({"SetBonePaletteConstants", "MeshBatch::Draw"}),
            (std::vector<std::string>{"SetBonePaletteConstants", "MeshBatch::Draw"}));
  EXPECT_EQ(g_callback_argument, 0x77u) << "only the second item ran its callback";
  EXPECT_EQ(f32{GlobalTransformCache().world.m[12]}, 2.0f) << "the last item's matrix";
  // An empty pass leaves 1 in these flags, so the added 2 comes from drawing items.
  EXPECT_EQ(MatrixChangeFlags().value(), 3u);
  // The per-item globals must not outlive the pass, or later draws would pick up the last item's
  // instance, bone set or node.
  EXPECT_EQ(CurrentDrawObject().value(), 0u);
  EXPECT_EQ(CurrentDrawNode().value(), 0u);
  EXPECT_EQ(CurrentNodeIndex().value(), 0xFFFFu);
  EXPECT_EQ(CurrentRenderView(), view_);
}

}  // namespace

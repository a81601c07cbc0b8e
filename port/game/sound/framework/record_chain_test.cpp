/*
 * Checks the four list walks on chains built by hand in guest memory, along with the default
 * record's address and the second generator's start-up mark. The fixture links a sentinel to one
 * node per object and takes the count separately, so a test can let the two disagree. Since the
 * walks keep their place in the chain itself, the tests read cursor, previous and count afterwards
 * as well as the objects.
 */
#include "port/game/sound/framework/record_chain.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/statics/static_initialisers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

class RecordChainTest : public orv::testing::GuestTest {
 protected:
  // A chain over a sentinel and one node per object, in order.
  u32 Chain(const std::vector<u32>& objects, s32 count) {
    u32 next = 0;
    std::vector<u32> nodes(objects.size());
    // Built from the last node to the first, because each node stores the address of the one after
    // it. With no objects the loop is skipped and the sentinel leads to 0.
    for (size_t i = objects.size(); i-- > 0;) {
      next = image_.Words({objects[i], next});
      nodes[i] = next;
    }
    // The sentinel carries a junk value word; a walk that took it for an object would go astray.
    sentinel_ = image_.Words({0xDEADBEEF, next});
    nodes_ = nodes;
    const u32 chain = image_.Reserve(sizeof(RecordChain));
    RecordChain& c = At(chain);
    c.list.count = count;
    c.list.sentinel = sentinel_;
    // Junk in both places, which each walk must overwrite with the sentinel before it starts.
    c.list.cursor = 0x11111111;
    c.list.previous = 0x22222222;
    return chain;
  }
  // A named object: table, type name, identifier, then the two pairs.
  u32 Object(u32 id, u32 table = 0) {
    // 40 bytes reach just past the last word the walks write, the second limit at +36.
    const u32 o = image_.Reserve(40);
    Store<u32>(o, table);
    Store<u32>(o + 8, id);
    return o;
  }
  static RecordChain& At(u32 chain) { return *Translate<RecordChain>(chain); }

  ImageBuilder image_;
  u32 sentinel_ = 0;
  std::vector<u32> nodes_;
};

TEST_F(RecordChainTest, AWalkOverNoNodesLeavesThePositionOnTheSentinel) {
  // The count says 3 although no node follows, so it is the null link that has to end this walk.
  const u32 chain = Chain({}, 3);
  EXPECT_EQ(RecordChain::FindById(chain, 0), 0u);
  EXPECT_EQ(At(chain).list.previous, sentinel_);
  EXPECT_EQ(At(chain).list.cursor, 0u);
  EXPECT_EQ(At(chain).list.count, 3) << "nothing was unlinked";
}

TEST_F(RecordChainTest, FindByIdAnswersTheFirstMatchAndSkipsEmptyNodes) {
  const u32 a = Object(5), b = Object(7), c = Object(7);
  // The first node holds no object but still counts as a node, hence a count of 4.
  const u32 chain = Chain({0, a, b, c}, 4);
  EXPECT_EQ(RecordChain::FindById(chain, 7), b);
  EXPECT_EQ(At(chain).list.cursor, nodes_[2]) << "the cursor stays on the match";
  EXPECT_EQ(At(chain).list.previous, nodes_[1]);
  EXPECT_EQ(RecordChain::FindById(chain, 0), 0u) << "the empty node's missing object is never read";
  EXPECT_EQ(RecordChain::FindById(chain, 9), 0u);
  EXPECT_EQ(At(chain).list.previous, nodes_[3]) << "a walk that finds nothing ends on the last node";
  EXPECT_EQ(At(chain).list.cursor, 0u);

  // The links are still intact, and the object with identifier 5 would be found if the count were
  // ignored.
  At(chain).list.count = 0;
  EXPECT_EQ(RecordChain::FindById(chain, 5), 0u) << "a count of 0 stops the walk before its first step";
}

TEST_F(RecordChainTest, ResetCursorsSetsBothPositionsAndLowersOnlyLimitsAboveTheValue) {
  struct Row {
    u32 first_limit, second_limit, want_first, want_second;
  };
  // With a reset value of 10, a limit of 20 comes down to 10 while 4 and 10 stay. 0xFFFFFFFF also
  // comes down, which shows the comparison is unsigned: read as -1 it would have stayed.
  const Row rows[] = {{4, 20, 4, 10}, {20, 4, 10, 4}, {10, 10, 10, 10}, {0xFFFFFFFF, 0, 10, 0}};
  std::vector<u32> objects;
  for (const Row& row : rows) {
    const u32 o = Object(1);
    // The two positions start at different values, neither of them 10, so both must really have
    // been written.
    Store<u32>(o + 16, 99);
    Store<u32>(o + 20, row.first_limit);
    Store<u32>(o + 32, 98);
    Store<u32>(o + 36, row.second_limit);
    objects.push_back(o);
  }
  const u32 chain = Chain(objects, static_cast<s32>(objects.size()));
  At(chain).resetValue = 10;
  RecordChain::ResetCursors(chain);
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(Load<u32>(objects[i] + 16), 10u) << i;
    EXPECT_EQ(Load<u32>(objects[i] + 20), rows[i].want_first) << i;
    EXPECT_EQ(Load<u32>(objects[i] + 32), 10u) << i;
    EXPECT_EQ(Load<u32>(objects[i] + 36), rows[i].want_second) << i;
  }

  RecordChain::ClearCursors(chain);
  for (u32 o : objects) {
    EXPECT_EQ(Load<u32>(o + 16), 10u) << "positions stay";
    EXPECT_EQ(Load<u32>(o + 20), 0u);
    EXPECT_EQ(Load<u32>(o + 36), 0u);
  }
}

TEST_F(RecordChainTest, DestroyAllRunsEachDestroyingOperationOnceAndUnlinksEveryNode) {
  RecordingClass objects_class(image_);
  const u32 a = Object(1, objects_class.table()), b = Object(2, objects_class.table()),
            c = Object(3, objects_class.table());
  // The empty node sits between objects, so the walk has to step over it and still unlink the
  // nodes behind it.
  const u32 chain = Chain({a, 0, b, c}, 4);
  const std::vector<u32> nodes = nodes_;
  // After each unlinking the cursor steps back to the previous node, so the next step reaches the
  // follower of the removed one and skips nothing.
  RecordChain::DestroyAll(chain);

  ASSERT_EQ(objects_class.calls().size(), 3u);
  const u32 want[] = {a, b, c};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(objects_class.calls()[i].slot, 0u);
    EXPECT_EQ(objects_class.calls()[i].object, want[i]);
    EXPECT_EQ(objects_class.calls()[i].r[0], 0u) << "flags 0: the object is not freed";
  }
  EXPECT_EQ(At(chain).list.count, 1) << "three unlinked; the empty node stays";
  // With the first node gone the sentinel leads to the empty one, which in turn ends the list once
  // the two behind it are removed.
  EXPECT_EQ(Load<u32>(sentinel_ + 4), nodes[1]);
  EXPECT_EQ(Load<u32>(nodes[1] + 4), 0u);
  EXPECT_EQ(Load<u32>(nodes[2]), b) << "unlinked nodes are left as they were";
}

TEST_F(RecordChainTest, DestroyAllWithoutASentinelDoesNothing) {
  RecordingClass objects_class(image_);
  const u32 chain = Chain({Object(1, objects_class.table())}, 1);
  // The cursor starts from the sentinel, so a null one ends the walk before any object is reached,
  // whatever the count says.
  At(chain).list.sentinel = 0;
  RecordChain::DestroyAll(chain);
  EXPECT_TRUE(objects_class.calls().empty());
  EXPECT_EQ(At(chain).list.count, 1);
  EXPECT_EQ(At(chain).list.cursor, 0u);
  EXPECT_EQ(At(chain).list.previous, 0u);
}

TEST_F(RecordChainTest, AWalkOverACycleOrMoreNodesThanCountedStopsWithALogLine) {
  const u32 a = Object(1), b = Object(2);
  {
    const u32 chain = Chain({a, b}, 2);
    // With a count of 2 both nodes are visited once; the third step would return to the first and
    // is stopped there.
    Store<u32>(nodes_[1] + 4, nodes_[0]);  // b leads back to a
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(RecordChain::FindById(chain, 3), 0u);
    EXPECT_TRUE(log.Contains("RecordChain::FindById: the chain at"));
    EXPECT_TRUE(log.Contains("holds more nodes than its count of 2 (or a cycle); the walk stops"));
  }
  {
    // Three nodes against a count of 2: the cursor has already moved to the third when the limit
    // is noticed, so previous rests on the second.
    const u32 chain = Chain({a, b, Object(3)}, 2);
    At(chain).resetValue = 0;
    Store<u32>(a + 20, 5);
    orv::testing::ScopedLogCapture log;
    RecordChain::ClearCursors(chain);
    EXPECT_EQ(log.Messages().size(), 1u);
    EXPECT_EQ(At(chain).list.previous, nodes_[1]) << "the walk ends after the counted nodes";
    EXPECT_EQ(Load<u32>(a + 20), 0u);
  }
}

TEST_F(RecordChainTest, TheDefaultRecordAndTheSecondGeneratorsStartUpMark) {
  EXPECT_EQ(GetFrameworkDefaultRecord(), 0x820B6CA8u);
  // Any value other than 625 will do, so that the mark read below must come from the initialiser.
  SecondRandom().index = 3;
  InitSecondRandomGenerator();
  // Read by raw address, which also pins the index at 2496 bytes past kSecondRandomAddress.
  EXPECT_EQ(Load<u32>(0x82532910), 625u);
  // The registrar in record_chain.cpp enters this address during static initialisation, before a
  // test runs.
  const std::vector<u32> initialisers = StaticInitialiserAddresses();
  EXPECT_NE(std::find(initialisers.begin(), initialisers.end(), 0x823C9D40u), initialisers.end());
}

}  // namespace

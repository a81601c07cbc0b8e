#include "port/game/render/layers/object_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

struct Update {
  u32 object;
  u32 flag;
  u32 vector;
};
std::vector<Update> g_updates;

void RecordUpdate(u32 object, u32 flag, u32 vector) { g_updates.push_back({object, flag, vector}); }
// A second class whose slot marks its calls with flag + 1000.
void RecordOtherUpdate(u32 object, u32 flag, u32 vector) { g_updates.push_back({object, flag + 1000, vector}); }

class ObjectListsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_updates.clear();
    table_ = image_.Words({0, orv::testing::ImageBuilder::Bind(GuestEntry<&RecordUpdate>, "RecordUpdate")});
  }
  // An object of the recording class, linked in front of `next`.
  u32 Object(u32 next) {
    const u32 object = image_.Reserve(64);
    Store<u32>(object, table_);
    Store<u32>(object + 40, next);
    return object;
  }
  orv::testing::ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(ObjectListsTest, TheVectorWalkGivesEveryLiveModelAZeroFlagAndTheVector) {
  const u32 second = Object(0);
  const u32 first = Object(second);
  ObjectLists& lists = *Translate<ObjectLists>(image_.Reserve(sizeof(ObjectLists)));
  lists.models = first;
  lists.instances = Object(0);  // the second chain is not walked
  const u32 vector = image_.Floats({0.5f, 0.5f, 0.5f, 0.5f});
  ObjectChain::ForEachCallSlot4(&lists, vector);
  ASSERT_EQ(g_updates.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(g_updates[i].object, i == 0 ? first : second) << "in link order";
    EXPECT_EQ(g_updates[i].flag, 0u) << "object " << i;
    EXPECT_EQ(g_updates[i].vector, vector) << "object " << i;
  }
}

TEST_F(ObjectListsTest, TheVectorWalkReachesEachObjectsOwnClassWhereClassesAlternate) {
  // Runs of one class and single objects of the other: a walk that looked
  // the slot up once per run must still change function at every change
  // of class, in both directions.
  const u32 other = image_.Words({0, orv::testing::ImageBuilder::Bind(GuestEntry<&RecordOtherUpdate>, "RecordOther")});
  const bool is_other[] = {false, false, true, false, true, true, false};
  u32 next = 0;
  std::vector<u32> chain(std::size(is_other));
  for (size_t i = std::size(is_other); i-- > 0;) {
    chain[i] = Object(next);
    if (is_other[i]) {
      Store<u32>(chain[i], other);
    }
    next = chain[i];
  }
  ObjectLists& lists = *Translate<ObjectLists>(image_.Reserve(sizeof(ObjectLists)));
  lists.models = chain[0];
  ObjectChain::ForEachCallSlot4(&lists, 0);
  ASSERT_EQ(g_updates.size(), chain.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(g_updates[i].object, chain[i]) << "object " << i;
    EXPECT_EQ(g_updates[i].flag, is_other[i] ? 1000u : 0u) << "object " << i << " reached the wrong class's slot";
  }
}

TEST_F(ObjectListsTest, RemovingUnlinksOnlyAMemberOfTheChain) {
  struct Row {
    const char* name;
    int remove;  // index into the chain of three, -1 an outsider, -2 none
    std::vector<int> left;
  };
  const Row rows[] = {{"head", 0, {1, 2}},
                      {"middle", 1, {0, 2}},
                      {"tail", 2, {0, 1}},
                      {"outsider", -1, {0, 1, 2}},
                      {"null", -2, {0, 1, 2}}};
  for (const Row& row : rows) {
    const u32 c = Object(0);
    const u32 b = Object(c);
    const u32 a = Object(b);
    const u32 chain[3] = {a, b, c};
    const u32 outsider = Object(a);  // links into the chain but is not in it
    const u32 head = image_.Words({a});
    const u32 element = row.remove >= 0 ? chain[row.remove] : row.remove == -1 ? outsider : 0u;
    const u32 answer = ObjectChain::Remove(head, element);
    EXPECT_EQ(answer, row.remove >= 0 ? element : 0u) << row.name;
    std::vector<u32> expected;
    for (int i : row.left) {
      expected.push_back(chain[i]);
    }
    std::vector<u32> walked;
    for (u32 o = Load<u32>(head); o != 0 && walked.size() < 8; o = Load<u32>(o + 40)) {
      walked.push_back(o);
    }
    EXPECT_EQ(walked, expected) << row.name;
    if (row.remove >= 0) {
      EXPECT_EQ(Load<u32>(element + 40), 0u) << row.name << ": the removed element's link is cleared";
    }
    if (row.remove == -1) {
      EXPECT_EQ(Load<u32>(outsider + 40), a) << row.name << ": an outsider is left as it was";
    }
  }
}

}  // namespace

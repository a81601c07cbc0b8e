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

}  // namespace

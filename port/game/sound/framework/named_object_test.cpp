#include "port/game/sound/framework/named_object.h"

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class NamedObjectTest : public orv::testing::GuestTest {
 protected:
  orv::testing::ImageBuilder image_;
};

TEST_F(NamedObjectTest, DestroyClearsTheIdentifierRestoresTheBaseAndFreesOnBitZero) {
  const u32 object = image_.Words({0x820F9999, 0x5A5A0001, 0x1001, 0x77});
  EXPECT_EQ(NamedObject::Destroy(object, 0), object);
  const NamedObject& o = *Translate<NamedObject>(object);
  EXPECT_EQ(o.classTable, kNamedObjectClassTable);
  EXPECT_EQ(o.identifier, 0u);
  EXPECT_EQ(o.typeNameId, 0x5A5A0001u) << "the type name stays";
  EXPECT_EQ(o.word4, 0x77u) << "the fourth word stays";

  const u32 owned = AllocateMemory(4096);
  Store<u32>(owned, 0x820F9999);
  HeapStatistics before{};
  AllocatorA().heap.GetStatistics(&before);
  EXPECT_EQ(NamedObject::Destroy(owned, 1), owned);
  HeapStatistics after{};
  AllocatorA().heap.GetStatistics(&after);
  EXPECT_EQ(after.usedBlocks + 1, before.usedBlocks) << "bit 0 frees the object";
}

TEST_F(NamedObjectTest, ResetVtablePutsOnlyTheBaseTableBack) {
  const u32 object = image_.Words({0x820F9999, 0x5A5A0001, 0x1001, 0x77});
  NamedObject::ResetVtable(object);
  const NamedObject& o = *Translate<NamedObject>(object);
  EXPECT_EQ(o.classTable, kNamedObjectClassTable);
  EXPECT_EQ(o.typeNameId, 0x5A5A0001u);
  EXPECT_EQ(o.identifier, 0x1001u) << "unlike Destroy, the identifier stays";
  EXPECT_EQ(o.word4, 0x77u);
}

}  // namespace

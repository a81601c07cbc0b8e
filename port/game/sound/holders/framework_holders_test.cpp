/*
 * Exercises the slot table and the object collection in guest memory, using small objects whose
 * class table records the virtual calls made on them. Each test constructs a holder in reserved
 * memory, adds objects, then reads back fields, slots and recorded calls. Recorded slots are byte
 * offsets into a class table, so 0 is Destroy and 4 is Update. The second test ends by building
 * both holders with the arena switch on, and has to turn the switch off again afterwards.
 */
#include "port/game/sound/holders/framework_holders.h"

#include <gtest/gtest.h>

#include <vector>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::RecordingClass;

class FrameworkHoldersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    recording_ = std::make_unique<RecordingClass>(image_);
    // Both Construct calls copy this registry address into their owner field, so it has to be set
    // before a holder is built.
    ObjectRegistryInstance() = 0x90000100;
  }
  void TearDown() override {
    recording_.reset();
    GuestTest::TearDown();
  }
  // Twelve bytes with just the class table word written, which is enough for a virtual call to
  // reach the recorder.
  u32 Object() {
    const u32 object = image_.Reserve(12, 4);
    Store<u32>(object, recording_->table());
    return object;
  }
  SoundInstanceTable& Of(u32 table) { return *Translate<SoundInstanceTable>(table); }
  u32 Slot(u32 table, u32 i) { return Load<u32>(Of(table).slots + i * 4); }
  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> recording_;
};

TEST_F(FrameworkHoldersTest, TheInstanceTableFillsItsLowestEmptySlotAndDestroysWhatDoesNotFit) {
  const u32 table = SoundInstanceTable::Construct(image_.Reserve(sizeof(SoundInstanceTable), 4));
  EXPECT_EQ(Of(table).capacity, SoundInstanceTable::kCapacity);
  EXPECT_EQ(Of(table).owner, 0x90000100u);
  EXPECT_EQ(SoundInstanceTable::Add(table, 0), 1u) << "a null object";
  std::vector<u32> objects;
  for (s32 i = 0; i < SoundInstanceTable::kCapacity; ++i) {
    objects.push_back(Object());
    ASSERT_EQ(SoundInstanceTable::Add(table, objects.back()), 0u) << i;
  }
  EXPECT_EQ(Of(table).count, 24);
  const u32 extra = Object();
  EXPECT_EQ(SoundInstanceTable::Add(table, extra), 1u) << "the 25th";
  EXPECT_EQ(Of(table).count, 24);
  // One recorded call in total: the 24 accepted objects were not touched, only the one that did
  // not fit.
  ASSERT_EQ(recording_->Slots(), (std::vector<u32>{0}));
  EXPECT_EQ(recording_->calls()[0].object, extra);
  EXPECT_EQ(recording_->calls()[0].r[0], 0u) << "Destroy(0): the memory is not freed";

  // Other code emptied slot 3: it is taken before any higher slot.
  Store<u32>(Of(table).slots + 3 * 4, 0);
  // A second, higher gap. If Add took the gap emptied last, slot 7 would be filled and slot 3
  // would still hold 0.
  Store<u32>(Of(table).slots + 7 * 4, 0);
  const u32 next = Object();
  EXPECT_EQ(SoundInstanceTable::Add(table, next), 0u);
  EXPECT_EQ(Slot(table, 3), next);
  EXPECT_EQ(Slot(table, 7), 0u);
}

TEST_F(FrameworkHoldersTest, TheCollectionIsANamedObjectWhoseMembersComeFromTheArena) {
  const u32 collection = ObjectCollection::Construct(image_.Reserve(sizeof(ObjectCollection), 4));
  ObjectCollection& c = *Translate<ObjectCollection>(collection);
  EXPECT_EQ(c.classTable, ObjectCollectionClassTable());
  EXPECT_EQ(c.typeNameId, NameId(ObjectCollection::kClassName));
  EXPECT_EQ(c.identifier, NameId(ObjectCollection::kName));
  EXPECT_EQ(c.owner, 0x90000100u);
  EXPECT_EQ(c.flag, 0);
  const u32 first = Object(), second = Object();
  ObjectCollection::Add(collection, first);
  ObjectCollection::Add(collection, 0);
  ObjectCollection::Add(collection, second);
  EXPECT_EQ(c.members.count, 2) << "a null object is ignored";
  const u32 members = collection + offsetof(ObjectCollection, members);
  EXPECT_EQ(PooledList::SeekAt(members, 0), first);
  EXPECT_EQ(PooledList::SeekAt(members, 1), second);

  // The per-frame update reaches every member in order, unless paused.
  EXPECT_EQ(GuestVirtualCall<u32>(collection, 4, 16u), 0u);
  ASSERT_EQ(recording_->Slots(), (std::vector<u32>{4, 4}));
  EXPECT_EQ(recording_->calls()[0].object, first);
  EXPECT_EQ(recording_->calls()[1].object, second);
  EXPECT_EQ(recording_->calls()[1].r[0], 16u) << "with the elapsed time";
  recording_->Clear();
  c.flag = 1;
  EXPECT_EQ(GuestVirtualCall<u32>(collection, 4, 16u), 0u);
  EXPECT_TRUE(recording_->calls().empty()) << "a paused collection forwards nothing";
  c.flag = 0;
  // Destroy with flag 1 still leaves the memory in place, which is why the fields can be read
  // through c afterwards.
  GuestVirtualCall<u32>(collection, 0, 1u);
  EXPECT_EQ(c.identifier, 0u);
  EXPECT_EQ(c.classTable, kNamedObjectClassTable);
  EXPECT_EQ(c.members.count, 2) << "the members stay";

  // With the switch on but no arena there is no sentinel: nothing is added.
  ArenaSwitch() = 1;
  const u32 bare = ObjectCollection::Construct(image_.Reserve(sizeof(ObjectCollection), 4));
  // A bare number will do as the object, because without a sentinel Add has no list to link it
  // into.
  ObjectCollection::Add(bare, 0x90001000);
  EXPECT_EQ(Translate<ObjectCollection>(bare)->members.sentinel, 0u);
  EXPECT_EQ(Translate<ObjectCollection>(bare)->members.count, 0);
  const u32 table = SoundInstanceTable::Construct(image_.Reserve(sizeof(SoundInstanceTable), 4));
  EXPECT_EQ(Of(table).capacity, 0) << "no slots without memory";
  // With capacity 0 the table is full from the start, so this takes the same path as the 25th
  // object above.
  EXPECT_EQ(SoundInstanceTable::Add(table, Object()), 1u);
  // The switch is shared state and would otherwise stay on for whatever runs next.
  ArenaSwitch() = 0;
}

}  // namespace

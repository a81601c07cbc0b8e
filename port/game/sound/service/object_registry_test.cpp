#include "port/game/sound/service/object_registry.h"

#include <memory>

#include <gtest/gtest.h>

#include "port/game/sound/service/playable_objects_test_support.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using playable_test::kGroupType;
using playable_test::kOtherType;
using playable_test::kSingleType;
using playable_test::LockTrace;
using playable_test::PlayableObjects;

class ObjectRegistryTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
  }
  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 registry() const { return objects_->registry(); }
  LockTrace& locks() { return objects_->locks(); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
};

TEST_F(ObjectRegistryTest, TheRegistryListIsSearchedInHalvesUnderLockFiveWithUnsignedIdentifiers) {
  const u32 five = objects_->Add(5, kSingleType);
  const u32 big = objects_->Add(0x80000000, kOtherType);
  const u32 nine = objects_->Add(9, kGroupType);
  struct Row {
    const char* what;
    u32 identifier;
    u32 found;
  };
  const Row rows[] = {
      {"the first", 5, five},
      {"the middle", 9, nine},
      {"above every signed identifier: the last", 0x80000000, big},
      {"between two", 7, 0},
      {"below every one", 0, 0},
      {"above every one", 0xFFFFFFFF, 0},
  };
  for (const Row& row : rows) {
    locks().clear();
    EXPECT_EQ(ObjectRegistry::FindById(registry(), row.identifier), row.found) << row.what;
    EXPECT_EQ(locks(), (LockTrace{5, -5})) << row.what;
  }
  EXPECT_EQ(ObjectRegistry::FindById(0, 5), 0u) << "no registry";
}

TEST_F(ObjectRegistryTest, AnEmptyRegistryListAnswersWithoutReadingItsArray) {
  objects_->record().registered.data = 0;  // a read there would fault
  EXPECT_EQ(ObjectRegistry::FindById(registry(), 5), 0u);
  EXPECT_EQ(locks(), (LockTrace{5, -5}));
}

TEST_F(ObjectRegistryTest, TheLockedLookUpScansTheSecondSlotListThenTheFirstWithTheirCursors) {
  const u32 both_second = objects_->AddSlotEntry(3, true);
  objects_->AddSlotEntry(3, false);
  const u32 unnamed = objects_->AddSlotEntry(0, false);
  const u32 first_only = objects_->AddSlotEntry(6, false);
  // An empty slot inside the second list is skipped.
  IndexedList& second = objects_->record().secondSlots;
  const u32 four = objects_->AddSlotEntry(4, true);
  Store<u32>(second.data + 8, four);
  Store<u32>(second.data + 4, 0);
  second.size = 3;

  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 3), both_second) << "the second list is asked first";
  EXPECT_EQ(locks(), (LockTrace{4, -4}));
  EXPECT_EQ(second.cursor, 0);
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 6), first_only);
  EXPECT_EQ(locks(), (LockTrace{4, -4, 3, -3})) << "one lock class at a time";
  EXPECT_EQ(second.cursor, 3) << "the second list was scanned to its end";
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 0), unnamed) << "an entry made without a name";
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 4), four);
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(registry(), 99), 0u);
  EXPECT_EQ(ObjectRegistry::FindByIdLocked(0, 3), 0u) << "no registry";
}

TEST_F(ObjectRegistryTest, TheTypedLookUpAnswersOnlyPlayableObjectsAndRecordsItsHits) {
  const u32 single = objects_->Add(0x10, kSingleType);
  const u32 group = objects_->Add(0x20, kGroupType);
  objects_->Add(0x30, kOtherType);
  objects_->Add(0xFFFFFFFF, kSingleType);
  struct Row {
    const char* what;
    u32 identifier;
    u32 found;
    LockTrace locks;
  };
  const Row rows[] = {
      {"a single object", 0x10, single, {5, -5}},
      {"a group", 0x20, group, {5, -5}},
      {"another class, although registered", 0x30, 0, {5, -5}},
      {"-1 is no object, without a look-up", 0xFFFFFFFF, 0, {}},
      {"unknown", 0x40, 0, {5, -5}},
  };
  for (const Row& row : rows) {
    locks().clear();
    Store<u32>(ObjectRegistry::kLastHitIdentifier, 0xAAAA);
    Store<u32>(ObjectRegistry::kLastHitObject, 0xBBBB);
    EXPECT_EQ(ObjectRegistry::FindTypedCached(row.identifier), row.found) << row.what;
    EXPECT_EQ(locks(), row.locks) << row.what;
    EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitIdentifier), row.found != 0 ? row.identifier : 0xAAAAu) << row.what;
    EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitObject), row.found != 0 ? row.found : 0xBBBBu) << row.what;
  }
  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  EXPECT_EQ(ObjectRegistry::FindTypedCached(0x10), 0u) << "before the sound system exists";
}

TEST_F(ObjectRegistryTest, TheCachedLookUpScansOncePerIdentifierAndForgetsAMiss) {
  const u32 entry = objects_->AddSlotEntry(0x77, true);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  EXPECT_EQ(locks(), (LockTrace{4, -4})) << "the second answer came from the cache";
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindCached(0x88), 0u);
  EXPECT_EQ(ObjectRegistry::FindCached(0x88), 0u);
  EXPECT_EQ(locks(), (LockTrace{4, -4, 3, -3, 4, -4, 3, -3})) << "a miss is not cached";
  locks().clear();
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), entry);
  EXPECT_EQ(locks(), (LockTrace{4, -4})) << "the miss replaced the cached hit";
  image_.WordAt(ObjectRegistry::kInstanceWord, 0);
  EXPECT_EQ(ObjectRegistry::FindCached(0x77), 0u) << "before the sound system exists";
}

TEST_F(ObjectRegistryTest, TheEntryStateResetClearsBothSlotListsAndNothingElse) {
  const u32 entries[] = {objects_->AddSlotEntry(1, true), objects_->AddSlotEntry(2, false)};
  const u32 object = objects_->Add(3, kSingleType);
  for (u32 e : {entries[0], entries[1], object}) {
    for (u32 offset = 44; offset < 64; offset += 4) Store<u32>(e + offset, 0x55555555);
  }
  EXPECT_EQ(ObjectRegistry::ResetAllEntryStates(), 0u);
  for (u32 e : entries) {
    EXPECT_EQ(Load<u32>(e + 48) | Load<u32>(e + 52) | Load<u32>(e + 56), 0u) << "entry " << Load<u32>(e + 8);
    EXPECT_EQ(Load<u32>(e + 44), 0x55555555u) << "the word before the fields";
    EXPECT_EQ(Load<u32>(e + 60), 0x55555555u) << "the word after them";
  }
  EXPECT_EQ(Load<u32>(object + 48), 0x55555555u) << "the registry list's objects are not entries";
  EXPECT_TRUE(locks().empty()) << "the reset takes no lock";
}

}  // namespace

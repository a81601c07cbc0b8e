/*
 * Checks the record conversions, the entry reset and the registry forwarders on objects built in
 * guest memory. The link tests register objects under small identifiers, convert a record and read
 * its fields back by offset. The byte-order test compares every byte of a record with a separately
 * built expectation. The forwarders are called through their guest addresses with a recording
 * function placed in the registry's table.
 */
#include "port/game/sound/service/record_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "port/game/sound/service/sound_framework.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using playable_test::kSingleType;
using playable_test::PlayableObjects;

// Each test gets a fresh registry from PlayableObjects. SetUp also gives its members list four
// slots, which the data-record search needs before a test can place an object there.
class RecordLinksTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    ServiceObject& s = objects_->record();
    s.members.data = image_.Reserve(16, 4);
    s.members.capacity = 4;
  }
  void TearDown() override {
    // The objects are released while the base fixture is still set up.
    objects_.reset();
    GuestTest::TearDown();
  }
  u32 registry() const { return objects_->registry(); }
  // A record in stored form: class table, type-name identifier, its own
  // identifier, the four link identifiers.
  u32 StoredRecord(u32 slot_id, u32 data_id, u32 registered_id, u32 source_id) {
    const u32 record = image_.Reserve(StoredRecordLinks::kRecordSize, 4);
    Store<u32>(record + 0, 0x820F0770);
    Store<u32>(record + 4, 0x11223344);
    Store<u32>(record + 8, 0xCAFE0001);
    Store<u32>(record + 12, 0x3F800000);
    Store<u32>(record + StoredRecordLinks::kLinkedSlotEntry, slot_id);
    Store<u32>(record + StoredRecordLinks::kDataRecord, data_id);
    Store<u32>(record + StoredRecordLinks::kRegisteredLink, registered_id);
    Store<u32>(record + StoredRecordLinks::kSource, source_id);
    return record;
  }
  ImageBuilder image_;
  std::unique_ptr<PlayableObjects> objects_;
};

// One record goes through three stages: linked, stored without the flag, then linked again and
// stored with it. The second link works because the unflagged store put the identifiers back.
TEST_F(RecordLinksTest, AStoredRecordIsLinkedThroughTheRegistryAndStoredBack) {
  const u32 slot = objects_->AddSlotEntry(0xA);
  const u32 data = objects_->NewObject(0xB, kSingleType);
  ServiceObject& s = objects_->record();
  // The test puts this object into the members list itself, and the size of 1 is checked again
  // later to show that the search leaves the list alone.
  Store<u32>(s.members.data, data);
  s.members.size = 1;
  const u32 registered = objects_->Add(0xC, kSingleType);
  const u32 record = StoredRecord(0xA, 0xB, 0xC, 0xD);

  StoredRecordLinks::LinkStoredIds(record, 0, registry());
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kLinkedSlotEntry), slot);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kDataRecord), data) << "found, not removed";
  EXPECT_EQ(s.members.size, 1);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kRegisteredLink), registered);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kSource), 0u) << "0xD is not registered";
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kOwner), registry());

  // 0x100 has a zero low byte, so it counts as no flag although the argument is not zero.
  StoredRecordLinks::StoreLinksAsIds(record, 0, 0x100);  // only the low byte is the flag
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kLinkedSlotEntry), 0xAu);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kDataRecord), 0xBu);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kRegisteredLink), 0xCu);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kSource), 0u) << "0 stays 0";
  EXPECT_EQ(Load<u32>(record), 0x820F0770u) << "no flag: same byte order, table kept";

  StoredRecordLinks::LinkStoredIds(record, 0, registry());
  StoredRecordLinks::StoreLinksAsIds(record, 0, 1);
  // Reversal comes first, then the move by four bytes: 0x11223344 at +4 becomes 0x44332211 at +0,
  // and 0xCAFE0001 at +8 becomes 0x0100FECA at +4. The slot field at +36 lies beyond the moved
  // bytes, so 0xA is found in place as 0x0A000000.
  EXPECT_EQ(Load<u32>(record + 0), 0x44332211u) << "starts with the reversed type-name identifier";
  EXPECT_EQ(Load<u32>(record + 4), 0x0100FECAu);
  EXPECT_EQ(Load<u32>(record + 8), 0x0000803Fu) << "the word that was +12";
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kLinkedSlotEntry), 0x0A000000u);
}

TEST_F(RecordLinksTest, TheByteOrderReversesExactlyTheListedFields) {
  const u32 record = image_.Reserve(StoredRecordLinks::kRecordSize, 4);
  // Each byte holds its own offset, so a misplaced byte shows where it came from.
  for (u32 i = 0; i < StoredRecordLinks::kRecordSize; ++i) Store<u8>(record + i, static_cast<u8>(i));
  record_order::SwapRecordFields(record);
  // Each byte's expected source: reversed within its field, else in place.
  std::vector<u32> expected(StoredRecordLinks::kRecordSize);
  for (u32 i = 0; i < expected.size(); ++i) expected[i] = i;
  auto reverse = [&](u32 at, u32 width) {
    for (u32 k = 0; k < width; ++k) expected[at + k] = at + width - 1 - k;
  };
  // Nineteen words: the two of the header at +4 and +8 and the seventeen of the body up to +76.
  for (u32 at = 4; at <= 76; at += 4) reverse(at, 4);
  for (u32 at : {80u, 82u, 100u, 108u}) reverse(at, 2);
  for (u32 at : {84u, 88u, 96u, 112u, 116u}) reverse(at, 4);
  for (u32 i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Load<u8>(record + i), expected[i]) << "byte +" << i;
  }
  // A second reversal of the body restores its ascending bytes, while the header word at +4 keeps
  // the order the first call gave it.
  record_order::SwapRecordBody(record + 12);
  EXPECT_EQ(Load<u32>(record + 12), 0x0C0D0E0Fu) << "the body alone goes back";
  EXPECT_EQ(Load<u16>(record + 82), 0x5253u);
  EXPECT_EQ(Load<u32>(record + 88), 0x58595A5Bu);
  EXPECT_EQ(Load<u32>(record + 4), 0x07060504u) << "the header is not the body's";
}

// With 60 bytes, the links at +36, +48 and +52 fit, while +112 and the owner at +116 do not. The
// body's words are reversed up to the one at +56, and the 16 bytes needed for dropping the class
// table are present.
TEST_F(RecordLinksTest, FieldsPastTheRecordsBlockAreLeftAndLogged) {
  // A record cut short by the end of its data: only the bytes up to +60
  // are its own, the next page is fenced off.
  const std::vector<u8> bytes(60, 0);
  orv::testing::GuardedInput input(bytes, 1);
  const u32 record = input.address();
  Store<u32>(record + StoredRecordLinks::kLinkedSlotEntry, 0xA);
  objects_->AddSlotEntry(0xA);
  const RecordBlock block{record, record + 60};
  orv::testing::ScopedLogCapture log;
  StoredRecordLinks::LinkStoredIdsWithin(record, block, registry());
  EXPECT_NE(Load<u32>(record + StoredRecordLinks::kLinkedSlotEntry), 0u) << "inside: linked";
  EXPECT_TRUE(log.Contains("lies outside its block"));
  StoredRecordLinks::StoreLinksAsIdsWithin(record, block, 1);
  EXPECT_EQ(Load<u32>(record + StoredRecordLinks::kLinkedSlotEntry), 0x0A000000u)
      << "stored and swapped as far as it reaches";
}

// The list's first slot is empty and its second holds the entry, so each row also shows that a gap
// is skipped and that the cursor ends on index 1.
TEST_F(RecordLinksTest, EntryStatesAreResetByValue) {
  const u32 entry = image_.Reserve(64, 4);
  const u32 array = image_.Reserve(8, 4);
  Store<u32>(array, 0);
  Store<u32>(array + 4, entry);
  IndexedList list{};
  const u32 list_address = image_.Reserve(sizeof(IndexedList), 4);
  struct Row {
    u32 value;
    u16 stamp48;
    u16 stamp50;
    u32 value52;
  };
  // The rows cover the three cases: 0xFFFFFFFF leaves +48 and +52 as they were, 0 writes the stamp
  // to +48 and 0 to +52, and 5 writes only +52.
  const Row rows[] = {
      {0xFFFFFFFF, 0x1111, 7, 0x22222222},
      {0, 7, 7, 0},
      {5, 0x1111, 7, 5},
  };
  for (const Row& row : rows) {
    // All four fields are refilled for each row, so a result left by the previous row cannot pass
    // for a new write.
    Store<u16>(entry + 48, 0x1111);
    Store<u16>(entry + 50, 0x1111);
    Store<u32>(entry + 52, 0x22222222);
    Store<u32>(entry + 56, 0x33333333);
    list.data = array;
    list.size = 2;
    list.capacity = 2;
    *Translate<IndexedList>(list_address) = list;
    ObjectList::ResetEntryStates(list_address, row.value, 7);
    EXPECT_EQ(Load<u16>(entry + 48), row.stamp48) << row.value;
    EXPECT_EQ(Load<u16>(entry + 50), row.stamp50) << row.value;
    EXPECT_EQ(Load<u32>(entry + 52), row.value52) << row.value;
    EXPECT_EQ(Load<u32>(entry + 56), 0u) << row.value;
    EXPECT_EQ(Translate<IndexedList>(list_address)->cursor, 1);
  }
}

// RecordSlot is bound as a plain function with no state of its own, so it leaves what it received
// in these globals.
u32 g_slot_registry = 0, g_slot_argument = 0, g_slot_calls = 0;
u32 RecordSlot(u32 registry, u32 argument) {
  g_slot_registry = registry;
  g_slot_argument = argument;
  ++g_slot_calls;
  return 0x77;
}

TEST_F(RecordLinksTest, TheSlotForwardersPassTheRegistryAndTheCallersArguments) {
  const u32 registry_word = ObjectRegistry::kInstanceWord;
  const u32 saved = Load<u32>(registry_word);
  // The instance word is cleared only for this call and put back at once, because the rest of the
  // test needs the registry.
  Store<u32>(registry_word, 0);
  EXPECT_EQ(GuestCall<u32>(0x823EAA48, 0u, 5u), 1u) << "no registry";
  Store<u32>(registry_word, saved);

  // Slots are byte offsets into a table of words: 48 is index 12 and 60 is index 15, the last of
  // the sixteen.
  std::vector<u32> slots(16, 0);
  slots[48 / 4] = ImageBuilder::Bind(GuestEntry<&RecordSlot>, "slot 48");
  slots[60 / 4] = ImageBuilder::Bind(GuestEntry<&RecordSlot>, "slot 60");
  Store<u32>(registry(), image_.DispatchTable(slots));
  EXPECT_EQ(GuestCall<u32>(0x823EAA48, 0xDEADu, 5u), 0x77u);
  EXPECT_EQ(g_slot_registry, registry()) << "the registry replaces the first argument";
  EXPECT_EQ(g_slot_argument, 5u);
  EXPECT_EQ(GuestCall<u32>(0x823EAA70, 0u, 9u), 0x77u);
  EXPECT_EQ(g_slot_argument, 9u);
  // The earlier call without a registry never reached the table and is not counted.
  EXPECT_EQ(g_slot_calls, 2u);
}

}  // namespace

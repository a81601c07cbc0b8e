/*
 * Checks how object identifiers are looked up, added, collected and restored across the options
 * record and the global table of listed identifiers. The fixtures build on each other: the first
 * finds the options record, the second adds the script types and helpers that build the table, and
 * the third adds access to the recorded words. An identifier in the table is governed by the third
 * element of its array, while an unlisted one uses the ten slots. Tests therefore prepare the
 * table and slots first, call the routine, then look at both places.
 */
#include "port/game/script/game_globals/listed_ids.h"

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The options record the identifier slots live in.
class IdentifierSlotsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    record_ = GetOptionBlock().address();
  }

  // Translated from the guest address at each use, so changes made by the routines are seen
  // directly.
  Options& options() { return *Translate<Options>(record_); }

  ImageBuilder image_;
  u32 record_ = 0;
};

TEST_F(IdentifierSlotsTest, IdentifierSlotsFillFromTheFrontAndTheScanStopsAtAGap) {
  Options::ResetDefaults(record_);
  // The first slot is empty, which ends the scan before 0 is compared with anything, and the table
  // lookup refuses identifier 0.
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0), 0u);
  // Stores 0x10 to 0x70 in slots 0 to 6, leaving slot 7 as the first empty one.
  for (u32 id = 1; id <= 7; ++id) {
    ObjectIdSlots::Add(record_, id * 0x10);
  }
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x70), 1u) << "held in the seventh slot";
  // Add stops at the first slot that is empty or already holds the identifier. That is slot 2
  // here, so 0x30 is written over itself.
  ObjectIdSlots::Add(record_, 0x30);
  EXPECT_EQ(options().objectIdSlots[7], 0u) << "an identifier already held is not added twice";
  // Slot 3 held 0x40 and slot 4 still holds 0x50. Check takes an empty slot as the end of the
  // list, so whoever clears a slot hides those after it.
  options().objectIdSlots[3] = 0;
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x50), 0u) << "stored after an empty slot, not found";
  for (u32 i = 0; i < 10; ++i) {
    options().objectIdSlots[i] = 0x100 + i;
  }
  // No slot is empty or equal, so Add runs off the end of its loop and drops the identifier
  // without a report.
  ObjectIdSlots::Add(record_, 0x999);
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(options().objectIdSlots[i], 0x100 + i) << "ten other identifiers: nothing changes";
  }
  EXPECT_EQ(GlobalValue::MatchesFixedId(), 0u) << "the fixed global value is missing";
}

// The global table of listed identifiers, as scripts build it: unsigned
// identifier keys, array values whose third element is the flag.
class ListedIdTest : public IdentifierSlotsTest {
 protected:
  void SetUp() override {
    IdentifierSlotsTest::SetUp();
    // Both descriptors are needed before MakeTable and List create values from them.
    InitArrayDescriptor();
    InitTableDescriptor();
    values_ = image_.Reserve(64 * sizeof(ScriptValue), 8);
    Options::ResetDefaults(record_);
  }

  // Hands out the next value of the reserved block and never reuses one. Nothing checks the
  // block's end, so a test must stay within the number of values its fixture reserved.
  ScriptValue* Value(u32 payload = 0, s32 type = ScriptType::Nil) {
    auto* v = Translate<ScriptValue>(values_ + used_++ * sizeof(ScriptValue));
    v->payload = payload;
    v->type = type;
    return v;
  }

  // Makes the global table and answers it (one holder kept by the test).
  ScriptValue* MakeTable() {
    ScriptValue* table = Value();
    ScriptTypeDescriptor::CreateValue(ScriptTable::Descriptor(), table, 0);
    // Assigning puts the table under the name the lookup uses, while the returned value still
    // refers to the same table, so later List calls are visible to it.
    GlobalValue::Acquire(NameId(ObjectIdSlots::kTableName))->Assign(table);
    return table;
  }

  // Lists `id` with an array of `length` elements whose third is `flag`.
  ScriptValue* List(ScriptValue* table, u32 id, s32 length, s32 flag) {
    ScriptValue* array = Value();
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, length);
    // An array of fewer than three elements has no place for the flag, so `flag` is then ignored.
    if (length >= 3) {
      ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, 2, Value(static_cast<u32>(flag), ScriptType::Int));
    }
    ScriptTable::Set(ScriptTable::Descriptor(), table->payload, Value(id, ScriptType::UInt), array);
    return array;
  }

  // Reads the array the test still holds; a flag set through the table shows here because both
  // refer to the same array.
  s32 Flag(const ScriptValue* array) { return Translate<ScriptValue>(ScriptArray::ElementAddress(array, 2))->ToInt(); }

  u32 values_ = 0;
  u32 used_ = 0;
};

TEST_F(ListedIdTest, ListedIdentifiersCountByTheFlagOfTheirArray) {
  ScriptValue* table = MakeTable();
  List(table, 0x1234, 3, 1);
  List(table, 0x2345, 3, 0);
  // Listed, but too short to have a flag element, so Check answers 0 even though 1 is passed as
  // the flag.
  List(table, 0x3456, 2, 1);
  struct Case {
    u32 id;
    u32 expected;
    const char* why;
  };
  for (const Case& c : {Case{0x1234, 1, "flag 1"}, Case{0x2345, 0, "flag 0"}, Case{0x3456, 0, "array of two"},
                        Case{0x4567, 0, "not listed"}, Case{0, 0, "identifier 0"}}) {
    EXPECT_EQ(ObjectIdSlots::Check(record_, c.id), c.expected) << c.why;
  }
  // A signed key is another key: only unsigned identifiers are looked up.
  ScriptTable::Set(ScriptTable::Descriptor(), table->payload, Value(0x5678, ScriptType::Int),
                   List(table, 0x9999, 3, 1));
  // The array stored under the signed key has flag 1, so a match would answer 1. The lookup builds
  // its key as UInt and finds nothing.
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x5678), 0u);
}

TEST_F(ListedIdTest, AddingAListedIdentifierSetsItsFlagInsteadOfASlot) {
  ScriptValue* table = MakeTable();
  ScriptValue* listed = List(table, 0x1234, 3, 0);
  ScriptValue* short_array = List(table, 0x3456, 1, 0);
  ObjectIdSlots::Add(record_, 0x1234);
  EXPECT_EQ(Flag(listed), 1);
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x1234), 1u);
  // The table entry is found but has no third element. Add returns without falling back to the
  // slots, so this identifier is not stored anywhere.
  ObjectIdSlots::Add(record_, 0x3456);
  EXPECT_EQ(ScriptArray::Length(short_array), 1) << "a short array is left as it is";
  for (u32 slot : options().objectIdSlots) {
    EXPECT_EQ(slot, 0u) << "listed identifiers take no slot";
  }
  ObjectIdSlots::Add(record_, 0x7777);
  EXPECT_EQ(options().objectIdSlots[0], 0x7777u) << "an unlisted identifier takes the first slot";
}

TEST_F(ListedIdTest, ANonArrayEntryTrapsAndCountsAsUnlisted) {
  ScriptValue* table = MakeTable();
  // The entry's payload is 1 because a payload of 0 would count as no entry and end the lookup
  // before the array check that traps.
  ScriptTable::Set(ScriptTable::Descriptor(), table->payload, Value(0x1234, ScriptType::UInt),
                   Value(1, ScriptType::Int));
  {
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(ObjectIdSlots::Check(record_, 0x1234), 0u);
    EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  }
  // The lookup traps again and reports the entry as not found, which lets Add go on to the slots.
  ObjectIdSlots::Add(record_, 0x1234);
  EXPECT_EQ(options().objectIdSlots[0], 0x1234u) << "not an array entry: the slots take it";
}

// The recorded identifiers of the save image: the words from +12 up to the
// ten kept slots.
class RecordedIdTest : public ListedIdTest {
 protected:
  void SetUp() override {
    ListedIdTest::SetUp();
    // A larger block replaces the 64 values, and the position restarts with it. List uses three
    // values for an array of three: the array, its flag and its key. The biggest test makes 240
    // such calls plus one table, 721 values in all.
    values_ = image_.Reserve(1024 * sizeof(ScriptValue), 8);
    used_ = 0;
  }
  u32 Recorded(u32 i) { return Load<u32>(record_ + Options::kRecordedIdsOffset + i * 4); }
  // Gives the recorded words a known content, so that words a routine did not write can be told
  // apart.
  void FillRecorded(u32 value) {
    for (u32 i = 0; i < Options::kRecordedIdCount; ++i) {
      Store<u32>(record_ + Options::kRecordedIdsOffset + i * 4, value);
    }
  }
};

TEST_F(RecordedIdTest, CollectingRecordsTheAcceptedKeysInKeyOrderUpToTheKeptSlots) {
  ScriptValue* table = MakeTable();
  // 120 accepted keys, each followed by one whose flag is 0, inserted from
  // the top so that key order is not insertion order.
  for (u32 i = 120; i-- > 0;) {
    List(table, 0x1000 + 2 * i, 3, 1);
    List(table, 0x1001 + 2 * i, 3, 0);
  }
  // The kept slots follow directly after the recorded words, so collecting one key too many would
  // overwrite slot 0. None of these markers equals a key, so Check passes all ten and decides by
  // the table's flag.
  for (u32 i = 0; i < 10; ++i) {
    options().objectIdSlots[i] = 0xAA00 + i;
  }
  Options::CollectListedIds();
  // Word i must hold the i-th even key, for example 0x1006 in word 3. A key with flag 0 must not
  // use up a word, and the accepted keys left over are dropped.
  for (u32 i = 0; i < Options::kRecordedIdCount; ++i) {
    ASSERT_EQ(Recorded(i), 0x1000 + 2 * i) << "recorded word " << i;
  }
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(options().objectIdSlots[i], 0xAA00 + i) << "kept slot " << i << " is not overwritten";
  }
}

TEST_F(RecordedIdTest, AShortListOverwritesOnlyItsOwnWords) {
  ScriptValue* table = MakeTable();
  for (u32 id : {0x30u, 0x10u, 0x20u}) {
    List(table, id, 3, 1);
  }
  // Sorts between 0x10 and 0x20 but has flag 0, so 0x20 must still land in word 1, with no gap.
  List(table, 0x15, 3, 0);
  FillRecorded(0xEEEE);
  Options::CollectListedIds();
  EXPECT_EQ(Recorded(0), 0x10u);
  EXPECT_EQ(Recorded(1), 0x20u);
  EXPECT_EQ(Recorded(2), 0x30u);
  EXPECT_EQ(Recorded(3), 0xEEEEu) << "words after the last one keep their contents";
  EXPECT_EQ(Recorded(99), 0xEEEEu);
}

TEST_F(RecordedIdTest, WithoutATableNothingIsRecorded) {
  FillRecorded(0xEEEE);
  // The missing global is not a table, so collecting returns before it writes a word.
  Options::CollectListedIds();
  EXPECT_EQ(Recorded(0), 0xEEEEu) << "no global value";
  // A global value of another kind has no keys; the game read its payload
  // as a table.
  ScriptValue* number = Value(0x10, ScriptType::Int);
  // The type alone must stop the collecting here: the payload 0x10 is not 0 and could otherwise be
  // taken for a table's address.
  GlobalValue::Acquire(NameId(ObjectIdSlots::kTableName))->Assign(number);
  Options::CollectListedIds();
  EXPECT_EQ(Recorded(0), 0xEEEEu) << "an integer value";
}

TEST_F(RecordedIdTest, RestoringOffersEveryRecordedIdentifier) {
  ScriptValue* table = MakeTable();
  ScriptValue* listed = List(table, 0x1234, 3, 0);
  // A word of 0 means no identifier, and restoring skips it.
  FillRecorded(0);
  Options::RestoreListedIds();
  EXPECT_EQ(Flag(listed), 0) << "all words 0: nothing offered";
  for (u32 slot : options().objectIdSlots) {
    EXPECT_EQ(slot, 0u);
  }
  // One listed and one unlisted identifier, with zero words before, between and after word 7, show
  // that restoring does not stop at the first 0.
  Store<u32>(record_ + Options::kRecordedIdsOffset + 4 * 7, 0x1234);
  Store<u32>(record_ + Options::kRecordedIdsOffset + 4 * 99, 0x7777);
  Options::RestoreListedIds();
  EXPECT_EQ(Flag(listed), 1) << "a listed identifier gets its flag back";
  EXPECT_EQ(options().objectIdSlots[0], 0x7777u) << "the last recorded word is offered too";
  // The listed identifier only got its flag, so one slot is taken and not two.
  EXPECT_EQ(options().objectIdSlots[1], 0u);
}

}  // namespace

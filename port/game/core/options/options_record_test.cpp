#include "port/game/core/options/options_record.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

u32 g_state_id = 0;
u32 g_state_queries = 0;

u32 AnswerStateId(u32 /*system*/) {
  ++g_state_queries;
  return g_state_id;
}

class OptionsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    record_ = GetOptionBlock().address();
    g_state_id = 0;
    g_state_queries = 0;
  }

  // A system object whose twentieth slot answers g_state_id.
  void InstallSystemObject() {
    std::vector<u32> slots(30, 0);
    slots[19] = ImageBuilder::Bind(::GuestEntry<&AnswerStateId>, "AnswerStateId");
    Store<u32>(0x8267CD38, image_.Object(image_.DispatchTable(slots), 64));
  }

  Options& options() { return *Translate<Options>(record_); }
  u32 Field(u32 slot, u32 word) { return options().slots[slot].fields[word]; }

  ImageBuilder image_;
  u32 record_ = 0;
};

TEST_F(OptionsTest, TheRecordLiesEightBytesAfterItsGuardWordWhichItsAccessorMarks) {
  Store<u32>(kOptionBlockAddress, 6);
  EXPECT_EQ(GetOptionBlock().address(), 0x8315DC18u);
  EXPECT_EQ(Load<u32>(kOptionBlockAddress), 7u) << "bit 0 of the guard word marks the block used";
  GetOptionBlock();
  EXPECT_EQ(Load<u32>(kOptionBlockAddress), 7u) << "a used block's guard word stays";
}

TEST_F(OptionsTest, ResetDefaultsFillsTheStoredPartAndKeepsTheUserWord) {
  InstallSystemObject();
  std::memset(&options(), 0xA5, sizeof(Options));
  Options::ResetDefaults(record_);
  const Options& o = options();
  EXPECT_EQ(o.settingBits, 0u);
  for (u8 level : o.levels) {
    EXPECT_EQ(level, 8u);
  }
  EXPECT_EQ(o.stateFlag, 1u);
  EXPECT_EQ(o.secondFlag, 0u);
  for (u32 i = 0; i < sizeof(o.otherFields); ++i) {
    ASSERT_EQ(o.otherFields[i], 0u) << "byte " << 9 + i << " of the stored part";
  }
  EXPECT_EQ(o.objectIdSlots[9], 0u);
  EXPECT_EQ(o.featureBits, 0u);
  EXPECT_EQ(o.markBits, 0u);
  for (u32 slot = 0; slot < 2; ++slot) {
    for (u32 word = 0; word < 4; ++word) {
      EXPECT_EQ(Field(slot, word), 0u) << "slot " << slot << " word " << word;
    }
    EXPECT_EQ(Field(slot, 4), 0x92B38A50u) << "slot " << slot;
  }
  EXPECT_EQ(o.enabled, 1u);
  EXPECT_EQ(o.userWord, 0xA5A5A5A5u) << "the user word is never reset";
}

TEST_F(OptionsTest, StateFlagResetsToZeroOnlyInTheTwoClearingStates) {
  InstallSystemObject();
  struct Case {
    u32 state;
    u8 flag;
    u32 queries;  // the second identifier is asked for with a second call
  };
  for (const Case& c : {Case{0xA6F080D8, 0, 1}, Case{0x3F977099, 0, 2}, Case{0x12345678, 1, 2}}) {
    g_state_id = c.state;
    g_state_queries = 0;
    Options::ResetDefaults(record_);
    EXPECT_EQ(options().stateFlag, c.flag) << std::hex << "state " << c.state;
    EXPECT_EQ(g_state_queries, c.queries) << std::hex << "state " << c.state;
  }
}

TEST_F(OptionsTest, ResetWithoutASystemObjectTakesNoClearingState) {
  Options::ResetDefaults(record_);
  EXPECT_EQ(options().stateFlag, 1u);
}

TEST_F(OptionsTest, AccessorsReadAndWriteTheirStoredOffsets) {
  // The level accessors count levels from 0, as the stored layout does.
  Options::SetLevel1(record_, 0x101);
  Options::SetLevel2(record_, 0x202);
  Store<u8>(record_ + 5, 0x33);
  Options::SetStateFlag(record_, 0x144);
  Options::SetSecondFlag(record_, 0x155);
  Options::SetEnabled(record_, 0x166);
  EXPECT_EQ(Load<u8>(record_ + 3), 0x01u);
  EXPECT_EQ(Load<u8>(record_ + 4), 0x02u);
  EXPECT_EQ(Options::GetLevel3(record_), 0x33u);
  EXPECT_EQ(Load<u8>(record_ + 7), 0x44u);
  EXPECT_EQ(Load<u8>(record_ + 8), 0x55u);
  EXPECT_EQ(Load<u8>(record_ + 500), 0x66u);
  EXPECT_EQ(Load<u8>(record_ + 2), 0u) << "level 0 untouched";
  EXPECT_EQ(Load<u8>(record_ + 6), 0u) << "level 4 untouched";
}

TEST_F(OptionsTest, TestBitATakesTheBitNumberModulo64) {
  Store<u32>(record_ + 452, 0x80000005);
  struct Case {
    u32 bit;
    u32 answer;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{31, 1}, Case{33, 0}, Case{63, 0}, Case{64, 1},
                        Case{66, 1}, Case{95, 1}, Case{0xFFFFFFC0, 1}}) {
    EXPECT_EQ(Options::TestBitA(record_, c.bit), c.answer) << "bit " << c.bit;
  }
  Store<u32>(record_ + 452, 0xFFFFFFFF);
  EXPECT_EQ(Options::TestBitA(record_, 33), 0u) << "33 selects no bit whatever the word holds";
  Store<u32>(record_ + 456, 0xFFFFFFFF);
  Store<u32>(record_ + 452, 0);
  EXPECT_EQ(Options::TestBitA(record_, 0), 0u) << "bit set B is not bit set A";
}

TEST_F(OptionsTest, ResetSlotResetsOneRecordOrBothWithIndexTwo) {
  for (u32 slot = 0; slot < 2; ++slot) {
    for (u32 word = 0; word < 5; ++word) {
      options().slots[slot].fields[word] = 0x1111 * (slot + 1);
    }
  }
  Options::ResetSlot(record_, 1);
  EXPECT_EQ(Field(0, 0), 0x1111u) << "record 0 untouched";
  EXPECT_EQ(Field(1, 3), 0u);
  EXPECT_EQ(Field(1, 4), 0x92B38A50u);
  Options::ResetSlot(record_, 2);
  for (u32 slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(Field(slot, 0), 0u);
    EXPECT_EQ(Field(slot, 3), 0u);
    EXPECT_EQ(Field(slot, 4), 0x92B38A50u);
  }
}

TEST_F(OptionsTest, SlotIndicesPastTheTwoRecordsAreRefused) {
  Options::ResetSlot(record_, 2);
  options().enabled = 0x77;
  options().userWord = 0x12345678;
  for (u32 index : {3u, 4u, 0x80000000u}) {
    Options::ResetSlot(record_, index);
    EXPECT_EQ(Options::SetSlotField(record_, 0xADB5A410, index, 5), 0u) << "index " << index;
  }
  EXPECT_EQ(options().enabled, 0x77u) << "nothing beyond the slot records is written";
  EXPECT_EQ(options().userWord, 0x12345678u);
  EXPECT_EQ(Field(1, 4), 0x92B38A50u);
}

TEST_F(OptionsTest, SetSlotFieldExchangesTheFieldNamedByItsIdentifier) {
  Options::ResetSlot(record_, 2);
  EXPECT_EQ(Options::SetSlotField(record_, 0xADB5A410, 1, 7), 0x92B38A50u);
  EXPECT_EQ(Options::SetSlotField(record_, 0xADB5A410, 1, 8), 7u);
  EXPECT_EQ(Field(0, 4), 0x92B38A50u) << "record 0 untouched";
  for (u32 word = 0; word < 4; ++word) {
    EXPECT_EQ(Options::SetSlotField(record_, OptionsSlot::kFieldIds[word], 0, 100 + word), 0u);
    EXPECT_EQ(Field(0, word), 100 + word);
  }
  Options before = options();
  EXPECT_EQ(Options::SetSlotField(record_, 0x01020304, 0, 9), 0u) << "no field has that identifier";
  EXPECT_EQ(std::memcmp(&before, &options(), sizeof(Options)), 0) << "an unknown identifier changes nothing";
}

TEST_F(OptionsTest, TheToggleIdentifierFlipsItsFlagByteAndLeavesTheRecord) {
  Options::ResetSlot(record_, 2);
  Options before = options();
  EXPECT_EQ(Options::SetSlotField(record_, 0x3C3D3A67, 0, 0x55), 0u);
  EXPECT_EQ(UprightSpritesFlag(), 1u);
  EXPECT_EQ(Options::SetSlotField(record_, 0x3C3D3A67, 7, 0x55), 1u) << "the index is not used";
  EXPECT_EQ(UprightSpritesFlag(), 0u);
  EXPECT_EQ(std::memcmp(&before, &options(), sizeof(Options)), 0);
}

TEST_F(OptionsTest, FindFieldAnswersEachFieldAddressOrZero) {
  const u32 slot = record_ + 480;
  for (u32 word = 0; word < 5; ++word) {
    EXPECT_EQ(OptionsSlot::FindField(slot, OptionsSlot::kFieldIds[word]), slot + 4 * word);
  }
  EXPECT_EQ(OptionsSlot::FindField(slot, 0), 0u);
}

TEST_F(OptionsTest, GuestEntriesTakeTheirArgumentsFromRegisters) {
  Options::ResetSlot(record_, 2);
  EXPECT_EQ(GuestCall<u32>(0x8249B610, record_, 0xADB5A410u, 0u, 3u), 0x92B38A50u);
  GuestCall<void>(0x8249B580, record_, 0u);
  EXPECT_EQ(Field(0, 4), 0x92B38A50u);
  EXPECT_EQ(GuestCall<u32>(0x8249B3D8, record_ + 460, 0xEDD57020u), record_ + 464);
}

// Each accessor against the stored offset of its field.
TEST_F(OptionsTest, TheRemainingAccessorsReadAndWriteTheirOffsets) {
  Options::SetLevel0(record_, 0x101);
  Options::SetLevel3(record_, 5);
  Options::SetLevel4(record_, 9);
  EXPECT_EQ(Load<u8>(record_ + 2), 1u) << "level 0 keeps the low byte";
  EXPECT_EQ(Load<u8>(record_ + 5), 5u);
  EXPECT_EQ(Load<u8>(record_ + 6), 9u);
  Store<u8>(record_ + 3, 3);
  Store<u8>(record_ + 4, 4);
  Store<u8>(record_ + 7, 1);
  Store<u8>(record_ + 8, 2);
  Store<u8>(record_ + 500, 1);
  EXPECT_EQ(Options::GetLevel0(record_), 1u);
  EXPECT_EQ(Options::GetLevel1(record_), 3u);
  EXPECT_EQ(Options::GetLevel2(record_), 4u);
  EXPECT_EQ(Options::GetLevel4(record_), 9u);
  EXPECT_EQ(Options::GetStateFlag(record_), 1u);
  EXPECT_EQ(Options::GetSecondFlag(record_), 2u);
  EXPECT_EQ(Options::GetEnabled(record_), 1u);
  Options::SetUserWord(record_, 0xCAFEF00D);
  EXPECT_EQ(Load<u32>(record_ + 504), 0xCAFEF00Du);
  EXPECT_EQ(Options::GetUserWord(record_), 0xCAFEF00Du);
}

TEST_F(OptionsTest, SettingAndMarkBitsTakeTheBitNumberModulo64) {
  options().settingBits = 0x8001;
  EXPECT_EQ(Options::IsSettingFlagSet(record_, 15), 1u);
  EXPECT_EQ(Options::IsSettingFlagSet(record_, 64), 1u) << "64 is bit 0";
  EXPECT_EQ(Options::IsSettingFlagSet(record_, 16), 0u) << "past the 16-bit field";
  Options::ClearSettingFlag(record_, 15);
  EXPECT_EQ(options().settingBits, 1u);
  Options::SetMarkBit(record_, 40);
  EXPECT_EQ(options().markBits, 0u) << "40 selects no bit";
  EXPECT_EQ(Options::IsMarkBitClear(record_, 40), 1u);
  Options::SetMarkBit(record_, 31);
  EXPECT_EQ(Options::IsMarkBitClear(record_, 31), 0u);
  EXPECT_EQ(options().markBits, 0x80000000u);
}

TEST_F(OptionsTest, FeaturesAreGrantedByNameThroughTheMaskTable) {
  options().featureBits = 0;
  EXPECT_EQ(FeatureMaskTable::Find(FeatureMaskTable::kFirstFeature), 1u);
  EXPECT_EQ(FeatureMaskTable::Find(0x12345678), 0u);
  EXPECT_EQ(Options::IsFeatureMissing(record_, 0x12345678), 0u) << "a name not in the table is not missing";
  EXPECT_EQ(Options::IsFeatureMissing(record_, FeatureMaskTable::kFirstFeature), 1u);
  Options::GrantFeature(record_, 0x12345678);
  EXPECT_EQ(options().featureBits, 0u);
  Options::GrantFeature(record_, FeatureMaskTable::kFirstFeature);
  EXPECT_EQ(Options::IsFeatureMissing(record_, FeatureMaskTable::kFirstFeature), 0u);
  struct Row {
    u32 bits;
    u32 level;
  };
  for (const Row& row : {Row{0b101, 3}, Row{0b011, 2}, Row{0b001, 1}, Row{0, 0}}) {
    options().featureBits = row.bits;
    EXPECT_EQ(Options::GetFeatureLevel(record_), row.level) << row.bits;
  }
}

TEST_F(OptionsTest, SlotFieldsAreReadByIdentifierAfterAReset) {
  InstallSystemObject();
  Options::ResetDefaults(record_);
  for (u32 index : {0u, 1u}) {
    EXPECT_EQ(Options::GetSlotField(record_, 0xADB5A410, index), 0x92B38A50u);
    EXPECT_EQ(Options::GetSlotField(record_, 0xD5784EF7, index), 0u);
  }
  EXPECT_EQ(Options::GetSlotField(record_, 0x11111111, 0), 0u) << "no field of that identifier";
}

TEST_F(OptionsTest, IdentifierSlotsFillFromTheFrontAndTheScanStopsAtAGap) {
  Options::ResetDefaults(record_);
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0), 0u);
  for (u32 id = 1; id <= 7; ++id) {
    ObjectIdSlots::Add(record_, id * 0x10);
  }
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x70), 1u) << "held in the seventh slot";
  ObjectIdSlots::Add(record_, 0x30);
  EXPECT_EQ(options().objectIdSlots[7], 0u) << "an identifier already held is not added twice";
  options().objectIdSlots[3] = 0;
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x50), 0u) << "stored after an empty slot, not found";
  for (u32 i = 0; i < 10; ++i) {
    options().objectIdSlots[i] = 0x100 + i;
  }
  ObjectIdSlots::Add(record_, 0x999);
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(options().objectIdSlots[i], 0x100 + i) << "ten other identifiers: nothing changes";
  }
  EXPECT_EQ(GlobalValue::MatchesFixedId(), 0u) << "the fixed global value is missing";
}

// The global table of listed identifiers, as scripts build it: unsigned
// identifier keys, array values whose third element is the flag.
class ListedIdTest : public OptionsTest {
 protected:
  void SetUp() override {
    OptionsTest::SetUp();
    InitArrayDescriptor();
    InitTableDescriptor();
    values_ = image_.Reserve(64 * sizeof(ScriptValue), 8);
    Options::ResetDefaults(record_);
  }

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
    GlobalValue::Acquire(NameId(ObjectIdSlots::kTableName))->Assign(table);
    return table;
  }

  // Lists `id` with an array of `length` elements whose third is `flag`.
  ScriptValue* List(ScriptValue* table, u32 id, s32 length, s32 flag) {
    ScriptValue* array = Value();
    ScriptTypeDescriptor::CreateValue(ScriptArray::Descriptor(), array, length);
    if (length >= 3) {
      ScriptArray::SetByIndex(ScriptArray::Descriptor(), array, 2, Value(static_cast<u32>(flag), ScriptType::Int));
    }
    ScriptTable::Set(ScriptTable::Descriptor(), table->payload, Value(id, ScriptType::UInt), array);
    return array;
  }

  s32 Flag(const ScriptValue* array) { return Translate<ScriptValue>(ScriptArray::ElementAddress(array, 2))->ToInt(); }

  u32 values_ = 0;
  u32 used_ = 0;
};

TEST_F(ListedIdTest, ListedIdentifiersCountByTheFlagOfTheirArray) {
  ScriptValue* table = MakeTable();
  List(table, 0x1234, 3, 1);
  List(table, 0x2345, 3, 0);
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
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x5678), 0u);
}

TEST_F(ListedIdTest, AddingAListedIdentifierSetsItsFlagInsteadOfASlot) {
  ScriptValue* table = MakeTable();
  ScriptValue* listed = List(table, 0x1234, 3, 0);
  ScriptValue* short_array = List(table, 0x3456, 1, 0);
  ObjectIdSlots::Add(record_, 0x1234);
  EXPECT_EQ(Flag(listed), 1);
  EXPECT_EQ(ObjectIdSlots::Check(record_, 0x1234), 1u);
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
  ScriptTable::Set(ScriptTable::Descriptor(), table->payload, Value(0x1234, ScriptType::UInt),
                   Value(1, ScriptType::Int));
  {
    orv::testing::ScopedLogCapture log;
    EXPECT_EQ(ObjectIdSlots::Check(record_, 0x1234), 0u);
    EXPECT_TRUE(log.Contains("tw/td trap hit (type 22)"));
  }
  ObjectIdSlots::Add(record_, 0x1234);
  EXPECT_EQ(options().objectIdSlots[0], 0x1234u) << "not an array entry: the slots take it";
}

// The recorded identifiers of the save image: the words from +12 up to the
// ten kept slots.
class RecordedIdTest : public ListedIdTest {
 protected:
  void SetUp() override {
    ListedIdTest::SetUp();
    values_ = image_.Reserve(1024 * sizeof(ScriptValue), 8);
    used_ = 0;
  }
  u32 Recorded(u32 i) { return Load<u32>(record_ + Options::kRecordedIdsOffset + i * 4); }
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
  for (u32 i = 0; i < 10; ++i) {
    options().objectIdSlots[i] = 0xAA00 + i;
  }
  Options::CollectListedIds();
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
  Options::CollectListedIds();
  EXPECT_EQ(Recorded(0), 0xEEEEu) << "no global value";
  // A global value of another kind has no keys; the game read its payload
  // as a table.
  ScriptValue* number = Value(0x10, ScriptType::Int);
  GlobalValue::Acquire(NameId(ObjectIdSlots::kTableName))->Assign(number);
  Options::CollectListedIds();
  EXPECT_EQ(Recorded(0), 0xEEEEu) << "an integer value";
}

TEST_F(RecordedIdTest, RestoringOffersEveryRecordedIdentifier) {
  ScriptValue* table = MakeTable();
  ScriptValue* listed = List(table, 0x1234, 3, 0);
  FillRecorded(0);
  Options::RestoreListedIds();
  EXPECT_EQ(Flag(listed), 0) << "all words 0: nothing offered";
  for (u32 slot : options().objectIdSlots) {
    EXPECT_EQ(slot, 0u);
  }
  Store<u32>(record_ + Options::kRecordedIdsOffset + 4 * 7, 0x1234);
  Store<u32>(record_ + Options::kRecordedIdsOffset + 4 * 99, 0x7777);
  Options::RestoreListedIds();
  EXPECT_EQ(Flag(listed), 1) << "a listed identifier gets its flag back";
  EXPECT_EQ(options().objectIdSlots[0], 0x7777u) << "the last recorded word is offered too";
  EXPECT_EQ(options().objectIdSlots[1], 0u);
}

}  // namespace

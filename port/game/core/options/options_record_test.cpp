/*
 * Checks the options record from two sides: a value goes in through an accessor and is read back
 * at its raw byte offset, or the other way round, so that a moved field or a wrong width shows up.
 * The fixture takes the record's address from GetOptionBlock, and the tests pass that address to
 * the static operations. Where a reset asks for the system state, a fake system object answers
 * from two file-level variables that the tests set and read. The later tests cover bit numbering,
 * the two slot records, the toggle identifier, the guest entry points and the feature mask table.
 */
#include "port/game/core/options/options_record.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// The fake is bound as a plain function and cannot capture the fixture, so its answer and its call
// count live here. They outlast a test, which is why SetUp zeroes both.
u32 g_state_id = 0;
u32 g_state_queries = 0;

u32 AnswerStateId(u32 /*system*/) {
  ++g_state_queries;
  return g_state_id;
}

class OptionsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    // The base set-up runs first because GetOptionBlock already writes the guard word in guest
    // memory.
    GuestTest::SetUp();
    record_ = GetOptionBlock().address();
    g_state_id = 0;
    g_state_queries = 0;
  }

  // A system object whose twentieth slot answers g_state_id.
  void InstallSystemObject() {
    std::vector<u32> slots(30, 0);
    slots[19] = ImageBuilder::Bind(::GuestEntry<&AnswerStateId>, "AnswerStateId");
    // The reset finds the system object through this word; a test that skips this call runs the
    // reset without one.
    Store<u32>(0x8267CD38, image_.Object(image_.DispatchTable(slots), 64));
  }

  // Translated anew on each call, so tests hold the guest address and no host pointer.
  Options& options() { return *Translate<Options>(record_); }
  u32 Field(u32 slot, u32 word) { return options().slots[slot].fields[word]; }

  ImageBuilder image_;
  u32 record_ = 0;
};

TEST_F(OptionsTest, TheRecordLiesEightBytesAfterItsGuardWordWhichItsAccessorMarks) {
  // 6 has bit 0 clear and two other bits set, so the expected 7 shows that the guard is or-ed with
  // 1 and not overwritten.
  Store<u32>(kOptionBlockAddress, 6);
  EXPECT_EQ(GetOptionBlock().address(), 0x8315DC18u);
  EXPECT_EQ(Load<u32>(kOptionBlockAddress), 7u) << "bit 0 of the guard word marks the block used";
  GetOptionBlock();
  EXPECT_EQ(Load<u32>(kOptionBlockAddress), 7u) << "a used block's guard word stays";
}

TEST_F(OptionsTest, ResetDefaultsFillsTheStoredPartAndKeepsTheUserWord) {
  InstallSystemObject();
  // The fill leaves no byte zero, so a stored field that the reset skipped would still read 0xA5,
  // and the user word must come out as four such bytes.
  std::memset(&options(), 0xA5, sizeof(Options));
  Options::ResetDefaults(record_);
  const Options& o = options();
  EXPECT_EQ(o.settingBits, 0u);
  for (u8 level : o.levels) {
    EXPECT_EQ(level, 8u);
  }
  EXPECT_EQ(o.stateFlag, 1u);
  EXPECT_EQ(o.secondFlag, 0u);
  // These bytes run from +9 to +411, right up to the object identifier slots at +412.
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
  // A match on the first identifier ends the asking after one call. The other two rows need the
  // second call, and the last matches neither identifier and leaves the flag at 1.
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

// The values are wider than a byte on purpose: 0x101 must arrive as 0x01 at +3, and a wider store
// would spill into a neighbouring field.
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
  // The word has bits 0, 2 and 31 set. 66 is 64 + 2 and 95 is 64 + 31, so both hit a set bit;
  // 0xFFFFFFC0 is a multiple of 64 and selects bit 0; 63 stays in the range that selects nothing.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 1}, Case{31, 1}, Case{33, 0}, Case{63, 0}, Case{64, 1},
                        Case{66, 1}, Case{95, 1}, Case{0xFFFFFFC0, 1}}) {
    EXPECT_EQ(Options::TestBitA(record_, c.bit), c.answer) << "bit " << c.bit;
  }
  // Bit 1 was clear in the word above, so 33 taken modulo 32 would have answered 0 there too. With
  // every bit set, only the modulo 64 rule gives 0.
  Store<u32>(record_ + 452, 0xFFFFFFFF);
  EXPECT_EQ(Options::TestBitA(record_, 33), 0u) << "33 selects no bit whatever the word holds";
  Store<u32>(record_ + 456, 0xFFFFFFFF);
  Store<u32>(record_ + 452, 0);
  EXPECT_EQ(Options::TestBitA(record_, 0), 0u) << "bit set B is not bit set A";
}

TEST_F(OptionsTest, ResetSlotResetsOneRecordOrBothWithIndexTwo) {
  for (u32 slot = 0; slot < 2; ++slot) {
    for (u32 word = 0; word < 5; ++word) {
      // Record 0 gets 0x1111 and record 1 gets 0x2222, so both a wrongly reset record and a
      // skipped one can be told apart.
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
  // 0x80000000 times the 20-byte record size wraps to 0 in 32 bits, so without a check on the
  // index itself it would land on record 0.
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
  // Each call answers what the call before it stored: the default first, then 7.
  EXPECT_EQ(Options::SetSlotField(record_, 0xADB5A410, 1, 7), 0x92B38A50u);
  EXPECT_EQ(Options::SetSlotField(record_, 0xADB5A410, 1, 8), 7u);
  EXPECT_EQ(Field(0, 4), 0x92B38A50u) << "record 0 untouched";
  for (u32 word = 0; word < 4; ++word) {
    EXPECT_EQ(Options::SetSlotField(record_, OptionsSlot::kFieldIds[word], 0, 100 + word), 0u);
    EXPECT_EQ(Field(0, word), 100 + word);
  }
  // The struct names its three padding bytes as a member, so comparing all 508 bytes meets no
  // unnamed gap.
  Options before = options();
  EXPECT_EQ(Options::SetSlotField(record_, 0x01020304, 0, 9), 0u) << "no field has that identifier";
  EXPECT_EQ(std::memcmp(&before, &options(), sizeof(Options)), 0) << "an unknown identifier changes nothing";
}

TEST_F(OptionsTest, TheToggleIdentifierFlipsItsFlagByteAndLeavesTheRecord) {
  Options::ResetSlot(record_, 2);
  Options before = options();
  // The value 0x55 is not stored anywhere; the call flips the byte from 0 to 1 and answers the old
  // 0. The second call flips it back, even with index 7, which no slot record has.
  EXPECT_EQ(Options::SetSlotField(record_, 0x3C3D3A67, 0, 0x55), 0u);
  EXPECT_EQ(UprightSpritesFlag(), 1u);
  EXPECT_EQ(Options::SetSlotField(record_, 0x3C3D3A67, 7, 0x55), 1u) << "the index is not used";
  EXPECT_EQ(UprightSpritesFlag(), 0u);
  EXPECT_EQ(std::memcmp(&before, &options(), sizeof(Options)), 0);
}

TEST_F(OptionsTest, FindFieldAnswersEachFieldAddressOrZero) {
  // 460 + 20, the start of slot record 1, so its five fields lie at +480 to +496.
  const u32 slot = record_ + 480;
  for (u32 word = 0; word < 5; ++word) {
    EXPECT_EQ(OptionsSlot::FindField(slot, OptionsSlot::kFieldIds[word]), slot + 4 * word);
  }
  EXPECT_EQ(OptionsSlot::FindField(slot, 0), 0u);
}

TEST_F(OptionsTest, GuestEntriesTakeTheirArgumentsFromRegisters) {
  Options::ResetSlot(record_, 2);
  // These calls go through the guest addresses, which tests the registration and argument order as
  // well as the operation. The 3 stored here is what the reset on the next line must replace with
  // the default.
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
  // Stored directly, so the getters below are checked without relying on the setters.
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
  // Bits 0 and 15, the two ends of the 16-bit field; clearing 15 must leave 1.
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
  // A 0 therefore means either granted or unknown, and a caller that must tell them apart has to
  // ask FeatureMaskTable::Find.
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
  // 0b101 has two bits set but answers 3, so the level follows the highest set bit and not the
  // number of bits.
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

}  // namespace

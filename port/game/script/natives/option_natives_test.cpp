// The option natives called by guest address with call records, each read
// back through the option record's own accessors.

#include "port/game/script/natives/option_natives.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/options/options_record.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/script/game_globals/listed_ids.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::NativeCallBuilder;
namespace st = orv::testing::script_type;

// The record sits at a fixed guest address, so the tests and the natives see the same fields
// without passing a pointer.
constexpr u32 kRecord = kOptionsAddress;
// A granted-mask name of the feature table and one that it does not list.
constexpr u32 kMaskName = FeatureMaskTable::kFirstFeature;  // bits 0x1
// Names with no entry in the feature table must neither grant a bit nor count as incomplete.
constexpr u32 kUnlisted = 0x13572468;

// Starts each test from default options with the use mark cleared. Natives are called by guest
// address, and their effects are checked through the record's accessors, so the two paths test
// each other.
class OptionNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The initialisers come first, so the reset has the last word on the option fields. The block
    // word is zeroed after both.
    RunStaticInitialisers();
    Options::ResetDefaults(kRecord);
    Store<u32>(kOptionBlockAddress, 0);
  }

  // Calls the native with integer arguments; answers the call record.
  u32 Call(u32 native, std::vector<u32> arguments) {
    NativeCallBuilder call(image_);
    for (u32 a : arguments) {
      call.Argument(a, st::kInt);
    }
    return call.Call(native, 0);
  }
  static u32 Payload(u32 record) { return NativeCallBuilder::ResultPayload(record); }
  static u32 Type(u32 record) { return NativeCallBuilder::ResultType(record); }

  ImageBuilder image_;
};

// A setter's row: the native, its arguments, and the accessor that reads
// the field back with the value expected there.
struct SetterRow {
  const char* name;
  u32 native;
  std::vector<u32> arguments;
  // Runs after the native, so it sees the field as the call left it.
  std::function<u32()> read;
  u32 expected;
};

TEST_F(OptionNativesTest, SettersWriteTheFieldsTheRecordsAccessorsRead) {
  // The rows share one record and must stay in order. Flag 67 clears the flag 3 set just before
  // it, since 67 modulo 64 is 3, and the refused slot names expect the 0xCF52F87A that an earlier
  // row stored.
  const SetterRow rows[] = {
      {"SetOptionLevelA", 0x82437B08, {0x1FF}, [] { return Options::GetLevel0(kRecord); }, 0xFF},
      {"SetOptionLevelB", 0x82437B50, {3}, [] { return Options::GetLevel1(kRecord); }, 3},
      {"SetOptionLevelC", 0x82437AC0, {4}, [] { return Options::GetLevel2(kRecord); }, 4},
      {"SetOptionLevelD", 0x82437A78, {5}, [] { return Options::GetLevel3(kRecord); }, 5},
      {"SetOptionLevelE", 0x82437B98, {6}, [] { return Options::GetLevel4(kRecord); }, 6},
      {"SetOptionSwitchA", 0x82437A38, {0x100}, [] { return Options::GetStateFlag(kRecord); }, 1},
      {"SetOptionSwitchB", 0x824379F8, {7}, [] { return Options::GetSecondFlag(kRecord); }, 1},
      {"SetOptionFlag 3 on", 0x824379A0, {3, 1}, [] { return Options::IsSettingFlagSet(kRecord, 3); }, 1},
      {"SetOptionFlag 67 is flag 3", 0x824379A0, {67, 0}, [] { return Options::IsSettingFlagSet(kRecord, 3); }, 0},
      {"SetOptionFlag 20 addresses no flag",
       0x824379A0,
       {20, 1},
       [] { return static_cast<u32>(Translate<Options>(kRecord)->settingBits); },
       0},
      {"GrantNameBits", 0x82437CB8, {kMaskName}, [] { return Options::GetFeatureLevel(kRecord); }, 1},
      {"GrantNameBits of an unlisted name",
       0x82437CB8,
       {kUnlisted},
       [] { return Options::GetFeatureLevel(kRecord); },
       1},
      {"AddListedId", 0x824387B0, {0x4444}, [] { return ObjectIdSlots::Check(kRecord, 0x4444); }, 1},
      {"SetSlotName",
       0x82437C28,
       {1, 0xCF52F87A},
       [] { return Options::GetSlotField(kRecord, kSlotNameField, 1); },
       0xCF52F87A},
      {"SetSlotName with a granted-mask name",
       0x82437C28,
       {1, kMaskName},
       [] { return Options::GetSlotField(kRecord, kSlotNameField, 1); },
       0xCF52F87A},
      {"SetSlotName with 0",
       0x82437C28,
       {1, 0},
       [] { return Options::GetSlotField(kRecord, kSlotNameField, 1); },
       0xCF52F87A},
      {"SetSlotName in slot 2 is refused",
       0x82437C28,
       {2, 0xD0871D71},
       [] { return Options::GetSlotField(kRecord, kSlotNameField, 0); },
       0},
  };
  for (const SetterRow& row : rows) {
    // The mark is cleared for each row; otherwise the first native would set it for all the rest.
    Store<u32>(kOptionBlockAddress, 0);
    const u32 record = Call(row.native, row.arguments);
    EXPECT_EQ(row.read(), row.expected) << row.name;
    // Type 0 is the state of a result nobody wrote, so this tells a setter that answers nothing
    // from one that answers 0.
    EXPECT_EQ(Type(record), 0u) << row.name << " writes no result";
    EXPECT_EQ(Load<u32>(kOptionBlockAddress) & 1u, 1u) << row.name << " marks the block used";
  }
  EXPECT_EQ(Translate<Options>(kRecord)->settingBits, 0u) << "flag 3 was cleared again by flag 67";
}

// A getter's row: the field set through the record's accessor, the native,
// and the result it must answer.
struct GetterRow {
  const char* name;
  // May be empty, in which case the row works on what the rows before it left behind.
  std::function<void()> set;
  u32 native;
  std::vector<u32> arguments;
  u32 payload;
  u32 type;
};

TEST_F(OptionNativesTest, GettersAnswerTheFieldsTheRecordsAccessorsWrote) {
  // Order matters here too: flag 69 reads the 0x20 set by the row before, as 69 modulo 64 is 5.
  // The mask level follows the highest of the three low bits, so 0x4 gives 3, 0x3 and 0x2 both
  // give 2, and 0x1 gives 1.
  const GetterRow rows[] = {
      {"GetOptionLevelA", [] { Options::SetLevel0(kRecord, 11); }, 0x824380D0, {}, 11, st::kInt},
      {"GetOptionLevelB", [] { Options::SetLevel1(kRecord, 12); }, 0x82438140, {}, 12, st::kInt},
      {"GetOptionLevelC", [] { Options::SetLevel2(kRecord, 13); }, 0x82438060, {}, 13, st::kInt},
      {"GetOptionLevelD", [] { Options::SetLevel3(kRecord, 14); }, 0x82437FF0, {}, 14, st::kInt},
      {"GetOptionLevelE", [] { Options::SetLevel4(kRecord, 15); }, 0x824381B0, {}, 15, st::kInt},
      {"GetOptionSwitchA", [] { Options::SetStateFlag(kRecord, 1); }, 0x82437F80, {}, 1, st::kInt},
      {"GetOptionSwitchB", [] { Options::SetSecondFlag(kRecord, 0); }, 0x82437F10, {}, 0, st::kInt},
      {"GetOptionFlag 5", [] { Translate<Options>(kRecord)->settingBits = 0x20; }, 0x82437D38, {5}, 1, st::kInt},
      {"GetOptionFlag 69 is flag 5", [] {}, 0x82437D38, {69}, 1, st::kInt},
      {"GetOptionFlag 21 addresses no flag",
       [] { Translate<Options>(kRecord)->settingBits = 0xFFFF; },
       0x82437D38,
       {21},
       0,
       st::kInt},
      {"GetGameObjectOptionByte", [] { Options::SetEnabled(kRecord, 0x5A); }, 0x82438358, {}, 0x5A, st::kInt},
      {"GetStoredOptionId", [] { Options::SetUserWord(kRecord, 0xDEADBEEF); }, 0x824382E8, {}, 0xDEADBEEF, st::kId},
      {"IsIdListed", [] { ObjectIdSlots::Add(kRecord, 0x777); }, 0x82438730, {0x777}, 1, st::kInt},
      {"IsIdListed of another", [] {}, 0x82438730, {0x778}, 0, st::kInt},
      {"IsNameIncomplete before the grant", [] {}, 0x824386B0, {kMaskName}, 1, st::kInt},
      {"IsNameIncomplete after",
       [] { Options::GrantFeature(kRecord, kMaskName); },
       0x824386B0,
       {kMaskName},
       0,
       st::kInt},
      {"IsNameIncomplete of an unlisted name", [] {}, 0x824386B0, {kUnlisted}, 0, st::kInt},
      {"GetNameMaskLevel 0x4", [] { Translate<Options>(kRecord)->featureBits = 0x4; }, 0x82438610, {}, 3, st::kInt},
      {"GetNameMaskLevel 0x3", [] { Translate<Options>(kRecord)->featureBits = 0x3; }, 0x82438610, {}, 2, st::kInt},
      {"GetNameMaskLevel 0x2", [] { Translate<Options>(kRecord)->featureBits = 0x2; }, 0x82438610, {}, 2, st::kInt},
      {"GetNameMaskLevel 0x1", [] { Translate<Options>(kRecord)->featureBits = 0x1; }, 0x82438610, {}, 1, st::kInt},
      {"GetNameMaskLevel 0", [] { Translate<Options>(kRecord)->featureBits = 0; }, 0x82438610, {}, 0, st::kInt},
      {"GetSlotField",
       [] { Options::SetSlotField(kRecord, 0x0C5DCBA0, 1, 99); },
       0x824384E8,
       {0x0C5DCBA0, 1},
       99,
       st::kId},
      {"GetSlotField of an unknown key", [] {}, 0x824384E8, {0x12345, 1}, 0, st::kId},
      {"GetSlotField of slot 2 is refused", [] {}, 0x824384E8, {0x0C5DCBA0, 2}, 0, st::kId},
  };
  for (const GetterRow& row : rows) {
    row.set();
    const u32 record = Call(row.native, row.arguments);
    EXPECT_EQ(Payload(record), row.payload) << row.name;
    // The type is checked apart from the payload because an identifier and an integer can hold the
    // same word.
    EXPECT_EQ(Type(record), row.type) << row.name;
  }
}

TEST_F(OptionNativesTest, SlotNamesAnswerTheirCodes) {
  const u32 codes[] = {0, 1, 2, 3};
  for (u32 i = 0; i < 4; ++i) {
    // Stores the name through the accessor and not the naming native, so this test does not depend
    // on that native's filter.
    Options::SetSlotField(kRecord, kSlotNameField, 0, kSlotNames[i]);
    EXPECT_EQ(Payload(Call(0x824383C8, {0})), codes[i]) << "name " << i;
  }
  Options::SetSlotField(kRecord, kSlotNameField, 0, 0x99);
  // The payload is unsigned here, so -1 appears as 0xFFFFFFFF.
  EXPECT_EQ(Payload(Call(0x824383C8, {0})), 0xFFFFFFFFu) << "any other name is -1";
  // Slot 5 has no record and its name reads as 0, which matches none of the four names.
  EXPECT_EQ(Payload(Call(0x824383C8, {5})), 0xFFFFFFFFu) << "a slot past the two records has no name";
}

TEST_F(OptionNativesTest, ExchangingAFieldAnswersItsOldValueAndTheToggleKeyFlipsItsByte) {
  Options::SetSlotField(kRecord, 0xADB5A410, 0, 5);
  // The arguments are field, slot and new value. The answer is the 5 stored above, and the read
  // below finds the 6.
  u32 record = Call(0x82438588, {0xADB5A410, 0, 6});
  EXPECT_EQ(Payload(record), 5u);
  EXPECT_EQ(Type(record), st::kId);
  EXPECT_EQ(Options::GetSlotField(kRecord, 0xADB5A410, 0), 6u);
  EXPECT_EQ(Payload(Call(0x82438588, {0x55555, 0, 7})), 0u) << "a key that addresses no field";

  UprightSpritesFlag() = 0;
  // The toggle key ignores both the slot and the value 123. The byte goes from 0 to 1 with slot 0,
  // then back to 0 with slot 9, an index that an ordinary field would refuse.
  for (u32 index : {0u, 9u}) {
    const u8 before = UprightSpritesFlag();
    EXPECT_EQ(Payload(Call(0x82438588, {Options::kToggleFieldId, index, 123})), before);
    EXPECT_EQ(UprightSpritesFlag(), before == 0 ? 1 : 0) << "whatever the slot index (" << index << ")";
  }
  // Slot 1 is given a known value first, so a write meant for slot 2 that landed in its neighbour
  // would show.
  Options::SetSlotField(kRecord, 0xADB5A410, 1, 8);
  EXPECT_EQ(Payload(Call(0x82438588, {0xADB5A410, 2, 1})), 0u) << "slot 2 is refused";
  EXPECT_EQ(Options::GetSlotField(kRecord, 0xADB5A410, 1), 8u);
}

TEST_F(OptionNativesTest, ResettingSlotsTakesOneTwoOrBoth) {
  // Gives every field in both slots the value 0x11, so a slot that was not reset can be told from
  // one that was.
  const auto fill = [] {
    for (u32 slot = 0; slot < 2; ++slot) {
      for (u32 key : OptionsSlot::kFieldIds) {
        Options::SetSlotField(kRecord, key, slot, 0x11);
      }
    }
  };
  // Looks at one field that resets to 0 and one that resets to its own default, so merely zeroing
  // the slot is not taken for a reset unless that default is 0.
  const auto is_reset = [](u32 slot) {
    return Options::GetSlotField(kRecord, 0xD5784EF7, slot) == 0 &&
           Options::GetSlotField(kRecord, 0xADB5A410, slot) == OptionsSlot::kFifthFieldDefault;
  };
  struct Row {
    const char* what;
    std::vector<u32> arguments;
    bool slot0, slot1;
  };
  // Index 2 and a missing argument must act alike, while index 3 must leave both slots filled.
  const Row rows[] = {
      {"no argument resets both", {}, true, true},
      {"index 1", {1}, false, true},
      {"index 0", {0}, true, false},
      {"index 2 resets both", {2}, true, true},
      {"index 3 is refused", {3}, false, false},
  };
  for (const Row& row : rows) {
    // Both slots are filled again for each row; a slot reset by an earlier row would otherwise
    // pass as reset by this one.
    fill();
    Call(0x82437BE0, row.arguments);
    EXPECT_EQ(is_reset(0), row.slot0) << row.what;
    EXPECT_EQ(is_reset(1), row.slot1) << row.what;
  }
}

}  // namespace

/*
 * Gives scripts access to the option block by unpacking call arguments, passing them to the
 * options record's accessors and storing any answer in the call record. Every native goes through
 * Record, which marks the block used as a side effect, so even a getter or a refused write leaves
 * that mark. Setters write no result, apart from the field exchange, which answers the old value.
 * Results are typed as integer or identifier, and scripts see that type. Range checks on slots are
 * left to the record, while flag numbers and slot names are also filtered here.
 */
#include "port/game/script/natives/option_natives.h"

#include "port/game/core/options/options_record.h"
#include "port/game/script/game_globals/listed_ids.h"

namespace {

// Marks the block used and answers the options record's address.
u32 Record() { return GetOptionBlock().address(); }

u32 Payload(const NativeCallRecord* record, u32 index) { return record->ArgumentPayload(index); }
// Reduces the whole word to 0 or 1. An argument of 0x100 therefore counts as true, although its
// low byte is 0.
u32 Truth(const NativeCallRecord* record, u32 index) { return Payload(record, index) != 0 ? 1u : 0u; }

// Bit n of the 16-bit flag set; n is taken modulo 64, so 16 to 63 select
// no bit.
u16 FlagMask(u32 bit) {
  const u32 n = bit & 63;
  // The test keeps the shift below the width of the 32-bit value, as a longer shift is undefined.
  // Bits 16 to 31 are lost in the cast. So 67 becomes 3 and gives 0x0008, while 20 gives 0.
  return static_cast<u16>(n < 32 ? 1u << n : 0u);
}

}  // namespace

// guest 0x824379A0
void NativeSetOptionFlag(ScriptVm*, NativeCallRecord* record) {
  Options& options = *Translate<Options>(Record());
  const u16 mask = FlagMask(Payload(record, 0));
  const u16 bits = options.settingBits;
  // An empty mask leaves the bits as they were in both cases, so a flag number without a bit
  // changes nothing. The cast is needed because the operators widen to int.
  options.settingBits = static_cast<u16>(Truth(record, 1) != 0 ? bits | mask : bits & ~mask);
}
GUEST_FUNCTION(0x824379A0, NativeSetOptionFlag);

// guest 0x82437D38
void NativeGetOptionFlag(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::IsSettingFlagSet(Record(), Payload(record, 0))));
}
GUEST_FUNCTION(0x82437D38, NativeGetOptionFlag);

// guest 0x82437B08, 0x82437B50, 0x82437AC0, 0x82437A78, 0x82437B98
void NativeSetOptionLevelA(ScriptVm*, NativeCallRecord* record) { Options::SetLevel0(Record(), Payload(record, 0)); }
void NativeSetOptionLevelB(ScriptVm*, NativeCallRecord* record) { Options::SetLevel1(Record(), Payload(record, 0)); }
void NativeSetOptionLevelC(ScriptVm*, NativeCallRecord* record) { Options::SetLevel2(Record(), Payload(record, 0)); }
void NativeSetOptionLevelD(ScriptVm*, NativeCallRecord* record) { Options::SetLevel3(Record(), Payload(record, 0)); }
void NativeSetOptionLevelE(ScriptVm*, NativeCallRecord* record) { Options::SetLevel4(Record(), Payload(record, 0)); }
GUEST_FUNCTION(0x82437B08, NativeSetOptionLevelA);
GUEST_FUNCTION(0x82437B50, NativeSetOptionLevelB);
GUEST_FUNCTION(0x82437AC0, NativeSetOptionLevelC);
GUEST_FUNCTION(0x82437A78, NativeSetOptionLevelD);
GUEST_FUNCTION(0x82437B98, NativeSetOptionLevelE);

// guest 0x824380D0, 0x82438140, 0x82438060, 0x82437FF0, 0x824381B0
void NativeGetOptionLevelA(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetLevel0(Record())));
}
void NativeGetOptionLevelB(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetLevel1(Record())));
}
void NativeGetOptionLevelC(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetLevel2(Record())));
}
void NativeGetOptionLevelD(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetLevel3(Record())));
}
void NativeGetOptionLevelE(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetLevel4(Record())));
}
GUEST_FUNCTION(0x824380D0, NativeGetOptionLevelA);
GUEST_FUNCTION(0x82438140, NativeGetOptionLevelB);
GUEST_FUNCTION(0x82438060, NativeGetOptionLevelC);
GUEST_FUNCTION(0x82437FF0, NativeGetOptionLevelD);
GUEST_FUNCTION(0x824381B0, NativeGetOptionLevelE);

// guest 0x82437A38, 0x824379F8
void NativeSetOptionSwitchA(ScriptVm*, NativeCallRecord* record) { Options::SetStateFlag(Record(), Truth(record, 0)); }
void NativeSetOptionSwitchB(ScriptVm*, NativeCallRecord* record) { Options::SetSecondFlag(Record(), Truth(record, 0)); }
GUEST_FUNCTION(0x82437A38, NativeSetOptionSwitchA);
GUEST_FUNCTION(0x824379F8, NativeSetOptionSwitchB);

// guest 0x82437F80, 0x82437F10
void NativeGetOptionSwitchA(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetStateFlag(Record())));
}
void NativeGetOptionSwitchB(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetSecondFlag(Record())));
}
GUEST_FUNCTION(0x82437F80, NativeGetOptionSwitchA);
GUEST_FUNCTION(0x82437F10, NativeGetOptionSwitchB);

// guest 0x82438358
void NativeGetGameObjectOptionByte(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetEnabled(Record())));
}
GUEST_FUNCTION(0x82438358, NativeGetGameObjectOptionByte);

// guest 0x824382E8
void NativeGetStoredOptionId(ScriptVm*, NativeCallRecord* record) {
  // The word is answered as an identifier, not an integer, so the result carries a different type
  // from the other option getters above.
  record->SetResultId(Options::GetUserWord(Record()));
}
GUEST_FUNCTION(0x824382E8, NativeGetStoredOptionId);

// guest 0x82438730
void NativeIsIdListed(ScriptVm*, NativeCallRecord* record) {
  // Only the low byte of the check's answer counts; the upper bits are masked off before the
  // script sees it.
  record->SetResultInt(static_cast<s32>(ObjectIdSlots::Check(Record(), Payload(record, 0)) & 0xFF));
}
GUEST_FUNCTION(0x82438730, NativeIsIdListed);

// guest 0x824387B0
void NativeAddListedId(ScriptVm*, NativeCallRecord* record) { ObjectIdSlots::Add(Record(), Payload(record, 0)); }
GUEST_FUNCTION(0x824387B0, NativeAddListedId);

// guest 0x82437CB8
void NativeGrantNameBits(ScriptVm*, NativeCallRecord* record) { Options::GrantFeature(Record(), Payload(record, 0)); }
GUEST_FUNCTION(0x82437CB8, NativeGrantNameBits);

// guest 0x824386B0
void NativeIsNameIncomplete(ScriptVm*, NativeCallRecord* record) {
  // Answers 1 only while a name the feature table lists still lacks its grant. A name that is not
  // listed answers 0, the same as a granted one.
  record->SetResultInt(static_cast<s32>(Options::IsFeatureMissing(Record(), Payload(record, 0))));
}
GUEST_FUNCTION(0x824386B0, NativeIsNameIncomplete);

// guest 0x82438610
void NativeGetNameMaskLevel(ScriptVm*, NativeCallRecord* record) {
  record->SetResultInt(static_cast<s32>(Options::GetFeatureLevel(Record())));
}
GUEST_FUNCTION(0x82438610, NativeGetNameMaskLevel);

// guest 0x82437C28
void NativeSetSlotName(ScriptVm*, NativeCallRecord* record) {
  // Fetched before the name is tested, so the block is marked used even when the name is refused.
  const u32 options = Record();
  const u32 name = Payload(record, 1);
  // A granted-mask name is never a slot's name.
  if (name == 0 || FeatureMaskTable::Find(name) != 0) {
    return;
  }
  // The script passes slot then name, while the accessor takes field, slot and value.
  Options::SetSlotField(options, kSlotNameField, Payload(record, 0), name);
}
GUEST_FUNCTION(0x82437C28, NativeSetSlotName);

// guest 0x824383C8
void NativeGetSlotNameCode(ScriptVm*, NativeCallRecord* record) {
  const u32 name = Options::GetSlotField(Record(), kSlotNameField, Payload(record, 0));
  s32 code = -1;
  // The code is the position in kSlotNames, so 0xB53981EE answers 2; reordering that table would
  // change what scripts receive. A refused slot reads as 0, which is not in the table, and so
  // answers -1.
  for (s32 i = 0; i < 4; ++i) {
    if (kSlotNames[i] == name) {
      code = i;
      break;
    }
  }
  record->SetResultInt(code);
}
GUEST_FUNCTION(0x824383C8, NativeGetSlotNameCode);

// guest 0x824384E8
void NativeGetSlotField(ScriptVm*, NativeCallRecord* record) {
  record->SetResultId(Options::GetSlotField(Record(), Payload(record, 0), Payload(record, 1)));
}
GUEST_FUNCTION(0x824384E8, NativeGetSlotField);

// guest 0x82438588
void NativeExchangeSlotField(ScriptVm*, NativeCallRecord* record) {
  // SetSlotField returns what the field held before, which makes this an exchange: writing 6 over
  // 5 answers 5. An unknown field or a refused slot answers 0 and stores nothing.
  record->SetResultId(Options::SetSlotField(Record(), Payload(record, 0), Payload(record, 1), Payload(record, 2)));
}
GUEST_FUNCTION(0x82438588, NativeExchangeSlotField);

// guest 0x82437BE0
void NativeResetSlots(ScriptVm*, NativeCallRecord* record) {
  constexpr u32 kBothSlots = 2;
  // The count is compared as signed, so zero or a negative count means no argument. The payload is
  // read only when there is one, because an unset argument must not pick the slot.
  const u32 index = static_cast<s32>(record->argumentCount.value()) <= 0 ? kBothSlots : Payload(record, 0);
  Options::ResetSlot(Record(), index);
}
GUEST_FUNCTION(0x82437BE0, NativeResetSlots);

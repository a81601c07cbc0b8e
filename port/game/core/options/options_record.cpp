/*
 * Keeps the game's options in a guest memory record: levels, flags, bit sets and slots of five
 * words. Apart from GetOptionBlock, the record's methods take its guest address, which R turns
 * into a host reference without a check. Slot access goes through a bounds check and then a search
 * by field identifier, and features are granted and tested by name through a mask table that ends
 * in a zero name.
 */
#include "port/game/core/options/options_record.h"

#include <array>
#include <cstring>

namespace {

// The system object's operation that answers its current state identifier:
// the twentieth slot of its class table.
constexpr u32 kSystemStateIdSlot = 19 * 4;

constexpr u32 kToggleFlagAddress = 0x8267CC5F;
// The system object's instance word (the system library builds on this
// one, so it is read here by address).
constexpr u32 kSystemServicesInstance = 0x8267CD38;

Options& R(u32 record) { return *Translate<Options>(record); }

// Slot record `index`, or null for an index that would reach past the two
// records: scripts pass the index, so it is refused rather than followed.
OptionsSlot* Slot(u32 record, u32 index) {
  if (index >= Options::kSlotCount) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Options slot record {} refused: there are {}", index, Options::kSlotCount);
    return nullptr;
  }
  return &R(record).slots[index];
}

// Without a system object no identifier matches, so ResetDefaults then sets stateFlag to 1.
bool SystemStateIs(u32 system, u32 id) {
  return system != 0 && GuestVirtualCall<u32>(system, kSystemStateIdSlot) == id;
}

}  // namespace

// The first call sets bit 0 of the guard and keeps its other bits. The options are not filled in
// here; ResetDefaults gives them their values.
Options& GetOptionBlock() {
  OptionBlock& block = *Translate<OptionBlock>(kOptionBlockAddress);
  if ((block.guard & 1u) == 0) {
    block.guard = block.guard | 1u;
  }
  return block.options;
}

u8& UprightSpritesFlag() { return *Translate<u8>(kToggleFlagAddress); }

// The position of an identifier in kFieldIds is the position of its word in the slot, so the third
// one gives slot + 8. The answer 0 means no such field, and callers must test for it before
// loading.
u32 OptionsSlot::FindField(u32 slot, u32 field_id) {
  for (u32 i = 0; i < 5; ++i) {
    if (kFieldIds[i] == field_id) {
      return slot + i * 4;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8249B3D8, OptionsSlot::FindField);

void Options::ResetDefaults(u32 record) {
  Options& options = R(record);
  // Clears only the first kStoredSize bytes, and has to come before the assignments below, since
  // it would wipe any default stored within that range.
  std::memset(&options, 0, kStoredSize);
  // The state is asked again for the second identifier, as the game does.
  const u32 system = Load<u32>(kSystemServicesInstance);
  // The second query is made only when the first identifier does not match.
  const bool clearing = SystemStateIs(system, kStateClearingIdA) || SystemStateIs(system, kStateClearingIdB);
  options.stateFlag = clearing ? 0 : 1;
  options.secondFlag = 0;
  for (u8& level : options.levels) {
    level = kLevelDefault;
  }
  options.settingBits = 0;
  options.enabled = 1;
  ResetSlot(record, 0);
  ResetSlot(record, 1);
}

// Keeps the low eight bits, as the other level and flag setters do: 0x105 is stored as 5, and
// 0x100 as 0.
void Options::SetLevel1(u32 record, u32 value) { R(record).levels[1] = static_cast<u8>(value); }
void Options::SetLevel2(u32 record, u32 value) { R(record).levels[2] = static_cast<u8>(value); }
u32 Options::GetLevel3(u32 record) { return R(record).levels[3]; }
void Options::SetStateFlag(u32 record, u32 value) { R(record).stateFlag = static_cast<u8>(value); }
void Options::SetSecondFlag(u32 record, u32 value) { R(record).secondFlag = static_cast<u8>(value); }
void Options::SetEnabled(u32 record, u32 value) { R(record).enabled = static_cast<u8>(value); }

u32 Options::TestBitA(u32 record, u32 bit) {
  const u32 n = bit & 63;
  // Shifting a 32-bit value by 32 or more is undefined in C++, so 32 to 63 get an empty mask
  // instead. Bit 33 answers 0, while 65 wraps to 1 and tests mask 2.
  const u32 mask = n < 32 ? 1u << n : 0;
  return (R(record).featureBits & mask) != 0 ? 1 : 0;
}

void Options::ResetSlot(u32 record, u32 index) {
  // Index 2 stands for both slots and has to be caught before Slot, which would refuse it.
  if (index == 2) {
    ResetSlot(record, 0);
    ResetSlot(record, 1);
    return;
  }
  OptionsSlot* slot = Slot(record, index);
  if (slot == nullptr) {
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    slot->fields[i] = 0;
  }
  slot->fields[4] = OptionsSlot::kFifthFieldDefault;
}
GUEST_FUNCTION(0x8249B580, Options::ResetSlot);

u32 Options::SetSlotField(u32 record, u32 field_id, u32 index, u32 value) {
  // This identifier flips one global flag, so record, index and value play no part. Any non-zero
  // flag becomes 0, and two calls bring a flag of 0 or 1 back to where it was.
  if (field_id == kToggleFieldId) {
    u8& flag = UprightSpritesFlag();
    const u8 previous = flag;
    flag = previous == 0 ? 1 : 0;
    return previous;
  }
  OptionsSlot* slot = Slot(record, index);
  if (slot == nullptr) {
    return 0;
  }
  // FindField works on guest addresses, so the checked host pointer is turned back into one.
  const u32 field = OptionsSlot::FindField(tol::memory::HostToGuest(slot), field_id);
  if (field == 0) {
    // A refused index and an unknown field both answer 0, the same as a field that held 0 before.
    return 0;
  }
  const u32 previous = Load<u32>(field);
  Store<u32>(field, value);
  return previous;
}
GUEST_FUNCTION(0x8249B610, Options::SetSlotField);

u32 Options::GetLevel0(u32 record) { return R(record).levels[0]; }
void Options::SetLevel0(u32 record, u32 value) { R(record).levels[0] = static_cast<u8>(value); }
u32 Options::GetLevel1(u32 record) { return R(record).levels[1]; }
u32 Options::GetLevel2(u32 record) { return R(record).levels[2]; }
void Options::SetLevel3(u32 record, u32 value) { R(record).levels[3] = static_cast<u8>(value); }
u32 Options::GetLevel4(u32 record) { return R(record).levels[4]; }
void Options::SetLevel4(u32 record, u32 value) { R(record).levels[4] = static_cast<u8>(value); }
u32 Options::GetStateFlag(u32 record) { return R(record).stateFlag; }
u32 Options::GetSecondFlag(u32 record) { return R(record).secondFlag; }
u32 Options::GetEnabled(u32 record) { return R(record).enabled; }
u32 Options::GetUserWord(u32 record) { return R(record).userWord; }
void Options::SetUserWord(u32 record, u32 value) { R(record).userWord = value; }

namespace {

// Bit n of a 32-bit word, n taken modulo 64 as the shift unit does: 32 to
// 63 select no bit.
u32 BitMask(u32 bit) {
  const u32 n = bit & 63;
  return n < 32 ? 1u << n : 0u;
}

// The game image's feature mask table; its contents past the first name
// are the game data's.
constexpr std::array<FeatureMaskEntry, 5> kFeatureMasks = {{
    {FeatureMaskTable::kFirstFeature, 0x1},
    {0x2A4D7E11, 0x2},
    {0x5B0C93D4, 0x4},
    {0x7E6F0A28, 0x6},
    {0, 0},
}};
// The table lives in guest memory because Find walks it by guest address.
const GuestGlobal<std::array<FeatureMaskEntry, 5>> g_feature_masks("FeatureMaskTable", kFeatureMasks);

}  // namespace

u32 Options::IsSettingFlagSet(u32 record, u32 bit) { return (R(record).settingBits & BitMask(bit)) != 0 ? 1 : 0; }
void Options::ClearSettingFlag(u32 record, u32 bit) {
  // The complement is 32 bits wide and is cut back to 16 for the field. Clearing bit 2 of 0x0005
  // leaves 0x0001; bit numbers from 16 to 63 change nothing.
  R(record).settingBits = static_cast<u16>(R(record).settingBits & ~BitMask(bit));
}
void Options::SetMarkBit(u32 record, u32 bit) { R(record).markBits = R(record).markBits | BitMask(bit); }
// The answer is inverted: 1 means not marked. Numbers 32 to 63 have an empty mask and so also
// answer 1.
u32 Options::IsMarkBitClear(u32 record, u32 bit) { return (R(record).markBits & BitMask(bit)) == 0 ? 1 : 0; }

u32 FeatureMaskTable::Address() { return g_feature_masks.address(); }

u32 FeatureMaskTable::Find(u32 name) {
  // The loop has no count; only an entry with name 0 ends a failed search, so the table must keep
  // its last row.
  for (u32 entry = Address();; entry += sizeof(FeatureMaskEntry)) {
    const auto& e = *Translate<FeatureMaskEntry>(entry);
    if (e.name == 0u) {
      return 0;
    }
    if (e.name == name) {
      return e.mask;
    }
  }
}

// An unknown name gives mask 0 and changes nothing. Bits are only added, and one name may bring
// several: mask 0x6 sets both 2 and 4.
void Options::GrantFeature(u32 record, u32 name) {
  R(record).featureBits = R(record).featureBits | FeatureMaskTable::Find(name);
}

u32 Options::IsFeatureMissing(u32 record, u32 name) {
  const u32 mask = FeatureMaskTable::Find(name);
  // All bits of the mask are required: with mask 6 and featureBits 2 the feature is missing. An
  // unknown name has mask 0 and is never reported missing.
  return mask != 0 && (R(record).featureBits & mask) != mask ? 1 : 0;
}

// The highest bit decides, whether or not the lower ones are set: bits 4 and 1 without 2 still
// give 3.
u32 Options::GetFeatureLevel(u32 record) {
  const u32 bits = R(record).featureBits;
  if ((bits & 4) != 0) {
    return 3;
  }
  if ((bits & 2) != 0) {
    return 2;
  }
  return (bits & 1) != 0 ? 1 : 0;
}

// Unlike SetSlotField, this gives kToggleFieldId no special treatment; it is looked up among the
// slot's fields like any other identifier.
u32 Options::GetSlotField(u32 record, u32 field_id, u32 index) {
  OptionsSlot* slot = Slot(record, index);
  if (slot == nullptr) {
    return 0;
  }
  const u32 field = OptionsSlot::FindField(tol::memory::HostToGuest(slot), field_id);
  return field != 0 ? Load<u32>(field) : 0u;
}

#pragma once

// The player's options: one static record in the option block, reset to
// its defaults at start-up, stored byte for byte (its first 500 bytes) as
// the data of the options save image, and read and changed by script
// natives and game objects through one-field accessors. Two slot records of
// five words address their fields by name identifier.
//
// The option block is the record behind a construction guard word 8 bytes
// before it; every user sets the guard's bit 0 before touching the record
// (GetOptionBlock does).
//
// The start-up and frame-loop code know the same operations as Init,
// ResetRecord, ExchangeRecordField and FindRecordField, and count the
// levels from 1 (their SetLevel2 is SetLevel1 here).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Five words, each addressed by a field identifier.
struct OptionsSlot {
  be<u32> fields[5];

  static constexpr u32 kFieldIds[5] = {0xD5784EF7, 0xEDD57020, 0x0C5DCBA0, 0x03143FE8, 0xADB5A410};
  static constexpr u32 kFifthFieldDefault = 0x92B38A50;

  // guest 0x8249B3D8: the address of the field with that identifier, 0 for
  // any other identifier.
  static u32 FindField(u32 slot, u32 field_id);
};
static_assert(sizeof(OptionsSlot) == 20);

struct Options {
  be<u16> settingBits;        // +0: bit n is 1 << n
  u8 levels[5];               // +2: levels 0 to 4
  u8 stateFlag;               // +7: 0 in the two system states that ask for it
  u8 secondFlag;              // +8
  u8 otherFields[403];        // +9: fields of other operations
  be<u32> objectIdSlots[10];  // +412: filled from the front, 0 empty
  be<u32> featureBits;        // +452: bit set A
  be<u32> markBits;           // +456: bit set B
  OptionsSlot slots[2];       // +460
  u8 enabled;                 // +500: not in the save image
  u8 padding[3];
  be<u32> userWord;  // +504: not in the save image, never reset

  static constexpr u32 kStoredSize = 500;
  static constexpr u32 kSlotCount = 2;
  static constexpr u8 kLevelDefault = 8;
  // System state identifiers in which the state flag resets to 0.
  static constexpr u32 kStateClearingIdA = 0xA6F080D8;
  static constexpr u32 kStateClearingIdB = 0x3F977099;
  // The field identifier that does not address a slot field: it toggles
  // the flag byte of UprightSpritesFlag instead.
  static constexpr u32 kToggleFieldId = 0x3C3D3A67;

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Zeroes the stored part, asks the system object for its state identifier
  // for the state flag, sets the levels to 8 and the enabled flag to 1 and
  // resets both slot records.
  static void ResetDefaults(u32 record);

  // One-field accessors: setters store the low byte of the value, getters
  // answer the byte zero-extended.
  static void SetLevel1(u32 record, u32 value);
  static void SetLevel2(u32 record, u32 value);
  static u32 GetLevel3(u32 record);
  static void SetStateFlag(u32 record, u32 value);
  static void SetSecondFlag(u32 record, u32 value);
  static void SetEnabled(u32 record, u32 value);

  // 1 when bit n of bit set A is set; n is taken modulo 64 and 32 to 63
  // select no bit.
  static u32 TestBitA(u32 record, u32 bit);

  // guest 0x8249B580: index 2 resets slot record 0 and then 1; index 0 or 1
  // resets that one (four fields 0, the fifth 0x92B38A50).
  static void ResetSlot(u32 record, u32 index);

  // guest 0x8249B610: stores value in the field of slot record `index` and
  // answers the previous value, 0 when the identifier names no field.
  // kToggleFieldId toggles the flag byte instead and answers its old value.
  static u32 SetSlotField(u32 record, u32 field_id, u32 index, u32 value);

  // The remaining one-field accessors.
  static u32 GetLevel0(u32 record);
  static void SetLevel0(u32 record, u32 value);
  static u32 GetLevel1(u32 record);
  static u32 GetLevel2(u32 record);
  static void SetLevel3(u32 record, u32 value);
  static u32 GetLevel4(u32 record);
  static void SetLevel4(u32 record, u32 value);
  static u32 GetStateFlag(u32 record);
  static u32 GetSecondFlag(u32 record);
  static u32 GetEnabled(u32 record);
  static u32 GetUserWord(u32 record);
  static void SetUserWord(u32 record, u32 value);

  // Setting and mark bits; n is taken modulo 64 and 32 to 63 select no bit.
  static u32 IsSettingFlagSet(u32 record, u32 bit);
  static void ClearSettingFlag(u32 record, u32 bit);
  static void SetMarkBit(u32 record, u32 bit);
  static u32 IsMarkBitClear(u32 record, u32 bit);

  // Features granted by name through the feature mask table.
  static void GrantFeature(u32 record, u32 name);
  static u32 IsFeatureMissing(u32 record, u32 name);
  static u32 GetFeatureLevel(u32 record);

  // The field's value in slot record `index` (0 or 1), 0 when the
  // identifier names no field.
  static u32 GetSlotField(u32 record, u32 field_id, u32 index);

  // The option levels into the scaled values the rest of the game reads
  // (the frame loop's operation).
  static void ApplyLevel();

  // The two below read the script machine's globals and are defined with the
  // listed identifiers (script/game_globals/listed_ids.h).
  // guest 0x8243C7C0
  // Records the listed-identifier table's keys that ObjectIdSlots::Check
  // accepts, in key order, in the words from +12 up to the kept slots.
  static void CollectListedIds();
  // guest 0x8243C748
  // Offers every non-zero recorded identifier to ObjectIdSlots::Add.
  static void RestoreListedIds();
  static constexpr u32 kRecordedIdsOffset = 12;
  static constexpr u32 kRecordedIdCount = 100;
};

// The game's table of feature names and their masks: 8-byte entries ended
// by an entry whose identifier is 0.
struct FeatureMaskEntry {
  be<u32> name;
  be<u32> mask;
};
static_assert(sizeof(FeatureMaskEntry) == 8);
namespace FeatureMaskTable {
inline constexpr u32 kFirstFeature = 0xC1DCE7F9;
// The mask of the first entry named `name`, 0 when none is.
u32 Find(u32 name);
// The table the game reads (the game image's constant data).
u32 Address();
}  // namespace FeatureMaskTable

static_assert(offsetof(Options, levels) == 2 && offsetof(Options, stateFlag) == 7);
static_assert(offsetof(Options, secondFlag) == 8 && offsetof(Options, objectIdSlots) == 412);
static_assert(offsetof(Options, featureBits) == 452 && offsetof(Options, markBits) == 456);
static_assert(offsetof(Options, slots) == 460 && offsetof(Options, enabled) == 500);
static_assert(Options::kRecordedIdsOffset + 4 * Options::kRecordedIdCount == offsetof(Options, objectIdSlots));
static_assert(offsetof(Options, userWord) == 504 && sizeof(Options) == 508);
static_assert(std::is_trivially_copyable_v<Options>);

// The option block: the construction guard word, a word no code reads,
// then the options record.
struct OptionBlock {
  be<u32> guard;    // +0: bit 0 set once the block has been used
  be<u32> word4;    // +4
  Options options;  // +8
};
static_assert(offsetof(OptionBlock, options) == 8);
static_assert(std::is_trivially_copyable_v<OptionBlock>);

inline constexpr u32 kOptionBlockAddress = 0x8315DC10;
inline constexpr u32 kOptionsAddress = kOptionBlockAddress + offsetof(OptionBlock, options);
static_assert(kOptionsAddress == 0x8315DC18);

// Marks the block used (its guard's bit 0) and answers the options record.
Options& GetOptionBlock();

// The flag byte the toggle identifier of Options::SetSlotField flips.
u8& UprightSpritesFlag();

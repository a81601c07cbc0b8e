#include "port/game/core/util/options_record.h"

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

bool SystemStateIs(u32 system, u32 id) {
  return system != 0 && GuestVirtualCall<u32>(system, kSystemStateIdSlot) == id;
}

}  // namespace

Options& GetOptionBlock() {
  OptionBlock& block = *Translate<OptionBlock>(kOptionBlockAddress);
  if ((block.guard & 1u) == 0) {
    block.guard = block.guard | 1u;
  }
  return block.options;
}

u8& UprightSpritesFlag() { return *Translate<u8>(kToggleFlagAddress); }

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
  std::memset(&options, 0, kStoredSize);
  // The state is asked again for the second identifier, as the game does.
  const u32 system = Load<u32>(kSystemServicesInstance);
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

void Options::SetLevel1(u32 record, u32 value) { R(record).levels[1] = static_cast<u8>(value); }
void Options::SetLevel2(u32 record, u32 value) { R(record).levels[2] = static_cast<u8>(value); }
u32 Options::GetLevel3(u32 record) { return R(record).levels[3]; }
void Options::SetStateFlag(u32 record, u32 value) { R(record).stateFlag = static_cast<u8>(value); }
void Options::SetSecondFlag(u32 record, u32 value) { R(record).secondFlag = static_cast<u8>(value); }
void Options::SetEnabled(u32 record, u32 value) { R(record).enabled = static_cast<u8>(value); }

u32 Options::TestBitA(u32 record, u32 bit) {
  const u32 n = bit & 63;
  const u32 mask = n < 32 ? 1u << n : 0;
  return (R(record).featureBits & mask) != 0 ? 1 : 0;
}

void Options::ResetSlot(u32 record, u32 index) {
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
  const u32 field = OptionsSlot::FindField(tol::memory::HostToGuest(slot), field_id);
  if (field == 0) {
    return 0;
  }
  const u32 previous = Load<u32>(field);
  Store<u32>(field, value);
  return previous;
}
GUEST_FUNCTION(0x8249B610, Options::SetSlotField);

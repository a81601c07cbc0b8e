#include "port/game/core/options/options_record.h"

#include <array>
#include <cstring>

#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"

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
const GuestGlobal<std::array<FeatureMaskEntry, 5>> g_feature_masks("FeatureMaskTable", kFeatureMasks);

}  // namespace

u32 Options::IsSettingFlagSet(u32 record, u32 bit) { return (R(record).settingBits & BitMask(bit)) != 0 ? 1 : 0; }
void Options::ClearSettingFlag(u32 record, u32 bit) {
  R(record).settingBits = static_cast<u16>(R(record).settingBits & ~BitMask(bit));
}
void Options::SetMarkBit(u32 record, u32 bit) { R(record).markBits = R(record).markBits | BitMask(bit); }
u32 Options::IsMarkBitClear(u32 record, u32 bit) { return (R(record).markBits & BitMask(bit)) == 0 ? 1 : 0; }

u32 FeatureMaskTable::Address() { return g_feature_masks.address(); }

u32 FeatureMaskTable::Find(u32 name) {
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

void Options::GrantFeature(u32 record, u32 name) {
  R(record).featureBits = R(record).featureBits | FeatureMaskTable::Find(name);
}

u32 Options::IsFeatureMissing(u32 record, u32 name) {
  const u32 mask = FeatureMaskTable::Find(name);
  return mask != 0 && (R(record).featureBits & mask) != mask ? 1 : 0;
}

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

u32 Options::GetSlotField(u32 record, u32 field_id, u32 index) {
  OptionsSlot* slot = Slot(record, index);
  if (slot == nullptr) {
    return 0;
  }
  const u32 field = OptionsSlot::FindField(tol::memory::HostToGuest(slot), field_id);
  return field != 0 ? Load<u32>(field) : 0u;
}

namespace {

// The listed-identifier table: a global script table keyed by unsigned
// identifiers whose values are arrays with the flag third. Every copy taken
// is released when this goes.
class ListedIdLookup {
 public:
  explicit ListedIdLookup(u32 id) : frame_(3 * sizeof(ScriptValue)) {
    table_ = frame_.as<ScriptValue>();
    key_ = table_ + 1;
    entry_ = table_ + 2;
    key_->payload = 0;
    key_->type = ScriptType::Nil;
    entry_->payload = 0;
    entry_->type = ScriptType::Nil;
    GlobalValue::Get(table_, NameId(ObjectIdSlots::kTableName));
    if (table_->type != ScriptType::Table || id == 0) {
      return;
    }
    key_->Construct(id, ScriptType::UInt);
    ScriptTable::Get(ScriptTable::Descriptor(), table_->payload, key_, entry_);
    if (entry_->type == ScriptType::Nil || entry_->payload == 0) {
      return;
    }
    // The game traps on anything but an array here and carries on.
    if (GuestCheck(entry_->type == ScriptType::Array)) {
      found_ = true;
    }
  }
  ~ListedIdLookup() {
    entry_->Release();
    key_->Release();
    table_->Release();
  }
  ListedIdLookup(const ListedIdLookup&) = delete;
  ListedIdLookup& operator=(const ListedIdLookup&) = delete;

  // An array entry was found for the identifier.
  bool found() const { return found_; }
  // The entry's flag element, or 0 when the array is shorter than three.
  u32 FlagElement() const {
    if (!found_ || ScriptArray::Length(entry_) < 3) {
      return 0;
    }
    return ScriptArray::ElementAddress(entry_, 2);
  }

 private:
  GuestStackFrame frame_;
  ScriptValue* table_ = nullptr;
  ScriptValue* key_ = nullptr;
  ScriptValue* entry_ = nullptr;
  bool found_ = false;
};

}  // namespace

u32 ObjectIdSlots::Check(u32 record, u32 id) {
  const Options& options = R(record);
  for (u32 i = 0; i < 10; ++i) {
    const u32 slot = options.objectIdSlots[i];
    if (slot == 0) {
      break;
    }
    if (slot == id) {
      return 1;
    }
  }
  const ListedIdLookup lookup(id);
  const u32 element = lookup.FlagElement();
  if (element == 0) {
    return 0;
  }
  // A referenced copy of the element is what the game compares.
  GuestStackFrame frame(sizeof(ScriptValue));
  auto* flag = frame.as<ScriptValue>();
  flag->CopyConstruct(Translate<ScriptValue>(element));
  const bool set = flag->payload == 1;
  flag->Release();
  return set ? 1 : 0;
}

void ObjectIdSlots::Add(u32 record, u32 id) {
  const ListedIdLookup lookup(id);
  if (lookup.found()) {
    const u32 element = lookup.FlagElement();
    if (element != 0) {
      GuestStackFrame frame(sizeof(ScriptValue));
      auto* one = frame.as<ScriptValue>();
      one->Construct(1, ScriptType::Int);
      Translate<ScriptValue>(element)->Assign(one);
      one->Release();
    }
    return;
  }
  if (id == 0) {
    return;
  }
  Options& options = R(record);
  for (u32 i = 0; i < 10; ++i) {
    const u32 slot = options.objectIdSlots[i];
    if (slot == 0 || slot == id) {
      options.objectIdSlots[i] = id;
      return;
    }
  }
}

void Options::CollectListedIds() {
  const u32 record = GetOptionBlock().address();
  GuestStackFrame frame(3 * sizeof(ScriptValue));
  ScriptValue* table = frame.as<ScriptValue>();
  ScriptValue* keys = table + 1;
  ScriptValue* key = table + 2;
  GlobalValue::Get(table, NameId(ObjectIdSlots::kTableName));
  // The game read any other value as a table's entry count; only a table
  // has keys to record.
  if (table->type != ScriptType::Table) {
    table->Release();
    return;
  }
  const s32 n = ScriptTable::At(table->payload).count;
  *keys = ScriptValue{};
  ScriptTable::KeysToArray(ScriptTable::Descriptor(), table->payload, keys);
  const s32 array_code = Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code;
  u32 out = record + kRecordedIdsOffset;
  const u32 end = record + offsetof(Options, objectIdSlots);
  for (s32 i = 0; i < n; ++i) {
    // A failed type check is the game's trap; the key is then not taken.
    if (!GuestCheck(keys->type == array_code)) {
      continue;
    }
    key->CopyConstruct(Translate<ScriptValue>(ScriptArray::ElementAddress(keys, i)));
    if (ObjectIdSlots::Check(record, key->payload) != 0 && out < end) {
      Store<u32>(out, key->payload);
      out += 4;
    }
    key->Release();
  }
  keys->Release();
  table->Release();
}
GUEST_FUNCTION(0x8243C7C0, Options::CollectListedIds);

void Options::RestoreListedIds() {
  const u32 record = GetOptionBlock().address();
  for (u32 i = 0; i < kRecordedIdCount; ++i) {
    const u32 id = Load<u32>(record + kRecordedIdsOffset + i * 4);
    if (id != 0) {
      ObjectIdSlots::Add(record, id);
    }
  }
}
GUEST_FUNCTION(0x8243C748, Options::RestoreListedIds);

GUEST_FUNCTION(0x8249BAB8, ObjectIdSlots::Check);
GUEST_FUNCTION(0x8249BD50, ObjectIdSlots::Add);

u32 GlobalValue::MatchesFixedId() {
  GuestStackFrame frame(sizeof(ScriptValue));
  auto* value = frame.as<ScriptValue>();
  GlobalValue::Get(value, NameId(kFixedIdValueName));
  const bool match = value->type != 0 && value->payload == kFixedIdValue;
  value->Release();
  return match ? 1 : 0;
}

#include "port/game/script/game_globals/listed_ids.h"

#include "port/game/core/names/name_hash.h"
#include "port/game/core/options/options_record.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"

namespace {

Options& R(u32 record) { return *Translate<Options>(record); }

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

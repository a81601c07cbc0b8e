/*
 * Turns stored sound-data records into live ones and back. ResolveLoaded finds the allocation that
 * holds a record, ResolveReferencesWithin checks the record's offsets against it, and
 * ResolveReferences then turns them into addresses and hands the format record to its class's
 * fix-up. Unrelocate undoes this in an order that keeps the addresses usable until the last call
 * that needs them. The start-up part builds the prototype record and registers the class tables
 * that the look-up by type identifier draws on.
 */
#include "port/game/sound/objects/wave_data.h"

#include <array>

#include "kit/core/byte_order.h"
#include "kit/core/guest_globals.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/sound_records.h"
#include "port/game/sound/service/object_registry.h"
#include "port/generated/default/port_addresses.h"

namespace {

WaveData& W(u32 record) { return *Translate<WaveData>(record); }

// Reverses the word in place; a second call restores it: 0x11223344 becomes 0x44332211 and back.
void ReverseWord(u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); }
void ReverseHalf(u32 address) { Store<u16>(address, tol::ByteSwap(Load<u16>(address))); }

u32 AnswerZero(u32 /*record*/) { return 0; }
GUEST_FUNCTION(orv::addr::kWaveRecordAnswerZero, AnswerZero);

// A stored format record keeps no table: taking the live one away again is
// all its un-fix-up does; it holds no pointers of its own to move.
u32 FormatUnrelocate(u32 format, u32 /*base*/, u32 /*restore_header*/) {
  // With the table word 0, WaveData::Unrelocate skips its restore-header call for this record, as
  // there is no table left to call through.
  Store<u32>(format, 0);
  return 0;
}
GUEST_FUNCTION(orv::addr::kWaveFormatUnrelocate, FormatUnrelocate);

u32 WaveDataDestroy(u32 record, u32 flags) {
  NamedObject::DestructBase(record);
  // Only bit 0 asks for the memory to be freed: flags 1 or 3 free it, 2 does not. The returned
  // address is then no longer usable as a record.
  if ((flags & 1) != 0) {
    FreeMemory(record);
  }
  return record;
}
GUEST_FUNCTION(orv::addr::kWaveDataDestroy, WaveDataDestroy);

void WaveDataReverse(u32 record) { WaveData::ReverseByteOrder(record); }
GUEST_FUNCTION(orv::addr::kWaveDataReverseByteOrder, WaveDataReverse);

const tol::GuestGlobal<std::array<be<u32>, 4>> g_format_table("WaveFormatRecord class table",
                                                              std::array<be<u32>, 4>{
                                                                  be<u32>{0}, be<u32>{orv::addr::kWaveFormatUnrelocate},
                                                                  be<u32>{orv::addr::kWaveRecordAnswerZero},
                                                                  be<u32>{orv::addr::kWaveRecordAnswerZero}});

// Exactly 1 counts as ready; another nonzero value does not.
u32 WaveDataIsReady(u32 record) { return Translate<WaveData>(record)->formatApplied == 1 ? 1 : 0; }
GUEST_FUNCTION(orv::addr::kWaveDataIsReady, WaveDataIsReady);

GUEST_FUNCTION(orv::addr::kWaveDataResolveLoaded, WaveData::ResolveLoaded);

constexpr u32 kDataSlots = wave_data_slot::kResolveLoaded / 4 + 1;
std::array<be<u32>, kDataSlots> DataTable() {
  // Slots without an entry below stay 0, so a new virtual call on these records needs its slot
  // filled here.
  std::array<be<u32>, kDataSlots> slots{};
  slots[framework_slot::kDestroy / 4] = orv::addr::kWaveDataDestroy;
  slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kWaveDataReverseByteOrder;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  slots[wave_data_slot::kIsReady / 4] = orv::addr::kWaveDataIsReady;
  slots[wave_data_slot::kResolveLoaded / 4] = orv::addr::kWaveDataResolveLoaded;
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, kDataSlots>> g_data_table("WaveData class table", DataTable());
tol::GuestGlobal<WaveData> g_prototype("WaveData prototype");
tol::GuestGlobal<std::array<char, kWaveDataPrototypeName.size() + 1>> g_prototype_name("WaveData prototype name", [] {
  // One char longer than the name and zeroed first, as the copy writes no ending zero of its own.
  std::array<char, kWaveDataPrototypeName.size() + 1> text{};
  kWaveDataPrototypeName.copy(text.data(), kWaveDataPrototypeName.size());
  return text;
}());

// The bank's buffer the record's data pointer is measured from, or 0.
u32 BankBuffer(u32 record, u32 registry) {
  const u32 bank_id = W(record).bankReference;
  // Answer 0 leaves the data pointer as it is, which is also what happens when the bank is not
  // among the registry's pending ones.
  if (bank_id == 0u || registry == 0u) {
    return 0;
  }
  const u32 bank = ObjectRegistry::FindPendingById(registry, bank_id);
  return bank == 0u ? 0u : Load<u32>(bank + kPendingDataBuffer);
}

// The classes whose records the loaders make live, entered in the order
// the look-up tries them. Loaded sound-data records take their table from
// the prototype, which the start-up builds.
struct LoadableClasses {
  LoadableClasses() {
    using FrameworkTypes::RegisterClass;
    // Registered as functions, not values: this object is constructed before the start-up has
    // built the prototype, so its table can only be read when a look-up asks.
    RegisterClass(&WaveData::ClassId, [] { return u32{Translate<WaveData>(WaveDataPrototype())->base.classTable}; });
    RegisterClass(&DataReferenceTypeId, &DataReferenceClassTable);
    RegisterClass(&LevelControlTypeId, &LevelControlClassTable);
    RegisterClass(&WaveFormatTypeId, &WaveFormatClassTable);
    RegisterClass(&OwnedObjectTypeId, [] { return kOwnedObjectClassTable; });
    RegisterClass(&AttenuatedObjectTypeId, [] { return kAttenuatedObjectClassTable; });
    RegisterClass(&OwnedObjectGroupTypeId, &OwnedObjectGroupClassTable);
    RegisterClass(&CommonObjectTypeId, [] { return kCommonObjectClassTable; });
    // A data file's banks are data references and its records of the
    // second kind sound-data records: the image's own type words name them
    // there. A word the start-up has not filled names no class.
    RegisterClass([] { return Load<u32>(kBankTypeWord); },
                  [] { return Load<u32>(kBankTypeWord) != 0 ? DataReferenceClassTable() : 0u; });
    RegisterClass([] { return Load<u32>(kLinkedRecordTypeWord); },
                  [] {
                    return Load<u32>(kLinkedRecordTypeWord) != 0
                               ? u32{Translate<WaveData>(WaveDataPrototype())->base.classTable}
                               : 0u;
                  });
  }
};
// Exists for its constructor, which does the registering.
const LoadableClasses g_loadable_classes;

void BuildPrototype() { WaveData::ConstructPrototype(); }
GUEST_FUNCTION(orv::addr::kWaveDataPrototypeInit, BuildPrototype);
const StaticInitialiserRegistrar g_prototype_init(orv::addr::kWaveDataPrototypeInit, &BuildPrototype);

}  // namespace

u32 WaveFormatTypeId() { return NameId(kWaveFormatClassName); }
u32 WaveFormatClassTable() { return g_format_table.address(); }
u32 WaveDataClassTable() { return g_data_table.address(); }
u32 WaveDataPrototype() { return g_prototype.address(); }

void WaveData::Construct(u32 record) {
  WaveData& w = W(record);
  w.base.classTable = WaveDataClassTable();
  w.base.typeNameId = ClassId();
  // Sets the base fields by hand and leaves the record without a name identifier, unlike the
  // prototype, which is built from its name.
  w.base.identifier = 0;
  Reset(record);
}

void WaveData::ConstructPrototype() {
  const u32 record = WaveDataPrototype();
  NamedObject::ConstructBase(record, g_prototype_name.address());
  // Table and type come after the base's construction, so that these are the values that remain.
  W(record).base.classTable = WaveDataClassTable();
  W(record).base.typeNameId = ClassId();
  Reset(record);
}

// Leaves the base level alone, so both constructors can call it after setting theirs. The zero
// offsets mean "absent" to ResolveReferences, and formatApplied 0 makes the record answer not
// ready.
void WaveData::Reset(u32 record) {
  WaveData& w = W(record);
  w.floatSetting = kWaveDataFloatSetting;
  w.dataPointer = 0;
  w.dataSize = 0;
  w.basePosition = 0;
  w.dataStart = 0;
  w.dataEnd = 0;
  w.formatRecord = 0;
  w.name = 0;
  w.channelCount = 1;
  w.unused46[0] = w.unused46[1] = 0;
  w.bankReference = 0;
  w.formatByte = 16;
  w.streamedFlag = 0;
  w.formatApplied = 0;
  w.prepared = 0;
  w.codecKind = kPcm;
  w.sourceKind = 0;
  w.formatCode = 0;
  w.unused59 = 0;
}

void WaveData::ReverseByteOrder(u32 record) {
  // The class table word before it is left out: it is a live address, not stored data.
  ReverseWord(record + offsetof(NamedObject, typeNameId));
  ReverseWord(record + offsetof(NamedObject, identifier));
  // Walks every word from floatSetting through name, so a field placed between them has to be a
  // 32-bit one. Narrower fields need their own handling, as the channel count has below.
  for (u32 at = offsetof(WaveData, floatSetting); at <= offsetof(WaveData, name); at += 4) {
    ReverseWord(record + at);
  }
  ReverseHalf(record + offsetof(WaveData, channelCount));
  ReverseWord(record + offsetof(WaveData, bankReference));
}

u32 WaveData::ResolveReferences(u32 record, u32 base, u32 registry) {
  // Without a base nothing is moved, the data pointer included, and the answer is still success.
  if (base == 0) {
    return 0;
  }
  WaveData& w = W(record);
  u32 format_table = 0;
  if (w.formatRecord != 0u) {
    // Only the format class: another class's table would be called with
    // the format's arguments in its slots.
    const u32 type = Load<u32>(w.formatRecord + base + 4);
    // Decided before any field changes, so a refused record keeps its stored offsets. The table is
    // also 0 when the class has not been registered.
    format_table = type == WaveFormatTypeId() ? LookupClassDispatchTable(type) : 0u;
    if (format_table == 0) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "Sound data {:08X}: format record of class {:08X}, not the format class; not loaded", record, type);
      return 1;
    }
  }
  // Offset 0 means no name. With base 0x1000, an offset of 0x40 becomes 0x1040.
  if (w.name != 0u) {
    w.name = w.name + base;
  }
  if (w.formatRecord != 0u) {
    const u32 format = w.formatRecord + base;
    w.formatRecord = format;
    // Has to come before the fix-up, which is called through this very word.
    Store<u32>(format, format_table);
    GuestVirtualCall<u32>(format, format_record_slot::kFixUp, base, registry);
  }
  // Measured from the bank's buffer, not from base, so it moves by a different amount than the
  // other two references.
  W(record).dataPointer = W(record).dataPointer + BankBuffer(record, registry);
  return 0;
}

void WaveData::Unrelocate(u32 record, u32 base, u32 registry, u8 restore_header) {
  if (base == 0) {
    return;
  }
  WaveData& w = W(record);
  if (w.name != 0u) {
    w.name = w.name - base;
  }
  if (w.formatRecord != 0u) {
    // Still the live address here; it becomes an offset again only after the calls through it.
    const u32 format = w.formatRecord;
    GuestVirtualCall<u32>(format, format_record_slot::kUnrelocate, base, u32{restore_header});
    // The un-fix-up may have taken the table away, so the word is read again before another call
    // through it.
    if (restore_header != 0 && Load<u32>(format) != 0u) {
      GuestVirtualCall<u32>(format, format_record_slot::kRestoreHeader);
    }
    W(record).formatRecord = format - base;
  }
  // Takes off what loading added only if the bank is still pending with the same buffer. It must
  // precede the byte reversal, because the bank identifier is read from the record.
  W(record).dataPointer = W(record).dataPointer - BankBuffer(record, registry);
  if (restore_header != 0) {
    ReverseByteOrder(record);
    // Drops the class table word and closes the gap: first words T, A, B, C become A, B, C, C.
    // Going upwards reads each word before it is overwritten, and the reversal comes first because
    // it works at the unshifted offsets.
    for (u32 at = 0; at < 12; at += 4) {
      Store<u32>(record + at, Load<u32>(record + at + 4));
    }
  }
}
GUEST_FUNCTION(orv::addr::kWaveDataUnrelocate, WaveData::Unrelocate);

u32 WaveData::ResolveReferencesWithin(u32 record, u32 base, u32 registry, RecordBlock block) {
  // The record's own extent comes first, since the checks below read their offsets from it.
  if (!block.Holds(record, sizeof(WaveData))) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X}: outside its block {:08X}..{:08X}; not loaded", record,
                  block.start, block.end);
    return 1;
  }
  const WaveData& w = W(record);
  const u32 name = w.name;
  const u32 format = w.formatRecord;
  if (base != 0u && name != 0u && !block.Holds(name + base, 1)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X}: name offset {:08X} outside its block; not loaded", record,
                  name);
    return 1;
  }
  // The whole format record must fit, not just its start, as its class's fix-up is about to work
  // on it.
  if (base != 0u && format != 0u && !block.Holds(format + base, sizeof(WaveFormatRecord))) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X}: format offset {:08X} outside its block; not loaded", record,
                  format);
    return 1;
  }
  // The format record gets a class table of its own, which is then called:
  // laid over the data record, or off its words, its table would be words
  // of the record.
  if (const u32 at = format + base;
      base != 0u && format != 0u &&
      ((at & 3u) != 0 || (at < record + sizeof(WaveData) && record < u64{at} + sizeof(WaveFormatRecord)))) {
    // A format record starting exactly at the data record's end passes, while one at an address
    // ending in 2 fails on the word rule. The 64-bit sum keeps an end near the top of guest memory
    // from wrapping to a small number.
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Sound data {:08X}: format offset {:08X} lies over the record or off its words; not loaded", record,
                  format);
    return 1;
  }
  // Nothing has been written up to here, so a refusal above leaves the record as it was stored.
  return ResolveReferences(record, base, registry);
}

u32 WaveData::ResolveLoaded(u32 record, u32 base, u32 registry) {
  RecordBlock block;
  // The limits come from the allocation itself, as the caller passes only a base and no size.
  if (!FindHoldingBlock(record, &block)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Sound data {:08X}: no allocation holds it; not loaded", record);
    return 1;
  }
  return ResolveReferencesWithin(record, base, registry, block);
}

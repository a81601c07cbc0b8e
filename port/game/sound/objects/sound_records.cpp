/*
 * Implements two guest-memory classes: a reference to a block of data that can be saved and moved,
 * and a level control with modifiers and two timed ramps. PrepareImage turns a reference's address
 * into an offset and can reverse its bytes; Relocate later adds the new base. For a control,
 * AddModifier collects changes between updates, Update settles them and advances the ramps, and
 * the getters combine the result with the stored level and value. Both classes have a table whose
 * slots hold the guest addresses registered here.
 */
#include "port/game/sound/objects/sound_records.h"

#include <array>

#include "kit/core/byte_order.h"
#include "kit/core/guest_globals.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/parameter_readers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/generated/default/port_addresses.h"

namespace {

DataReference& R(u32 record) { return *Translate<DataReference>(record); }
LevelControl& L(u32 control) { return *Translate<LevelControl>(control); }

void ReverseWord(u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); }

GUEST_FUNCTION(orv::addr::kDataReferenceDestroy, DeletingDestructor<NamedObject::DestructBase>);
GUEST_FUNCTION(orv::addr::kLevelControlDestroy, DeletingDestructor<LevelControl::Destruct>);
GUEST_FUNCTION(orv::addr::kDataReferencePrepareImage, DataReference::PrepareImage);
GUEST_FUNCTION(orv::addr::kDataReferenceReverseByteOrder, DataReference::ReverseByteOrder);
GUEST_FUNCTION(orv::addr::kDataReferenceRelocate, DataReference::Relocate);
GUEST_FUNCTION(orv::addr::kLevelControlUpdate, LevelControl::Update);

// Slot constants are byte offsets, so dividing by 4 gives the index; the table is sized to end
// with the relocate slot.
constexpr u32 kReferenceSlots = data_reference_slot::kRelocate / 4 + 1;
std::array<be<u32>, kReferenceSlots> ReferenceTable() {
  std::array<be<u32>, kReferenceSlots> slots{};
  slots[framework_slot::kDestroy / 4] = orv::addr::kDataReferenceDestroy;
  slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kDataReferenceReverseByteOrder;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  slots[data_reference_slot::kRelocate / 4] = orv::addr::kDataReferenceRelocate;
  return slots;
}
std::array<be<u32>, 8> ControlTable() {
  std::array<be<u32>, 8> slots{};
  slots[framework_slot::kDestroy / 4] = orv::addr::kLevelControlDestroy;
  slots[framework_slot::kUpdate / 4] = orv::addr::kLevelControlUpdate;
  slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
  return slots;
}
const tol::GuestGlobal<std::array<be<u32>, kReferenceSlots>> g_reference_table("DataReference class table",
                                                                               ReferenceTable());
const tol::GuestGlobal<std::array<be<u32>, 8>> g_control_table("LevelControl class table", ControlTable());

void ClearReference(u32 record) {
  R(record).dataPointer = 0;
  R(record).dataWord = 0;
  R(record).runtimeWord = 0;
}

// Advances one ramp; true when it reached its duration now.
bool Advance(LevelRamp& ramp, u32 elapsed) {
  const u32 duration = ramp.duration;
  const u32 done = ramp.elapsed;
  // A finished ramp stops here, so it is reported once. A ramp with duration 0 also stops here and
  // is not reported.
  if (done >= duration) {
    return false;
  }
  // Comparing with the time left avoids overflow in done + elapsed. With duration 100 and done 90,
  // an elapsed 20 is at least the 10 left, so the ramp stops at exactly 100.
  ramp.elapsed = elapsed >= duration - done ? duration : done + elapsed;
  return u32{ramp.elapsed} == duration;
}

// The ramp-done routine comes from loaded data: one that nothing resolves
// is reported and skipped.
void ReportRampDone(u32 control, u32 which) {
  const LevelControl& c = L(control);
  const u32 routine = c.rampDoneCallback;
  if (routine == 0) {
    return;
  }
  PPCFunc* function = tol::runtime::LookupFunction(routine);
  if (function == nullptr) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Level control {:08X}: ramp-done routine {:08X} not found; not called",
                 u32{c.base.identifier}, routine);
    return;
  }
  tol::abi::GuestCallResolved<void>(function, routine, u32{c.rampDoneArgument}, u32{c.base.identifier}, which);
}

}  // namespace

u32 DataReferenceTypeId() { return NameId(DataReference::kClassName); }
u32 LevelControlTypeId() { return NameId(LevelControl::kClassName); }
u32 DataReferenceClassTable() { return g_reference_table.address(); }
u32 LevelControlClassTable() { return g_control_table.address(); }

u32 DataReference::Construct(u32 record, u32 name) {
  NamedObject::ConstructBase(record, name);
  ClearReference(record);
  R(record).base.classTable = DataReferenceClassTable();
  R(record).base.typeNameId = DataReferenceTypeId();
  return record;
}

u32 DataReference::ConstructDefault(u32 record) {
  R(record).base.identifier = 0;
  R(record).base.classTable = DataReferenceClassTable();
  ClearReference(record);
  R(record).base.typeNameId = DataReferenceTypeId();
  return record;
}

// The inverse of the subtraction in PrepareImage: 0x5000 saved with base 0x4000 becomes 0x1000,
// and base 0x9000 makes it 0xA000. A pointer of 0 stays null.
void DataReference::Relocate(u32 record, u32 base) {
  if (R(record).dataPointer != 0u) {
    R(record).dataPointer = R(record).dataPointer + base;
  }
}

void DataReference::Reset(u32 record) { ClearReference(record); }

void DataReference::PrepareImage(u32 record, u32 base, u8 swap) {
  DataReference& r = R(record);
  if (r.dataPointer != 0u) {
    r.dataPointer = r.dataPointer - base;
  }
  if (r.runtimeWord != 0u) {
    r.runtimeWord = 0;
  }
  if (swap == 0) {
    return;
  }
  // The reversal must follow the subtraction, which needs the pointer in normal order. Going
  // through the slot lets the record's own class table choose the routine.
  GuestVirtualCall<void>(record, framework_slot::kReverseByteOrder);
  // Moves the words at +4, +8 and +12 down by one, overwriting the word at +0; +12 keeps its
  // value. The order must be ascending, so that a word is read before it is overwritten.
  for (u32 at = 0; at < 12; at += 4) {
    Store<u32>(record + at, Load<u32>(record + at + 4));
  }
}

void DataReference::ReverseByteOrder(u32 record) {
  for (u32 at = offsetof(NamedObject, typeNameId); at < sizeof(DataReference); at += 4) {
    ReverseWord(record + at);
  }
}

u32 LevelControl::Construct(u32 control) {
  L(control).base.classTable = LevelControlClassTable();
  L(control).base.typeNameId = LevelControlTypeId();
  L(control).base.identifier = 0;
  Reset(control);
  return control;
}

void LevelControl::Reset(u32 control) {
  LevelControl& c = L(control);
  const f32 unit = Load<f32>(kFrameworkUnit);
  c.controlWord = 0;
  c.flagA = 0;
  c.flagB = 0;
  c.level = 0;
  c.value = unit;
  c.levelModifier = 0;
  c.valueModifier = unit;
  c.modifierCount = 0;
  c.rampA = {};
  c.rampB = {};
  c.rampDoneCallback = 0;
  c.rampDoneArgument = 0;
}

void LevelControl::Destruct(u32 control) { NamedObject::DestructBase(control); }

f32 LevelControl::GetValue(u32 control, u8 raw) {
  const LevelControl& c = L(control);
  return raw != 0 ? f32{c.value} : f32{c.value} * f32{c.valueModifier};
}

// Narrowing to 16 bits gives the stored level its sign: 0xFF9C is 65436 from GetLevel with raw
// set, and -100 here.
s16 LevelControl::EffectiveLevel(u32 control, u8 base_only) { return static_cast<s16>(GetLevel(control, base_only)); }

s32 LevelControl::GetLevel(u32 control, u8 raw) {
  const LevelControl& c = L(control);
  if (raw != 0) {
    return u16{c.level};
  }
  // The ramps' current values are converted to integers separately before the sum, so their
  // fractions are dropped one by one.
  const s32 b = static_cast<s32>(ReadNumericField(control + offsetof(LevelControl, rampB), 0));
  const s32 a = static_cast<s32>(ReadNumericField(control + offsetof(LevelControl, rampA), 0));
  return static_cast<s32>(u16{L(control).level}) + b + a + s32{L(control).levelModifier};
}

void LevelControl::AddModifier(u32 control, s32 level_delta, f32 factor) {
  LevelControl& c = L(control);
  // A count of 0 means Update has settled the last batch. Its result stays readable until the
  // first new modifier clears it here.
  if (c.modifierCount == 0u) {
    c.levelModifier = 0;
    c.valueModifier = Load<f32>(kFrameworkUnit);
  }
  c.valueModifier = f32{c.valueModifier} * factor;
  c.modifierCount = c.modifierCount + 1;
  c.levelModifier = s32{c.levelModifier} + level_delta;
}

u32 LevelControl::Update(u32 control, u32 elapsed) {
  LevelControl& c = L(control);
  // Level changes are averaged while factors stay multiplied: -300 and -100 give -200, but 0.5 and
  // 0.5 give 0.25. The count is cast to signed so that a negative sum divides correctly. With no
  // new modifiers the previous result is kept.
  if (c.modifierCount != 0u) {
    c.levelModifier = s32{c.levelModifier} / static_cast<s32>(u32{c.modifierCount});
    c.modifierCount = 0;
  }
  // Ramp A is done (and reported) before ramp B moves: the routine may
  // change the control.
  if (Advance(c.rampA, elapsed)) {
    ReportRampDone(control, 1);
  }
  if (Advance(L(control).rampB, elapsed)) {
    ReportRampDone(control, 2);
  }
  return 0;
}

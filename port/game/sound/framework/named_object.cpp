/*
 * Implements the life of a framework object in guest memory: naming, construction, defaults,
 * identity copy and destruction. Objects are passed as guest addresses and reach their class
 * through the table word at their start, so that word has to be valid before anything is
 * dispatched. Construct builds the base level first, then puts the common level's table and type
 * over it and fills the parameter block. Destruction goes the other way and leaves the base table
 * in place.
 */
#include "port/game/sound/framework/named_object.h"

#include <array>
#include <cstring>

#include "kit/core/guest_globals.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/generated/default/port_addresses.h"

namespace {

GuestGlobal<std::array<char, kSharedTextSize>> g_shared_text("Framework shared text");

// The base class's table as the port's image carries it.
struct BaseClassTable {
  // The slot constants are byte offsets, hence the division by 4 to index words. The array holds
  // six words, so an offset added here has to be below 24; slots not assigned stay 0. The
  // addresses have to match those the functions are registered under with GUEST_FUNCTION below.
  BaseClassTable() {
    std::array<be<u32>, 6> slots{};
    slots[framework_slot::kDestroy / 4] = 0x82148C50;
    slots[framework_slot::kReverseByteOrder / 4] = orv::addr::kNamedObjectReverseByteOrder;
    slots[framework_slot::kCopyIdentity / 4] = orv::addr::kNamedObjectCopyIdentity;
    slots[framework_slot::kSetId / 4] = orv::addr::kNamedObjectSetId;
    slots[framework_slot::kGetSharedText / 4] = orv::addr::kNamedObjectGetSharedText;
    tol::memory::RegisterGlobalInitializer(kNamedObjectClassTable, slots.data(), sizeof(slots));
  }
};
const BaseClassTable g_base_class_table;

NamedObject& Base(u32 object) { return *Translate<NamedObject>(object); }
// Reaches past the 12-byte base, so the object must have the full common level of 120 bytes.
CommonParameters& Params(u32 object) { return Translate<CommonObject>(object)->params; }

void SetVector(be<f32> (&v)[3], f32 value) {
  for (be<f32>& c : v) {
    c = value;
  }
}

}  // namespace

u32 NamedObjectClassTable() { return kNamedObjectClassTable; }

// guest 0x823D2330
u32 NamedObject::SetName(u32 object, u32 name, u8 enable) {
  if (enable == 0) {
    return 0;
  }
  u32 identifier = 0;
  if (name != 0) {
    // An empty name hashes zero bytes: its identifier is not 0.
    const u32 length = static_cast<u32>(std::strlen(Translate<char>(name)));
    identifier = HashNameLookup2(name, length, kNameSeed);
  }
  // Goes through the object's table, not straight to SetId, so a derived class can do more when it
  // is named. The table word must therefore be set before SetName is called.
  GuestVirtualCall<u32>(object, framework_slot::kSetId, identifier);
  return 0;
}
GUEST_FUNCTION(0x823D2330, NamedObject::SetName);

u32 NamedObject::SetId(u32 object, u32 identifier) {
  Base(object).identifier = identifier;
  return 0;
}
GUEST_FUNCTION(orv::addr::kNamedObjectSetId, NamedObject::SetId);

u32 NamedObject::ConstructBase(u32 object, u32 name) {
  NamedObject& o = Base(object);
  // The table comes before SetName, which dispatches through it. A name given at construction thus
  // always reaches the base SetId, even if a derived class later installs its own.
  o.classTable = kNamedObjectClassTable;
  o.typeNameId = NamedObjectTypeId();
  SetName(object, name, 1);
  return object;
}

// guest 0x823E9FE0
void NamedObject::DestructBase(u32 object) {
  NamedObject& o = Base(object);
  o.classTable = kNamedObjectClassTable;
  o.identifier = 0;
}
GUEST_FUNCTION(0x823E9FE0, NamedObject::DestructBase);

// guest 0x82148C50
u32 NamedObject::Destroy(u32 object, u32 flags) {
  // Has to precede the free, since it writes into the object. After a free the returned address is
  // only a value and must not be read through.
  DestructBase(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(0x82148C50, NamedObject::Destroy);

void NamedObject::ReverseByteOrder(u32 object) {
  for (u32 offset : {offsetof(NamedObject, typeNameId), offsetof(NamedObject, identifier)}) {
    Store<u32>(object + offset, tol::ByteSwap(Load<u32>(object + offset)));
  }
}
GUEST_FUNCTION(orv::addr::kNamedObjectReverseByteOrder, NamedObject::ReverseByteOrder);

u32 NamedObject::CopyIdentity(u32 object, u32 out_record, u32 out_size) {
  // The allocation switch: the current object arena (none: no memory) or
  // the heap.
  const u32 block = AllocateFrameworkMemory(8);
  if (block == 0) {
    Store<u32>(out_record, 0);
    Store<u32>(out_size, 0);
    return 1;
  }
  // The block holds the identifier first, the reverse of the order in the object.
  const NamedObject& o = Base(object);
  Store<u32>(block, o.identifier);
  Store<u32>(block + 4, o.typeNameId);
  Store<u32>(out_record, block);
  Store<u32>(out_size, 8);
  return 0;
}
GUEST_FUNCTION(orv::addr::kNamedObjectCopyIdentity, NamedObject::CopyIdentity);

u32 NamedObject::GetSharedText(u32 /*object*/) { return g_shared_text.address(); }
GUEST_FUNCTION(orv::addr::kNamedObjectGetSharedText, NamedObject::GetSharedText);

// guest 0x823EA978
void NamedObject::Construct(u32 object, u32 name, u32 owner) {
  ConstructBase(object, name);
  NamedObject& o = Base(object);
  // Replaces what ConstructBase wrote, so it has to follow that call.
  o.classTable = kCommonObjectClassTable;
  o.typeNameId = CommonObjectTypeId();
  CommonParameters& p = Params(object);
  const f32 zero = Load<f32>(kFrameworkZero);
  SetVector(p.position, zero);
  SetVector(p.velocity, zero);
  // The use count and the owner are set here because InitDefaults does not touch them.
  p.useCount = 0;
  p.owner = owner;
  InitDefaults(object, 0);
}
GUEST_FUNCTION(0x823EA978, NamedObject::Construct);

// guest 0x823EA750
void NamedObject::InitDefaults(u32 object, u32 /*zero*/) {
  CommonParameters& p = Params(object);
  // Read from the image at run time, so the defaults follow whatever the image holds at these
  // addresses.
  const f32 zero = Load<f32>(kFrameworkZero);
  const f32 unit = Load<f32>(kFrameworkUnit);
  SetVector(p.position, zero);
  SetVector(p.velocity, zero);
  p.linkedObject = 0;
  p.outputId = 0;
  p.outputIndex = -1;
  p.dataRecord = 0;
  p.reservedWord = 0;
  p.pitchFactorA = unit;
  p.pitchFactorB = unit;
  p.pitchBase = unit;
  p.minimumDistance = Load<f32>(kFrameworkMinimumDistance);
  p.maximumDistance = Load<f32>(kFrameworkMaximumDistance);
  p.pan = zero;
  p.attenuationA = 0;
  p.attenuationB = 0;
  p.listenerDistance = zero;
  p.listenerDistanceCopy = zero;
  p.optionA = 0;
  // Mode 1 positions, but option B is cleared below, so UpdateDistanceFactor keeps the unit factor
  // until option B is set.
  p.positioningMode = 1;
  p.pitchFactorC = unit;
  p.chainAttenuation = 0;
  p.attenuationChanged = 0;
  p.pitchChanged = 0;
  p.changeFlag104 = 0;
  p.positionChanged = 0;
  p.panChanged = 0;
  p.optionB = 0;
  // Cleared although the use count and owner survive: running the defaults again on an instance
  // cuts its link to its template.
  p.master = 0;
}
GUEST_FUNCTION(0x823EA750, NamedObject::InitDefaults);

u32 WaveData::ClassId() { return NameId(kClassName); }

// guest 0x824C5328
void NamedObject::ResetVtable(u32 object) { Translate<NamedObject>(object)->classTable = kNamedObjectClassTable; }
GUEST_FUNCTION(0x824C5328, NamedObject::ResetVtable);

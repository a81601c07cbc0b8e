/*
 * Keeps an object's play state in step with what its owner has been told. Start and Detach move
 * attachState and send the owner Attach or Detach, while Pause and Resume change the state without
 * a word to it. Update is the periodic entry: it runs the timer first, then stops or starts the
 * object by its distance from the listener, going through the class table so that a derived
 * class's own operations run. The active byte ties these together, because it tells a stop made by
 * range, which may be undone, from a stop that was asked for.
 */
#include "port/game/sound/objects/owned_object.h"

#include <array>
#include <bit>

#include "kit/core/guest_globals.h"
#include "kit/core/guest_thread.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/voice_base.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Objects are passed about as 32-bit guest addresses. O and P give a reference to the fields at
// such an address, so a write through them changes the object itself.
OwnedObject& O(u32 object) { return *Translate<OwnedObject>(object); }
CommonParameters& P(u32 object) { return O(object).common.params; }

// The port's image carries the class's table where the game's has it.
struct ClassTable {
  ClassTable() {
    const auto slots = OwnedObjectClassSlots();
    tol::memory::RegisterGlobalInitializer(kOwnedObjectClassTable, slots.data(), sizeof(slots));
  }
};
// This exists for its constructor, which registers the table during static initialization.
const ClassTable g_class_table;

void SetVector(be<f32> (&v)[3], f32 value) {
  for (be<f32>& c : v) {
    c = value;
  }
}

// A paused object counts as attached because Pause never told the owner, which therefore still has
// to be sent Detach.
bool Attached(u8 state) { return state == OwnedObject::kAttached || state == OwnedObject::kPaused; }

// The slot belongs to the owner's class table; the object goes along as the argument.
void TellOwner(u32 object, u32 slot) { GuestVirtualCall<u32>(P(object).owner, slot, object); }

// Works on the raw bits, not the number: 1.0 is 0x3F800000 and becomes 0x0000803F. Reversing twice
// gives the first value back.
void ReverseWord(be<f32>& word) {
  const u32 raw = std::bit_cast<u32>(f32{word});
  word = std::bit_cast<f32>(tol::ByteSwap(raw));
}

}  // namespace

std::array<be<u32>, owned_object_slot::kSlots> OwnedObjectClassSlots() {
  std::array<be<u32>, owned_object_slot::kSlots> slots{};
  // Slots are byte offsets into the table, so they are divided by the word size: kSetRangeCheck,
  // 220, becomes index 55, the last of the 56.
  auto put = [&slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDestroy, orv::addr::kOwnedObjectDestroy);
  put(framework_slot::kUpdate, 0x823D0840);
  put(framework_slot::kReverseByteOrder, orv::addr::kNamedObjectReverseByteOrder);
  put(framework_slot::kCopyIdentity, orv::addr::kNamedObjectCopyIdentity);
  put(framework_slot::kSetId, orv::addr::kNamedObjectSetId);
  put(framework_slot::kGetSharedText, orv::addr::kNamedObjectGetSharedText);
  put(framework_slot::kDescribe, orv::addr::kOwnedObjectDescribe);
  put(framework_slot::kSetAttenuation, 0x823E9F00);
  put(framework_slot::kSetPitch, 0x823E9EA0);
  put(framework_slot::kSetOptionA, 0x823E9E60);
  put(framework_slot::kSetDistanceRange, 0x823E9E10);
  put(framework_slot::kStart, orv::addr::kOwnedObjectStart);
  // This is the address Detach is registered under, so stopping an owned object means detaching
  // it.
  put(framework_slot::kStop, 0x823D0620);
  put(framework_slot::kPause, orv::addr::kOwnedObjectPause);
  put(framework_slot::kResume, orv::addr::kOwnedObjectResume);
  // Asked by the pass that resumes every playable object; nothing holds an
  // owned object back.
  put(framework_slot::kIsHeld, orv::addr::kOwnedObjectAnswerZero);
  put(owned_object_slot::kOnTimer, orv::addr::kOwnedObjectAnswerZero);
  put(owned_object_slot::kSetVoiceFlag, orv::addr::kOwnedObjectSetVoiceFlag);
  put(owned_object_slot::kSetParam, orv::addr::kOwnedObjectSetParam);
  put(owned_object_slot::kGetParam, orv::addr::kOwnedObjectGetParam);
  put(owned_object_slot::kGetState, orv::addr::kOwnedObjectGetState);
  put(owned_object_slot::kStopAndAnswerZero, orv::addr::kOwnedObjectStopAndAnswerZero);
  put(owned_object_slot::kMirror, orv::addr::kOwnedObjectMirror);
  put(owned_object_slot::kResolveIdentifiers, orv::addr::kOwnedObjectResolveIdentifiers);
  put(owned_object_slot::kPrepareImage, orv::addr::kOwnedObjectPrepareImage);
  put(owned_object_slot::kSetTime, orv::addr::kOwnedObjectSetTime);
  put(owned_object_slot::kSetTimeFlag, orv::addr::kOwnedObjectSetTimeFlag);
  put(owned_object_slot::kSetRangeCheck, orv::addr::kOwnedObjectSetRangeCheck);
  return slots;
}

// With no name to hash, the common level's fields are filled by hand here. The steps run from base
// to derived: the common type id is written first and then replaced by this class's own, and
// InitFields comes last.
u32 OwnedObject::Construct(u32 object, u32 identifier, u32 owner) {
  CommonObject& c = O(object).common;
  c.base.identifier = identifier;
  const f32 zero = Load<f32>(kFrameworkZero);
  SetVector(c.params.position, zero);
  SetVector(c.params.velocity, zero);
  c.params.useCount = 0;
  c.params.owner = owner;
  c.base.typeNameId = CommonObjectTypeId();
  NamedObject::InitDefaults(object, 0);
  c.base.classTable = kOwnedObjectClassTable;
  c.base.typeNameId = OwnedObjectTypeId();
  InitFields(object);
  return object;
}
GUEST_FUNCTION(0x823D0C68, OwnedObject::Construct);

// The owned objects' debug description: the common level's lines and one
// more of their own (5, or 6 with a data record).
GUEST_FUNCTION(orv::addr::kOwnedObjectDescribe,
               DerivedNamedObjectDebugDescribe<offsetof(CommonObject, params.dataRecord)>);

u32 OwnedObject::ConstructByName(u32 object, u32 name, u32 owner) {
  NamedObject::Construct(object, name, owner);
  CommonObject& c = O(object).common;
  c.base.classTable = kOwnedObjectClassTable;
  c.base.typeNameId = OwnedObjectTypeId();
  InitFields(object);
  return object;
}

// Shared by both constructors. The range check starts enabled but does nothing until something
// sets active, and the timer has a period of 1000 ms but stays still until SetTimeFlag turns it
// on.
void OwnedObject::InitFields(u32 object) {
  OwnedObject& o = O(object);
  const f32 zero = Load<f32>(kFrameworkZero);
  const f32 unit = Load<f32>(kFrameworkUnit);
  o.attachState = kDetached;
  o.timeElapsed = zero;
  o.timeFlag = 0;
  o.time = kDefaultTime;
  o.rangeCheck = 1;
  o.active = 0;
  for (be<f32>& p : o.params) {
    p = 0.0f;
  }
  CommonParameters& p = o.common.params;
  SetVector(p.position, zero);
  SetVector(p.velocity, zero);
  p.pan = zero;
  p.pitchFactorA = unit;
  p.pitchFactorB = unit;
  p.pitchBase = unit;
  p.attenuationA = 0;
  o.voiceFlag = 0;
}
GUEST_FUNCTION(0x823D0B60, OwnedObject::InitFields);

// The class table is set back to this level first, so a virtual call made while the owner handles
// the Detach reaches this class and not a derived part that is already gone.
void OwnedObject::Destruct(u32 object) {
  O(object).common.base.classTable = kOwnedObjectClassTable;
  if (Attached(O(object).attachState)) {
    TellOwner(object, service_slot::kDetach);
  }
  NamedObject::DestructBase(object);
}
GUEST_FUNCTION(0x823D0AE8, OwnedObject::Destruct);

// Bit 0 of flags asks for the memory to be freed too. The address answered is then no more than a
// value and must not be read through.
u32 OwnedObject::Destroy(u32 object, u32 flags) {
  Destruct(object);
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectDestroy, OwnedObject::Destroy);

// The state is written before the owner is called, so the owner already sees the object as
// attached. Attach is sent whatever the state was before.
u32 OwnedObject::Start(u32 object) {
  OwnedObject& o = O(object);
  o.attachState = kAttached;
  o.active = 1;
  TellOwner(object, service_slot::kAttach);
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectStart, OwnedObject::Start);

// The object still reads as attached while the owner handles the Detach; the state changes after
// that call returns. Clearing active is what keeps Update from starting the object again.
u32 OwnedObject::Detach(u32 object) {
  if (!Attached(O(object).attachState)) {
    return 1;
  }
  O(object).active = 0;
  TellOwner(object, service_slot::kDetach);
  O(object).attachState = kDetached;
  return 0;
}
GUEST_FUNCTION(0x823D0620, OwnedObject::Detach);

u32 OwnedObject::StopAndAnswerZero(u32 object) {
  // Going through the slot lets a derived class's stop run, such as the group's, which also stops
  // its members.
  GuestVirtualCall<u32>(object, framework_slot::kStop);
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectStopAndAnswerZero, OwnedObject::StopAndAnswerZero);

// Answers 1 unless the object is attached and not yet paused. Clearing active also makes Update
// leave before its range check, so coming into range does not end a pause.
u32 OwnedObject::Pause(u32 object) {
  OwnedObject& o = O(object);
  if (o.attachState != kAttached) {
    return 1;
  }
  o.active = 0;
  o.attachState = kPaused;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectPause, OwnedObject::Pause);

u32 OwnedObject::Resume(u32 object) {
  OwnedObject& o = O(object);
  if (o.attachState != kPaused) {
    return 1;
  }
  o.active = 1;
  o.attachState = kAttached;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectResume, OwnedObject::Resume);

u32 OwnedObject::SetParam(u32 object, u32 index, f32 value) {
  // The index is unsigned, so a negative one arrives as a huge number and is refused as well; 7 is
  // the last one accepted.
  if (index >= kParamCount) {
    return 1;
  }
  O(object).params[index] = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectSetParam, OwnedObject::SetParam);

u32 OwnedObject::GetParam(u32 object, u32 index, u32 out) {
  // On a refused index the word at out is left untouched.
  if (index >= kParamCount) {
    return 1;
  }
  Store<f32>(out, O(object).params[index]);
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGetParam, OwnedObject::GetParam);

u32 OwnedObject::GetState(u32 object, u32 out) {
  const OwnedObject& o = O(object);
  Store<u32>(out, o.time);
  Store<u8>(out + 4, o.attachState);
  Store<u8>(out + 5, o.voiceFlag);
  Store<u8>(out + 6, o.timeFlag);
  Store<u8>(out + 7, o.rangeCheck);
  Store<u8>(out + 8, o.active);
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectGetState, OwnedObject::GetState);

// With no axis flagged nothing is called. Flipping x turns (3, -2, 5) into (-3, -2, 5); the
// velocity is handed on as stored, not mirrored.
u32 OwnedObject::Mirror(u32 object, u8 flip_x, u8 flip_y, u8 flip_z) {
  if (flip_x == 0 && flip_y == 0 && flip_z == 0) {
    return 0;
  }
  const CommonParameters& p = P(object);
  // SetPosition takes guest addresses, so the new position is built as three floats on the guest
  // stack. The stored one is not altered here.
  tol::cpu::GuestStackFrame frame(12);
  auto* position = frame.as<be<f32>>();
  const u8 flips[3] = {flip_x, flip_y, flip_z};
  for (u32 i = 0; i < 3; ++i) {
    const f32 v = p.position[i];
    position[i] = flips[i] != 0 ? -v : v;
  }
  const u32 velocity = object + offsetof(CommonObject, params.velocity);
  return GuestVirtualCall<u32>(object, framework_slot::kSetPosition, frame.address(), velocity);
}
GUEST_FUNCTION(orv::addr::kOwnedObjectMirror, OwnedObject::Mirror);

u32 OwnedObject::SetTime(u32 object, u32 ms) {
  // The time already counted is kept: with 800 ms elapsed, a new period of 500 fires at the next
  // Update that runs the timer.
  O(object).time = ms;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectSetTime, OwnedObject::SetTime);

u32 OwnedObject::SetVoiceFlag(u32 object, u8 value) {
  O(object).voiceFlag = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectSetVoiceFlag, OwnedObject::SetVoiceFlag);

u32 OwnedObject::SetTimeFlag(u32 object, u8 value) {
  O(object).timeFlag = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectSetTimeFlag, OwnedObject::SetTimeFlag);

u32 OwnedObject::SetRangeCheck(u32 object, u8 value) {
  OwnedObject& o = O(object);
  const u8 mode = o.common.params.positioningMode;
  if (mode != 1 && mode != 2) {
    return 1;
  }
  o.rangeCheck = value;
  // Setting active on a detached object lets Update start it once it is within range, without a
  // call to Start.
  if (value == 1) {
    o.active = 1;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectSetRangeCheck, OwnedObject::SetRangeCheck);

u32 OwnedObject::Update(u32 object, u32 elapsed) {
  OwnedObject& o = O(object);
  // The count stands still while the object is paused or detached, and carries on from the same
  // value afterwards.
  if (o.attachState == kAttached && o.timeFlag != 0) {
    o.timeElapsed = f32{o.timeElapsed} + static_cast<f32>(elapsed);
    if (f32{o.timeElapsed} >= static_cast<f32>(u32{o.time})) {
      GuestVirtualCall<u32>(object, owned_object_slot::kOnTimer);
      // The count goes back to zero and the excess is dropped: with a period of 1000, 990 plus 50
      // fires once and the 40 over are lost.
      O(object).timeElapsed = Load<f32>(kFrameworkZero);
    }
  }
  CommonParameters& p = P(object);
  // Without an owner there is no listener to measure against.
  if (p.positioningMode == 0 || O(object).rangeCheck == 0 || O(object).active == 0 || p.owner == 0u) {
    return 0;
  }
  const f32 d2 = VoiceBase::SquaredListenerDistance(object);
  const f32 radius = p.maximumDistance;
  // Both sides are squared, which spares a square root. A distance exactly equal to the radius
  // changes nothing in either direction.
  const f32 r2 = radius * radius;
  if (O(object).attachState == kAttached) {
    if (d2 > r2) {
      GuestVirtualCall<u32>(object, framework_slot::kStop);
      // The stop has cleared active. Setting it again marks the object as silent by range alone,
      // so later Updates keep measuring and can restart it.
      O(object).active = 1;
    }
  } else if (d2 < r2) {
    GuestVirtualCall<u32>(object, framework_slot::kStart);
  }
  CommonParameters& q = P(object);
  // The last distance is saved before it is overwritten. Neither value moves when Update has left
  // early above.
  q.listenerDistanceCopy = f32{q.listenerDistance};
  q.listenerDistance = d2;
  return 0;
}
GUEST_FUNCTION(0x823D0840, OwnedObject::Update);

void OwnedObject::ReverseByteGroups(u32 object) {
  OwnedObject& o = O(object);
  ReverseWord(o.timeElapsed);
  for (be<f32>& p : o.params) {
    ReverseWord(p);
  }
}

u32 OwnedObject::ResolveIdentifiers(u32 object, u32 context, u32 registry) {
  StoredRecordLinks::LinkStoredIds(object, context, registry);
  return 0;
}
GUEST_FUNCTION(orv::addr::kOwnedObjectResolveIdentifiers, OwnedObject::ResolveIdentifiers);

// With swap set, timeElapsed and the params end in the other byte order, so the object is then an
// image to store and no longer one to run.
void OwnedObject::PrepareImage(u32 object, u32 context, u8 swap) {
  StoredRecordLinks::StoreLinksAsIds(object, context, swap);
  if (swap != 0) {
    ReverseByteGroups(object);
  }
}
GUEST_FUNCTION(orv::addr::kOwnedObjectPrepareImage, OwnedObject::PrepareImage);

// Stands in two slots: as kIsHeld it says the object is not held, and as kOnTimer it makes the
// timer's firing do nothing until a derived class puts its own operation there.
u32 OwnedObject::AnswerZero(u32 /*object*/) { return 0; }
GUEST_FUNCTION(orv::addr::kOwnedObjectAnswerZero, OwnedObject::AnswerZero);

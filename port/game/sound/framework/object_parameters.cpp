// The parameter block's setters, the effective levels and the construction
// of a framework record by identifier.

#include <cmath>
#include <cstddef>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/maths/float_routines.h"
#include "port/game/core/maths/parameter_readers.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The reference points into the object itself, so a write through it is at once visible to the
// other methods here.
CommonParameters& Params(u32 object) { return Translate<CommonObject>(object)->params; }

// Stores the value when it differs, an unordered comparison counting as a
// difference; answers whether it did.
bool StoreIfDifferent(be<f32>& field, f32 value) {
  const f32 old = field;
  // Zero and minus zero compare equal, so the sign already stored stays.
  if (old == value) {
    return false;
  }
  field = value;
  return true;
}

// Keeps the low 16 bits and reads them as signed, so a sum past the range wraps instead of
// saturating: 33600 becomes -31936.
s16 Low16(s32 value) { return static_cast<s16>(static_cast<u16>(static_cast<u32>(value))); }

// The owner's room for registered objects: a chain longer than it loops
// back on itself (loaded data), and its walk stops there with a log line.
// The room is set once at start-up; the count beside it changes under the
// registry's lock while streaming threads refresh their voices.
constexpr u32 kRegisteredCapacity = 68;

}  // namespace

// guest 0x823E9CE8
u32 NamedObject::MarkRangeDirty(u32 object) {
  // Raised without any comparison, so the next ReadParamPairs calls the output step even if no
  // distance or vector has changed.
  Params(object).positionChanged = 1;
  return 0;
}
GUEST_FUNCTION(0x823E9CE8, NamedObject::MarkRangeDirty);

// guest 0x823E9D00
u32 NamedObject::ReturnZero(u32) { return 0; }
GUEST_FUNCTION(0x823E9D00, NamedObject::ReturnZero);

// guest 0x823E9D60
s32 NamedObject::GetAttenuation(u32 object) {
  const CommonParameters& p = Params(object);
  // Only the value 1 silences; another non-zero switch value still reports the sum.
  if (p.optionA == 1) {
    return kSilentLevel;
  }
  // Both words are stored unsigned but hold signed amounts, so they are reread as s16 before
  // adding: 200 and -300 give -100. The cap works upwards only; a negative sum is returned as it
  // is.
  const s32 sum = s32{static_cast<s16>(u16{p.attenuationB})} + s32{static_cast<s16>(u16{p.chainAttenuation})};
  return sum < kSilentLevel ? sum : kSilentLevel;
}
GUEST_FUNCTION(0x823E9D60, NamedObject::GetAttenuation);

// guest 0x823E9DB8
u32 NamedObject::SetMode(u32 object, u8 mode) {
  CommonParameters& p = Params(object);
  p.positioningMode = mode;
  // Changing the mode also puts the base pitch back to the unit constant. No change flag is
  // raised, so this call alone does not make ReadParamPairs apply anything.
  p.pitchBase = Load<f32>(kFrameworkUnit);
  return 0;
}
GUEST_FUNCTION(0x823E9DB8, NamedObject::SetMode);

// guest 0x823E9DF8
u32 NamedObject::ClearWord52(u32 object) {
  Params(object).reservedWord = 0;
  return 0;
}
GUEST_FUNCTION(0x823E9DF8, NamedObject::ClearWord52);

// guest 0x823E9E10
u32 NamedObject::SetRange(u32 object, f32 near_distance, f32 far_distance) {
  CommonParameters& p = Params(object);
  // Both stores run before the test. Joined directly with ||, a changed near distance would skip
  // storing the far one.
  const bool near_changed = StoreIfDifferent(p.minimumDistance, near_distance);
  const bool far_changed = StoreIfDifferent(p.maximumDistance, far_distance);
  if (near_changed || far_changed) {
    p.positionChanged = 1;
  }
  return 0;
}
GUEST_FUNCTION(0x823E9E10, NamedObject::SetRange);

// guest 0x823E9E60
u32 NamedObject::SetOutputSwitch(u32 object, u8 value) {
  CommonParameters& p = Params(object);
  if (p.optionA != value) {
    p.optionA = value;
    // GetAttenuation reads the switch itself and answers at once; the flag is for the output step,
    // which waits for the next ReadParamPairs.
    p.attenuationChanged = 1;
  }
  return 0;
}
GUEST_FUNCTION(0x823E9E60, NamedObject::SetOutputSwitch);

// guest 0x823E9EA0
u32 NamedObject::SetLevel(u32 object, f32 level) {
  // A refused level returns 1 and leaves factor and flag as they were; a level equal to the
  // constant is accepted.
  if (level < Load<f32>(kFrameworkZero)) {
    return 1;
  }
  CommonParameters& p = Params(object);
  p.pitchFactorA = level;
  p.pitchChanged = 1;
  return 0;
}
GUEST_FUNCTION(0x823E9EA0, NamedObject::SetLevel);

// guest 0x823E9F00
u32 NamedObject::SetValue80(u32 object, u16 value) {
  CommonParameters& p = Params(object);
  // This word is kept apart from attenuationB, and GetAttenuation does not add it in.
  if (p.attenuationA != value) {
    p.attenuationA = value;
    p.attenuationChanged = 1;
  }
  return 0;
}
GUEST_FUNCTION(0x823E9F00, NamedObject::SetValue80);

u32 NamedObject::SetAttenuation(u32 object, u16 value) {
  CommonParameters& p = Params(object);
  if (p.attenuationB != value) {
    p.attenuationB = value;
    p.attenuationChanged = 1;
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kCommonSetAttenuation, NamedObject::SetAttenuation);

// Stores factor B, while SetLevel stores factor A and ReadParamPairs factor C, so the three
// sources never overwrite each other. Unlike SetAttenuation it raises its flag even for an
// unchanged value.
u32 NamedObject::SetPitch(u32 object, f32 value) {
  if (value < Load<f32>(kFrameworkZero)) {
    return 1;
  }
  CommonParameters& p = Params(object);
  p.pitchFactorB = value;
  p.pitchChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kCommonSetPitch, NamedObject::SetPitch);

u32 NamedObject::SetPan(u32 object, f32 value) {
  CommonParameters& p = Params(object);
  p.pan = value;
  p.panChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kCommonSetPan, NamedObject::SetPan);

u32 NamedObject::SetPosition(u32 object, u32 position, u32 velocity) {
  // The snapped vectors are written straight into the parameter block, given by guest address;
  // components close to zero are stored as 0. Neither vector is compared with the old one, so the
  // flag always goes up.
  SnapVectorToWindow(position, object + offsetof(CommonObject, params.position));
  SnapVectorToWindow(velocity, object + offsetof(CommonObject, params.velocity));
  Params(object).positionChanged = 1;
  return 0;
}
GUEST_FUNCTION(orv::addr::kCommonSetPosition, NamedObject::SetPosition);

u32 NamedObject::SetOptionB(u32 object, u8 value) {
  // No change flag goes with this option, so storing it does not cause an apply step.
  Params(object).optionB = value;
  return 0;
}
GUEST_FUNCTION(orv::addr::kCommonSetOptionB, NamedObject::SetOptionB);

// The common level's debug description: 4 lines, 5 with a data record.
GUEST_FUNCTION(orv::addr::kCommonObjectDescribe, NamedObjectDebugDescribe<offsetof(CommonObject, params.dataRecord)>);

// Fills eight entries of a class table under construction and leaves the others as the caller had
// them. The slot constants are byte offsets, hence the division by 4 to index words.
void PutCommonObjectSetters(be<u32>* slots) {
  auto put = [slots](u32 slot, u32 address) { slots[slot / 4] = address; };
  put(framework_slot::kDescribe, orv::addr::kCommonObjectDescribe);
  put(framework_slot::kSetAttenuation, orv::addr::kCommonSetAttenuation);
  put(framework_slot::kSetPitch, orv::addr::kCommonSetPitch);
  put(framework_slot::kSetPosition, orv::addr::kCommonSetPosition);
  put(framework_slot::kSetPan, orv::addr::kCommonSetPan);
  // The two literal addresses are those SetOutputSwitch and SetRange are registered under above;
  // they must change together.
  put(framework_slot::kSetOptionA, 0x823E9E60);
  put(framework_slot::kSetDistanceRange, 0x823E9E10);
  put(framework_slot::kSetOptionB, orv::addr::kCommonSetOptionB);
}

// guest 0x823E9F70
u32 NamedObject::SetWord40(u32 object, u32 value) {
  Params(object).outputId = value;
  return 0;
}
GUEST_FUNCTION(0x823E9F70, NamedObject::SetWord40);

// guest 0x823E9F80
u32 NamedObject::SetParamChain(u32 object, u32 node) {
  // Only the head is stored: chain attenuation and factor C keep their old values until
  // ReadParamPairs runs. A null node is stored too, which detaches the chain, although the answer
  // is then 1.
  Params(object).linkedObject = node;
  return node == 0 ? 1 : 0;
}
GUEST_FUNCTION(0x823E9F80, NamedObject::SetParamChain);

// guest 0x823EA068
u32 NamedObject::ReadParamPairs(u32 object) {
  // Folds the chain into one attenuation sum and one gain product, joins them with the owner's
  // levels, and stores what differs. The object's own apply steps then run for whatever is
  // flagged, including flags the setters left earlier.
  CommonParameters& p = Params(object);
  f32 gain = Load<f32>(kFrameworkUnit);
  s16 sum = 0;
  bool silent = false;
  const u32 owner = p.owner;
  const s32 room = Load<s32>(owner + kRegisteredCapacity);
  // A room of zero or less becomes 1; cast directly, a negative one would turn into a huge
  // unsigned limit.
  const u32 limit = room > 1 ? static_cast<u32>(room) : 1u;
  u32 visited = 0;
  for (u32 node = p.linkedObject; node != 0; node = Load<u32>(node + ParameterNode::kNext)) {
    // Counted before the node is read, so with a limit of 8 the ninth step stops. What was
    // gathered so far is still used.
    if (++visited > limit) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Sound object {:08X}: parameter chain longer than the registry's {} places, cut there", object,
                   limit);
      break;
    }
    if (Load<u8>(node + ParameterNode::kSilences) == 1) {
      // The walk goes on after a silencing node, since the gains of the later ones still count.
      silent = true;
    }
    const s16 a = Low16(static_cast<s32>(ReadNumericField(node + ParameterNode::kRampB, 0)));
    const s16 b = Low16(static_cast<s32>(ReadNumericField(node + ParameterNode::kRampA, 0)));
    const s32 total = s32{sum} + a + b + s32{Load<s16>(node + ParameterNode::kAttenuation)} +
                      Load<s32>(node + ParameterNode::kAttenuationWord);
    // Wrapped after each node: 30000 and then 3000 give -32536, and the base of 600 added later
    // makes it -31936.
    sum = Low16(total);
    const f32 factor = Load<f32>(node + ParameterNode::kGainA) * Load<f32>(node + ParameterNode::kGainB);
    gain = gain * factor;
  }
  // Master silence replaces the base rather than adding to it, so a chain sum of 500 gives 10500.
  const s32 base = Load<u8>(owner + OwnerLevels::kMasterSilence) == 1
                       ? kSilentLevel
                       : s32{Load<u16>(owner + OwnerLevels::kBaseAttenuation)};
  // A silencing node overrides both the sum and the base.
  const s16 attenuation = silent ? static_cast<s16>(kSilentLevel) : Low16(s32{sum} + base);
  if (static_cast<s16>(u16{p.chainAttenuation}) != attenuation) {
    p.chainAttenuation = static_cast<u16>(attenuation);
    p.attenuationChanged = 1;
  }
  const f32 g = Load<f32>(owner + OwnerLevels::kMasterGain) * gain;
  if (StoreIfDifferent(p.pitchFactorC, g)) {
    p.pitchChanged = 1;
  }
  if (p.attenuationChanged != 0 || p.panChanged != 0 || p.positionChanged != 0) {
    GuestVirtualCall<u32>(object, framework_slot::kApplyOutput);
  }
  // Read after the output step has returned, so a pitch flag that step raises or clears is
  // respected. The flags are not cleared here; that is left to the apply steps.
  if (p.pitchChanged != 0) {
    GuestVirtualCall<u32>(object, framework_slot::kApplyPitch);
  }
  return 0;
}
GUEST_FUNCTION(0x823EA068, NamedObject::ReadParamPairs);

// guest 0x823EA928
u32 FrameworkRecord::Construct(u32 record, u32 identifier, u32 owner) {
  CommonObject& o = *Translate<CommonObject>(record);
  o.base.classTable = kCommonObjectClassTable;
  o.base.typeNameId = CommonObjectTypeId();
  o.base.identifier = identifier;
  const f32 zero = Load<f32>(kFrameworkZero);
  for (u32 i = 0; i < 3; ++i) {
    o.params.position[i] = zero;
    o.params.velocity[i] = zero;
  }
  o.params.useCount = 0;
  o.params.owner = owner;
  // Runs last, once the table, identifier, owner and vectors are in place, and fills in the
  // remaining defaults.
  NamedObject::InitDefaults(record, 0);
  return record;
}
GUEST_FUNCTION(0x823EA928, FrameworkRecord::Construct);

// The sound reader's attribute handlers for sound instance records,
// location sets and component sets: the objects the definitions keep as
// data or fill by name.

#include "port/game/sound/definitions/component_set.h"
#include "port/game/sound/definitions/definition_entry.h"
#include "port/game/sound/definitions/sound_definition_support.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/location_set.h"
#include "port/game/sound/objects/sound_placement.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"

namespace {

namespace def = sound_definition;
using def::Elements;

}  // namespace

// Fills the open sound instance record from one attribute. Without an open record the value is
// dropped, and the answer is 0 either way.
u32 SoundDefinitionReader::ReadSoundInstanceAttribute(u32 reader, u32 value) {
  const SoundDefinitionReader& r = def::Reader(reader);
  if (r.soundInstance == 0) {
    return 0;
  }
  const Elements e(r);
  SoundInstanceRecord& record = *Translate<SoundInstanceRecord>(r.soundInstance);
  // Each value is stored as it arrives: no order, no change flags.
  if (e.Is(def::kNameElement, def::kNameAttribute)) {
    // The setter is given the address of the text, while the link names below are stored only as
    // identifiers.
    SoundInstanceRecord::SetNameText(r.soundInstance, value);
  } else if (e.Is(def::kLinkElement, def::kNameAttribute)) {
    record.soundId = def::Identifier(value);
  } else if (e.Is(def::kLevelElement, def::kValueAttribute)) {
    // Only the low 16 bits are kept: "65537" is stored as 1 and "-1" as 65535.
    record.level = static_cast<u16>(def::Integer(value));
  } else if (e.Is(def::kPitchElement, def::kValueAttribute)) {
    record.pitch = def::Float(value);
  } else if (e.In(def::kPositionElement)) {
    const std::string_view axes[3] = {def::kXAttribute, def::kYAttribute, def::kZAttribute};
    // Each axis is an attribute of its own, so an axis that is not given keeps what the record
    // already held.
    for (u32 i = 0; i < 3; ++i) {
      if (e.child == axes[i]) record.position[i] = def::Float(value);
    }
  } else if (e.In(def::kRangeElement)) {
    if (e.child == def::kFirstAttribute) {
      record.pairFirst = def::Float(value);
    } else if (e.child == def::kSecondAttribute) {
      record.pairSecond = def::Float(value);
    }
  } else if (e.Is(def::kPositioningModeElement, def::kValueAttribute)) {
    // The word's place in the list is the stored mode. Case is ignored, and an unknown word leaves
    // the mode unchanged.
    for (u32 mode = 0; mode < def::kPositioningModeWords.size(); ++mode) {
      if (def::EqualNoCase(def::Text(value), def::kPositioningModeWords[mode])) {
        record.positioningMode = mode;
        break;
      }
    }
  } else if (e.Is(def::kSecondLinkElement, def::kNameAttribute)) {
    record.secondId = static_cast<s32>(def::Identifier(value));
  } else if (e.Is(def::kExtraValueElement, def::kValueAttribute)) {
    // Two attributes share this field, one giving a number and the other a name that is hashed.
    // Whichever is read last stays.
    record.extraValue = static_cast<u32>(def::Integer(value));
  } else if (e.Is(def::kExtraValueElement, def::kAlternateNameAttribute)) {
    record.extraValue = def::Identifier(value);
  }
  return 0;
}

// Names and sounds need an open set, but position values are kept in the reader even without one.
u32 SoundDefinitionReader::ReadLocationSetAttribute(u32 reader, u32 value) {
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  const u32 set = r.locationSet;
  if (e.Is(def::kLocationSetElement, def::kNameAttribute)) {
    if (set != 0) GuestVirtualCall<u32>(set, framework_slot::kSetId, def::Identifier(value));
  } else if (e.Is(def::kLocationElement, def::kNameAttribute)) {
    if (set != 0) {
      const u32 id = def::Identifier(value);
      // Remembered because a location's sounds arrive as later attributes, which name the sound
      // but not the location.
      r.locationName = id;
      // The location is added at zero on all three axes as soon as its name is read. The
      // coordinates are passed by guest address, hence the 12-byte stack frame for three floats.
      GuestStackFrame frame(12);
      for (u32 i = 0; i < 3; ++i) Store<f32>(frame.address() + 4 * i, Load<f32>(kFrameworkZero));
      LocationSet::AddEmitterGroup(set, id, frame.address());
    }
  } else if (e.In(def::kLocationPositionElement)) {
    const std::string_view axes[3] = {def::kXAttribute, def::kYAttribute, def::kZAttribute};
    for (u32 i = 0; i < 3; ++i) {
      // The value goes to the reader, not to the set; nothing in this handler passes it on.
      if (e.child == axes[i]) r.locationPosition[i] = def::Float(value);
    }
  } else if (e.Is(def::kLocationSoundElement, def::kNameAttribute)) {
    if (set != 0) {
      // The sound must already be in the registry when this attribute is read; a name not found
      // there is skipped without a message.
      const u32 found = ObjectRegistry::FindById(r.base.registry, def::Identifier(value));
      if (found != 0) {
        const u32 type = Translate<NamedObject>(found)->typeNameId;
        // Only sounds and groups can be placed at a location. An object of another type with a
        // matching identifier is ignored.
        if (type == AttenuatedObjectTypeId() || type == OwnedObjectGroupTypeId()) {
          // A sound before any location, or of a location not added, is
          // refused by the set.
          LocationSet::AddSoundToLocation(set, found, r.locationName);
        }
      }
    }
  }
  return 0;
}

// The set is created by its name attribute, so that must come before any component. Later
// attributes work on the set and component held in the reader's slots.
u32 SoundDefinitionReader::ReadComponentSetAttribute(u32 reader, u32 value) {
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  if (e.Is(def::kComponentSetElement, def::kNameAttribute)) {
    // An empty name creates nothing and leaves the slot as it was, so an earlier set there stays
    // current.
    if (def::Text(value).empty()) {
      return 0;
    }
    const u32 memory = AllocateFrameworkMemory(sizeof(ComponentSet));
    // The slot then becomes 0, and the check further down drops the components that follow.
    if (memory == 0) {
      TOL_LOG_WARN(GetCoreLogCategory(), "No memory for the component set \"{}\"; its components are left out",
                   def::Text(value));
    }
    // An earlier set in the slot stays where its memory lives.
    r.componentSet = memory != 0 ? ComponentSet::Construct(memory, value, r.base.registry) : 0;
    return 0;
  }
  if (r.componentSet == 0) {
    return 0;
  }
  if (e.Is(def::kComponentElement, def::kNameAttribute)) {
    // The name selects the component's type by its hash and must come before the value and name
    // attributes. If the result is 0, those are ignored; if they came first, they would go to the
    // component already in the slot.
    r.component = DefinitionEntry::CreateByTypeHash(def::Identifier(value));
  } else if (r.component != 0) {
    DefinitionEntry& c = *Translate<DefinitionEntry>(r.component);
    if (e.Is(def::kComponentElement, def::kComponentValueAttribute)) {
      c.value = def::Integer(value);
    } else if (e.Is(def::kComponentElement, def::kComponentNameAttribute)) {
      // The components' identifier setter stores the identifier at +12.
      c.nameId = def::Identifier(value);
    }
  }
  return 0;
}

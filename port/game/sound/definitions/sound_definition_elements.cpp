// The sound reader's element starts and ends: a start makes the object its
// element declares into the reader's slot; an end hands the finished
// object to the registry, the service or one of the framework's holders,
// and applies what the attribute values collected.

#include <bit>
#include <cstring>

#include "port/game/sound/definitions/component_set.h"
#include "port/game/sound/definitions/sound_definition_support.h"
#include "port/game/sound/framework/step_sequence.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/location_set.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/random_container.h"
#include "port/game/sound/objects/sound_placement.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_system.h"

namespace {

namespace def = sound_definition;
using def::Elements;

// The memory of one object; its size by kind, as the element table lists
// them.
u32 Make(u32 kind, u32 owner) {
  // Each case declares its address inside the if, so a refused allocation falls out through break
  // to the shared warning, as does a kind the switch does not know. The 0 returned there goes into
  // the reader's slot, and the end handlers test for it.
  switch (kind) {
    case 1:
      if (const u32 m = AllocateFrameworkMemory(sizeof(AttenuatedObject)); m != 0) {
        return AttenuatedObject::Construct(m, 0, owner);
      }
      break;
    case 2:
      if (const u32 m = AllocateFrameworkMemory(sizeof(OwnedObjectGroup)); m != 0) {
        return OwnedObjectGroup::Construct(m, 0, owner);
      }
      break;
    case 3:
      if (const u32 m = AllocateFrameworkMemory(FrameworkObjectKindB::kSize); m != 0) {
        return FrameworkObjectKindB::Construct(m, 0);
      }
      break;
    case 4:
      if (const u32 m = AllocateFrameworkMemory(sizeof(RandomContainer)); m != 0) {
        return RandomContainer::Construct(m, 0);
      }
      break;
    case 5:
      if (const u32 m = AllocateFrameworkMemory(sizeof(LocationSet)); m != 0) {
        return LocationSet::Construct(m, owner);
      }
      break;
    case 6:
      if (const u32 m = AllocateFrameworkMemory(sizeof(SoundInstanceRecord)); m != 0) {
        return SoundPlacement::Construct(m);
      }
      break;
    case 7:
      if (const u32 m = AllocateFrameworkMemory(sizeof(PointTable)); m != 0) {
        // The template is empty: every point, the range, the pair and the
        // name 0, no point completed.
        std::memset(Translate<u8>(m), 0, sizeof(PointTable));
        return m;
      }
      break;
    default:
      break;
  }
  TOL_LOG_WARN(GetCoreLogCategory(),
               "No memory for a sound definition object of kind {} (arena switch {}); it is left out", kind,
               ArenaSwitch());
  return 0;
}

// The four channels' settings into the sound's random ranges.
void ApplyChannels(const SoundDefinitionReader& r) {
  // The caller has checked that a sound is open. Channel 0 is the level, 1 the pitch, 2 the pan;
  // channel 3 has no typed field and is kept as raw float bits.
  AttenuatedObject& s = *Translate<AttenuatedObject>(r.sound);
  // The fraction is dropped towards zero and then only the low 16 bits stay: 123.9 gives 123, and
  // -5.5 gives -5, stored as 0xFFFB.
  s.attenuationUpper = static_cast<u16>(TruncateToS32(r.channelFirst[0]));
  s.attenuationLower = static_cast<u16>(TruncateToS32(r.channelSecond[0]));
  s.pitchLower = r.channelFirst[1];
  s.pitchUpper = r.channelSecond[1];
  s.panLower = r.channelFirst[2];
  s.panUpper = r.channelSecond[2];
  s.reserved[0] = std::bit_cast<u32>(r.channelFirst[3].value());
  s.reserved[1] = std::bit_cast<u32>(r.channelSecond[3].value());
  // The mask is built from 0 and replaces the old one, so a channel that is switched off loses its
  // bit. Channels 0, 2 and 3 on give 0b1101.
  u32 flags = 0;
  for (u32 i = 0; i < SoundDefinitionReader::kChannels; ++i) {
    if (r.channelSwitch[i] != 0) flags |= 1u << i;
  }
  s.randomFlags = flags;
}

// An open group takes precedence over an open random container; with neither open the collected
// settings have no effect.
void ApplyGroupSettings(const SoundDefinitionReader& r) {
  const GroupSettings& g = r.groupSettings;
  if (r.group != 0) {
    OwnedObjectGroup::SetKind(r.group, static_cast<u8>(g.mode));
    OwnedObjectGroup& group = *Translate<OwnedObjectGroup>(r.group);
    // The three mode words are laid out differently for each mode. Words or bytes that a mode does
    // not write here keep what they held.
    switch (g.mode.value()) {
      case 0:
        group.modeWord1 = std::bit_cast<u32>(g.mode0First.value());
        // The second mode word is declared as bytes, so a whole float or integer has to be stored
        // through its guest address.
        Store<f32>(r.group + offsetof(OwnedObjectGroup, modeWord2), g.mode0Second);
        group.modeWord3 = g.mode0Index;
        break;
      case 1:
        group.modeWord2[0] = static_cast<u8>(g.mode1Switch);
        group.modeWord2[1] = g.mode1Flag;
        group.modeWord2[2] = g.mode1Number;
        break;
      case 2:
        group.modeWord2[0] = g.mode2FlagA;
        group.modeWord2[1] = g.mode2FlagB;
        break;
      case 5:
        // Only the first byte of the word is written: a switch of 1 over a zero word reads back as
        // 0x01000000.
        Store<u8>(r.group + offsetof(OwnedObjectGroup, modeWord1), static_cast<u8>(g.mode5Switch));
        Store<u32>(r.group + offsetof(OwnedObjectGroup, modeWord2), g.mode5Number);
        break;
      default:
        break;
    }
  } else if (r.randomContainer != 0) {
    RandomContainer& c = *Translate<RandomContainer>(r.randomContainer);
    // Modes other than 1 and 5 leave the container's selection as it was.
    if (g.mode == 1u) {
      if (g.mode1Switch == 1u) {
        c.selectionMode = RandomContainer::kRandom;
        // The container's flag is reduced to 0 or 1, whereas a group receives the flag value as
        // collected.
        c.noRepeat = g.mode1Flag != 0 ? 1 : 0;
      } else {
        c.selectionMode = RandomContainer::kOff;
        c.noRepeat = 0;
      }
    } else if (g.mode == 5u) {
      c.noRepeat = 0;
      c.selectionMode = g.mode5Switch != 0 ? RandomContainer::kByPercentage : RandomContainer::kByPosition;
    }
  }
}

// The curve into the member record of the group's last member.
void ApplyCurve(const SoundDefinitionReader& r) {
  const GroupSettings& g = r.groupSettings;
  // The member must already be in the group when the curve ends; otherwise no node is found and
  // the curve is dropped.
  const u32 record = OwnedObjectGroup::FindNode(r.group, g.lastMember);
  if (record == 0) {
    return;
  }
  GroupEntry& entry = *Translate<GroupEntry>(record);
  for (u32 i = 0; i < 4; ++i) {
    // Times are collected as integers but kept as float bits, so 500 is stored as the pattern of
    // 500.0f. Fields 0 to 3 hold the times, 4 to 7 the values and 8 the single value.
    entry.fields[i] = std::bit_cast<u32>(static_cast<f32>(static_cast<s32>(g.curveTimes[i].value())));
    entry.fields[4 + i] = std::bit_cast<u32>(g.curveValues[i].value());
  }
  entry.fields[8] = std::bit_cast<u32>(g.curveValue.value());
  entry.flag = g.curveFlag;
}

// A holder the framework's set-up made, or 0 (logged) before it.
u32 Holder(u32 word, const char* what) {
  const u32 holder = Load<u32>(word);
  if (holder == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound definition: no {} to hand a finished object to; it is left out", what);
  }
  return holder;
}

}  // namespace

u32 SoundDefinitionReader::OnElementStart(u32 reader, u32 name) {
  // The base reader sees each element first; a non-zero answer from it is returned unchanged and
  // nothing is made here.
  if (const u32 taken = ObjectDefinitionReader::OnElementStart(reader, name); taken != 0) {
    return taken;
  }
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  const std::string_view element = def::Text(name);
  for (const def::ElementKind& k : def::kElementKinds) {
    if (element != k.element) {
      continue;
    }
    // These kinds count only directly under the definition list. A document root has no parent at
    // all, so that is tested before the parent's name.
    if (k.inRootOnly) {
      if (!e.HasParent()) {
        if (k.kind == 1) {
          TOL_LOG_DEBUG(GetCoreLogCategory(), "Sound definition: a sound outside the definition list makes nothing");
        }
        return 0;
      }
      if (!e.Parent(def::kDefinitionListElement)) {
        return 0;
      }
    }
    // The slot is written even when Make returns 0, so later steps see no object instead of the
    // address of an earlier one.
    Store<u32>(reader + k.slot, Make(k.kind, r.base.registry));
    if (k.kind == 2) {
      // The settings live in the reader, not in the group, so without this a new group would
      // inherit the previous group's values. Other kinds, random containers included, do not reset
      // them.
      ResetGroupSettings(reader);
    }
    return 0;
  }
  return 0;
}

u32 SoundDefinitionReader::OnElementEnd(u32 reader, u32 data) {
  if (const u32 taken = ObjectDefinitionReader::OnElementEnd(reader, data); taken != 0) {
    return taken;
  }
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  const u32 owner = r.base.registry;
  GroupSettings& g = r.groupSettings;

  // One branch at most runs for an ending element. Where an object is handed over, its slot is
  // cleared afterwards, so that a later end cannot hand it over twice.
  if (e.In(def::kSoundElement)) {
    if (!e.HasParent()) {
      TOL_LOG_DEBUG(GetCoreLogCategory(), "Sound definition: a sound outside the definition list ends");
    } else if (e.Parent(def::kDefinitionListElement) && r.sound != 0) {
      ObjectRegistry::InsertSorted(owner, r.sound);
      r.sound = 0;
    }
  } else if (e.In(def::kGroupElement)) {
    if (r.group != 0) {
      ObjectRegistry::InsertSorted(owner, r.group);
      r.group = 0;
    }
  } else if (e.In(def::kKindBElement)) {
    if (e.Parent(def::kDefinitionListElement) && r.kindB != 0) {
      ServiceObject::AddToClass8(owner, r.kindB);
      r.kindB = 0;
    }
  } else if (e.In(def::kRandomElement)) {
    if (r.randomContainer != 0) {
      ServiceObject::AddToClass8(owner, r.randomContainer);
      r.randomContainer = 0;
    }
  } else if (e.In(def::kLocationSetElement)) {
    if (r.locationSet != 0) {
      ObjectRegistry::InsertSorted(owner, r.locationSet);
      r.locationSet = 0;
    }
  } else if (e.In(def::kSoundInstanceElement)) {
    if (r.soundInstance != 0) {
      if (const u32 table = Holder(kFrameworkRecordWord, "sound instance table"); table != 0) {
        SoundInstanceTable::Add(table, r.soundInstance);
      }
      // Cleared even when no table exists: the object is then left out for good rather than
      // offered again at a later end.
      r.soundInstance = 0;
    }
  } else if (e.In(def::kRecordElement)) {
    if (r.plainRecord != 0) {
      if (const u32 list = Holder(kPooledListWord, "point table list"); list != 0) {
        // The list is given the address of the slot, not the object's own address, so the slot may
        // only be zeroed after this call.
        PooledList::PushBack(list, reader + offsetof(SoundDefinitionReader, plainRecord));
      }
      r.plainRecord = 0;
    }
  } else if (e.In(def::kRecordEntryElement)) {
    if (r.plainRecord != 0) {
      PointTable& t = *Translate<PointTable>(r.plainRecord);
      // The count rises when an entry ends, so during an entry it equals the number of points
      // completed before it. At the limit it stays put, and the table keeps its existing points.
      if (t.pointCount < PointTable::kMaxPoints) {
        t.pointCount = t.pointCount + 1;
      } else {
        TOL_LOG_WARN(GetCoreLogCategory(),
                     "Sound definition: point table {:08X} has {} points already; a further point is refused",
                     r.plainRecord.value(), PointTable::kMaxPoints);
      }
    }
  } else if (e.In(def::kChannelListElement)) {
    // The channels are collected one by one and applied together once their list ends.
    if (r.sound != 0) ApplyChannels(r);
  } else if (e.In(def::kChildElement)) {
    // Nothing to hand over.
  } else if (e.In(def::kGroupSettingsElement)) {
    ApplyGroupSettings(r);
  } else if (e.In(def::kCurvePointElement)) {
    // The index stops at 3, so points after the fourth overwrite the fourth: times 100, 200, 300,
    // 400, 500 leave 100, 200, 300, 500.
    const u32 next = g.curvePoint + 1;
    g.curvePoint = next >= 4 ? 3 : next;
  } else if (e.In(def::kCurveElement)) {
    if (r.group != 0) ApplyCurve(r);
  } else if (e.In(def::kLocationPositionElement)) {
    if (r.locationSet != 0) {
      // The location is found by the name collected earlier, so the name must arrive before the
      // position element ends.
      LocationSet::SetLocationPosition(r.locationSet, r.locationName,
                                       reader + offsetof(SoundDefinitionReader, locationPosition));
    }
  } else if (e.In(def::kComponentSetElement)) {
    if (r.componentSet != 0 && e.Parent(def::kDefinitionListElement)) {
      if (const u32 collection = Holder(kFrameUpdateObjectWord, "object collection"); collection != 0) {
        ObjectCollection::Add(collection, r.componentSet);
      }
      r.componentSet = 0;
    }
  } else if (e.In(def::kComponentElement)) {
    if (r.componentSet != 0 && r.component != 0 && e.HasParent()) {
      // A component nested elsewhere is not added, yet its slot is still cleared below. A
      // component ends before its enclosing set does, so the set's slot is still filled here.
      if (e.Parent(def::kComponentSetElement)) ComponentSet::AddComponent(r.componentSet, r.component);
      r.component = 0;
    }
  }
  return 0;
}

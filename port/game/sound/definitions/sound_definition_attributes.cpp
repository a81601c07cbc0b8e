// The sound reader's attribute values: into the sound or group being
// built, into the bus or random container, into the reader's per-document
// settings, or on to the handlers of location sets, sound instances, point
// tables and component sets.

#include <algorithm>

#include "kit/core/guest_globals.h"
#include "port/game/sound/definitions/sound_definition_support.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/random_container.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/object_registry.h"

namespace {

namespace def = sound_definition;
using def::Elements;

// Sorts each attribute value by the open element, the attribute's name and sometimes the parent
// element, and writes it to the place they select. The entry point at the end of the file lets the
// base reader go first, then finds the object under construction and runs both chains over the
// value, or hands it to another handler when there is no such object. Values that work only
// together, such as x, y and z, wait in this global block, which all readers share and a new sound
// does not reset. A part the document leaves out therefore keeps the last value read.
GuestGlobal<def::PersistentValues> g_persistent("Sound definition persistent values");

f32 Zero() { return Load<f32>(kFrameworkZero); }

// Serves sounds and groups alike, since it reaches the parameters through the common object at
// their start. The reference points into the guest object, so a write through it takes effect
// there directly.
CommonParameters& Params(u32 object) { return Translate<CommonObject>(object)->params; }

// The group settings of one attribute of a group-settings element.
void ReadGroupSettings(GroupSettings& g, const Elements& e, u32 value) {
  // The mode word is handled before the switch below, so attribute order matters: the other
  // attributes are read under the mode in force when they arrive. Mode words are compared exactly,
  // and an unknown one leaves the mode as it was.
  const std::string_view text = def::Text(value);
  if (e.child == def::kValueAttribute) {
    for (const def::ModeWord& m : def::kModeWords) {
      if (text == m.text) {
        g.mode = m.mode;
        break;
      }
    }
  }
  // Attributes that do not belong to the current mode are dropped without a trace. The selector
  // attribute is shared, going to the index in mode 0 and to the number in mode 5.
  switch (g.mode.value()) {
    case 1:
      if (e.child == def::kOnOffAttribute) {
        if (text == def::kMode1OnWord) {
          g.mode1Switch = 1;
        } else if (text == def::kMode1OffWord) {
          g.mode1Switch = 0;
        }
      } else if (e.child == def::kMode1FlagAttribute) {
        g.mode1Flag = def::Switch(value);
      } else if (e.child == def::kCountAttribute) {
        // Only the low 8 bits are kept, so 300 is stored as 44.
        g.mode1Number = static_cast<u8>(def::Integer(value));
      }
      break;
    case 2:
      if (e.child == def::kFlagAAttribute) {
        g.mode2FlagA = def::Switch(value);
      } else if (e.child == def::kFlagBAttribute) {
        g.mode2FlagB = def::Switch(value);
      }
      break;
    case 0:
      if (e.child == def::kFirstAttribute) {
        g.mode0First = def::Float(value);
      } else if (e.child == def::kSecondAttribute) {
        g.mode0Second = def::Float(value);
      } else if (e.child == def::kSelectorAttribute) {
        // The index picks one of the group's eight parameters.
        const u32 index = static_cast<u32>(def::Integer(value));
        // The unsigned cast lets one comparison catch both ends: -1 becomes 0xFFFFFFFF and, like
        // 8, is stored as 0, while 7 is kept.
        g.mode0Index = index < OwnedObject::kParamCount ? index : 0;
      }
      break;
    case 5:
      if (e.child == def::kMode5SwitchAttribute) {
        if (text == def::kMode5OnWord) {
          g.mode5Switch = 1;
        } else if (text == def::kMode5OffWord) {
          g.mode5Switch = 0;
        }
      } else if (e.child == def::kSelectorAttribute) {
        // Unlike the mode 0 index this number has no range check, and -2 is stored as 0xFFFFFFFE.
        g.mode5Number = static_cast<u32>(def::Integer(value));
      }
      break;
    // Modes without a case, such as 3, take the mode word and nothing else.
    default:
      break;
  }
}

// The first chain: the settings of the object under construction. P is
// the sound or group, S the bus or random container (only without P).
void FirstChain(u32 reader, u32 value, u32 p, u32 s) {
  // An early return below ends only this chain; the caller still runs the second one on the same
  // value.
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  const u32 owner = r.base.registry;
  def::PersistentValues& keep = *g_persistent;

  if (e.In(def::kNameElement)) {
    if (e.child == def::kNameAttribute) NamedObject::SetName(p != 0 ? p : s, value, 1);
  } else if (e.In(def::kLinkElement)) {
    if (e.child != def::kNameAttribute) return;
    const u32 id = def::Identifier(value);
    if (p != 0) {
      // A sound or group stores the address of the linked object, so the target must already be
      // registered. An unknown name leaves the old link in place.
      if (const u32 found = ObjectRegistry::FindByIdLocked(owner, id); found != 0) Params(p).linkedObject = found;
    } else {
      // A bus or random container is given the identifier itself, without a lookup here.
      GuestVirtualCall<u32>(s, random_container_slot::kLink, id);
    }
  } else if (e.In(def::kOutputElement)) {
    if (p == 0) return;
    if (e.child == def::kNameAttribute) {
      Params(p).outputId = def::Identifier(value);
    } else if (e.child == def::kOutputIndexAttribute) {
      Params(p).outputIndex = def::Integer(value);
    }
  } else if (e.In(def::kTimingElement)) {
    if (p == 0) return;
    OwnedObject& o = *Translate<OwnedObject>(p);
    if (e.child == def::kTimeFlagAttribute) {
      o.timeFlag = def::Switch(value);
    } else if (e.child == def::kTimeAttribute) {
      o.time = static_cast<u32>(def::Integer(value));
    }
  } else if (e.In(def::kLevelElement)) {
    if (p == 0 || e.child != def::kValueAttribute) return;
    // Cut to 16 bits before the comparison, so 65637 counts as 101, and 65536 counts as 0 and
    // raises no flag on a sound whose level is 0.
    const u16 level = static_cast<u16>(def::Integer(value));
    if (level != Params(p).attenuationB) {
      Params(p).attenuationB = level;
      Params(p).attenuationChanged = 1;
    }
  } else if (e.In(def::kPitchElement)) {
    if (p == 0 || e.child != def::kValueAttribute) return;
    const f32 pitch = def::Float(value);
    // A negative pitch is ignored, but 0 is accepted and flagged.
    if (!(Zero() > pitch)) {
      Params(p).pitchFactorB = pitch;
      Params(p).pitchChanged = 1;
    }
  } else if (e.In(def::kFloatSettingElement)) {
    if (p == 0 || e.child != def::kValueAttribute) return;
    GuestVirtualCall<u32>(p, framework_slot::kSetPan, def::Float(value));
  } else if (e.In(def::kPositionElement)) {
    // Zeroed once, before the first position part ever read, so that a z without x and y still
    // gives defined coordinates. Later positions start from the parts read last.
    if (keep.positionSet == 0) {
      for (auto& c : keep.position) c = Zero();
      keep.positionSet = 1;
    }
    if (e.child == def::kXAttribute) {
      keep.position[0] = def::Float(value);
    } else if (e.child == def::kYAttribute) {
      keep.position[1] = def::Float(value);
    } else if (e.child == def::kZAttribute) {
      keep.position[2] = def::Float(value);
      // The z completes the position, so x and y must come before it to count for this object.
      // Without a z the setter does not run at all.
      if (p != 0) {
        GuestStackFrame frame(12);
        for (u32 i = 0; i < 3; ++i) Store<f32>(frame.address() + 4 * i, Zero());
        // The setter receives the address of the whole persistent block as its vector, which
        // requires the position to stay the block's first member. The second argument is a zero
        // vector that lives only as long as the stack frame.
        GuestVirtualCall<u32>(p, framework_slot::kSetPosition, g_persistent.address(), frame.address());
      }
    }
  } else if (e.In(def::kRangeElement)) {
    if (e.child == def::kFirstAttribute) {
      keep.range[0] = def::Float(value);
    } else if (e.child == def::kSecondAttribute) {
      keep.range[1] = def::Float(value);
      // The second value triggers the setter, together with whatever first value was read last,
      // possibly for an earlier sound.
      if (p != 0) {
        GuestVirtualCall<u32>(p, framework_slot::kSetDistanceRange, keep.range[0].value(), keep.range[1].value());
      }
    }
  } else if (e.In(def::kPositioningModeElement)) {
    if (p == 0 || e.child != def::kValueAttribute) return;
    // The position of the word in the table is the mode number, so reordering the table changes
    // what documents mean. An unknown word touches neither the mode nor the pitch base.
    for (u32 mode = 0; mode < def::kPositioningModeWords.size(); ++mode) {
      if (def::EqualNoCase(def::Text(value), def::kPositioningModeWords[mode])) {
        Params(p).positioningMode = static_cast<u8>(mode);
        Params(p).pitchBase = Load<f32>(kFrameworkUnit);
        break;
      }
    }
  } else if (e.In(def::kSwitchElement)) {
    if (p == 0 || e.child != def::kValueAttribute) return;
    GuestVirtualCall<u32>(p, framework_slot::kSetLooping, u32{def::Switch(value)});
  } else if (e.In(def::kIndexedValueElement)) {
    // Leaves before the index is stored, so an element under this parent cannot disturb the index
    // a later value will use.
    if (e.Parent(def::kIndexedValueExcludedParent)) return;
    if (e.child == def::kIndexAttribute) {
      keep.indexedValue = def::Integer(value);
    } else if (e.child == def::kValueAttribute && p != 0) {
      // The setter refuses an index outside the object's eight parameters.
      // It is called by class: the sound's table in the image overlaps the
      // owned object's from its slot 38 on, so its slot 184 is not the
      // sound's setter.
      const u32 index = static_cast<u32>(keep.indexedValue.value()) - 1u;
      // Documents count from 1: index 3 writes parameter 2. Index 0 wraps to 0xFFFFFFFF, which the
      // setter refuses.
      if (Translate<NamedObject>(p)->typeNameId == OwnedObjectGroupTypeId()) {
        OwnedObjectGroup::SetParameter(p, index, def::Float(value));
      } else {
        OwnedObject::SetParam(p, index, def::Float(value));
      }
    }
  } else if (e.In(def::kChannelElement)) {
    if (r.sound == 0 || !e.Parent(def::kChannelListElement)) return;
    // Taken before the select attribute is handled, so a newly selected channel applies from the
    // next attribute on. The upper bound keeps the three array writes below within the reader's
    // channels.
    const u32 channel = std::min<u32>(keep.channelIndex, SoundDefinitionReader::kChannels - 1);
    if (e.child == def::kChannelSelectAttribute) {
      for (u32 i = 0; i < def::kChannelWords.size(); ++i) {
        if (def::EqualNoCase(def::Text(value), def::kChannelWords[i])) {
          // An unknown word keeps the previous channel, and the choice also outlasts the element,
          // so the values may follow in separate channel elements.
          keep.channelIndex = i;
          break;
        }
      }
    } else if (e.child == def::kChannelSwitchAttribute) {
      r.channelSwitch[channel] = def::Switch(value);
    } else if (e.child == def::kFirstAttribute) {
      r.channelFirst[channel] = def::Float(value);
    } else if (e.child == def::kSecondAttribute) {
      r.channelSecond[channel] = def::Float(value);
    }
  } else if (e.In(def::kChildElement)) {
    if (e.child != def::kNameAttribute) return;
    const u32 id = def::Identifier(value);
    if (r.sound != 0) {
      const u32 found = ObjectRegistry::FindDataRecord(owner, id);
      // The lookup can return a data record of another class; only wave data is accepted, and
      // otherwise the sound keeps the record it had.
      if (found != 0 && Translate<NamedObject>(found)->typeNameId == WaveData::ClassId()) {
        Params(r.sound).dataRecord = found;
      }
    } else if (r.kindB != 0) {
      GuestVirtualCall<u32>(r.kindB, random_container_slot::kAddEntry, id);
    }
  } else if (e.In(def::kGroupSettingsElement)) {
    // Groups and random containers fill the same settings block in the reader, not the object
    // itself.
    if (r.group != 0 || r.randomContainer != 0) ReadGroupSettings(r.groupSettings, e, value);
  } else if (e.Is(def::kSoundElement, def::kNameAttribute)) {
    if (r.group == 0 || !e.Parent(def::kMemberListElement)) return;
    const u32 found = ObjectRegistry::FindById(owner, def::Identifier(value));
    // Stored even when nothing was found. The 0 keeps a following weight from reaching the member
    // before it.
    r.groupSettings.lastMember = found;
    if (found != 0) OwnedObjectGroup::AddMember(r.group, found);
  }
}

// The second chain; answers false when the handler must stop at once.
void SecondChain(u32 reader, u32 value) {
  SoundDefinitionReader& r = def::Reader(reader);
  const Elements e(r);
  GroupSettings& g = r.groupSettings;
  // The curve's points are written in document order; a fifth and later
  // point land on the fourth.
  const u32 point = std::min<u32>(g.curvePoint, 3);

  if (e.Is(def::kChoiceListElement, def::kIgnoredAttribute)) {
    return;
  } else if (e.Is(def::kKindBElement, def::kNameAttribute)) {
    // Under a choice list this element names an entry of the container. The identifier is passed
    // on without checking that such an object exists.
    if (r.randomContainer != 0 && e.Parent(def::kChoiceListElement)) {
      GuestVirtualCall<u32>(r.randomContainer, random_container_slot::kAddEntry, def::Identifier(value));
    }
  } else if (e.Is(def::kMemberWeightElement, def::kWeightAttribute)) {
    // The weight belongs to the member named last, so the sound's name attribute has to come
    // before its weight element.
    if (r.group != 0 && e.Parent(def::kSoundElement) && g.lastMember != 0) {
      if (const u32 record = OwnedObjectGroup::FindNode(r.group, g.lastMember); record != 0) {
        Translate<GroupEntry>(record)->fields[0] = static_cast<u32>(def::Integer(value));
      }
    }
  } else if (e.In(def::kCurvePointElement)) {
    if (e.child == def::kPointTimeAttribute) {
      g.curveTimes[point] = static_cast<u32>(def::Integer(value));
    } else if (e.child == def::kPointValueAttribute) {
      g.curveValues[point] = def::Float(value);
    }
  } else if (e.In(def::kCurveElement)) {
    if (e.child == def::kCurveFlagAttribute) {
      g.curveFlag = def::Switch(value);
    } else if (e.child == def::kCurveValueAttribute) {
      g.curveValue = def::Float(value);
    }
    // Runs for each attribute of the curve element, known or not, so the points that follow start
    // again at slot 0.
    g.curvePoint = 0;
  }
}

}  // namespace

// Gives code outside this file the same block the chains write to, not a copy.
def::PersistentValues& sound_definition::Persistent() { return *g_persistent; }

u32 SoundDefinitionReader::OnAttributeValue(u32 reader, u32 value) {
  // A nonzero answer means the base reader has dealt with the value, and nothing below may handle
  // it again.
  if (const u32 taken = ObjectDefinitionReader::OnAttributeValue(reader, value); taken != 0) {
    return taken;
  }
  SoundDefinitionReader& r = def::Reader(reader);
  // A sound takes precedence over a group, and below a bus over a random container. The chains
  // still test the reader's slots themselves where only one kind will do.
  const u32 p = r.sound != 0 ? r.sound.value() : r.group.value();
  const u32 s = r.kindB != 0 ? r.kindB.value() : r.randomContainer.value();
  if (p == 0 && s == 0) {
    const Elements e(r);
    if (r.locationSet != 0) {
      ReadLocationSetAttribute(reader, value);
    } else if (r.soundInstance != 0) {
      ReadSoundInstanceAttribute(reader, value);
    } else if (r.plainRecord != 0) {
      // The component set's name is let through while its slot is still 0, because otherwise the
      // value would be lost before the set exists.
      ReadPointTableAttribute(reader, value);
    } else if (r.componentSet != 0 || e.Is(def::kComponentSetElement, def::kNameAttribute)) {
      ReadComponentSetAttribute(reader, value);
    }
    return 0;
  }
  // Both chains see each value, as the elements they handle differ.
  FirstChain(reader, value, p, s);
  SecondChain(reader, value);
  return 0;
}

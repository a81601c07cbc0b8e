/*
 * Builds and tears down the sound definition reader, supplies its class table and fills the open
 * point table from attributes. Construct runs the object reader's construction, installs this
 * class's table and then sets the slots and settings the event handlers work on. An attribute
 * arrives as two events: its name is stored as the current child, and its value is then judged by
 * the open element and that child. A zero slot means no object of that kind is open, so Construct
 * must clear the slots before any event, and Destruct can log those still filled.
 */
#include "port/game/sound/definitions/sound_definition_reader.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/sound_definition_support.h"
#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace def = sound_definition;

SoundDefinitionReader& R(u32 reader) { return *Translate<SoundDefinitionReader>(reader); }

// Returns a copy the caller may change, unlike the view of the same name in the support header.
// The length stops at 128 characters if no terminator comes first.
std::string Text(u32 address) { return {Translate<char>(address), strnlen(Translate<char>(address), 128)}; }
f32 ToFloat(u32 value) { return sound_definition::Float(value); }

u32 DestructEntry(u32 reader, u32 flags) {
  SoundDefinitionReader::Destruct(reader);
  return FinishDeletingDestructor(reader, flags);
}

// An entry's position is its slot number: destruction is 0, element start 1, element end 3,
// attribute name 6 and attribute value 7. Moving an entry would send an event to the wrong
// handler.
const GuestClassTable<reader_slot::kCount> g_class_table(
    "SoundDefinitionReader class table",
    {GUEST_CLASS_ENTRY(DestructEntry), GUEST_CLASS_ENTRY(SoundDefinitionReader::OnElementStart),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(SoundDefinitionReader::OnElementEnd),
     GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent), GUEST_CLASS_ENTRY(DefinitionReader::IgnoreEvent),
     GUEST_CLASS_ENTRY(SoundDefinitionReader::OnAttributeName),
     GUEST_CLASS_ENTRY(SoundDefinitionReader::OnAttributeValue)});

}  // namespace

u32 SoundDefinitionReaderClassTable() { return g_class_table.address(); }

// guest 0x823CA8C8
u32 SoundDefinitionReader::Construct(u32 reader, u32 owner, u32 loader) {
  ObjectDefinitionReader::Construct(reader, owner);
  SoundDefinitionReader& r = R(reader);
  // Set after the base construction, so that virtual calls on the finished reader reach this
  // class's handlers.
  r.base.base.classTable = SoundDefinitionReaderClassTable();
  // The constant is read from guest memory, so it must be in place there before a reader is built.
  const f32 zero = Load<f32>(kFrameworkZero);
  for (auto& c : r.locationPosition) c = zero;
  r.loader = loader;
  // The memory may hold anything beforehand, and a leftover nonzero word would pass for an open
  // object. ReportOpenObjects lists the same nine slots; the two must stay in step.
  for (be<u32>* slot : {&r.sound, &r.group, &r.kindB, &r.randomContainer, &r.soundInstance, &r.plainRecord,
                        &r.componentSet, &r.component, &r.locationSet}) {
    *slot = 0;
  }
  r.locationName = 0;
  for (u32 i = 0; i < kChannels; ++i) {
    r.channelFirst[i] = zero;
    r.channelSecond[i] = zero;
    r.channelSwitch[i] = 0;
  }
  // The defaults at construction as well: a group-settings element read
  // before any group then works on them, not on what the memory held.
  ResetGroupSettings(reader);
  return reader;
}
GUEST_FUNCTION(0x823CA8C8, SoundDefinitionReader::Construct);

// The slots are logged but neither cleared nor released, so the objects outlive the reader.
u32 SoundDefinitionReader::Destruct(u32 reader) {
  ReportOpenObjects(reader);
  DefinitionReader::Destruct(reader);
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundDefinitionDestruct, SoundDefinitionReader::Destruct);

// Writes every field except the padding, so nothing set for an earlier group carries over to the
// next one.
u32 SoundDefinitionReader::ResetGroupSettings(u32 reader) {
  GroupSettings& g = R(reader).groupSettings;
  const f32 zero = Load<f32>(kFrameworkZero);
  const f32 unit = Load<f32>(kFrameworkUnit);
  g.mode = 1;
  g.lastMember = 0;
  g.mode1Switch = 1;
  g.mode1Flag = 0;
  g.mode1Number = 100;
  g.mode2FlagA = 1;
  g.mode2FlagB = 0;
  g.mode0First = zero;
  g.mode0Second = def::kGroupCurveDefault;
  g.mode0Index = 0;
  g.curveFlag = 1;
  g.curveValue = def::kGroupCurveDefault;
  // With the times below, the curve is zero at 0 ms, unit at 1000 and 2000 ms, and zero again at
  // 3000 ms.
  const f32 values[4] = {zero, unit, unit, zero};
  for (u32 i = 0; i < 4; ++i) {
    g.curveTimes[i] = 1000 * i;
    g.curveValues[i] = values[i];
  }
  g.curvePoint = 0;
  g.mode5Switch = 0;
  g.mode5Number = 0;
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundDefinitionResetGroupSettings, SoundDefinitionReader::ResetGroupSettings);

u32 SoundDefinitionReader::OnAttributeName(u32 reader, u32 name) {
  return DefinitionReader::StoreChildName(reader, name);
}
GUEST_FUNCTION(orv::addr::kSoundDefinitionOnAttributeName, SoundDefinitionReader::OnAttributeName);

// Handles one attribute per call and answers 0 in every case. Attributes that match no branch
// leave the table as it was.
u32 SoundDefinitionReader::ReadPointTableAttribute(u32 reader, u32 value) {
  const SoundDefinitionReader& r = R(reader);
  if (r.plainRecord == 0) {
    return 0;
  }
  PointTable& t = *Translate<PointTable>(r.plainRecord);
  const DefinitionReader& d = r.base.base;
  if (d.IsCurrentElementAndChild(def::kPointTableElement, def::kNameAttribute)) {
    // The table's name alone is upper-cased before it is hashed.
    std::string name = Text(value);
    // Only the letters a to z change: "Ab_1" is hashed as "AB_1".
    for (char& c : name) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    t.nameId = NameId(name);
  } else if (d.IsCurrentElement(def::kPointTableRangeElement)) {
    if (d.IsCurrentElementAndChild(def::kPointTableRangeElement, def::kFirstCoordinate)) {
      t.rangeLow = ToFloat(value);
    } else if (d.IsCurrentElementAndChild(def::kPointTableRangeElement, def::kSecondCoordinate)) {
      t.rangeHigh = ToFloat(value);
    }
  } else if (d.IsCurrentElement(def::kPointElement)) {
    // The count of completed points is also the index of the point being read. It is not advanced
    // here, so with a count of 2 all four attributes land in points[2].
    const u32 index = t.pointCount;
    // The points fill 8 * 16 = 128 bytes, so a ninth point would start at +128 and overwrite
    // pointCount itself. Further points are dropped.
    if (index >= PointTable::kMaxPoints) {
      return 0;
    }
    // The place in this list is the component's index in the point, so the attributes may come in
    // any order.
    const std::string_view components[4] = {def::kFirstCoordinate, def::kSecondCoordinate, def::kThirdPointAttribute,
                                            def::kFourthPointAttribute};
    for (u32 c = 0; c < 4; ++c) {
      if (d.IsCurrentElementAndChild(def::kPointElement, components[c])) {
        t.points[index][c] = ToFloat(value);
        break;
      }
    }
  } else if (d.IsCurrentElementAndChild(def::kPairElement, def::kPairFirstAttribute)) {
    t.pairFirst = ToFloat(value);
  } else if (d.IsCurrentElementAndChild(def::kPairElement, def::kPairSecondAttribute)) {
    t.pairSecond = ToFloat(value);
  }
  return 0;
}
GUEST_FUNCTION(orv::addr::kSoundDefinitionReadPointTableAttribute, SoundDefinitionReader::ReadPointTableAttribute);

void SoundDefinitionReader::ReportOpenObjects(u32 reader) {
  const SoundDefinitionReader& r = R(reader);
  // The labels go into the log text, and the destruction test looks for the "sound" one.
  const std::pair<const char*, u32> slots[] = {{"sound", r.sound},
                                               {"group", r.group},
                                               {"bus", r.kindB},
                                               {"random container", r.randomContainer},
                                               {"sound instance", r.soundInstance},
                                               {"point table", r.plainRecord},
                                               {"component set", r.componentSet},
                                               {"component", r.component},
                                               {"location set", r.locationSet}};
  for (const auto& [kind, object] : slots) {
    if (object != 0) {
      // Its element never ended: the object is not handed over and stays
      // where its memory came from.
      TOL_LOG_WARN(GetCoreLogCategory(), "Sound definition ended with its {} {:08X} still open; it is not registered",
                   kind, object);
    }
  }
}

#pragma once

// The reader of sound definition documents: a definition reader of the
// object framework whose events create sounds, groups and the framework's
// other objects and fill them from their attributes. It keeps one slot per
// kind of object under construction and the settings that attribute values
// collect for the element-end handler.

#include <array>
#include <string_view>
#include <type_traits>

#include "port/game/sound/definitions/definition_reader.h"
#include "port/game/sound/definitions/sound_definition_texts.h"
#include "port/generated/default/orvendrake_pch.h"

// The group settings a group element starts with, filled by attribute
// values and applied when the group ends.
struct GroupSettings {
  be<u32> mode;         // +0: 1
  be<u32> lastMember;   // +4: the object most recently added to the group
  be<u32> mode1Switch;  // +8: 1
  u8 mode1Flag;         // +12: 0
  u8 mode1Number;       // +13: 100
  u8 mode2FlagA;        // +14: 1
  u8 mode2FlagB;        // +15: 0
  be<f32> mode0First;   // +16: K0
  be<f32> mode0Second;  // +20: K10
  be<u32> mode0Index;   // +24: 0, below 8
  u8 curveFlag;         // +28: 1
  u8 padding[3];
  be<f32> curveValue;      // +32: K10
  be<u32> curveTimes[4];   // +36: 0, 1000, 2000, 3000 ms
  be<f32> curveValues[4];  // +52: K0, K1, K1, K0
  be<u32> curvePoint;      // +68: 0 to 3
  be<u32> mode5Switch;     // +72: 0
  be<u32> mode5Number;     // +76: 0
};
static_assert(sizeof(GroupSettings) == 80 && offsetof(GroupSettings, curveTimes) == 36);
static_assert(std::is_trivially_copyable_v<GroupSettings>);

// The plain record of a point-table element: eight points of four floats.
struct PointTable {
  static constexpr u32 kMaxPoints = 8;

  be<f32> points[kMaxPoints][4];  // +0
  be<u32> pointCount;             // +128: points completed
  be<f32> rangeLow;               // +132
  be<f32> rangeHigh;              // +136
  be<f32> pairFirst;              // +140
  be<f32> pairSecond;             // +144
  be<u32> nameId;                 // +148: identifier of the upper-cased name
};
static_assert(sizeof(PointTable) == 152 && offsetof(PointTable, nameId) == 148);
static_assert(std::is_trivially_copyable_v<PointTable>);

struct SoundDefinitionReader {
  static constexpr u32 kChannels = 4;

  ObjectDefinitionReader base;       // +0
  be<u32> loader;                    // +1888: the definition load that made the reader
  be<u32> sound;                     // +1892: AttenuatedObject under construction
  be<u32> group;                     // +1896: OwnedObjectGroup
  be<u32> kindB;                     // +1900: FrameworkObjectKindB
  be<u32> randomContainer;           // +1904
  be<u32> soundInstance;             // +1908: SoundInstanceRecord
  be<u32> plainRecord;               // +1912: PointTable
  be<u32> componentSet;              // +1916
  be<u32> component;                 // +1920
  be<u32> locationSet;               // +1924
  be<u32> locationName;              // +1928: identifier of the last location read
  be<f32> locationPosition[3];       // +1932
  be<f32> channelFirst[kChannels];   // +1944
  be<f32> channelSecond[kChannels];  // +1960
  u8 channelSwitch[kChannels];       // +1976
  GroupSettings groupSettings;       // +1980

  // The object reader's construction with the owner, the class's table,
  // the loader, every object slot empty, the location and channel values
  // K0, the switches 0 and the group settings at their defaults.
  static u32 Construct(u32 reader, u32 owner, u32 loader);
  // Puts the base table back; what the reader built belongs to the
  // framework's lists.
  static u32 Destruct(u32 reader);
  // Every default of the group settings; the element-start handler runs it
  // when a group opens.
  static u32 ResetGroupSettings(u32 reader);

  // The events: each is offered to the object reader first, which takes it
  // with a nonzero answer.
  static u32 OnElementStart(u32 reader, u32 name);
  static u32 OnElementEnd(u32 reader, u32 data);
  // Copies at most 128 characters of the name into the current child name.
  static u32 OnAttributeName(u32 reader, u32 name);
  static u32 OnAttributeValue(u32 reader, u32 value);

  // Fills the open point table from the attribute being read.
  static u32 ReadPointTableAttribute(u32 reader, u32 value);
  // The handlers for what is under construction when no sound, group,
  // bus or random container is.
  static u32 ReadSoundInstanceAttribute(u32 reader, u32 value);
  static u32 ReadLocationSetAttribute(u32 reader, u32 value);
  static u32 ReadComponentSetAttribute(u32 reader, u32 value);
  // Logs each object an incomplete document left in a slot; the objects
  // are left as they are.
  static void ReportOpenObjects(u32 reader);
};
static_assert(offsetof(SoundDefinitionReader, loader) == 1888 && offsetof(SoundDefinitionReader, locationSet) == 1924);
static_assert(offsetof(SoundDefinitionReader, locationPosition) == 1932);
static_assert(offsetof(SoundDefinitionReader, channelSwitch) == 1976);
static_assert(offsetof(SoundDefinitionReader, groupSettings) == 1980 && sizeof(SoundDefinitionReader) == 2060);
static_assert(std::is_trivially_copyable_v<SoundDefinitionReader>);

u32 SoundDefinitionReaderClassTable();

// The element kinds that make objects, from the texts of
// sound_definition_texts.h.
namespace sound_definition {

struct ElementKind {
  u32 kind;
  std::string_view element;
  u32 slot;         // offset of the reader's slot for its object
  bool inRootOnly;  // made only directly inside the definition list
};
// The element-start handler compares the name with these in this order.
inline constexpr std::array<ElementKind, 7> kElementKinds = {{
    {1, kSoundElement, offsetof(SoundDefinitionReader, sound), true},
    {2, kGroupElement, offsetof(SoundDefinitionReader, group), false},
    {3, kKindBElement, offsetof(SoundDefinitionReader, kindB), true},
    {4, kRandomElement, offsetof(SoundDefinitionReader, randomContainer), false},
    {5, kLocationSetElement, offsetof(SoundDefinitionReader, locationSet), false},
    {6, kSoundInstanceElement, offsetof(SoundDefinitionReader, soundInstance), false},
    {7, kRecordElement, offsetof(SoundDefinitionReader, plainRecord), false},
}};

// K10: the group settings' second mode-0 value and curve value.
inline constexpr f32 kGroupCurveDefault = 1.0f;

// The values the attribute handler keeps for the whole run, across
// elements, documents and readers: a position or a range given in parts
// applies the parts last read anywhere.
struct PersistentValues {
  be<f32> position[3];   // +0: K0 once first needed
  be<f32> range[2];      // +12
  be<u32> channelIndex;  // +20: 0 to 3
  be<s32> indexedValue;  // +24
  u8 positionSet;        // +28: 1 once the position was set to K0
  u8 unused29[3];
};
static_assert(sizeof(PersistentValues) == 32);
PersistentValues& Persistent();

}  // namespace sound_definition

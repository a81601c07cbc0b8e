// The element starts and ends, the records' attributes, and whole
// documents from the definition document builder.

#include <algorithm>
#include <bit>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/definitions/component_set.h"
#include "port/game/sound/definitions/definition_entry.h"
#include "port/game/sound/definitions/sound_definition_test_support.h"
#include "port/game/sound/framework/step_sequence.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/fade_set.h"
#include "port/game/sound/objects/location_set.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/random_container.h"
#include "port/game/sound/objects/sound_placement.h"
#include "port/game/sound/objects/sound_records.h"
#include "port/game/sound/objects/voice_pool.h"
#include "port/game/sound/service/object_registry.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_guards.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

using namespace sound_definition_test;
using orv::tools::Damage;

// Fixture for driving the reader element by element or with a whole text. An object can be
// inspected through the reader's slot while its element is open, and through the registry or a
// holder once the element has ended.
class SoundElementTest : public SoundDefinitionTest {
 protected:
  // Bytes and block counts of both heaps. The defaulted comparison covers all four numbers, so a
  // change in either heap, or in block count alone, makes two readings differ.
  struct MemoryUse {
    u32 aUsed, aBlocks, bUsed, bBlocks;
    bool operator==(const MemoryUse&) const = default;
  };
  static MemoryUse Use() {
    HeapStatistics a{}, b{};
    AllocatorA().GetStatistics(&a);
    AllocatorB().GetStatistics(&b);
    return {a.usedBytes, a.usedBlocks, b.usedBytes, b.usedBlocks};
  }
  // Attributes are sent in the order given, then the element ends. Since settings, points and
  // positions are applied at the end, their effect can be checked as soon as this returns.
  void Element(const std::string& element, const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
    Start(element);
    for (const auto& [name, value] : attributes) Attribute(name, value);
    End();
  }
  // Reads the list by index and collects the values it holds, which the tests use as object
  // addresses. An empty list gives an empty vector.
  std::vector<u32> Entries(u32 list) {
    std::vector<u32> out;
    for (s32 i = 0; i < Translate<PooledList>(list)->count; ++i) out.push_back(PooledList::SeekAt(list, i));
    return out;
  }
};

TEST_F(SoundElementTest, ASoundOutsideTheDefinitionListMakesNothing) {
  // Depth 1: the sound is the document's root.
  EXPECT_EQ(Parse(orv::testing::DefinitionDeclaration() + "<Sound><Identity Name=\"Lonely\"/></Sound>"), 0u);
  EXPECT_EQ(reader().sound, 0u);
  EXPECT_TRUE(Registered().empty());
  // Inside another element: made neither, nor is a bus.
  EXPECT_EQ(Parse(orv::testing::DefinitionDeclaration() +
                  "<SoundDefinitions><Library><Sound/><Bus/></Library></SoundDefinitions>"),
            0u);
  // The empty slots alone would not prove that nothing was made, because an end also clears them;
  // the two lists checked below rule out an object that was made and handed over.
  EXPECT_EQ(reader().sound, 0u);
  EXPECT_EQ(reader().kindB, 0u);
  EXPECT_TRUE(Registered().empty());
  EXPECT_TRUE(ClassEight().empty());
}

TEST_F(SoundElementTest, ASoundInTheListIsNamedAndRegisteredAtItsEnd) {
  Open({S(def::kRootElement), S(def::kSoundElement)});
  // The address is taken while the element is open, because the end clears the slot and the list
  // has to be compared with it afterwards.
  const u32 sound = reader().sound;
  ASSERT_NE(sound, 0u);
  EXPECT_EQ(Translate<NamedObject>(sound)->typeNameId, AttenuatedObjectTypeId());
  Element(S(def::kNameElement), {{S(def::kNameAttribute), "Door_Creak"}});
  EXPECT_TRUE(Registered().empty()) << "not before its end";
  End();
  EXPECT_EQ(Registered(), std::vector<u32>{sound});
  EXPECT_EQ(Translate<NamedObject>(sound)->identifier, NameId("Door_Creak"));
  EXPECT_EQ(reader().sound, 0u);
}

TEST_F(SoundElementTest, ChannelZeroTruncatesToSixteenBits) {
  Open({S(def::kRootElement), S(def::kSoundElement), S(def::kChannelListElement)});
  struct Channel {
    const char* word;
    const char* on;
    const char* first;
    const char* second;
  };
  // The channel words come in lower, mixed and upper case, so the test also covers matching
  // without regard to case. Only the second channel is switched off.
  const Channel channels[] = {
      {"volume", "1", "123.9", "-5.5"}, {"Tune", "0", "0.5", "2"}, {"Pan", "1", "-1", "1"}, {"WEIGHT", "1", "3", "4"}};
  for (const Channel& c : channels) {
    Element(S(def::kChannelElement), {{S(def::kChannelSelectAttribute), c.word},
                                      {S(def::kChannelSwitchAttribute), c.on},
                                      {S(def::kFirstAttribute), c.first},
                                      {S(def::kSecondAttribute), c.second}});
  }
  // Ending the channel list applies all four channels; until then their values are held in the
  // reader. The sound itself stays open, so its slot can still be read.
  End();
  const AttenuatedObject& s = *Translate<AttenuatedObject>(reader().sound);
  EXPECT_EQ(s.attenuationUpper, 123);
  EXPECT_EQ(s.attenuationLower, 0xFFFB);
  // The second volume value, -5.5, truncates to -5, whose low 16 bits are 0xFFFB.
  EXPECT_EQ(s.pitchLower, 0.5f);
  EXPECT_EQ(s.pitchUpper, 2.0f);
  // The pitch pair above is stored although that channel is off; the switch affects only the mask
  // checked at the end.
  EXPECT_EQ(s.panLower, -1.0f);
  EXPECT_EQ(s.panUpper, 1.0f);
  EXPECT_EQ(s.reserved[0], std::bit_cast<u32>(3.0f));
  EXPECT_EQ(s.reserved[1], std::bit_cast<u32>(4.0f));
  // Bits 0, 2 and 3 stand for volume, pan and weight: 1 + 4 + 8 = 13, or 0b1101.
  EXPECT_EQ(s.randomFlags, 0b1101u) << "every other bit rebuilt as 0";
}

TEST_F(SoundElementTest, ChannelZeroSaturatesLikeTheGamesProcessor) {
  const struct {
    const char* value;
    // The value is limited to 32 bits first and cut to 16 after. 3e9 becomes 0x7FFFFFFF and leaves
    // 0xFFFF; -3e9 becomes 0x80000000 and leaves 0. 65536.7 is in range, truncates to 0x10000 and
    // also leaves 0.
    u16 stored;
  } rows[] = {{"nan", 0x0000}, {"3e9", 0xFFFF}, {"-3e9", 0x0000}, {"1e39", 0xFFFF}, {"65536.7", 0x0000}};
  for (const auto& row : rows) {
    // Closes what the previous row left open, so that each row works on a new sound directly under
    // a new root.
    EndAll();
    Open({S(def::kRootElement), S(def::kSoundElement), S(def::kChannelListElement)});
    Element(S(def::kChannelElement),
            {{S(def::kChannelSelectAttribute), "Volume"}, {S(def::kFirstAttribute), row.value}});
    End();
    EXPECT_EQ(Translate<AttenuatedObject>(reader().sound)->attenuationUpper, row.stored) << row.value;
  }
}

TEST_F(SoundElementTest, GroupSettingsApplyByMode) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> attributes;
    u32 word1;
    u32 word2;
    u32 word3;
  };
  // The random case names no mode: it depends on the reset at the group's start choosing mode 1.
  // Its first word is not written by that mode's branch, so the expected 0xFFFFFFFF is what the
  // group held before.
  const Case cases[] = {
      {"blend: both values and the index",
       {{S(def::kValueAttribute), "Blend"},
        {S(def::kFirstAttribute), "0.5"},
        {S(def::kSecondAttribute), "2"},
        {S(def::kSelectorAttribute), "6"}},
       std::bit_cast<u32>(0.5f),
       std::bit_cast<u32>(2.0f),
       6},
      {"random: switch, flag and number in memory order",
       {{S(def::kOnOffAttribute), S(def::kMode1OffWord)},
        {S(def::kMode1FlagAttribute), "1"},
        {S(def::kCountAttribute), "9"}},
       0xFFFFFFFF,
       0x00010900,
       0},
      {"step: the two flags",
       {{S(def::kValueAttribute), "Step"}, {S(def::kFlagAAttribute), "0"}, {S(def::kFlagBAttribute), "1"}},
       0,
       0x00010000,
       0},
      {"switch: the switch byte and the number",
       {{S(def::kValueAttribute), "Switch"},
        {S(def::kMode5SwitchAttribute), S(def::kMode5OnWord)},
        {S(def::kSelectorAttribute), "3"}},
       0x01000000,
       3,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndAll();
    // Starting the group resets the collected settings, which keeps the cases independent of their
    // order.
    Open({S(def::kRootElement), S(def::kGroupElement)});
    Element(S(def::kGroupSettingsElement), c.attributes);
    const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(reader().group);
    EXPECT_EQ(g.modeWord1, c.word1);
    // The byte field is read as one big-endian word, so the first byte is the highest. In the
    // random case the bytes 0, 1, 9 and an unwritten 0 read as 0x00010900.
    EXPECT_EQ(Load<u32>(reader().group + offsetof(OwnedObjectGroup, modeWord2)), c.word2);
    EXPECT_EQ(g.modeWord3, c.word3);
    EXPECT_EQ(g.mode, static_cast<u8>(reader().groupSettings.mode));
  }
}

TEST_F(SoundElementTest, RandomContainerSwitchedOnAndOff) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> attributes;
    u32 selection;
    u32 noRepeat;
  };
  // The order of the rows matters. The third gives only the flag and takes its switch from the
  // second, because starting a random container does not reset the collected settings.
  const Case cases[] = {
      {"random, switch 0: switched off", {{S(def::kOnOffAttribute), S(def::kMode1OffWord)}}, RandomContainer::kOff, 0},
      {"random, switch 1 with the flag",
       {{S(def::kOnOffAttribute), S(def::kMode1OnWord)}, {S(def::kMode1FlagAttribute), "1"}},
       RandomContainer::kRandom,
       1},
      {"random, switch 1 without the flag", {{S(def::kMode1FlagAttribute), "0"}}, RandomContainer::kRandom, 0},
      {"switch mode, on: by percentage",
       {{S(def::kValueAttribute), "Switch"}, {S(def::kMode5SwitchAttribute), S(def::kMode5OnWord)}},
       RandomContainer::kByPercentage,
       0},
      {"switch mode, off: by position",
       {{S(def::kValueAttribute), "Switch"}, {S(def::kMode5SwitchAttribute), S(def::kMode5OffWord)}},
       RandomContainer::kByPosition,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EndAll();
    // Set by hand because the random rows name no mode and no group start has reset it. The two
    // switch rows replace it with 5 through their attribute.
    reader().groupSettings.mode = 1;
    Open({S(def::kRootElement), S(def::kRandomElement)});
    Element(S(def::kGroupSettingsElement), c.attributes);
    const RandomContainer& r = *Translate<RandomContainer>(reader().randomContainer);
    EXPECT_EQ(r.selectionMode, c.selection);
    EXPECT_EQ(r.noRepeat, c.noRepeat);
  }
  // Ends the last case's container. The earlier ones were ended by EndAll at the top of the loop,
  // so only now have all five reached the list.
  End();
  EXPECT_EQ(ClassEight().size(), std::size(cases)) << "each random container goes to the class-8 list at its end";
}

TEST_F(SoundElementTest, FiveCurvePointsLeaveTheIndexAtThree) {
  const u32 member = image_.Reserve(sizeof(AttenuatedObject), 4);
  // A bare sound built directly in guest memory is enough here, as the curve needs a member record
  // and nothing else from the member.
  AttenuatedObject::Construct(member, 0, registry_->address());
  Open({S(def::kRootElement), S(def::kGroupElement)});
  ASSERT_EQ(OwnedObjectGroup::AddMember(reader().group, member), 0u);
  // Done after the group has been opened, since its start resets the settings. The curve is
  // applied to this member, and no child element is read here that could name one.
  reader().groupSettings.lastMember = member;
  Start(S(def::kCurveElement));
  Attribute(S(def::kCurveFlagAttribute), "0");
  Attribute(S(def::kCurveValueAttribute), "0.75");
  // The index after each point is the next position, held at 3 from the third point onwards.
  const u32 expected_index[] = {1, 2, 3, 3, 3};
  for (u32 i = 0; i < 5; ++i) {
    // Times run from 100 to 500 and values from 0 to 4. The fourth and fifth points both land at
    // index 3, so the fifth replaces 400 and 3 with 500 and 4.
    Element(S(def::kCurvePointElement), {{S(def::kPointTimeAttribute), std::to_string(100 * (i + 1))},
                                         {S(def::kPointValueAttribute), std::to_string(i)}});
    EXPECT_EQ(reader().groupSettings.curvePoint, expected_index[i]) << "after point " << i + 1;
  }
  End();
  const GroupEntry& e = *Translate<GroupEntry>(OwnedObjectGroup::FindNode(reader().group, member));
  // Four times, four values, then the single curve value. The integer times are compared as floats
  // because the record keeps them as float bits.
  const f32 fields[9] = {100, 200, 300, 500, 0, 1, 2, 4, 0.75f};
  for (u32 i = 0; i < 9; ++i) EXPECT_EQ(std::bit_cast<f32>(e.fields[i].value()), fields[i]) << "field " << i;
  EXPECT_EQ(e.flag, 0);
}

TEST_F(SoundElementTest, TheNinthPointOfATableIsRefused) {
  orv::testing::ScopedLogCapture log;
  Open({S(def::kRootElement), S(def::kRecordElement)});
  Attribute(S(def::kNameAttribute), "Fall_off");
  // The entries carry X values 0 to 8. The eighth end brings the count to 8, and the ninth finds
  // the table full.
  for (u32 i = 0; i < 9; ++i) Element(S(def::kRecordEntryElement), {{S(def::kXAttribute), std::to_string(i)}});
  const u32 table = reader().plainRecord;
  const PointTable& t = *Translate<PointTable>(table);
  EXPECT_EQ(t.pointCount, 8u);
  // The last row must still hold the eighth point's 7; an 8 here would mean that the ninth point
  // had overwritten it.
  EXPECT_EQ(t.points[7][0], 7.0f) << "the ninth point's values go nowhere";
  EXPECT_TRUE(log.Contains("a further point is refused"));
  EXPECT_EQ(t.nameId, NameId("FALL_OFF")) << "only the point table's name is upper-cased";
  // The record joins the list only at its end, which also clears the slot; the address was
  // therefore read beforehand.
  End();
  EXPECT_EQ(RecordList(), std::vector<u32>{table});
}

TEST_F(SoundElementTest, SoundInstanceAttributesAreStoredAsTheyArrive) {
  Open({S(def::kRootElement), S(def::kSoundInstanceElement)});
  const u32 record = reader().soundInstance;
  ASSERT_NE(record, 0u);
  // Each step is an element of its own with one attribute. Position comes as Z and then X in two
  // elements, which shows that a later element does not wipe what an earlier one stored.
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> steps = {
      {S(def::kNameElement), {S(def::kNameAttribute), "Creak_At_Gate"}},
      {S(def::kLinkElement), {S(def::kNameAttribute), "Door_Creak"}},
      {S(def::kLevelElement), {S(def::kValueAttribute), "70000"}},
      {S(def::kPitchElement), {S(def::kValueAttribute), "-2"}},
      {S(def::kPositionElement), {S(def::kZAttribute), "3"}},
      {S(def::kPositionElement), {S(def::kXAttribute), "1"}},
      {S(def::kRangeElement), {S(def::kSecondAttribute), "30"}},
      {S(def::kPositioningModeElement), {S(def::kValueAttribute), "PANNED"}},
      {S(def::kSecondLinkElement), {S(def::kNameAttribute), "Gate_Marker"}},
      {S(def::kExtraValueElement), {S(def::kValueAttribute), "17"}},
      {S(def::kExtraValueElement), {S(def::kAlternateNameAttribute), "Extra_Name"}},
  };
  for (const auto& [element, attribute] : steps) Element(element, {attribute});
  const SoundInstanceRecord& r = *Translate<SoundInstanceRecord>(record);
  EXPECT_EQ(r.base.identifier, NameId("Creak_At_Gate"));
  EXPECT_EQ(r.soundId, NameId("Door_Creak"));
  // 70000 does not fit in 16 bits; 70000 - 65536 leaves 4464.
  EXPECT_EQ(r.level, 70000 & 0xFFFF);
  EXPECT_EQ(r.pitch, -2.0f) << "no lower bound on a record";
  EXPECT_EQ(r.position[0], 1.0f);
  // Y was never given and keeps its initial 0.
  EXPECT_EQ(r.position[1], 0.0f);
  EXPECT_EQ(r.position[2], 3.0f);
  EXPECT_EQ(r.pairSecond, 30.0f);
  EXPECT_EQ(r.positioningMode, 0u);
  EXPECT_EQ(r.secondId, static_cast<s32>(NameId("Gate_Marker")));
  // Both attributes write the same field: first the number 17, then the hash of the name, which
  // replaces it.
  EXPECT_EQ(r.extraValue, NameId("Extra_Name")) << "the later of the two attributes wins";
  End();
  EXPECT_EQ(Instances(), std::vector<u32>{record});
  EXPECT_EQ(reader().soundInstance, 0u);
}

TEST_F(SoundElementTest, LocationSoundsMustBePlayable) {
  Open({S(def::kRootElement), S(def::kSoundElement)});
  Element(S(def::kNameElement), {{S(def::kNameAttribute), "Door_Creak"}});
  // Read before the end clears the slot; the address is compared with the location's sound list
  // further down.
  const u32 sound = reader().sound;
  // The sound has to be registered before the location names it, since a location's sounds are
  // found by name. The root stays open for the elements that follow.
  End();
  Open({S(def::kSoundInstanceElement)});
  Element(S(def::kNameElement), {{S(def::kNameAttribute), "Creak_Record"}});
  const u32 record = reader().soundInstance;
  End();
  // The end put the record only into the instance table. With it in the registry too, its name can
  // be found, so the refusal below tests its class and not merely a missing name.
  ObjectRegistry::InsertSorted(registry_->address(), record);  // a record of another class in the registry

  Start(S(def::kLocationSetElement));
  const u32 set = reader().locationSet;
  ASSERT_NE(set, 0u);
  Attribute(S(def::kNameAttribute), "Harbour_Set");
  Element(S(def::kLocationSoundElement), {{S(def::kNameAttribute), "Door_Creak"}});  // before any location
  Start(S(def::kLocationElement));
  // The name comes first because the position element's end uses the collected location name to
  // choose which location it sets.
  Attribute(S(def::kNameAttribute), "Pier_End");
  Element(S(def::kLocationPositionElement), {{S(def::kXAttribute), "10"}, {S(def::kZAttribute), "-4"}});
  Element(S(def::kLocationSoundElement), {{S(def::kNameAttribute), "Door_Creak"}});
  // Found by name but not a playable object, so it must not be added; the next name is not
  // registered at all.
  Element(S(def::kLocationSoundElement), {{S(def::kNameAttribute), "Creak_Record"}});
  Element(S(def::kLocationSoundElement), {{S(def::kNameAttribute), "Nobody"}});
  End();
  End();
  EXPECT_EQ(Translate<NamedObject>(set)->identifier, NameId("Harbour_Set"));
  const std::vector<u32> locations = Entries(set + offsetof(LocationSet, locations));
  // The sound named ahead of the location must not have created a location of its own.
  ASSERT_EQ(locations.size(), 1u);
  const LocationRecord& l = *Translate<LocationRecord>(locations[0]);
  EXPECT_EQ(l.identifier, NameId("Pier_End"));
  EXPECT_EQ(l.position[0], 10.0f);
  EXPECT_EQ(l.position[2], -4.0f);
  // Of four attempts to add a sound, only the playable one made inside the location remains.
  EXPECT_EQ(Entries(locations[0] + offsetof(LocationRecord, sounds)), std::vector<u32>{sound});
  EXPECT_NE(std::find(Registered().begin(), Registered().end(), set), Registered().end());
}

TEST_F(SoundElementTest, ComponentSetsAndTheirComponents) {
  // Fills in one known type id by hand so that a component name can match it; which type a
  // component gets depends on these words.
  Store<u32>(kDefinitionEntryTypeIdWords[1], NameId("Selector_Type"));
  Start(S(def::kRootElement));
  Start(S(def::kComponentSetElement));
  Attribute(S(def::kNameAttribute), "");
  // Unlike a sound or a group, a set is made by its name attribute and not by its element's start,
  // so the slot is still empty here.
  EXPECT_EQ(reader().componentSet, 0u) << "an empty name makes nothing";
  Attribute(S(def::kNameAttribute), "Ambience_Set");
  const u32 set = reader().componentSet;
  ASSERT_NE(set, 0u);
  EXPECT_EQ(Translate<NamedObject>(set)->identifier, NameId("Ambience_Set"));
  Attribute(S(def::kNameAttribute), "");
  EXPECT_EQ(reader().componentSet, set) << "an empty name keeps the set";

  // The type name has to come first: it makes the component, and the value and name that follow
  // are stored into that component.
  Element(S(def::kComponentElement), {{S(def::kNameAttribute), "Selector_Type"},
                                      {S(def::kComponentValueAttribute), "5"},
                                      {S(def::kComponentNameAttribute), "Music_Bus"}});
  // An unknown type makes no component: its value goes nowhere.
  Element(S(def::kComponentElement),
          {{S(def::kNameAttribute), "Unknown_Type"}, {S(def::kComponentValueAttribute), "9"}});
  const std::vector<u32> components = Entries(set + offsetof(ComponentSet, components));
  // Two component elements were read, but only the known type yielded an object to add.
  ASSERT_EQ(components.size(), 1u);
  const DefinitionEntry& c = *Translate<DefinitionEntry>(components[0]);
  EXPECT_EQ(c.value, 5);
  EXPECT_EQ(c.nameId, NameId("Music_Bus"));
  // The set goes to the collection only because its parent is the definition list; the root is
  // still open at this point.
  End();
  EXPECT_EQ(Collection(), std::vector<u32>{set});
  EXPECT_EQ(reader().componentSet, 0u);
}

// A whole builder document: everything its description says, and nothing
// else, lands in the registry's lists and the framework's holders.
TEST_F(SoundElementTest, ABuilderDocumentRegistersWhatItDescribes) {
  const orv::tools::SoundDocument document = orv::tools::SampleSoundDocument();
  ASSERT_EQ(Parse(orv::tools::BuildSoundDefinition(document)), 0u);

  // The object reader's elements: level controls, the bank, the sounds'
  // data records, the voice pool and the fade set with its entries.
  using registry_test::RecordingRegistry;
  const std::vector<u32> levels = RecordingRegistry::Entries(registry().secondSlots);
  ASSERT_EQ(levels.size(), 2u) << "the category and the sub-category";
  EXPECT_EQ(Translate<NamedObject>(levels[1])->identifier, NameId("Weather_Level"));
  // The sub-category's control word holds the address of the category's control, which is why the
  // order of the two entries matters here.
  EXPECT_EQ(Translate<LevelControl>(levels[1])->controlWord, levels[0]) << "linked to its parent";
  const std::vector<u32> mixes = RecordingRegistry::Entries(registry().firstSlots);
  ASSERT_EQ(mixes.size(), 1u);
  EXPECT_EQ(Translate<NamedObject>(mixes[0])->typeNameId, LevelControlTypeId());
  const std::vector<u32> banks = RecordingRegistry::Entries(registry().loading);
  ASSERT_EQ(banks.size(), 1u);
  EXPECT_EQ(Translate<DataReference>(banks[0])->dataWord, 4096u);
  EXPECT_EQ(std::string(Translate<char>(Translate<DataReference>(banks[0])->dataPointer)), "Harbour_Bank.bnk");
  const std::vector<u32> records = RecordingRegistry::Entries(registry().members);
  ASSERT_EQ(records.size(), 2u);
  const u32 data = records[0];
  const WaveData& creak = *Translate<WaveData>(data);
  EXPECT_EQ(creak.base.identifier, NameId("door_creak.wav"));
  EXPECT_EQ(creak.sourceKind, WaveData::kFromBank);
  EXPECT_EQ(creak.formatCode, 6) << "Adpcm";
  // For a record from the bank the name field holds the offset as text; for one from a file, as
  // below, it holds the file name.
  EXPECT_EQ(std::string(Translate<char>(creak.name)), "1024") << "its offset in the bank";
  EXPECT_EQ(creak.streamedFlag, 0);
  const WaveData& rain_data = *Translate<WaveData>(records[1]);
  EXPECT_EQ(rain_data.sourceKind, WaveData::kFromFile);
  EXPECT_EQ(rain_data.basePosition, 64u);
  EXPECT_EQ(rain_data.streamedFlag, 1);
  EXPECT_EQ(std::string(Translate<char>(rain_data.name)), "Rain_Loop.wav");
  const std::vector<u32> pools = RecordingRegistry::Entries(registry().searchable);
  ASSERT_EQ(pools.size(), 1u);
  EXPECT_EQ(Translate<VoicePool>(pools[0])->entryCount, 2u);
  EXPECT_EQ(registry_->voices().size(), 2u);
  const std::vector<u32> fades = RecordingRegistry::Entries(registry().classNine);
  ASSERT_EQ(fades.size(), 1u);
  EXPECT_EQ(Translate<FadeSet>(fades[0])->fadeTime, 250);
  EXPECT_EQ(Translate<FadeSet>(fades[0])->entries.count, 2);
  const u32 ambient = FadeSet::FindEntry(fades[0], NameId("Ambient_Level"));
  ASSERT_NE(ambient, 0u);
  const FadeSetEntry& fade = *Translate<FadeSetEntry>(ambient);
  EXPECT_EQ(fade.levelRamp.end, 3000);
  EXPECT_EQ(fade.floatRamp.end, 0.5f);
  // The durations are compared with the 250 read from the set above: an entry takes over the set's
  // fade time when it is added.
  EXPECT_EQ(fade.levelRamp.duration, 250u) << "added with the set's fade time";
  EXPECT_EQ(fade.floatRamp.duration, 250u);
  // Applied, the set finds the level control its entry names: the entry's
  // ramps start from the control's values.
  Translate<LevelControl>(levels[0])->level = 400;
  Translate<LevelControl>(levels[0])->value = 0.75f;
  FadeSet::Apply(fades[0], 0);
  EXPECT_EQ(fade.levelRamp.start, 400);
  EXPECT_EQ(fade.floatRamp.start, 0.75f);

  const std::vector<u32> registered = Registered();
  // Looks objects up by hashed name, so the checks do not depend on the list's order. It answers 0
  // for a missing name, and the assertion below stops the test before such an address is used.
  auto find = [&](const char* name) -> u32 {
    for (u32 o : registered) {
      if (Translate<NamedObject>(o)->identifier == NameId(name)) return o;
    }
    return 0;
  };
  ASSERT_EQ(registered.size(), 4u) << "two sounds, a group and a location set";
  const u32 door = find("Door_Creak");
  const u32 rain = find("Rain_Loop");
  const u32 weather = find("Weather_Mix");
  const u32 harbour = find("Harbour_Set");
  ASSERT_TRUE(door != 0 && rain != 0 && weather != 0 && harbour != 0) << "names are hashed as written";

  const AttenuatedObject& d = *Translate<AttenuatedObject>(door);
  const CommonParameters& p = d.owned.common.params;
  EXPECT_EQ(p.dataRecord, data) << "the document's own data record";
  EXPECT_EQ(p.attenuationB, 250);
  EXPECT_EQ(p.pitchFactorB, 1.5f);
  EXPECT_EQ(p.pan, 0.25f);
  EXPECT_EQ(p.positioningMode, 1);
  EXPECT_EQ(d.owned.voiceFlag, 1);
  EXPECT_EQ(p.position[1], 2.0f);
  EXPECT_EQ(p.minimumDistance, 2.0f);
  EXPECT_EQ(p.maximumDistance, 40.0f);
  EXPECT_EQ(d.attenuationUpper, 123);
  EXPECT_EQ(d.attenuationLower, 0xFFFB);
  EXPECT_EQ(d.pitchLower, 0.9f);
  EXPECT_EQ(d.randomFlags, 1u);

  const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(weather);
  EXPECT_EQ(g.mode, OwnedObjectGroup::kRandom);
  // The three bytes are the switch, the flag and the number, in the order in which
  // ApplyGroupSettings writes them.
  EXPECT_EQ(g.modeWord2[0], 1);
  EXPECT_EQ(g.modeWord2[1], 1);
  EXPECT_EQ(g.modeWord2[2], 75);
  const GroupEntry& first = *Translate<GroupEntry>(OwnedObjectGroup::FindNode(weather, door));
  const GroupEntry& last = *Translate<GroupEntry>(OwnedObjectGroup::FindNode(weather, rain));
  // The first member keeps a plain integer 3 here. Had the curve been applied to it, the field
  // would hold float bits instead; 3.0f, for example, is 0x40400000.
  EXPECT_EQ(first.fields[0], 3u);
  EXPECT_EQ(std::bit_cast<f32>(last.fields[1].value()), 500.0f) << "the curve went to the last member";
  // Field 6 is the third curve value, because the values begin at field 4; field 8 is the single
  // value after them.
  EXPECT_EQ(std::bit_cast<f32>(last.fields[6].value()), 0.75f);
  EXPECT_EQ(std::bit_cast<f32>(last.fields[8].value()), 0.5f);
  EXPECT_EQ(last.flag, 0);

  const std::vector<u32> eight = ClassEight();
  ASSERT_EQ(eight.size(), 2u) << "the random container and the bus";
  // Taken by position: the random container is expected ahead of the bus.
  const RandomContainer& steps = *Translate<RandomContainer>(eight[0]);
  EXPECT_EQ(steps.base.identifier, NameId("Footstep_Pick"));
  EXPECT_EQ(steps.entries.count, 2);
  EXPECT_EQ(steps.selectionMode, RandomContainer::kOff);
  const FrameworkObjectKindB& bus = *Translate<FrameworkObjectKindB>(eight[1]);
  EXPECT_EQ(bus.base.identifier, NameId("Music_Bus"));
  EXPECT_EQ(bus.words[0], NameId("Rain_Loop"));

  const std::vector<u32> locations = Entries(harbour + offsetof(LocationSet, locations));
  ASSERT_EQ(locations.size(), 2u);
  EXPECT_EQ(Entries(locations[0] + offsetof(LocationRecord, sounds)), std::vector<u32>{door});
  // A location accepts a group as well as a single sound, and keeps both in order.
  EXPECT_EQ(Entries(locations[1] + offsetof(LocationRecord, sounds)), (std::vector<u32>{rain, weather}));
  EXPECT_EQ(Translate<LocationRecord>(locations[0])->position[0], 10.0f);

  ASSERT_EQ(Instances().size(), 1u);
  const SoundInstanceRecord& gate = *Translate<SoundInstanceRecord>(Instances()[0]);
  EXPECT_EQ(gate.soundId, NameId("Door_Creak"));
  EXPECT_EQ(gate.positioningMode, 2u);
  EXPECT_EQ(gate.pitch, -2.0f);

  ASSERT_EQ(RecordList().size(), 1u);
  const PointTable& table = *Translate<PointTable>(RecordList()[0]);
  EXPECT_EQ(table.nameId, NameId("FALL_OFF"));
  EXPECT_EQ(table.pointCount, 2u);
  // The fourth number of the second point, so both the row index and the position within the row
  // are checked.
  EXPECT_EQ(table.points[1][3], 7.0f);
  EXPECT_EQ(table.pairSecond, 10.0f);

  ASSERT_EQ(Collection().size(), 1u);
  // A set whose component type is unknown is still handed over, with an empty list.
  EXPECT_EQ(Translate<ComponentSet>(Collection()[0])->components.count, 0) << "its one type is unknown";

  // Steps through the slots as consecutive 32-bit words from the first to the last, so it depends
  // on their staying adjacent in the reader. A non-zero word means that an object was made and not
  // handed over.
  for (u32 slot = offsetof(SoundDefinitionReader, sound); slot <= offsetof(SoundDefinitionReader, locationSet);
       slot += 4) {
    EXPECT_EQ(Load<u32>(reader_ + slot), 0u) << "slot +" << slot << " left open";
  }
}

// Malformed documents are refused before any read past their end: each is
// placed before a no-access page. What the reader built before the damage
// stays in the lists; a refusal before any element takes no memory.
TEST_F(SoundElementTest, MalformedDocumentsAreRefusedCleanly) {
  struct Case {
    const char* what;
    Damage damage;
    // What Parse returns: 1 for a refused document, 0 for one read to its end with the damaged
    // part skipped.
    u32 answer;
    size_t registered;  // objects of the registry list afterwards
  };
  // The fourth row shows that the two results are separate: the parse is refused, yet the four
  // objects that ended before the damage remain registered.
  const Case cases[] = {{"no declaration", Damage::kNoDeclaration, 1, 0},
                        {"the refused encoding", Damage::kRefusedEncoding, 1, 0},
                        {"the root without its closing text", Damage::kUnclosedRoot, 1, 0},
                        {"the last element without its closing text", Damage::kUnclosedLast, 1, 4},
                        {"a value without quotes, skipped", Damage::kUnquotedValue, 0, 4},
                        {"thirteen levels, skipped", Damage::kTooDeep, 0, 4},
                        {"a 200-character name, skipped", Damage::kLongName, 0, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexedList& list = registry().registered;
    // Empties the registry list between cases but keeps its storage. Each entry is a 4-byte
    // address, hence four times the capacity; the objects themselves are not released.
    std::memset(Translate<u8>(list.data), 0, 4 * static_cast<u32>(list.capacity.value()));
    list.size = 0;
    orv::tools::SoundDocument document = orv::tools::SampleSoundDocument();
    document.damage = c.damage;
    const std::string text = orv::tools::BuildSoundDefinition(document);
    orv::testing::GuardedInput input({reinterpret_cast<const u8*>(text.data()), text.size()}, 1);
    // A refused document can leave elements open and slots filled, so each case starts from a
    // newly constructed reader.
    SoundDefinitionReader::Construct(reader_, registry_->address(), kLoader);
    // Measured after the reader is constructed and directly before parsing, so that only what the
    // parse allocates can change the numbers.
    const MemoryUse use = Use();
    EXPECT_EQ(DefinitionReader::Parse(reader_, input.address(), input.size()), c.answer);
    EXPECT_EQ(Registered().size(), c.registered);
    // Memory is compared only for documents refused before any element. In the other cases four
    // objects are registered, so the heaps are expected to have grown.
    if (c.registered == 0) {
      EXPECT_TRUE(Use() == use) << "nothing allocated";
    }
  }
}

}  // namespace

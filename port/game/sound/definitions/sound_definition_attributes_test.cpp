// The attribute values of sounds and groups, and the reader's persistent
// values.

#include <cmath>
#include <functional>

#include "port/game/sound/definitions/sound_definition_test_support.h"
#include "port/game/sound/framework/step_sequence.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/random_container.h"

namespace {

using namespace sound_definition_test;

// Plays elements and attributes into the sound definition reader as a document would, then
// inspects the guest objects and the reader's own blocks. Sound settings run as lists of these
// steps, each in an element of its own. Group settings go through a second fixture that puts
// several attributes into one element, since the mode read first decides how the rest are taken.
// Results can depend on what ran before: persistent values outlast a sound, and the group cases
// share one settings block from first to last.
struct Step {
  std::string element;
  std::string attribute;
  std::string value;
};

class SoundAttributeTest : public SoundDefinitionTest {
 protected:
  // A fresh sound under the definition list, the steps read inside it (each
  // in its own setting element), the sound still under construction.
  u32 SoundWith(const std::vector<Step>& steps) {
    // Closes whatever an earlier call left open; without this the new sound would be nested inside
    // the old one.
    EndAll();
    Open({S(def::kRootElement), S(def::kSoundElement)});
    for (const Step& s : steps) {
      Start(s.element);
      Attribute(s.attribute, s.value);
      End();
    }
    // The root and the sound are still open, so the slot holds the new object and a test can go on
    // adding elements inside it.
    return reader().sound;
  }
  static const AttenuatedObject& Sound(u32 object) { return *Translate<AttenuatedObject>(object); }
  // Reaches the parameters through the full sound type, where the reader goes through the common
  // object; both lead to the same fields.
  static const CommonParameters& P(u32 object) { return Sound(object).owned.common.params; }
};

TEST_F(SoundAttributeTest, SoundSettingsGoWhereTheirElementSays) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::function<void(u32)> check;
  };
  // A bare object with nothing but an identifier is enough here, because the link is resolved by
  // identifier alone.
  const u32 linked = image_.Reserve(sizeof(CommonObject), 4);
  Translate<NamedObject>(linked)->identifier = NameId("Other_Sound");
  IndexedList& second = registry().secondSlots;
  // Placed by hand as the only entry of the second slot list, which is where the link lookup will
  // find it. This must be done before the cases run.
  Store<u32>(second.data, linked);
  second.size = 1;
  const u32 data = AddWaveData("Door_Creak.wav");

  // Each case gets its own new sound, so a check for an unchanged field compares with the value a
  // fresh sound starts with.
  const Case cases[] = {
      {"a pitch below K0 is ignored",
       {{S(def::kPitchElement), S(def::kValueAttribute), "-0.5"}},
       [](u32 s) {
         // 1 is the factor of a fresh sound; -0.5 is turned away before either field is written.
         EXPECT_EQ(P(s).pitchFactorB, 1.0f);
         EXPECT_EQ(P(s).pitchChanged, 0);
       }},
      {"a pitch at or above K0 is taken and flagged",
       {{S(def::kPitchElement), S(def::kValueAttribute), "0"}},
       [](u32 s) {
         // Zero is the boundary: the reader rejects only values below it.
         EXPECT_EQ(P(s).pitchFactorB, 0.0f);
         EXPECT_EQ(P(s).pitchChanged, 1);
       }},
      {"a level equal to attenuation B raises no flag",
       {{S(def::kLevelElement), S(def::kValueAttribute), "0"}},
       [](u32 s) { EXPECT_EQ(P(s).attenuationChanged, 0); }},
      {"a new level is stored as 16 bits and flagged",
       {{S(def::kLevelElement), S(def::kValueAttribute), "65637"}},
       [](u32 s) {
         // 65637 minus 65536 is 101, which differs from the initial level of 0 and so raises the
         // flag.
         EXPECT_EQ(P(s).attenuationB, 101);
         EXPECT_EQ(P(s).attenuationChanged, 1);
       }},
      {"a positioning word matches in any letter case and resets the pitch base",
       {{S(def::kPositioningModeElement), S(def::kValueAttribute), "bOTh"}},
       [](u32 s) {
         // The word is the third in the table, hence mode 2.
         EXPECT_EQ(P(s).positioningMode, 2);
         EXPECT_EQ(P(s).pitchBase, 1.0f);
       }},
      {"an unknown positioning word changes nothing",
       {{S(def::kPositioningModeElement), S(def::kValueAttribute), "panned"},
        {S(def::kPositioningModeElement), S(def::kValueAttribute), "Sideways"}},
       [](u32 s) { EXPECT_EQ(P(s).positioningMode, 0); }},
      {"an empty switch sets looping",
       {{S(def::kSwitchElement), S(def::kValueAttribute), ""}},
       [](u32 s) { EXPECT_EQ(Sound(s).owned.voiceFlag, 1); }},
      {"a switch of 0 clears looping",
       {{S(def::kSwitchElement), S(def::kValueAttribute), "1"},
        {S(def::kSwitchElement), S(def::kValueAttribute), "0x"}},
       [](u32 s) { EXPECT_EQ(Sound(s).owned.voiceFlag, 0); }},
      {"the output name and index",
       {{S(def::kOutputElement), S(def::kNameAttribute), "Front_Out"},
        {S(def::kOutputElement), S(def::kOutputIndexAttribute), "-3"}},
       [](u32 s) {
         // The output is kept as the hash of its name, so no such object has to exist. The index
         // is signed and stored without a range check.
         EXPECT_EQ(P(s).outputId, NameId("Front_Out"));
         EXPECT_EQ(P(s).outputIndex, -3);
       }},
      {"the timing's repeat and time",
       {{S(def::kTimingElement), S(def::kTimeFlagAttribute), "yes"},
        {S(def::kTimingElement), S(def::kTimeAttribute), "250"}},
       [](u32 s) {
         // The switch text need not be a number: "yes" counts as on.
         EXPECT_EQ(Sound(s).owned.timeFlag, 1);
         EXPECT_EQ(Sound(s).owned.time, 250u);
       }},
      {"a link to a known object",
       {{S(def::kLinkElement), S(def::kNameAttribute), "Other_Sound"}},
       [&](u32 s) { EXPECT_EQ(P(s).linkedObject, linked); }},
      {"a link to an unknown object changes nothing",
       {{S(def::kLinkElement), S(def::kNameAttribute), "other_sound"}},
       [](u32 s) { EXPECT_EQ(P(s).linkedObject, 0u); }},
      {"a data record of the sound-data class",
       {{S(def::kChildElement), S(def::kNameAttribute), "Door_Creak.wav"}},
       [&](u32 s) { EXPECT_EQ(P(s).dataRecord, data); }},
      {"the name is hashed as written",
       {{S(def::kNameElement), S(def::kNameAttribute), "Door_Creak"}},
       [](u32 s) { EXPECT_EQ(Sound(s).owned.common.base.identifier, NameId("Door_Creak")); }},
      {"the pan through the setter after the position's",
       {{S(def::kFloatSettingElement), S(def::kValueAttribute), "0.75"}},
       [](u32 s) { EXPECT_EQ(P(s).pan, 0.75f); }},
      {"an indexed value through the parameter setter, index minus one",
       {{S(def::kIndexedValueElement), S(def::kIndexAttribute), "3"},
        {S(def::kIndexedValueElement), S(def::kValueAttribute), "0.5"}},
       [](u32 s) { EXPECT_EQ(Sound(s).owned.params[2], 0.5f); }},
      {"an indexed value of index 0 is refused by the setter",
       {{S(def::kIndexedValueElement), S(def::kIndexAttribute), "0"},
        {S(def::kIndexedValueElement), S(def::kValueAttribute), "0.5"}},
       [](u32 s) {
         // Index 0 minus one wraps to 0xFFFFFFFF, outside the eight parameters. Checking all eight
         // shows that the value did not end up in some other slot.
         for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Sound(s).owned.params[i], 0.0f) << "parameter " << i;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const u32 sound = SoundWith(c.steps);
    // Stops before the check, which would otherwise read through a null object.
    ASSERT_NE(sound, 0u);
    c.check(sound);
  }
}

TEST_F(SoundAttributeTest, TheExcludedParentKeepsTheIndexedValueIndex) {
  // Leaves index 2 in the persistent block and the sound open, so the excluded parent below is
  // opened inside that sound.
  SoundWith({{S(def::kIndexedValueElement), S(def::kIndexAttribute), "2"}});
  Open({S(def::kIndexedValueExcludedParent), S(def::kIndexedValueElement)});
  Attribute(S(def::kIndexAttribute), "5");
  Attribute(S(def::kValueAttribute), "0.25");
  End();
  End();
  EXPECT_EQ(def::Persistent().indexedValue, 2) << "not even the index changes";
  // Had the value been taken, 0.25 would stand in parameter 1 or 4, depending on which index was
  // used.
  for (u32 i = 0; i < 8; ++i) EXPECT_EQ(Sound(reader().sound).owned.params[i], 0.0f) << "parameter " << i;
}

TEST_F(SoundAttributeTest, PositionAndRangePartsPersistAcrossSoundsAndReaders) {
  // The order matters: x and y are only stored, and z hands all three to the sound. The range
  // works the same way with its second value.
  const u32 first = SoundWith({{S(def::kPositionElement), S(def::kXAttribute), "1"},
                               {S(def::kPositionElement), S(def::kYAttribute), "2"},
                               {S(def::kPositionElement), S(def::kZAttribute), "3"},
                               {S(def::kRangeElement), S(def::kFirstAttribute), "4"},
                               {S(def::kRangeElement), S(def::kSecondAttribute), "50"}});
  EXPECT_EQ(P(first).position[0], 1.0f);
  EXPECT_EQ(P(first).position[2], 3.0f);
  EXPECT_EQ(P(first).minimumDistance, 4.0f);
  EXPECT_EQ(P(first).maximumDistance, 50.0f);

  // A new reader: the x and y, and the range's first value, are the last
  // ones read anywhere; the setters run only with the z and the second.
  SoundDefinitionReader::Construct(reader_, registry_->address(), kLoader);
  // Only the persistent x changes to 7, since no z follows. The fresh sound keeps its own position
  // of 0.
  const u32 second = SoundWith({{S(def::kPositionElement), S(def::kXAttribute), "7"}});
  EXPECT_EQ(P(second).position[0], 0.0f) << "no setter before the z";
  // One more empty sound goes between, to show that starting and ending a sound does not clear the
  // waiting parts.
  SoundWith({});
  const u32 third = SoundWith(
      {{S(def::kPositionElement), S(def::kZAttribute), "9"}, {S(def::kRangeElement), S(def::kSecondAttribute), "60"}});
  // The 7 comes from the second sound, the 2 below from the first, and only the 9 from this one.
  // In the same way the range joins the old 4 with the new 60.
  EXPECT_EQ(P(third).position[0], 7.0f);
  EXPECT_EQ(P(third).position[1], 2.0f);
  EXPECT_EQ(P(third).position[2], 9.0f);
  EXPECT_EQ(P(third).minimumDistance, 4.0f);
  EXPECT_EQ(P(third).maximumDistance, 60.0f);
}

TEST_F(SoundAttributeTest, ChannelsNeedTheirListAndASoundAndKeepTheirIndex) {
  // The channel list needs an open sound around it, as the reader drops channel values when its
  // sound slot is 0.
  SoundWith({});
  Start(S(def::kChannelListElement));
  const std::pair<std::string, std::string> in_list[] = {
      {S(def::kChannelSelectAttribute), "PAN"},  // the pan element's spelling selects channel 2
      {S(def::kFirstAttribute), "0.5"},
      {S(def::kChannelSelectAttribute), "Bass"},  // an unknown word keeps the index
      {S(def::kSecondAttribute), "1.5"},
      {S(def::kChannelSwitchAttribute), "1"},
  };
  // Each attribute has a channel element to itself, so the values reach channel 2 only if the
  // selection survives the end of an element.
  for (const auto& [name, value] : in_list) {
    Start(S(def::kChannelElement));
    Attribute(name, value);
    End();
  }
  // Ending the list is what passes the collected channel values to the sound, which the last two
  // checks rely on.
  End();
  // A channel outside its list changes nothing.
  Start(S(def::kChannelElement));
  // The sound is still open here, so the missing list is the only reason for these two values to
  // be dropped.
  Attribute(S(def::kChannelSelectAttribute), "Volume");
  Attribute(S(def::kFirstAttribute), "9");
  End();
  // Still 2 after both the unknown word in the list and the selection outside it.
  EXPECT_EQ(def::Persistent().channelIndex, 2u);
  EXPECT_EQ(reader().channelFirst[2], 0.5f);
  EXPECT_EQ(reader().channelSecond[2], 1.5f);
  EXPECT_EQ(reader().channelSwitch[2], 1);
  EXPECT_EQ(reader().channelFirst[0], 0.0f);
  const AttenuatedObject& sound = Sound(reader().sound);
  EXPECT_EQ(sound.panLower, 0.5f) << "the list's end applied the channels";
  // 4 is the bit for index 2, the one channel switched on in the list.
  EXPECT_EQ(sound.randomFlags, 4u);
}

TEST_F(SoundAttributeTest, ASingleOpenElementHasNoParent) {
  // The channel element alone, with a sound in its slot: the parent test
  // fails, nothing is read.
  const u32 sound = SoundWith({});
  // Everything is closed so that the next element is the only one open and has no parent.
  EndAll();
  // The slot is filled by hand, so the reader's test for a sound passes and only the parent test
  // is left to refuse the value.
  reader().sound = sound;
  Open({S(def::kChannelElement)});
  Attribute(S(def::kFirstAttribute), "3");
  EXPECT_EQ(reader().channelFirst[0], 0.0f);
  // The same for a member of a group.
  End();
  // The sound slot is emptied because the reader prefers it to the group slot.
  reader().sound = 0;
  // A sound's address stands in for a group. That works because the reader returns at the parent
  // test, before it would use the object as a group.
  reader().group = sound;
  Open({S(def::kSoundElement)});
  Attribute(S(def::kNameAttribute), "Door_Creak");
  EXPECT_EQ(reader().groupSettings.lastMember, 0u);
  // Cleared by hand so that nothing afterwards treats the sound as a group.
  reader().group = 0;
}

class GroupSettingsTest : public SoundAttributeTest {
 protected:
  GroupSettings& g() { return reader().groupSettings; }
  // All attributes go into one element in the order given, so a mode word placed first governs
  // those after it. Nothing is reset, and the next call continues with the same settings.
  void Playback(const std::vector<std::pair<std::string, std::string>>& attributes) {
    Start(S(def::kGroupSettingsElement));
    for (const auto& [name, value] : attributes) Attribute(name, value);
    End();
  }
};

TEST_F(GroupSettingsTest, ModeWordsSelectorsAndSwitchesFillTheBlock) {
  // The group stays open through all the cases, which keeps its settings block in use.
  Open({S(def::kRootElement), S(def::kGroupElement)});
  ASSERT_NE(reader().group, 0u);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::function<void(const GroupSettings&)> check;
  };
  // The cases must stay in this order, because many rely on the mode left by the one before. The
  // blend word sets mode 0, for example, and the three selector cases and the two values after it
  // are read under that mode.
  const Case cases[] = {
      {"a mode word in another case does not match",
       {{S(def::kValueAttribute), "blend"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode, 1u); }},
      {"the blend word gives mode 0",
       {{S(def::kValueAttribute), "Blend"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode, 0u); }},
      {"selector 8 stores 0",
       {{S(def::kSelectorAttribute), "7"}, {S(def::kSelectorAttribute), "8"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode0Index, 0u); }},
      {"selector -1 stores 0",
       {{S(def::kSelectorAttribute), "7"}, {S(def::kSelectorAttribute), "-1"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode0Index, 0u); }},
      {"selector 7 is kept",
       {{S(def::kSelectorAttribute), "7"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode0Index, 7u); }},
      {"the blend's two values",
       {{S(def::kFirstAttribute), "0.25"}, {S(def::kSecondAttribute), "4"}},
       [](const GroupSettings& s) {
         EXPECT_EQ(s.mode0First, 0.25f);
         EXPECT_EQ(s.mode0Second, 4.0f);
       }},
      {"the random mode's words are exact",
       {{S(def::kValueAttribute), "Random"}, {S(def::kOnOffAttribute), "off"}},
       [](const GroupSettings& s) {
         // The mode word moves the block back to 1, while "off" in lower case matches neither
         // switch word and leaves the initial 1.
         EXPECT_EQ(s.mode, 1u);
         EXPECT_EQ(s.mode1Switch, 1u);
       }},
      {"the random mode's off word, flag and chance",
       {{S(def::kOnOffAttribute), S(def::kMode1OffWord)},
        {S(def::kMode1FlagAttribute), "1"},
        {S(def::kCountAttribute), "300"}},
       [](const GroupSettings& s) {
         // No mode word is given here; the attributes are read under mode 1 from the case before.
         EXPECT_EQ(s.mode1Switch, 0u);
         EXPECT_EQ(s.mode1Flag, 1);
         EXPECT_EQ(s.mode1Number, 44) << "300 truncated to 8 bits";
       }},
      {"attributes of another mode are not read",
       {{S(def::kFlagAAttribute), "0"}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode2FlagA, 1); }},
      {"the step mode's flags",
       {{S(def::kValueAttribute), "Step"}, {S(def::kFlagAAttribute), "0"}, {S(def::kFlagBAttribute), "1"}},
       [](const GroupSettings& s) {
         // Both flags are read only because the mode word precedes them in the same element.
         EXPECT_EQ(s.mode, 2u);
         EXPECT_EQ(s.mode2FlagA, 0);
         EXPECT_EQ(s.mode2FlagB, 1);
       }},
      {"the switch word gives mode 5, its on word and selector",
       {{S(def::kValueAttribute), "Switch"},
        {S(def::kMode5SwitchAttribute), S(def::kMode5OnWord)},
        {S(def::kSelectorAttribute), "-2"}},
       [](const GroupSettings& s) {
         EXPECT_EQ(s.mode, 5u);
         EXPECT_EQ(s.mode5Switch, 1u);
         // The selector now lands in the mode 5 number, as -2 in unsigned 32-bit form, without the
         // limit that mode 0 applies.
         EXPECT_EQ(s.mode5Number, 0xFFFFFFFEu);
       }},
      {"the switch mode's off word is spelled like the index attribute",
       {{S(def::kMode5SwitchAttribute), S(def::kIndexAttribute)}},
       [](const GroupSettings& s) { EXPECT_EQ(s.mode5Switch, 0u); }},
      {"timed and sequence modes read nothing",
       {{S(def::kValueAttribute), "Timed"}, {S(def::kSelectorAttribute), "3"}},
       [](const GroupSettings& s) {
         EXPECT_EQ(s.mode, 3u);
         // The number is the one left by the earlier switch case; under mode 3 the selector 3 is
         // not stored.
         EXPECT_EQ(s.mode5Number, 0xFFFFFFFEu);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Playback(c.attributes);
    c.check(g());
  }
}

TEST_F(GroupSettingsTest, CurvePointsAndMemberWeightsOfTheLastMember) {
  const u32 member = SoundWith({{S(def::kNameElement), S(def::kNameAttribute), "Rain_Loop"}});
  // Ending the sound is what registers it, and the member lookup below finds only registered
  // objects.
  EndAll();
  ASSERT_EQ(Registered(), std::vector<u32>{member});
  // The sound element here lies in a group's member list, so its name refers to an existing sound
  // and does not rename one.
  Open({S(def::kRootElement), S(def::kGroupElement), S(def::kMemberListElement), S(def::kSoundElement)});
  Attribute(S(def::kNameAttribute), "Rain_Loop");
  EXPECT_EQ(g().lastMember, member);
  // Opened inside the member's sound element, since the reader takes a weight only from there.
  Start(S(def::kMemberWeightElement));
  Attribute(S(def::kWeightAttribute), "42");
  const u32 record = OwnedObjectGroup::FindNode(reader().group, member);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(Translate<GroupEntry>(record)->fields[0], 42u);

  // An unknown member clears the last member; its weight goes nowhere.
  End();
  // Only the weight element was closed, so this is a second name on the same sound element. Names
  // are hashed as written, so the lower-case form finds nothing.
  Attribute(S(def::kNameAttribute), "rain_loop");
  EXPECT_EQ(g().lastMember, 0u);
  Start(S(def::kMemberWeightElement));
  Attribute(S(def::kWeightAttribute), "7");
  // The first member's record must still hold 42; a last member that was not cleared would have
  // received the 7.
  EXPECT_EQ(Translate<GroupEntry>(record)->fields[0], 42u);
}

TEST_F(GroupSettingsTest, ChoicesNameTheRandomContainersEntries) {
  Open({S(def::kRootElement), S(def::kRandomElement), S(def::kChoiceListElement)});
  ASSERT_NE(reader().randomContainer, 0u);
  // Read with the choice list itself open and discarded, so the count of 1 below comes from the
  // named choice alone.
  Attribute(S(def::kIgnoredAttribute), "anything");
  Start(S(def::kKindBElement));
  Attribute(S(def::kNameAttribute), "Step_Grass");
  // The list is embedded in the container, so its guest address is the container's address plus
  // the field's offset.
  const u32 entries = reader().randomContainer + offsetof(RandomContainer, entries);
  ASSERT_EQ(Translate<PooledList>(entries)->count, 1);
  // The entry holds the hash of the name and not an object address, so the test need not create
  // anything called Step_Grass.
  EXPECT_EQ(Translate<RandomContainerEntry>(PooledList::SeekAt(entries, 0))->value, NameId("Step_Grass"));
}

}  // namespace

namespace {

using namespace sound_definition_test;

TEST_F(SoundDefinitionTest, ABusIsNamedLinkedAndGivenEntriesThroughItsOwnOperations) {
  Open({S(def::kRootElement), S(def::kKindBElement)});
  const u32 bus = reader().kindB;
  ASSERT_NE(bus, 0u);
  // Each setting has an element of its own with the same attribute, so the element alone decides
  // whether the text is a name, a link or an entry.
  const std::pair<std::string, std::string> settings[] = {
      {S(def::kNameElement), "Music_Bus"}, {S(def::kLinkElement), "Master_Bus"}, {S(def::kChildElement), "Rain_Loop"}};
  for (const auto& [element, name] : settings) {
    Start(element);
    Attribute(S(def::kNameAttribute), name);
    End();
  }
  const FrameworkObjectKindB& b = *Translate<FrameworkObjectKindB>(bus);
  EXPECT_EQ(b.base.identifier, NameId("Music_Bus"));
  // The words hold identifiers, and neither Rain_Loop nor Master_Bus is created in this test: a
  // bus takes references to names not yet known.
  EXPECT_EQ(b.words[0], NameId("Rain_Loop")) << "the add-entry operation";
  EXPECT_EQ(b.words[1], NameId("Master_Bus")) << "the link operation";
  // Closing the bus element puts the bus on the class-eight list and empties the reader's slot, so
  // a later element cannot write into it.
  End();
  EXPECT_EQ(ClassEight(), std::vector<u32>{bus});
  EXPECT_EQ(reader().kindB, 0u);
}

}  // namespace

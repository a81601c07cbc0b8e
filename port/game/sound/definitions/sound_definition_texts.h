#pragma once

// The element, attribute and keyword texts of sound definition documents
// (the game image's; these are the port's). The sound definition reader,
// its tests, the definition document builder and the fuzz seeds all use
// these. Element and attribute names are compared byte for byte; the
// keywords are compared as the reader says at each use.

#include <array>
#include <string_view>

#include "port/game/sound/definitions/object_definition_texts.h"

namespace sound_definition {

// The root: the list under which sounds, buses and component sets declare
// new objects (elsewhere the same names refer to existing ones).
inline constexpr std::string_view kRootElement = "SoundDefinitions";
inline constexpr std::string_view kDefinitionListElement = kRootElement;

// Elements that make objects, in the order the element-start handler
// compares them.
inline constexpr std::string_view kSoundElement = "Sound";
inline constexpr std::string_view kGroupElement = "Group";
inline constexpr std::string_view kKindBElement = "Bus";
inline constexpr std::string_view kRandomElement = "RandomContainer";
inline constexpr std::string_view kLocationSetElement = "LocationSet";
inline constexpr std::string_view kSoundInstanceElement = "SoundInstance";
inline constexpr std::string_view kRecordElement = "PointTable";
inline constexpr std::string_view kComponentSetElement = "ComponentSet";
inline constexpr std::string_view kComponentElement = "Component";

// The settings of the object under construction.
inline constexpr std::string_view kNameElement = "Identity";
inline constexpr std::string_view kLinkElement = "Link";
inline constexpr std::string_view kOutputElement = "Output";
inline constexpr std::string_view kTimingElement = "Timing";
inline constexpr std::string_view kLevelElement = "Level";
inline constexpr std::string_view kPitchElement = "Pitch";
inline constexpr std::string_view kFloatSettingElement = "Pan";
inline constexpr std::string_view kPositionElement = "Position";
inline constexpr std::string_view kRangeElement = "Distance";
inline constexpr std::string_view kPositioningModeElement = "Mode";
inline constexpr std::string_view kSwitchElement = "Loop";
inline constexpr std::string_view kIndexedValueElement = "Parameter";
inline constexpr std::string_view kChannelElement = "Channel";
inline constexpr std::string_view kChildElement = "Data";
inline constexpr std::string_view kGroupSettingsElement = "Playback";
inline constexpr std::string_view kMemberWeightElement = "Weight";
inline constexpr std::string_view kCurveElement = "Curve";
inline constexpr std::string_view kCurvePointElement = "CurvePoint";

// Parents the attribute handler tests.
inline constexpr std::string_view kMemberListElement = "Members";
inline constexpr std::string_view kChannelListElement = "Channels";
inline constexpr std::string_view kChoiceListElement = "Choices";
inline constexpr std::string_view kIndexedValueExcludedParent = "Controls";

// The sound instance record's own elements.
inline constexpr std::string_view kSecondLinkElement = "SecondLink";
inline constexpr std::string_view kExtraValueElement = "Extra";

// The location set's elements.
inline constexpr std::string_view kLocationElement = "Location";
inline constexpr std::string_view kLocationPositionElement = "LocationPosition";
inline constexpr std::string_view kLocationSoundElement = "LocationSound";

// The point table's elements: one entry closes with each point.
inline constexpr std::string_view kPointTableElement = kRecordElement;
inline constexpr std::string_view kPointTableRangeElement = "Range";
inline constexpr std::string_view kRecordEntryElement = "Point";
inline constexpr std::string_view kPointElement = kRecordEntryElement;
inline constexpr std::string_view kPairElement = "Pair";

// Attributes.
inline constexpr std::string_view kNameAttribute = object_definition::kNameAttribute;  // shared with the object reader
inline constexpr std::string_view kValueAttribute = "Value";
inline constexpr std::string_view kXAttribute = "X";
inline constexpr std::string_view kYAttribute = "Y";
inline constexpr std::string_view kZAttribute = "Z";
inline constexpr std::string_view kFirstAttribute = "First";
inline constexpr std::string_view kSecondAttribute = "Second";
inline constexpr std::string_view kIndexAttribute = "Index";
inline constexpr std::string_view kOutputIndexAttribute = "OutputIndex";
inline constexpr std::string_view kTimeAttribute = "Time";
inline constexpr std::string_view kTimeFlagAttribute = "Repeat";
inline constexpr std::string_view kChannelSelectAttribute = kPositioningModeElement;  // spelled like it
inline constexpr std::string_view kChannelSwitchAttribute = "Random";
inline constexpr std::string_view kWeightAttribute = "Amount";
inline constexpr std::string_view kIgnoredAttribute = "Comment";
inline constexpr std::string_view kPointTimeAttribute = kPositionElement;  // spelled like it
inline constexpr std::string_view kPointValueAttribute = "Height";
inline constexpr std::string_view kCurveFlagAttribute = "Follow";
inline constexpr std::string_view kCurveValueAttribute = "Reference";
inline constexpr std::string_view kOnOffAttribute = kPositioningModeElement;  // spelled like it
inline constexpr std::string_view kMode1FlagAttribute = "NoRepeat";
inline constexpr std::string_view kCountAttribute = "Chance";
inline constexpr std::string_view kFlagAAttribute = "Overlap";
inline constexpr std::string_view kFlagBAttribute = "Wrap";
inline constexpr std::string_view kSelectorAttribute = "Selector";
inline constexpr std::string_view kMode5SwitchAttribute = "Source";
inline constexpr std::string_view kAlternateNameAttribute = "Ref";
inline constexpr std::string_view kComponentValueAttribute = "Value";
inline constexpr std::string_view kComponentNameAttribute = "Target";

// The point table's attributes.
inline constexpr std::string_view kFirstCoordinate = kXAttribute;   // range low, point component 0
inline constexpr std::string_view kSecondCoordinate = kYAttribute;  // range high, point component 1
inline constexpr std::string_view kThirdPointAttribute = kZAttribute;
inline constexpr std::string_view kFourthPointAttribute = "W";
inline constexpr std::string_view kPairFirstAttribute = kFirstAttribute;
inline constexpr std::string_view kPairSecondAttribute = kSecondAttribute;

// Keywords. Positioning modes (any letter case): 0, 1, 2 in this order.
inline constexpr std::array<std::string_view, 3> kPositioningModeWords = {"Panned", "Positioned", "Both"};
// Channel words (any letter case): channels 0 to 3; the last two are
// spelled like the pan and weight elements.
inline constexpr std::array<std::string_view, 4> kChannelWords = {"Volume", "Tune", kFloatSettingElement,
                                                                  kMemberWeightElement};
// Group modes (exact case), tested in this order.
struct ModeWord {
  std::string_view text;
  unsigned mode;
};
inline constexpr std::array<ModeWord, 6> kModeWords = {
    {{"Blend", 0}, {"Random", 1}, {"Step", 2}, {"Switch", 5}, {"Timed", 3}, {"Sequence", 4}}};
// The random mode's on and off words, and the switch mode's on word and
// its off word (spelled like the index attribute); exact case.
inline constexpr std::string_view kMode1OnWord = "On";
inline constexpr std::string_view kMode1OffWord = "Off";
inline constexpr std::string_view kMode5OnWord = "Parameter";
inline constexpr std::string_view kMode5OffWord = kIndexAttribute;

}  // namespace sound_definition

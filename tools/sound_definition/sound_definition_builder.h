#pragma once

// Sound definition documents for tests and fuzz seeds, from a small
// description: sounds with their settings and channel lists, groups with
// their mode, members, weights and curve, random containers, buses,
// location sets, sound instance records, point tables and component sets,
// each under the definition list. Values are written as given, so a test
// can hand over any text the reader must cope with. One damage switch
// turns the document into a malformed one of that kind.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::tools {

using Attribute = std::pair<std::string, std::string>;  // name, value text

struct ChannelSpec {
  std::string word;  // selects the channel
  std::optional<std::string> randomSwitch, first, second;
};

struct SoundSpec {
  std::string name;
  std::optional<std::string> data;  // a sound-data record's name
  std::optional<std::string> level, pitch, pan, positioning, loop;
  std::optional<std::array<std::string, 3>> position;
  std::optional<std::pair<std::string, std::string>> range;
  std::optional<std::string> link, output;
  std::vector<ChannelSpec> channels;
};

struct MemberSpec {
  std::string name;
  std::optional<std::string> weight;
};

struct CurveSpec {
  std::optional<std::string> follow, reference;
  std::vector<std::pair<std::string, std::string>> points;  // time, value
};

struct GroupSpec {
  std::string name;
  std::optional<std::string> level;
  std::optional<std::string> mode;  // the playback element's mode word
  std::vector<Attribute> settings;  // further playback attributes
  std::vector<MemberSpec> members;
  std::vector<CurveSpec> curves;  // each after the members, for the last member
};

struct RandomSpec {
  std::string name;
  std::vector<std::string> choices;
  std::optional<std::string> mode;
  std::vector<Attribute> settings;
};

struct BusSpec {
  std::string name;
  std::vector<std::string> children;
  std::optional<std::string> link;
};

struct LocationSpec {
  std::string name;
  std::optional<std::array<std::string, 3>> position;
  std::vector<std::string> sounds;
};

struct LocationSetSpec {
  std::string name;
  std::vector<LocationSpec> locations;
};

struct InstanceSpec {
  std::string name;
  std::optional<std::string> sound, level, pitch, positioning, secondLink, extra, extraRef;
  std::optional<std::array<std::string, 3>> position;
  std::optional<std::pair<std::string, std::string>> range;
};

struct PointTableSpec {
  std::string name;
  std::vector<std::array<std::string, 4>> points;
  std::optional<std::pair<std::string, std::string>> range, pair;
};

struct ComponentSpec {
  std::string type;
  std::optional<std::string> value, target;
};

struct ComponentSetSpec {
  std::string name;
  std::vector<ComponentSpec> components;
};

// The object reader's own elements, which every sound document may hold:
// level controls (categories, sub-categories and mixes), banks, sound-data
// records, and a library with voice pools and fade sets.
struct LevelControlSpec {
  enum class Kind { kCategory, kSubCategory, kMix } kind = Kind::kCategory;
  std::string name;
  std::optional<std::string> link;  // a sub-category's parent, a mix's link
};

struct BankSpec {
  std::string file;  // also its name
  std::optional<std::string> size;
};

struct WaveDataSpec {
  std::string name;
  std::optional<std::string> mode, format, file, start, streamed;
};

struct VoicePoolSpec {
  std::string name;
  std::string voices;
};

struct FadeEntrySpec {
  std::string name;  // the target control's
  std::optional<std::string> level, factor, time;
};

struct FadeSetSpec {
  std::string name;
  std::optional<std::string> applied, time;
  std::vector<FadeEntrySpec> entries;
};

// The malformed kinds, one at a time.
enum class Damage {
  kNone,
  kNoDeclaration,    // the text starts with the root element
  kRefusedEncoding,  // the declaration names the refused encoding
  kUnclosedRoot,     // the root's closing tag is missing
  kUnclosedLast,     // the definition list's last element has no closing tag
  kUnquotedValue,    // an attribute value without quotes
  kTooDeep,          // a sound nested thirteen levels down
  kLongName,         // an element name of 200 characters
};

struct SoundDocument {
  std::vector<LevelControlSpec> levelControls;
  std::vector<BankSpec> banks;
  std::vector<WaveDataSpec> waveData;
  std::vector<VoicePoolSpec> voicePools;
  std::vector<FadeSetSpec> fadeSets;
  std::vector<SoundSpec> sounds;
  std::vector<GroupSpec> groups;
  std::vector<RandomSpec> randoms;
  std::vector<BusSpec> buses;
  std::vector<LocationSetSpec> locationSets;
  std::vector<InstanceSpec> instances;
  std::vector<PointTableSpec> pointTables;
  std::vector<ComponentSetSpec> componentSets;
  Damage damage = Damage::kNone;
};

// The document's text: the declaration, then the definition list with the
// object reader's elements first (level controls, banks, sound-data
// records, then a library of voice pools and fade sets, so sounds can name
// their data), then the sounds (so groups and locations can name them),
// the groups,
// random containers, buses, location sets, instances, point tables and
// component sets.
std::string BuildSoundDefinition(const SoundDocument& document);

// A document with one of everything, mixed-case names throughout.
SoundDocument SampleSoundDocument();

}  // namespace orv::tools

/*
 * Turns a SoundDocument into XML text by appending to one string held by a Writer.
 * BuildSoundDefinition writes the declaration, opens the definition list and calls one helper for
 * each spec, and the helpers nest their content through lambdas that write to the same Writer.
 * Optional fields that are unset leave out their element or attribute. Damage is applied at three
 * points: in the declaration, while attributes or extra elements are written, and by cutting
 * closing tags from the finished text.
 */
#include "tools/sound_definition/sound_definition_builder.h"

#include "port/game/sound/definitions/object_definition_texts.h"
#include "port/game/sound/definitions/sound_definition_texts.h"

namespace orv::tools {

namespace {

namespace def = sound_definition;
namespace obj = object_definition;

// std::string has no implicit conversion from std::string_view, so the name constants go through
// here before they are joined or stored in an Attribute.
std::string S(std::string_view v) { return std::string(v); }

// Collects the document's text in the order of the calls. It keeps no stack of open elements:
// nesting is right because Element writes the closing tag itself once its inner callback returns.
class Writer {
 public:
  explicit Writer(Damage damage) : damage_(damage) {}

  // <element a="v" ...> with its content from `inner`, or self-closed.
  template <typename Inner>
  void Element(std::string_view element, const std::vector<Attribute>& attributes, Inner inner) {
    Open(element, attributes);
    out_ += ">";
    inner();
    out_ += "</" + S(element) + ">";
  }
  void Leaf(std::string_view element, const std::vector<Attribute>& attributes) {
    Open(element, attributes);
    out_ += "/>";
  }
  // Gives direct access to the buffer, for text that is no well-formed element and for cutting the
  // end off afterwards.
  std::string& text() { return out_; }
  Damage damage() const { return damage_; }

 private:
  // Leaves the start tag without its end, so that Element can add ">" and Leaf "/>". Names and
  // values are joined in without escaping.
  void Open(std::string_view element, const std::vector<Attribute>& attributes) {
    out_ += "<" + S(element);
    for (const auto& [name, value] : attributes) {
      // Only the first attribute of the whole document loses its quotes; unquoted_ then stays set.
      // In the sample that is the name of the first level control, which ends in =Ambient_Level
      // instead of ="Ambient_Level". A document without attributes comes out undamaged.
      if (damage_ == Damage::kUnquotedValue && !unquoted_) {
        out_ += " " + name + "=" + value;
        unquoted_ = true;
      } else {
        out_ += " " + name + "=\"" + value + "\"";
      }
    }
  }
  Damage damage_;
  bool unquoted_ = false;
  std::string out_;
};

// An unset value writes nothing, while one that is set but empty still writes the element with an
// empty attribute. Position, Range and Name make the same distinction.
void Value(Writer& w, std::string_view element, const std::optional<std::string>& v) {
  if (v) w.Leaf(element, {{S(def::kValueAttribute), *v}});
}

void Position(Writer& w, std::string_view element, const std::optional<std::array<std::string, 3>>& p) {
  if (p) {
    w.Leaf(element, {{S(def::kXAttribute), (*p)[0]}, {S(def::kYAttribute), (*p)[1]}, {S(def::kZAttribute), (*p)[2]}});
  }
}

void Range(Writer& w, const std::optional<std::pair<std::string, std::string>>& r) {
  if (r) w.Leaf(def::kRangeElement, {{S(def::kFirstAttribute), r->first}, {S(def::kSecondAttribute), r->second}});
}

void Name(Writer& w, std::string_view element, const std::optional<std::string>& name) {
  if (name) w.Leaf(element, {{S(def::kNameAttribute), *name}});
}

void Sound(Writer& w, const SoundSpec& s) {
  w.Element(def::kSoundElement, {}, [&] {
    // The name is a plain string that converts to a set optional, so this element is written for
    // every sound, unlike the optional ones after it.
    Name(w, def::kNameElement, s.name);
    Name(w, def::kLinkElement, s.link);
    Name(w, def::kOutputElement, s.output);
    Name(w, def::kChildElement, s.data);
    Value(w, def::kLevelElement, s.level);
    Value(w, def::kPitchElement, s.pitch);
    Value(w, def::kFloatSettingElement, s.pan);
    Value(w, def::kPositioningModeElement, s.positioning);
    Value(w, def::kSwitchElement, s.loop);
    Position(w, def::kPositionElement, s.position);
    Range(w, s.range);
    // Without channels the list element is left out altogether, rather than written empty.
    if (!s.channels.empty()) {
      w.Element(def::kChannelListElement, {}, [&] {
        for (const ChannelSpec& c : s.channels) {
          // The selecting word is always present and comes first; the rest follow only where set.
          // The sample's "Volume" channel gets all four attributes.
          std::vector<Attribute> a = {{S(def::kChannelSelectAttribute), c.word}};
          if (c.randomSwitch) a.push_back({S(def::kChannelSwitchAttribute), *c.randomSwitch});
          if (c.first) a.push_back({S(def::kFirstAttribute), *c.first});
          if (c.second) a.push_back({S(def::kSecondAttribute), *c.second});
          w.Leaf(def::kChannelElement, a);
        }
      });
    }
  });
}

// Mode and further settings share one element, with the mode first. The sample's weather group
// gets four attributes from its mode and three settings; with neither mode nor settings there is
// no element at all.
void Settings(Writer& w, const std::optional<std::string>& mode, const std::vector<Attribute>& settings) {
  if (!mode && settings.empty()) return;
  std::vector<Attribute> a;
  if (mode) a.push_back({S(def::kValueAttribute), *mode});
  a.insert(a.end(), settings.begin(), settings.end());
  w.Leaf(def::kGroupSettingsElement, a);
}

void Group(Writer& w, const GroupSpec& g) {
  w.Element(def::kGroupElement, {}, [&] {
    Name(w, def::kNameElement, g.name);
    Value(w, def::kLevelElement, g.level);
    Settings(w, g.mode, g.settings);
    if (!g.members.empty()) {
      w.Element(def::kMemberListElement, {}, [&] {
        for (const MemberSpec& m : g.members) {
          // A weight is a child element, so a weighted member needs an open element around it:
          // Door_Creak holds a weight of 3. A member without one is a single self-closed element.
          if (m.weight) {
            w.Element(def::kSoundElement, {{S(def::kNameAttribute), m.name}}, [&] {
              w.Leaf(def::kMemberWeightElement, {{S(def::kWeightAttribute), *m.weight}});
            });
          } else {
            w.Leaf(def::kSoundElement, {{S(def::kNameAttribute), m.name}});
          }
        }
      });
    }
    // Curves stand beside the member list, not inside it, and must come after it, as they belong
    // to the last member. A curve without points or attributes is still written, as an empty
    // element.
    for (const CurveSpec& c : g.curves) {
      std::vector<Attribute> a;
      if (c.follow) a.push_back({S(def::kCurveFlagAttribute), *c.follow});
      if (c.reference) a.push_back({S(def::kCurveValueAttribute), *c.reference});
      w.Element(def::kCurveElement, a, [&] {
        for (const auto& [time, value] : c.points) {
          w.Leaf(def::kCurvePointElement, {{S(def::kPointTimeAttribute), time}, {S(def::kPointValueAttribute), value}});
        }
      });
    }
  });
}

void Random(Writer& w, const RandomSpec& r) {
  w.Element(def::kRandomElement, {}, [&] {
    Name(w, def::kNameElement, r.name);
    // Unlike a group's member list, this list is written even when there are no choices. The
    // settings come after it here, whereas Group writes them before its members.
    w.Element(def::kChoiceListElement, {{S(def::kIgnoredAttribute), "choices"}}, [&] {
      for (const std::string& c : r.choices) w.Leaf(def::kKindBElement, {{S(def::kNameAttribute), c}});
    });
    Settings(w, r.mode, r.settings);
  });
}

// Uses the same element name as a choice in Random, but as a container with child elements instead
// of a leaf with a name attribute. The children are written directly under it, with no list
// element around them.
void Bus(Writer& w, const BusSpec& b) {
  w.Element(def::kKindBElement, {}, [&] {
    Name(w, def::kNameElement, b.name);
    Name(w, def::kLinkElement, b.link);
    for (const std::string& c : b.children) Name(w, def::kChildElement, c);
  });
}

void LocationSet(Writer& w, const LocationSetSpec& l) {
  // The set and its locations carry their names as attributes of their own elements, where sounds,
  // groups and buses use a child element.
  w.Element(def::kLocationSetElement, {{S(def::kNameAttribute), l.name}}, [&] {
    for (const LocationSpec& loc : l.locations) {
      w.Element(def::kLocationElement, {{S(def::kNameAttribute), loc.name}}, [&] {
        Position(w, def::kLocationPositionElement, loc.position);
        for (const std::string& s : loc.sounds) Name(w, def::kLocationSoundElement, s);
      });
    }
  });
}

void Instance(Writer& w, const InstanceSpec& i) {
  w.Element(def::kSoundInstanceElement, {}, [&] {
    Name(w, def::kNameElement, i.name);
    Name(w, def::kLinkElement, i.sound);
    Value(w, def::kLevelElement, i.level);
    Value(w, def::kPitchElement, i.pitch);
    Value(w, def::kPositioningModeElement, i.positioning);
    Position(w, def::kPositionElement, i.position);
    Range(w, i.range);
    Name(w, def::kSecondLinkElement, i.secondLink);
    Value(w, def::kExtraValueElement, i.extra);
    // Shares its element name with the extra value above and differs only in the attribute. If
    // both fields are set, two such elements are written, the value first.
    if (i.extraRef) w.Leaf(def::kExtraValueElement, {{S(def::kAlternateNameAttribute), *i.extraRef}});
  });
}

void PointTable(Writer& w, const PointTableSpec& t) {
  w.Element(def::kRecordElement, {{S(def::kNameAttribute), t.name}}, [&] {
    if (t.range) {
      w.Leaf(def::kPointTableRangeElement,
             {{S(def::kFirstCoordinate), t.range->first}, {S(def::kSecondCoordinate), t.range->second}});
    }
    // Each point becomes one entry whose four attributes take the array's values by index, so the
    // order within the array matters. The optional range comes before the points and the optional
    // pair after them.
    for (const auto& p : t.points) {
      w.Leaf(def::kRecordEntryElement, {{S(def::kFirstCoordinate), p[0]},
                                        {S(def::kSecondCoordinate), p[1]},
                                        {S(def::kThirdPointAttribute), p[2]},
                                        {S(def::kFourthPointAttribute), p[3]}});
    }
    if (t.pair) {
      w.Leaf(def::kPairElement,
             {{S(def::kPairFirstAttribute), t.pair->first}, {S(def::kPairSecondAttribute), t.pair->second}});
    }
  });
}

void ComponentSet(Writer& w, const ComponentSetSpec& c) {
  w.Element(def::kComponentSetElement, {{S(def::kNameAttribute), c.name}}, [&] {
    for (const ComponentSpec& k : c.components) {
      // The component's type goes into the general name attribute, while the target has a name
      // attribute of its own. The sample's component has a value but no target, so it gets two
      // attributes.
      std::vector<Attribute> a = {{S(def::kNameAttribute), k.type}};
      if (k.value) a.push_back({S(def::kComponentValueAttribute), *k.value});
      if (k.target) a.push_back({S(def::kComponentNameAttribute), *k.target});
      w.Leaf(def::kComponentElement, a);
    }
  });
}

// Appends at the end, so the order of the calls is the order of the attributes in the text.
void Optional(std::vector<Attribute>& a, std::string_view attribute, const std::optional<std::string>& v) {
  if (v) a.push_back({S(attribute), *v});
}

void BaseObjects(Writer& w, const SoundDocument& d) {
  for (const LevelControlSpec& l : d.levelControls) {
    using Kind = LevelControlSpec::Kind;
    std::vector<Attribute> a = {{S(obj::kNameAttribute), l.name}};
    // A category is written with its name alone; a link set on it is ignored.
    if (l.kind == Kind::kCategory) {
      w.Leaf(obj::kCategoryElement, a);
    } else {
      // The one link field is written as the parent for a sub-category and as the link for a mix.
      // The element name on the next line must be chosen by the same test.
      Optional(a, l.kind == Kind::kSubCategory ? obj::kParentAttribute : obj::kLinkAttribute, l.link);
      w.Leaf(l.kind == Kind::kSubCategory ? obj::kSubCategoryElement : obj::kMixElement, a);
    }
  }
  for (const BankSpec& b : d.banks) {
    std::vector<Attribute> a = {{S(obj::kFileAttribute), b.file}};
    Optional(a, obj::kSizeAttribute, b.size);
    w.Leaf(obj::kBankElement, a);
  }
  for (const WaveDataSpec& r : d.waveData) {
    std::vector<Attribute> a = {{S(obj::kNameAttribute), r.name}};
    Optional(a, obj::kModeAttribute, r.mode);
    Optional(a, obj::kFormatAttribute, r.format);
    Optional(a, obj::kFileAttribute, r.file);
    Optional(a, obj::kStartAttribute, r.start);
    Optional(a, obj::kStreamAttribute, r.streamed);
    w.Leaf(obj::kBankRecordElement, a);
  }
  // Voice pools and fade sets share one library element, which is left out when both lists are
  // empty. This return has to stay below the loops above, or their elements would be lost with it.
  if (d.voicePools.empty() && d.fadeSets.empty()) return;
  w.Element(obj::kLibraryElement, {}, [&] {
    for (const VoicePoolSpec& p : d.voicePools) {
      w.Leaf(obj::kVoicePoolElement, {{S(obj::kNameAttribute), p.name}, {S(obj::kVoicesAttribute), p.voices}});
    }
    for (const FadeSetSpec& f : d.fadeSets) {
      std::vector<Attribute> a = {{S(obj::kNameAttribute), f.name}};
      Optional(a, obj::kEnabledAttribute, f.applied);
      Optional(a, obj::kLimitAttribute, f.time);
      w.Element(obj::kChainElement, a, [&] {
        for (const FadeEntrySpec& e : f.entries) {
          std::vector<Attribute> ea = {{S(obj::kNameAttribute), e.name}};
          // The field names differ from the attributes here: level goes to the count attribute,
          // factor to the value and time to the limit. The sample's Night_Mix entry sets only
          // level and so gets two attributes, its name and the count.
          Optional(ea, obj::kCountAttribute, e.level);
          Optional(ea, obj::kValueAttribute, e.factor);
          Optional(ea, obj::kLimitAttribute, e.time);
          w.Leaf(obj::kChainRecordElement, ea);
        }
      });
    }
  });
}

}  // namespace

std::string BuildSoundDefinition(const SoundDocument& d) {
  Writer w(d.damage);
  if (d.damage == Damage::kRefusedEncoding) {
    // Only the declaration names the other encoding; the characters that follow are written just
    // as for the UTF-8 document.
    w.text() = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n";
  } else if (d.damage != Damage::kNoDeclaration) {
    w.text() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }
  w.Element(def::kDefinitionListElement, {}, [&] {
    BaseObjects(w, d);
    for (const SoundSpec& s : d.sounds) Sound(w, s);
    for (const GroupSpec& g : d.groups) Group(w, g);
    for (const RandomSpec& r : d.randoms) Random(w, r);
    for (const BusSpec& b : d.buses) Bus(w, b);
    for (const LocationSetSpec& l : d.locationSets) LocationSet(w, l);
    for (const InstanceSpec& i : d.instances) Instance(w, i);
    for (const PointTableSpec& t : d.pointTables) PointTable(w, t);
    for (const ComponentSetSpec& c : d.componentSets) ComponentSet(w, c);
    // The extra element is added inside the root's callback, after all the specs, so it lies
    // within the definition list as its last element.
    if (d.damage == Damage::kTooDeep) {
      std::string open, close;
      for (int i = 0; i < 13; ++i) {
        open += "<Nest" + std::to_string(i) + ">";
        // Each closing tag goes in front of the earlier ones, so the innermost closes first: after
        // two rounds open is <Nest0><Nest1> and close is </Nest1></Nest0>. Giving each level its
        // own name makes a wrong order show up as a mismatched tag.
        close = "</Nest" + std::to_string(i) + ">" + close;
      }
      w.text() += open + "<" + S(def::kSoundElement) + "/>" + close;
    } else if (d.damage == Damage::kLongName) {
      const std::string name(200, 'N');
      w.text() += "<" + name + "></" + name + ">";
    }
  });
  // The cuts below work on the complete text and before the final newline is added, because the
  // root's closing tag must still be the very end of the string.
  std::string& text = w.text();
  const std::string closing = "</" + S(def::kDefinitionListElement) + ">";
  if (d.damage == Damage::kUnclosedRoot) {
    text.resize(text.size() - closing.size());
  } else if (d.damage == Damage::kUnclosedLast) {
    // The definition list's last element: the one before the list's end.
    const size_t list_end = text.rfind(closing);
    // Starting one character before the root's closing tag keeps the search from finding that tag
    // again. In <A><B></B></A> the root closes at 10, so the search finds 6, and 9 + 1 - 6 = 4
    // characters go, leaving <A><B></A>. Self-closed elements have no "</" to find; if nothing
    // else was closed, the text stays whole.
    const size_t last_end = text.rfind("</", list_end - 1);
    if (last_end != std::string::npos) text.erase(last_end, text.find('>', last_end) + 1 - last_end);
  }
  text += "\n";
  // text refers to the writer's own buffer, so this returns a copy, made before the writer is
  // destroyed.
  return text;
}

// The parts refer to each other by name, so renaming one means changing every place that uses it:
// Door_Creak is also a group member, a location's sound and the instance's sound. Damage keeps its
// default of kNone, leaving the caller to set it.
SoundDocument SampleSoundDocument() {
  using Triple = std::array<std::string, 3>;
  using Pair = std::pair<std::string, std::string>;
  SoundDocument d;
  using Level = LevelControlSpec::Kind;
  // The three controls form a chain: the mix links to the sub-category, whose parent is the
  // category.
  d.levelControls = {{Level::kCategory, "Ambient_Level", std::nullopt},
                     {Level::kSubCategory, "Weather_Level", "Ambient_Level"},
                     {Level::kMix, "Night_Mix", "Weather_Level"}};
  d.banks = {{"Harbour_Bank.bnk", "4096"}};
  d.waveData = {{"door_creak.wav", "Resident", "Adpcm", "1024", std::nullopt, "0"},
                {"Rain_Loop.wav", "Streamed", "Xma2", "Rain_Loop.wav", "64", "1"}};
  d.voicePools = {{"Harbour_Voices", "2"}};
  d.fadeSets = {{"Night_Fade",
                 "0",
                 "250",
                 {{"Ambient_Level", "3000", "0.5", "1000"}, {"Night_Mix", "0", std::nullopt, std::nullopt}}}};
  // Sets every field of a sound but link and output, while the second sound leaves most of them
  // unset, so both the written and the omitted case occur.
  SoundSpec door;
  door.name = "Door_Creak";
  door.data = "door_creak.wav";
  door.level = "250";
  door.pitch = "1.5";
  door.pan = "0.25";
  door.positioning = "positioned";
  door.loop = "1";
  door.position = Triple{"1", "2", "3"};
  door.range = Pair{"2", "40"};
  // The fields follow ChannelSpec's order: word, random switch, first, second.
  door.channels = {{"Volume", "1", "123.9", "-5.5"}, {"tune", "0", "0.9", "1.1"}};
  d.sounds.push_back(door);
  SoundSpec rain;
  rain.name = "Rain_Loop";
  rain.level = "0";
  rain.positioning = "Panned";
  rain.data = "Rain_Loop.wav";
  d.sounds.push_back(rain);

  GroupSpec weather;
  weather.name = "Weather_Mix";
  weather.mode = "Random";
  weather.settings = {{S(def::kOnOffAttribute), S(def::kMode1OnWord)},
                      {S(def::kMode1FlagAttribute), "1"},
                      {S(def::kCountAttribute), "75"}};
  weather.members = {{"Door_Creak", "3"}, {"Rain_Loop", "7"}};
  CurveSpec curve;
  curve.follow = "0";
  curve.reference = "0.5";
  curve.points = {{"0", "0"}, {"500", "1"}, {"1500", "0.75"}, {"2500", "0"}};
  weather.curves = {curve};
  d.groups.push_back(weather);

  RandomSpec steps;
  steps.name = "Footstep_Pick";
  steps.choices = {"Step_Grass", "Step_Stone"};
  steps.mode = "Random";
  steps.settings = {{S(def::kOnOffAttribute), S(def::kMode1OffWord)}};
  d.randoms.push_back(steps);

  BusSpec bus;
  bus.name = "Music_Bus";
  bus.children = {"Rain_Loop"};
  d.buses.push_back(bus);

  LocationSetSpec harbour;
  harbour.name = "Harbour_Set";
  // The second location has no position, so only its two sound elements are written. One of them
  // names the group instead of a sound.
  harbour.locations = {{"Pier_End", Triple{"10", "0", "-4"}, {"Door_Creak"}},
                       {"Light_House", std::nullopt, {"Rain_Loop", "Weather_Mix"}}};
  d.locationSets.push_back(harbour);

  InstanceSpec gate;
  gate.name = "Creak_At_Gate";
  gate.sound = "Door_Creak";
  gate.level = "120";
  gate.pitch = "-2";
  gate.positioning = "BOTH";
  gate.secondLink = "Gate_Marker";
  // Only the plain extra value is set, not extraRef, so the instance gets a single extra element.
  gate.extra = "17";
  gate.position = Triple{"4", "5", "6"};
  gate.range = Pair{"3", "30"};
  d.instances.push_back(gate);

  PointTableSpec fall;
  fall.name = "Fall_Off";
  fall.points = {{"0", "1", "2", "3"}, {"4", "5", "6", "7"}};
  fall.range = Pair{"0.5", "8"};
  fall.pair = Pair{"9", "10"};
  d.pointTables.push_back(fall);

  // Being the last spec written, this set is the element that loses its closing tag when the
  // sample is built with kUnclosedLast.
  ComponentSetSpec ambience;
  ambience.name = "Ambience_Set";
  ambience.components = {{"Unknown_Type", "5", std::nullopt}};
  d.componentSets.push_back(ambience);
  return d;
}

}  // namespace orv::tools

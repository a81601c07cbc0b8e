#include "port/game/sound/definitions/sound_definition_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/sound/framework/named_object.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace def = sound_definition;

class SoundDefinitionReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    reader_ = image_.Reserve(sizeof(SoundDefinitionReader), 16);
    std::memset(Translate<u8>(reader_), 0xA5, sizeof(SoundDefinitionReader));
    SoundDefinitionReader::Construct(reader_, kOwner, kLoader);
  }

  SoundDefinitionReader& reader() { return *Translate<SoundDefinitionReader>(reader_); }
  DefinitionReader& base() { return reader().base.base; }

  u32 Parse(const std::string& body) {
    const std::string text = orv::testing::DefinitionDeclaration() + body;
    return DefinitionReader::Parse(reader_, image_.Bytes(text.data(), static_cast<u32>(text.size())),
                                   static_cast<u32>(text.size()));
  }

  // Opens the elements of `path` and reads one attribute of the innermost.
  void Attribute(const std::vector<std::string>& path, const std::string& name, const std::string& value) {
    while (base().recordCount > 0) DefinitionReader::DispatchEvent(reader_, 4, 0);
    for (const std::string& e : path) DefinitionReader::DispatchEvent(reader_, 2, image_.Text(e));
    DefinitionReader::DispatchEvent(reader_, 5, image_.Text(name));
    DefinitionReader::DispatchEvent(reader_, 6, image_.Text(value));
  }

  static constexpr u32 kOwner = 0x82600000;
  static constexpr u32 kLoader = 0x82600100;
  orv::testing::ImageBuilder image_;
  u32 reader_ = 0;
};

TEST_F(SoundDefinitionReaderTest, ConstructionClearsTheSlotsAndSetsTheDefaults) {
  const SoundDefinitionReader& r = reader();
  EXPECT_EQ(Load<u32>(reader_), SoundDefinitionReaderClassTable());
  EXPECT_EQ(r.base.registry, kOwner);
  EXPECT_EQ(r.loader, kLoader);
  for (u32 offset = 1856; offset < 1928; offset += 4) {
    if (offset == 1888) continue;  // the loader
    EXPECT_EQ(Load<u32>(reader_ + offset), 0u) << "slot +" << offset;
  }
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(r.locationPosition[i], 0.0f);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(r.channelFirst[i], 0.0f);
    EXPECT_EQ(r.channelSecond[i], 0.0f);
    EXPECT_EQ(r.channelSwitch[i], 0);
  }
  EXPECT_EQ(base().depth, 0);
  EXPECT_EQ(base().recordCount, 0u);

  const GroupSettings& g = r.groupSettings;
  EXPECT_EQ(g.mode, 1u);
  EXPECT_EQ(g.lastMember, 0u);
  EXPECT_EQ(g.mode1Switch, 1u);
  EXPECT_EQ(g.mode1Number, 100);
  EXPECT_EQ(g.mode2FlagA, 1);
  EXPECT_EQ(g.curveFlag, 1);
  EXPECT_EQ(g.mode0Second, def::kGroupCurveDefault);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.curveTimes[i], 1000 * i);
  EXPECT_EQ(g.curveValues[0], 0.0f);
  EXPECT_EQ(g.curveValues[1], 1.0f);
  EXPECT_EQ(g.curveValues[2], 1.0f);
  EXPECT_EQ(g.curveValues[3], 0.0f);
  EXPECT_EQ(g.curvePoint, 0u);
}

TEST_F(SoundDefinitionReaderTest, ResettingTheGroupSettingsUndoesAnEarlierGroup) {
  GroupSettings& g = reader().groupSettings;
  g.mode = 5;
  g.mode1Number = 7;
  g.curveTimes[2] = 9;
  g.curvePoint = 3;
  g.mode5Number = 4;
  g.lastMember = 0x82000010;
  EXPECT_EQ(SoundDefinitionReader::ResetGroupSettings(reader_), 0u);
  EXPECT_EQ(g.mode, 1u);
  EXPECT_EQ(g.mode1Number, 100);
  EXPECT_EQ(g.curveTimes[2], 2000u);
  EXPECT_EQ(g.curvePoint, 0u);
  EXPECT_EQ(g.mode5Number, 0u);
  EXPECT_EQ(g.lastMember, 0u);
}

TEST_F(SoundDefinitionReaderTest, EventsWithoutTheirHandlersRecordTheirCalls) {
  tol::system::ScopedCallLog log;
  EXPECT_EQ(Parse("<SoundDefinitions><Sound Name=\"Door\"/></SoundDefinitions>"), 0u);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"SoundDefinitionReader::OnElementStart SoundDefinitions",
                                                   "SoundDefinitionReader::OnElementStart Sound",
                                                   "SoundDefinitionReader::OnAttributeValue Door",
                                                   "SoundDefinitionReader::OnElementEnd",
                                                   "SoundDefinitionReader::OnElementEnd"}));
  EXPECT_STREQ(base().currentChild, "Name") << "the attribute name is the current child";

  // The destructor puts the base table back and leaves the slots alone.
  reader().sound = 0x82000040;
  EXPECT_EQ(GuestVirtualCall<u32>(reader_, reader_slot::kDestruct, 0u), reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
  EXPECT_EQ(reader().sound, 0x82000040u);
}

TEST_F(SoundDefinitionReaderTest, PointTableAttributesFillTheOpenTable) {
  const u32 table = image_.Reserve(sizeof(PointTable), 4);
  PointTable& t = *Translate<PointTable>(table);
  for (auto& p : t.points) for (auto& c : p) c = -1.0f;
  reader().plainRecord = table;
  struct Case {
    const char* comment;
    std::vector<std::string> path;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {"the name, upper-cased before hashing", {"PointTable"}, "Name", "Curve_a"},
      {"range low", {"PointTable", "Range"}, "X", "0.25"},
      {"range high", {"PointTable", "Range"}, "Y", "4"},
      {"the second range's value wins", {"PointTable", "Range"}, "Y", "5"},
      {"point components in any order", {"PointTable", "Point"}, "W", "3.5"},
      {"", {"PointTable", "Point"}, "X", "1"},
      {"", {"PointTable", "Point"}, "Z", "-2"},
      {"pair first", {"PointTable", "Pair"}, "First", "7"},
      {"pair second", {"PointTable", "Pair"}, "Second", "8"},
      {"an unknown attribute changes nothing", {"PointTable", "Point"}, "V", "99"},
      {"a name outside the table element is not the table's", {"PointTable", "Point"}, "Name", "Other"},
      {"names are compared case-sensitively", {"PointTable", "point"}, "X", "42"},
  };
  for (const Case& c : cases) Attribute(c.path, c.name, c.value);
  EXPECT_EQ(t.nameId, NameId("CURVE_A"));
  EXPECT_EQ(t.rangeLow, 0.25f);
  EXPECT_EQ(t.rangeHigh, 5.0f);
  EXPECT_EQ(t.points[0][0], 1.0f);
  EXPECT_EQ(t.points[0][1], -1.0f) << "a missing component keeps its value";
  EXPECT_EQ(t.points[0][2], -2.0f);
  EXPECT_EQ(t.points[0][3], 3.5f);
  EXPECT_EQ(t.pairFirst, 7.0f);
  EXPECT_EQ(t.pairSecond, 8.0f);
  EXPECT_EQ(t.pointCount, 0u);

  // The points go to the one the count names; past eight they are ignored.
  t.pointCount = 7;
  Attribute({"PointTable", "Point"}, "Y", "6");
  EXPECT_EQ(t.points[7][1], 6.0f);
  t.pointCount = 8;
  const PointTable before = t;
  Attribute({"PointTable", "Point"}, "X", "9");
  EXPECT_EQ(std::memcmp(&before, &t, sizeof(PointTable)), 0) << "a ninth point is ignored";

  // While a sound is under construction the value is not the table's.
  tol::system::ScopedCallLog log;
  reader().sound = 0x82000040;
  Attribute({"PointTable", "Range"}, "X", "3");
  EXPECT_EQ(t.rangeLow, 0.25f);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{
                            "SoundDefinitionReader::OnElementEnd", "SoundDefinitionReader::OnElementEnd",
                            "SoundDefinitionReader::OnElementStart PointTable",
                            "SoundDefinitionReader::OnElementStart Range", "SoundDefinitionReader::OnAttributeValue 3"}));
}

}  // namespace

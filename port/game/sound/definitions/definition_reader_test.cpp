#include "port/game/sound/definitions/definition_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

// Events in order: "<name", ">" (end), "name=" and "=value".
std::vector<std::string> g_events;

std::string Text(u32 address) { return Translate<char>(address); }

u32 RecordStart(u32 /*reader*/, u32 name) {
  g_events.push_back("<" + Text(name));
  return 0;
}
u32 RecordEnd(u32 reader) {
  const DefinitionReader& r = *Translate<DefinitionReader>(reader);
  g_events.push_back(">" + std::string(r.names[r.recordCount - 1]));
  return 0;
}
u32 RecordName(u32 reader, u32 name) {
  g_events.push_back(Text(name) + "=");
  DefinitionReader::SetCurrentChild(reader, name);
  return 0;
}
u32 RecordValue(u32 /*reader*/, u32 value) {
  g_events.push_back("=" + Text(value));
  return 0;
}
u32 Ignore(u32 /*reader*/) { return 0; }

class DefinitionReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events.clear();
    reader_ = image_.Reserve(DefinitionReader::kConstructedSize, 16);
    DefinitionReader::ConstructBase(reader_, 0);
    const u32 ignore = ImageBuilder::Bind(::GuestEntry<&Ignore>, "Ignore");
    table_ = image_.DispatchTable({ignore, ImageBuilder::Bind(::GuestEntry<&RecordStart>, "Start"), ignore,
                                   ImageBuilder::Bind(::GuestEntry<&RecordEnd>, "End"), ignore, ignore,
                                   ImageBuilder::Bind(::GuestEntry<&RecordName>, "Name"),
                                   ImageBuilder::Bind(::GuestEntry<&RecordValue>, "Value")});
    Store<u32>(reader_, table_);
  }

  u32 Parse(const std::string& text) {
    const u32 address = image_.Bytes(text.data(), static_cast<u32>(text.size()));
    return DefinitionReader::Parse(reader_, address, static_cast<u32>(text.size()));
  }
  DefinitionReader& reader() { return *Translate<DefinitionReader>(reader_); }

  ImageBuilder image_;
  u32 reader_ = 0;
  u32 table_ = 0;
};

TEST_F(DefinitionReaderTest, ConstructionLeavesEveryRecordEmptyStoresTheTargetAndClearsTheSlots) {
  Parse("<a k=\"v\"><b>");
  for (u32 i = 0; i < 8; ++i) {
    Store<u32>(reader_ + 1856 + 4 * i, 0xA5A5A5A5);
  }
  Store<u32>(reader_ + 136, 7);
  EXPECT_EQ(DefinitionReader::ConstructBase(reader_, 0x82345678), reader_);
  for (u32 i = 0; i < 12; ++i) {
    EXPECT_EQ(reader().recordDepths[i], -1) << i;
    EXPECT_EQ(reader().names[i][0], 0) << i;
  }
  EXPECT_EQ(reader().depth, 0);
  EXPECT_EQ(reader().recordCount, 0u);
  EXPECT_EQ(reader().currentChild[0], 0);
  EXPECT_EQ(Load<u32>(reader_ + 1852), 0x82345678u);
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(Load<u32>(reader_ + 1856 + 4 * i), 0u) << "word +" << 1856 + 4 * i;
  }
  EXPECT_EQ(Load<u32>(reader_), ObjectDefinitionReaderClassTable()) << "the object reader's table is the last";
  EXPECT_NE(ObjectDefinitionReaderClassTable(), DefinitionReaderClassTable());

  DefinitionReader::ConstructBase(reader_, 0);
  EXPECT_EQ(Load<u32>(reader_ + 1852), 0u) << "a target of 0 is kept";

  // The object reader's destructor puts the root table back and frees
  // nothing without bit 0.
  EXPECT_EQ(GuestVirtualCall<u32>(reader_, reader_slot::kDestruct, 0u), reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
}

TEST_F(DefinitionReaderTest, EventsComeInTextOrderWithAttributesAfterTheirElement) {
  EXPECT_EQ(Parse("<?xml version=\"1.0\"?>\n<!-- a comment <b> -->\n"
                  "<a x=\"1\" y='two words'>text<b/><c z=\"\"></c></a>"),
            0u);
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"<a", "x=", "=1", "y=", "=two words", "<b", ">b", "<c", "z=", "=", ">c", ">a"}));
  EXPECT_EQ(reader().depth, 0);
  EXPECT_EQ(reader().recordCount, 0u);
}

TEST_F(DefinitionReaderTest, ElementTestsSeeTheInnermostRecordAndTheCurrentChild) {
  Parse("<a><b k=\"v\">");
  EXPECT_TRUE(reader().IsCurrentElement("b"));
  EXPECT_TRUE(reader().IsEnclosingElement("a"));
  EXPECT_TRUE(reader().IsCurrentElementAndChild("b", "k"));
  EXPECT_FALSE(reader().IsCurrentElementAndChild("a", "k"));
  EXPECT_EQ(DefinitionReader::IsCurrentElementAndChild(reader_, image_.Text("b"), image_.Text("k")), 1u);
  EXPECT_EQ(DefinitionReader::IsCurrentElementAndChild(reader_, image_.Text("b"), image_.Text("kk")), 0u);
}

TEST_F(DefinitionReaderTest, ElementsPastTwelveLevelsRaiseNoEventsAndAreReported) {
  orv::testing::ScopedLogCapture log;
  std::string text;
  for (int i = 0; i < 14; ++i) text += "<e" + std::to_string(i) + " a=\"1\">";
  for (int i = 13; i >= 0; --i) text += "</e" + std::to_string(i) + ">";
  EXPECT_EQ(Parse(text), 0u);
  u32 starts = 0;
  for (const auto& e : g_events) starts += e[0] == '<' ? 1 : 0;
  EXPECT_EQ(starts, 12u);
  EXPECT_EQ(g_events.size(), 12u * 4) << "start, name, value and end of each held element";
  EXPECT_TRUE(log.Contains("levels deep"));
  EXPECT_EQ(reader().depth, 0);
}

TEST_F(DefinitionReaderTest, LongNamesAndValuesAreReportedAndSkipped) {
  orv::testing::ScopedLogCapture log;
  const std::string long_name(128, 'n');
  const std::string longest_value(127, 'v');
  EXPECT_EQ(Parse("<" + long_name + " a=\"1\"><in/></" + long_name + ">" + "<ok a=\"" + std::string(128, 'v') +
                  "\" b=\"" + longest_value + "\" " + long_name + "=\"1\"/>"),
            0u);
  EXPECT_EQ(g_events, (std::vector<std::string>{"<in", ">in", "<ok", "b=", "=" + longest_value, ">ok"}));
  EXPECT_TRUE(log.Contains("element name"));
  EXPECT_TRUE(log.Contains("attribute"));
}

TEST_F(DefinitionReaderTest, MalformedTextsFailAfterTheEventsBeforeTheFault) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"unterminated tag", "<a x=\"1\""},      {"unterminated value", "<a x=\"1>"},
      {"value without quotes", "<a x=1>"},     {"attribute without '='", "<a x>"},
      {"element left open", "<a><b></b>"},     {"closing tag of another element", "<a></b>"},
      {"closing tag without element", "</a>"}, {"element without a name", "< x=\"1\"/>"},
      {"unterminated comment", "<!-- <a/>"},
  };
  for (const Case& c : cases) {
    DefinitionReader::ConstructBase(reader_, 0);
    Store<u32>(reader_, table_);
    EXPECT_EQ(Parse(c.text), 1u) << c.name;
  }
}

TEST_F(DefinitionReaderTest, TheBaseTableMakesTheAttributeNameTheCurrentChild) {
  Store<u32>(reader_, DefinitionReaderClassTable());
  EXPECT_EQ(Parse("<a key=\"value\"/>"), 0u);
  EXPECT_STREQ(reader().currentChild, "key");
  const std::string name(130, 'q');
  DefinitionReader::SetCurrentChild(reader_, image_.Text(name));
  EXPECT_EQ(std::string(reader().currentChild, 128), std::string(128, 'q')) << "at most 128 characters";
  EXPECT_EQ(Load<u8>(reader_ + sizeof(DefinitionReader) - 1), 'q');
}

}  // namespace

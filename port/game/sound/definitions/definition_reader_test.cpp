/*
 * Checks the definition reader by swapping its class table for one whose handlers write each event
 * to a global log, then comparing that log, the answer and the element stack with exact
 * expectations. The fixture builds the reader, the table and the texts in guest memory, and Fresh
 * has to run between documents because a malformed one may leave state behind. Whole documents go
 * through Parse, while the scanners, the stack, the event dispatch, the declaration and the name
 * tests are also called directly. Several checks use literal byte offsets, so they pin the layout
 * of the reader as well as its behaviour.
 */
#include "port/game/sound/definitions/definition_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/sound/definitions/definition_syntax.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using Events = std::vector<std::string>;

// Events in order: "<name", ">name" (end, with the innermost record's name),
// "name=" and "=value".
Events g_events;

std::string Text(u32 address) { return Translate<char>(address); }

u32 RecordStart(u32 /*reader*/, u32 name) {
  g_events.push_back("<" + Text(name));
  return 0;
}
// The reader passes 0 as the data of an end event and still holds the element's record while the
// handler runs. A handler called with no record logs "?", and nonzero data adds "!"; no expected
// log holds either, so both show up as a mismatch.
u32 RecordEnd(u32 reader, u32 data) {
  const DefinitionReader& r = *Translate<DefinitionReader>(reader);
  g_events.push_back(">" + (r.recordCount > 0 ? std::string(r.names[r.recordCount - 1]) : std::string("?")) +
                     (data != 0 ? "!" : ""));
  return 0;
}
// The current child is stored here because this table entry takes the place of the one that
// normally does it.
u32 RecordName(u32 reader, u32 name) {
  g_events.push_back(Text(name) + "=");
  DefinitionReader::StoreChildName(reader, name);
  return 0;
}
u32 RecordValue(u32 /*reader*/, u32 value) {
  g_events.push_back("=" + Text(value));
  return 0;
}
u32 Ignore(u32 /*reader*/) { return 0; }

// Its last character is the one after the closer that the reader skips unread. Cases that need to
// choose that character themselves cut it off with substr.
const std::string kDecl = orv::testing::DefinitionDeclaration();

class DefinitionReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events.clear();
    // Room for the larger object reader, whose base at offset 0 is the DefinitionReader under
    // test, so one address serves both.
    reader_ = image_.Reserve(sizeof(ObjectDefinitionReader), 16);
    ObjectDefinitionReader::Construct(reader_, 0);
    const u32 ignore = ImageBuilder::Bind(::GuestEntry<&Ignore>, "Ignore");
    // The entries follow the order of reader_slot: destructor, element start, third notification,
    // element end, the two other notifications, attribute name, attribute value. A handler at the
    // wrong index would receive another event's data.
    table_ = image_.DispatchTable({ignore, ImageBuilder::Bind(::GuestEntry<&RecordStart>, "Start"), ignore,
                                   ImageBuilder::Bind(::GuestEntry<&RecordEnd>, "End"), ignore, ignore,
                                   ImageBuilder::Bind(::GuestEntry<&RecordName>, "Name"),
                                   ImageBuilder::Bind(::GuestEntry<&RecordValue>, "Value")});
    Fresh();
  }

  // The order matters: construction ends by writing the object reader's own table, so the
  // recording table must be stored after it. The log is cleared too, so each document starts with
  // an empty stack and an empty log.
  void Fresh() {
    ObjectDefinitionReader::Construct(reader_, 0);
    Store<u32>(reader_, table_);
    g_events.clear();
  }

  // Answers what the reader answers. The text is handed over with its exact size, so the reader
  // has to stop by length and not by a terminator.
  u32 Parse(const std::string& text) {
    const u32 address = image_.Bytes(text.data(), static_cast<u32>(text.size()));
    return DefinitionReader::Parse(reader_, address, static_cast<u32>(text.size()));
  }
  // A view straight into guest memory, so a test sees the reader's changes at once and can also
  // set fields by hand.
  DefinitionReader& reader() { return *Translate<DefinitionReader>(reader_); }

  ImageBuilder image_;
  u32 reader_ = 0;
  u32 table_ = 0;
};

TEST_F(DefinitionReaderTest, ConstructionLeavesEveryRecordEmptyStoresTheRegistryAndClearsTheSlots) {
  // Leaves used records behind: neither element has closing text, so the answer is of no interest
  // here. The stores that follow dirty the slots, the record count, the depth and the current
  // child, so that construction has something to clear in each.
  Parse(kDecl + "<a k=\"v\"><b>");
  for (u32 i = 0; i < 8; ++i) {
    Store<u32>(reader_ + 1856 + 4 * i, 0xA5A5A5A5);
  }
  Store<u32>(reader_ + 136, 7);
  Store<u32>(reader_ + 132, 3);
  reader().currentChild[0] = 'x';
  EXPECT_EQ(ObjectDefinitionReader::Construct(reader_, 0x82345678), reader_);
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

  // The object reader's destructor puts the base table back and frees
  // nothing without bit 0.
  EXPECT_EQ(GuestVirtualCall<u32>(reader_, reader_slot::kDestruct, 0u), reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
  // The destructor call above already left the base table in place. Clearing the word first makes
  // sure the next check sees a write by the base's own Destruct.
  Store<u32>(reader_, 0);
  DefinitionReader::Destruct(reader_);
  EXPECT_EQ(Load<u32>(reader_), DefinitionReaderClassTable());
}

// Every document begins with the declaration line unless the row says
// otherwise; `events` is the exact log.
TEST_F(DefinitionReaderTest, DocumentsRaiseExactlyTheirEvents) {
  struct Case {
    const char* comment;
    std::string text;
    Events events;
    u32 answer;
  };
  // Twelve open levels fill the stack exactly, so whatever is placed between these two texts is at
  // the thirteenth level.
  const std::string deep_open = "<l1><l2><l3><l4><l5><l6><l7><l8><l9><l10><l11><l12>";
  const std::string deep_close = "</l12></l11></l10></l9></l8></l7></l6></l5></l4></l3></l2></l1>";
  Events deep_starts, deep_ends;
  for (int i = 1; i <= 12; ++i) deep_starts.push_back("<l" + std::to_string(i));
  for (int i = 12; i >= 1; --i) deep_ends.push_back(">l" + std::to_string(i));
  // The log of the twelve levels with the given events between the last start and the first end.
  // An empty middle states that the content raised nothing.
  auto deep = [&](Events middle) {
    Events e = deep_starts;
    e.insert(e.end(), middle.begin(), middle.end());
    e.insert(e.end(), deep_ends.begin(), deep_ends.end());
    return e;
  };
  // Here l12 closes early and x takes its place as a sibling at the twelfth level. Its end is
  // therefore logged before x, and the remaining ends start from l11, which is why the first entry
  // of deep_ends is left out.
  auto deep_after_x = [&] {
    Events e = deep_starts;
    e.push_back(">l12");
    e.insert(e.end(), {"<x", "a=", "=1", ">x"});
    e.insert(e.end(), deep_ends.begin() + 1, deep_ends.end());
    return e;
  };
  // The malformed rows follow from the closer being looked up before the content is read: in
  // <a><b/> the missing </a> is found first, so b raises no start. In <a><a></a></a> the outer
  // content is just "<a>", so the inner element has no closer and the last </a> is left over. The
  // name limits work the same way: the closing text is built from 28 characters, so a 29-character
  // name with content never finds its own, while names of 40 or 127 characters pass because their
  // elements are self-closing and need none.
  const Case cases[] = {
      {"nested elements come depth first, attributes after their element's start",
       kDecl + "<a x=\"1\" y='two words'>text<b/><c z=\"\"></c></a>",
       {"<a", "x=", "=1", "y=", "=two words", "<b", ">b", "<c", "z=", "=", ">c", ">a"},
       0},
      {"an empty element without attributes: its start and end only", kDecl + "<e/>", {"<e", ">e"}, 0},
      {"white space around '=' and between attributes",
       kDecl + "<e\n a \t=\r\n 'v'\tb=\"w\" />",
       {"<e", "a=", "=v", "b=", "=w", ">e"},
       0},
      {"single quotes hold a double quote, double quotes a single one",
       kDecl + "<e a='say \"hi\"' b=\"it's\"/>",
       {"<e", "a=", "=say \"hi\"", "b=", "=it's", ">e"},
       0},
      {"comments raise nothing, even with a tag inside before their '>'",
       kDecl + "<!-- a <b/> --><a><!-- x --></a>",
       {"<a", ">a"},
       0},
      {"a comment ends at its first '>': the rest is text",
       kDecl + "<a><!-- x > y --><b/></a>",
       {"<a", "<b", ">b", ">a"},
       0},
      {"text between elements, and after the last one, raises nothing",
       kDecl + "<a>one<b>two</b>three</a>\nfour",
       {"<a", "<b", ">b", ">a"},
       0},
      {"siblings at the top level", kDecl + "<a/>\n<b></b>", {"<a", ">a", "<b", ">b"}, 0},
      {"a declaration followed at once by '<' loses that '<'",
       kDecl.substr(0, kDecl.size() - 1) + "<a/><b/>",
       {"<b", ">b"},
       0},
      {"any single character after the declaration is skipped",
       kDecl.substr(0, kDecl.size() - 1) + "x<a/>",
       {"<a", ">a"},
       0},
      {"a document of the declaration alone", kDecl.substr(0, kDecl.size() - 1), {}, 0},
      {"an element inside one of its own name ends at the inner closer; the outer closer is stray",
       kDecl + "<a><a></a></a>",
       {"<a", "<a", ">a"},
       1},
      {"an element name ends at the first character that is not a name character; an attribute name must "
       "start after blanks",
       kDecl + "<a.b c=\"1\" d=\"2\"/>",
       {"<a", "d=", "=2", ">a"},
       0},
      {"an attribute name is the name run before '='", kDecl + "<e x y=\"1\"/>", {"<e", "x=", "=1", ">e"}, 0},
      {"an '=' without a quoted value delivers an empty value and ends the attributes",
       kDecl + "<e a=1 b=\"2\"/>",
       {"<e", "a=", "=", ">e"},
       0},
      {"a value opened by one quote and closed only by the other has none",
       kDecl + "<e a=\"1' b='2'/>",
       {"<e", "a=", "=", ">e"},
       0},
      {"a 28-character name with content finds its closer",
       kDecl + "<" + std::string(28, 'n') + "><b/></" + std::string(28, 'n') + ">",
       {"<" + std::string(28, 'n'), "<b", ">b", ">" + std::string(28, 'n')},
       0},
      {"a 29-character name with content cannot: no end, the rest of that level unread",
       kDecl + "<a><" + std::string(29, 'n') + "><b/></" + std::string(29, 'n') + "><c/></a><d/>",
       {"<a", "<" + std::string(29, 'n'), ">a", "<d", ">d"},
       1},
      {"a 40-character name keeps 32 characters on the stack",
       kDecl + "<" + std::string(40, 'k') + "/>",
       {"<" + std::string(40, 'k'), ">" + std::string(32, 'k')},
       0},
      {"a thirteenth level and its content raise nothing; the parent ends once",
       kDecl + deep_open + "<l13 a=\"1\"><l14/></l13>" + deep_close, deep({}), 0},
      {"sixty-five levels: the twelve kept ones raise their events, the rest is skipped as one element",
       kDecl + deep_open +
           [] {
             std::string open, close;
             // Levels 13 to 65 add 53 nested elements inside l12. Their names all differ, since an
             // element ends at the first closer of its own name.
             for (int i = 13; i <= 65; ++i) open += "<l" + std::to_string(i) + ">";
             for (int i = 65; i >= 13; --i) close += "</l" + std::to_string(i) + ">";
             return open + close;
           }() +
           deep_close,
       deep({}), 0},
      {"an empty thirteenth level is skipped too; its parent's sibling is read",
       kDecl + deep_open + "<l13/></l12><x a=\"1\"/>" + deep_close.substr(6), deep_after_x(), 0},
      {"a name of 128 characters is skipped with its content",
       kDecl + "<a><" + std::string(128, 'n') + " a=\"1\"><in/></" + std::string(128, 'n') + "><b/></a>",
       {"<a", "<b", ">b", ">a"},
       0},
      {"a name of 127 characters is kept",
       kDecl + "<" + std::string(127, 'n') + "/>",
       {"<" + std::string(127, 'n'), ">" + std::string(32, 'n')},
       0},
      {"attribute names and values of 128 characters are skipped, 127 are kept",
       kDecl + "<e a=\"" + std::string(128, 'v') + "\" b=\"" + std::string(127, 'v') + "\" " + std::string(128, 'n') +
           "=\"1\" " + std::string(127, 'n') + "=\"2\"/>",
       {"<e", "b=", "=" + std::string(127, 'v'), std::string(127, 'n') + "=", "=2", ">e"},
       0},
      {"missing '>': what came before stands", kDecl + "<a/><b x=\"1\"", {"<a", ">a"}, 1},
      {"missing closing text: no end for the element, its parent still ends",
       kDecl + "<a><b x=\"1\"><c/></a>",
       {"<a", "<b", "x=", "=1", ">a"},
       1},
      {"missing closing text at the top level", kDecl + "<a><b/>", {"<a"}, 1},
      {"a stray closing tag", kDecl + "</a><b/>", {"<b", ">b"}, 1},
      {"a tag without a name", kDecl + "< x=\"1\"/><b/>", {"<b", ">b"}, 1},
      {"no declaration", "<a/>", {}, 1},
      {"a declaration without its end", "<?xml version=\"1.0\" <a/>", {}, 1},
      {"the opener must be at the first byte", " " + kDecl + "<a/>", {}, 1},
      {"encoding entry 0 is refused", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>", {}, 1},
      {"so is a beginning of it", "<?xml version=\"1.0\" encoding=\"UTF\"?>\n<a/>", {}, 1},
      {"and an empty quoted encoding", "<?xml version=\"1.0\" encoding=\"\"?>\n<a/>", {}, 1},
      {"encoding entry 1 is read", "<?xml encoding=\"UTF-8\"?>\n<a/>", {"<a", ">a"}, 0},
      {"an encoding of neither entry is read", "<?xml encoding=\"latin1\"?>\n<a/>", {"<a", ">a"}, 0},
      {"no keys at all", "<?xml?>\n<a/>", {"<a", ">a"}, 0},
      {"an encoding key without quotes keeps the default", "<?xml encoding=UTF-16?>\n<a/>", {"<a", ">a"}, 0},
  };
  for (const Case& c : cases) {
    Fresh();
    EXPECT_EQ(Parse(c.text), c.answer) << c.comment;
    EXPECT_EQ(g_events, c.events) << c.comment;
    // Depth and record count must agree even after a malformed text, as an element whose end event
    // is missing may not leave one of them ahead of the other. Only a text that was read in full
    // must also leave the stack empty.
    EXPECT_EQ(reader().depth.value(), static_cast<s32>(reader().recordCount.value())) << c.comment;
    if (c.answer == 0) {
      EXPECT_EQ(reader().recordCount, 0u) << c.comment;
    }
  }
}

TEST_F(DefinitionReaderTest, SkippedElementsAreReportedWithTheirOffset) {
  orv::testing::ScopedLogCapture log;
  std::string text = kDecl;
  for (int i = 1; i <= 12; ++i) text += "<e" + std::to_string(i) + ">";
  // Taken just before the tag is appended, so it is the position of its '<' counted from the first
  // byte of the text, declaration included.
  const size_t offset = text.size();
  text += "<deep/>";
  for (int i = 12; i >= 1; --i) text += "</e" + std::to_string(i) + ">";
  // Skipping is no error: the answer stays 0 and the log line is the only sign of the lost
  // element.
  EXPECT_EQ(Parse(text), 0u);
  EXPECT_TRUE(log.Contains("offset " + std::to_string(offset))) << "the 13th level's tag";
  EXPECT_TRUE(log.Contains("levels deep"));

  Fresh();
  const std::string long_name(130, 'n');
  // The long element is self-closing and comes first, so its offset is the length of the
  // declaration. The second element is kept, and only its 200-character value is too long.
  EXPECT_EQ(Parse(kDecl + "<" + long_name + "/>" + "<e a=\"" + std::string(200, 'v') + "\"/>"), 0u);
  EXPECT_TRUE(log.Contains("element name at offset " + std::to_string(kDecl.size()) + " has 130 characters"));
  EXPECT_TRUE(log.Contains("attribute at offset"));
}

TEST_F(DefinitionReaderTest, ScannersStayInsideTheirRange) {
  // Scanned from a text whose bytes past the range would change the answer.
  const u32 text = image_.Text("  'abc'  x_9 \t-\"d'");
  const u32 out = image_.Reserve(4);
  // The blanks at 0 and 1 are skipped and the quote stands at 2, so the value starts at 3 and runs
  // for three characters to the quote at 6. An end of 7 just includes that quote, and an end of 6
  // leaves it out.
  EXPECT_EQ(ScanQuotedValue(text, text + 7, out), text + 3);
  EXPECT_EQ(Load<u32>(out), 3u);
  EXPECT_EQ(ScanQuotedValue(text, text + 6, out), 0u) << "the closing quote is past the end";
  EXPECT_EQ(Load<u32>(out), 0u);
  EXPECT_EQ(ScanQuotedValue(text + 14, text + 18, out), 0u) << "opened by '\"', closed only by '''";
  EXPECT_EQ(ScanQuotedValue(text + 3, text + 1, out), 0u) << "start past the end";
  EXPECT_EQ(ScanQuotedValue(0, text + 1, out), 0u);

  // Six characters from offset 7 are two blanks, x_9 and one blank, so the name starts at 9 and
  // has length 3. With a range of four only x_ is inside, which gives length 2.
  EXPECT_EQ(ScanName(text + 7, 6, out), text + 9);
  EXPECT_EQ(Load<u32>(out), 3u) << "x_9";
  EXPECT_EQ(ScanName(text + 7, 4, out), text + 9);
  EXPECT_EQ(Load<u32>(out), 2u) << "the name ends with the range";
  const u32 blanks = image_.Text(" \t \n\r x");
  EXPECT_EQ(ScanName(blanks, 6, out), 0u);
  EXPECT_EQ(Load<u32>(out), 0u);
  EXPECT_EQ(ScanName(0, 6, out), 0u);
  EXPECT_EQ(ScanName(blanks, 0, out), 0u);

  // The x stands at offset 6, so a range of 6 holds only blanks and a range of 7 finds it. For
  // both skippers 0 means that the range ran out, not that the match is at its start.
  EXPECT_EQ(SkipWhiteSpace(blanks, 6), 0u) << "only blanks";
  EXPECT_EQ(SkipWhiteSpace(blanks, 7), blanks + 6);
  EXPECT_EQ(SkipWhiteSpace(blanks, 0), 0u);
  const u32 word = image_.Text("abc_9-");
  EXPECT_EQ(SkipIdentifier(word, 5), 0u) << "only name characters";
  EXPECT_EQ(SkipIdentifier(word, 6), word + 5);

  const u32 hay = image_.Text("ab</a></a>");
  EXPECT_EQ(FindSubstring(hay, 10, hay, 10), hay) << "the whole text";
  EXPECT_EQ(FindSubstring(hay, 10, hay, 11), 0u) << "one longer than the text";
  // The closer occurs at offsets 2 and 6. From the start the first one is found, and a search that
  // begins at 3 is past its '<' and gives the second.
  EXPECT_EQ(FindSubstring(hay, 10, image_.Text("</a>"), 4), hay + 2);
  EXPECT_EQ(FindSubstring(hay + 3, 7, image_.Text("</a>"), 4), hay + 6);
  EXPECT_EQ(FindSubstring(hay, 9, image_.Text("a>"), 2), hay + 4) << "bounded: the second a> ends past 9";
  // The pattern fits the text at offset 5 but needs the byte at 9, which a length of 9 leaves out.
  EXPECT_EQ(FindSubstring(hay, 9, image_.Text("></a>"), 5), 0u);

  // All byte values are tried, so letters outside ASCII are shown to end a name as punctuation
  // does.
  for (u32 c = 0; c < 256; ++c) {
    const bool name = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    EXPECT_EQ(IsNameChar(c), name ? 1u : 0u) << c;
  }
}

TEST_F(DefinitionReaderTest, TheStackHoldsTwelveTerminatedNames) {
  for (u32 i = 0; i < 12; ++i) {
    // PushElement records the current depth but does not raise it; DispatchEvent does that.
    // Calling it directly therefore means setting the depth by hand first.
    reader().depth = static_cast<s32>(i + 1);
    EXPECT_EQ(DefinitionReader::PushElement(reader_, image_.Text(std::string(40, static_cast<char>('a' + i)))), 0u);
  }
  EXPECT_EQ(DefinitionReader::PushElement(reader_, image_.Text("m")), 1u) << "the thirteenth";
  EXPECT_EQ(reader().recordCount, 12u);
  for (u32 i = 0; i < 12; ++i) {
    // The pushed names have 40 characters, so this byte is where the 33rd would be. The 0 here is
    // what makes the kept 32 readable as a string.
    EXPECT_EQ(reader().names[i][32], 0) << "byte 32 of record " << i;
    EXPECT_EQ(std::string(reader().names[i]), std::string(32, static_cast<char>('a' + i)));
    EXPECT_EQ(reader().recordDepths[i], static_cast<s32>(i + 1));
  }
  // The index is depth + offset - 1. At depth 12, offset 0 gives record 11 and -11 gives record 0,
  // while -12 gives -1 and 1 gives 12, both outside the stack.
  EXPECT_EQ(DefinitionReader::ElementAt(reader_, 0), reader_ + 140 + 11 * 128);
  EXPECT_EQ(DefinitionReader::ElementAt(reader_, -11), reader_ + 140);
  EXPECT_EQ(DefinitionReader::ElementAt(reader_, -12), 0u);
  EXPECT_EQ(DefinitionReader::ElementAt(reader_, 1), 0u);
  for (u32 i = 0; i < 12; ++i) {
    EXPECT_EQ(DefinitionReader::PopElement(reader_), 0u);
  }
  EXPECT_EQ(DefinitionReader::PopElement(reader_), 1u) << "nothing open";
  // A pop also resets the record it frees, so the emptied stack looks as it does after
  // construction.
  EXPECT_EQ(reader().recordDepths[0], -1);
  EXPECT_EQ(reader().names[0][0], 0);

  // Two pushes at depths 1 and 2: (0) the second, (-1) the first, (-2) none.
  Fresh();
  // Dispatching a start raises the depth and pushes in one step, so nothing is set by hand here.
  DefinitionReader::DispatchEvent(reader_, 2, image_.Text("first"));
  DefinitionReader::DispatchEvent(reader_, 2, image_.Text("second"));
  EXPECT_EQ(Text(DefinitionReader::ElementAt(reader_, 0)), "second");
  EXPECT_EQ(Text(DefinitionReader::ElementAt(reader_, -1)), "first");
  EXPECT_EQ(DefinitionReader::ElementAt(reader_, -2), 0u);
}

TEST_F(DefinitionReaderTest, DispatchedEventsKeepTheStackInStep) {
  const u32 name = image_.Text("e");
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 2, name), 0u);
  EXPECT_EQ(reader().depth, 1);
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 5, image_.Text("k")), 0u);
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 6, image_.Text("v")), 0u);
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 4, 0), 0u);
  EXPECT_EQ(reader().depth, 0);
  EXPECT_EQ(g_events, (Events{"<e", "k=", "=v", ">e"}));
  // An end without an open element is refused, and the depth stays at 0 instead of going to -1,
  // which would spoil the index ElementAt computes.
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 4, 0), 1u) << "no element open";
  EXPECT_EQ(reader().depth, 0);
  // A kind past the last event is answered with 0 and raises nothing, unlike a refusal by the
  // stack, which answers 1.
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 7, name), 0u);
  for (u32 kind : {0u, 1u, 3u}) {
    EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, kind, name), 0u) << kind;
  }
  for (u32 i = 0; i < 12; ++i) DefinitionReader::DispatchEvent(reader_, 2, name);
  g_events.clear();
  // The push comes before the handler. A refused element therefore never reaches a derived reader,
  // which could otherwise build data for an element that gets no record.
  EXPECT_EQ(DefinitionReader::DispatchEvent(reader_, 2, name), 1u) << "the stack refuses a thirteenth";
  EXPECT_TRUE(g_events.empty()) << "and no start is raised";
}

TEST_F(DefinitionReaderTest, TheDeclarationGivesItsVersionAndEncodingIndex) {
  struct Case {
    const char* comment;
    const char* text;
    u32 after;  // 0: none
    f32 version;
    u32 index;
  };
  // An encoding matches an entry when it is equal to it or a beginning of it, and the entries are
  // tried in order, so "UTF-" and the empty name both give 0. Parse refuses index 0, which is why
  // an empty quoted encoding is refused there while a missing key is not.
  const Case cases[] = {
      {"both keys", "<?xml version=\"2.5\" encoding=\"UTF-8\"?>x", 38, 2.5f, 1},
      {"entry 0", "<?xml version=\"1\" encoding=\"UTF-16\"?>", 37, 1.0f, 0},
      {"a beginning of both entries is entry 0", "<?xml encoding=\"UTF-\"?>", 23, 7.0f, 0},
      {"entry 1", "<?xml encoding=\"UTF-8\"?>", 24, 7.0f, 1},
      {"the empty name is entry 0", "<?xml encoding=\"\"?>", 19, 7.0f, 0},
      {"a longer name matches neither", "<?xml encoding=\"UTF-88\"?>", 25, 7.0f, 9},
      {"keys without quotes keep the defaults", "<?xml version=1 encoding=UTF-8?>", 32, 7.0f, 9},
      {"quotes past the closer do not count", "<?xml version=\"3?>\"", 18, 7.0f, 9},
      {"no closer", "<?xml version=\"3\"", 0, 7.0f, 9},
  };
  for (const Case& c : cases) {
    const std::string s = c.text;
    const u32 text = image_.Bytes(s.data(), static_cast<u32>(s.size()));
    const u32 number = image_.Reserve(4);
    const u32 index = image_.Reserve(4);
    // Neither 7 nor 9 is a result any row could produce, so finding them afterwards shows that the
    // output was left alone. The row without a closer keeps both, although its version is properly
    // quoted.
    Store<f32>(number, 7.0f);
    Store<u32>(index, 9);
    EXPECT_EQ(DefinitionReader::ParseDeclaration(text, static_cast<u32>(s.size()), number, index),
              c.after == 0 ? 0u : text + c.after)
        << c.comment;
    EXPECT_EQ(Load<f32>(number), c.version) << c.comment;
    EXPECT_EQ(Load<u32>(index), c.index) << c.comment;
  }
}

TEST_F(DefinitionReaderTest, ElementTestsSeeTheInnermostRecordAndTheCurrentChild) {
  // An unused record holds an empty name, so a plain comparison would match the empty text; the
  // test has to look at the number of open elements first.
  EXPECT_FALSE(reader().IsCurrentElement("")) << "nothing open";
  DefinitionReader::DispatchEvent(reader_, 2, image_.Text("a"));
  EXPECT_FALSE(reader().IsEnclosingElement("a")) << "the outermost level";
  DefinitionReader::DispatchEvent(reader_, 2, image_.Text("b"));
  DefinitionReader::StoreChildName(reader_, image_.Text("k"));
  EXPECT_TRUE(reader().IsCurrentElement("b"));
  EXPECT_TRUE(reader().IsEnclosingElement("a"));
  EXPECT_TRUE(reader().IsCurrentElementAndChild("b", "k"));
  EXPECT_FALSE(reader().IsCurrentElementAndChild("a", "k"));
  struct Case {
    const char* element;
    const char* child;
    u32 current, both, child_only;
  };
  // Names must match over their whole length: kk and bb begin with the stored names and still
  // fail. The columns after the two names are the element test, the combined test and the child
  // test.
  const Case cases[] = {
      {"b", "k", 1, 1, 1}, {"a", "k", 0, 0, 1}, {"b", "kk", 1, 0, 0}, {"bb", "k", 0, 0, 1}, {"", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const u32 e = image_.Text(c.element);
    const u32 k = image_.Text(c.child);
    EXPECT_EQ(DefinitionReader::IsCurrentElement(reader_, e), c.current) << c.element;
    EXPECT_EQ(DefinitionReader::IsCurrentElementAndChild(reader_, e, k), c.both) << c.element << "/" << c.child;
    EXPECT_EQ(DefinitionReader::IsCurrentChild(reader_, k), c.child_only) << c.child;
  }
}

TEST_F(DefinitionReaderTest, TheBaseTableMakesTheAttributeNameTheCurrentChild) {
  Store<u32>(reader_, DefinitionReaderClassTable());
  EXPECT_EQ(Parse(kDecl + "<a key=\"value\"/>"), 0u);
  // Still readable after the element has ended, as the end of an element does not clear the
  // current child.
  EXPECT_STREQ(reader().currentChild, "key");
  const std::string name(130, 'q');
  EXPECT_EQ(DefinitionReader::StoreChildName(reader_, image_.Text(name)), 0u);
  // A name of 128 characters or more fills the field and leaves no terminator, so the comparison
  // gives the length itself.
  EXPECT_EQ(std::string(reader().currentChild, 128), std::string(128, 'q')) << "at most 128 characters";
  EXPECT_EQ(Load<u8>(reader_ + sizeof(DefinitionReader) - 1), 'q');
  DefinitionReader::StoreChildName(reader_, image_.Text("ab"));
  // The q's of the longer name were still in the field, so this shows that the padding overwrites
  // them to the end.
  EXPECT_EQ(std::string(reader().currentChild, 128), std::string("ab") + std::string(126, '\0')) << "zero-padded";
}

// A valid document cut at every length: nothing outside the cut is read
// (the guarded copy ends at a no-access page), and the whole one reads.
TEST_F(DefinitionReaderTest, ADocumentCutAnywhereIsReadWithinItsLength) {
  const std::string text = kDecl +
                           "<Root a='x\"y' b = \"2\">\n <!-- c -->\n <Item k=\"v\"/>\n"
                           " <Group n=\"1\"><Sound s='1'></Sound></Group>\n</Root>";
  // Runs from the empty text to the whole one, both included.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Fresh();
    const orv::testing::GuardedInput input(std::span<const u8>(reinterpret_cast<const u8*>(text.data()), cut), 1);
    const u32 answer = DefinitionReader::Parse(reader_, input.address(), input.size());
    // The answer is checked only for the whole text, since some cuts are valid documents too, such
    // as the declaration alone. The 18 events are 6 for Root with its two attributes and 4 each
    // for Item, Group and Sound.
    if (cut == text.size()) {
      EXPECT_EQ(answer, 0u);
      EXPECT_EQ(g_events.size(), 18u);
    }
    // Wherever the text breaks off, in a name, a value or between tags, the depth must still match
    // the records held.
    EXPECT_EQ(reader().depth.value(), static_cast<s32>(reader().recordCount.value())) << cut;
  }
}

}  // namespace

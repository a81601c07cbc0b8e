// The reader against libexpat on generated well-formed documents: the same
// element starts, attribute names and values and element ends, in the same
// order.

#include <expat.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/sound/definitions/definition_reader.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;
using Events = std::vector<std::string>;

// Global because the handlers are reached through the reader's class table and get only the reader
// and one data word, so nothing else leads them to the log.
Events g_events;

std::string Text(u32 address) { return Translate<char>(address); }

u32 Start(u32 /*reader*/, u32 name) {
  g_events.push_back("<" + Text(name));
  return 0;
}
// An end event carries no name, so the name comes from the innermost record, which works only
// because the reader pops after the handler returns. A record keeps 32 characters, so a longer
// element name would not match expat's.
u32 End(u32 reader, u32 /*data*/) {
  const DefinitionReader& r = *Translate<DefinitionReader>(reader);
  g_events.push_back(">" + std::string(r.names[r.recordCount - 1]));
  return 0;
}
// This entry stands in for the one that stores the current child, so it has to store it itself;
// the test in Value depends on it.
u32 Name(u32 reader, u32 name) {
  g_events.push_back(Text(name) + "=");
  return DefinitionReader::StoreChildName(reader, name);
}
u32 Value(u32 reader, u32 value) {
  // The name tests see the element and attribute of this value.
  const DefinitionReader& r = *Translate<DefinitionReader>(reader);
  // A failed test adds a suffix that the expat handlers never add, so the comparison of the two
  // logs reports it.
  const bool current = r.IsCurrentElementAndChild(r.names[r.recordCount - 1], r.currentChild);
  g_events.push_back("=" + Text(value) + (current ? "" : " (not current)"));
  return 0;
}
u32 Ignore(u32 /*reader*/) { return 0; }

void XMLCALL ExpatStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& events = *static_cast<Events*>(data);
  events.push_back(std::string("<") + name);
  // Expat hands over all attributes in one call, as name and value pointers in turn up to a null
  // one. Splitting them gives the reader's order: the start, then each name before its value.
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    events.push_back(std::string(a[0]) + "=");
    events.push_back(std::string("=") + a[1]);
  }
}
void XMLCALL ExpatEnd(void* data, const XML_Char* name) {
  static_cast<Events*>(data)->push_back(std::string(">") + name);
}

class DefinitionReaderExpatTest : public orv::testing::GuestTest {};

TEST_F(DefinitionReaderExpatTest, GeneratedDocumentsGiveExpatsEvents) {
  ImageBuilder image;
  const u32 reader = image.Reserve(sizeof(ObjectDefinitionReader), 16);
  const u32 ignore = ImageBuilder::Bind(::GuestEntry<&Ignore>, "Ignore");
  const u32 table = image.DispatchTable({ignore, ImageBuilder::Bind(::GuestEntry<&Start>, "Start"), ignore,
                                         ImageBuilder::Bind(::GuestEntry<&End>, "End"), ignore, ignore,
                                         ImageBuilder::Bind(::GuestEntry<&Name>, "Name"),
                                         ImageBuilder::Bind(::GuestEntry<&Value>, "Value")});
  std::mt19937 rng(148);
  size_t deepest = 0;
  size_t events = 0;
  for (int n = 0; n < 500; ++n) {
    const std::string text = orv::testing::GenerateDefinitionText(rng);

    Events expected;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &expected);
    XML_SetElementHandler(parser, &ExpatStart, &ExpatEnd);
    const XML_Status status = XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
    // The error code is read from the parser, so this must come before the parser is freed.
    const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser));
    const std::string error = message != nullptr ? message : "";
    XML_ParserFree(parser);
    ASSERT_EQ(status, XML_STATUS_OK) << "document " << n << " is not well formed: " << error << "\n" << text;

    ObjectDefinitionReader::Construct(reader, 0);
    // Construction writes its own table, so the recording table has to go in after it.
    Store<u32>(reader, table);
    g_events.clear();
    const u32 address = image.Bytes(text.data(), static_cast<u32>(text.size()));
    ASSERT_EQ(DefinitionReader::Parse(reader, address, static_cast<u32>(text.size())), 0u) << text;
    ASSERT_EQ(g_events, expected) << "document " << n << ":\n" << text;
    EXPECT_EQ(Translate<DefinitionReader>(reader)->recordCount, 0u);

    size_t depth = 0;
    for (const std::string& e : expected) {
      // Counted up before the maximum is taken and down after it, so <a><b/></a> gives 2.
      depth += e[0] == '<' ? 1 : 0;
      deepest = std::max(deepest, depth);
      depth -= e[0] == '>' ? 1 : 0;
    }
    events += expected.size();
  }
  // These floors fail the test if the generator starts making only shallow or nearly empty
  // documents, which would agree with expat and prove little.
  EXPECT_GE(deepest, 8u) << "the documents reach deep levels";
  EXPECT_GT(events, 5000u);
}

}  // namespace

/*
 * Parses small definition texts with a reader placed in a test image, then checks the table,
 * records and items it left in guest memory. The fixture constructs a new reader for each test;
 * tests that parse more than once construct it again in place, because its state carries over
 * between parses. The helpers follow guest addresses from the reader to the table, from a slot to
 * its entry and from there to its items, so they are valid only after a parse has built those.
 */
#include "port/game/sound/definitions/entry_table_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/pooled_containers.h"
#include "testing/definition_text_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

class EntryTableReaderTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    reader_ = image_.Reserve(sizeof(EntryTableReader), 16);
    // The entry-table events do not read the registry, so a number that is no real object's
    // address will do.
    EntryTableReader::Construct(reader_, 0x12345678);
  }

  // Every fixture is a definition text: the declaration line, then the body.
  u32 Parse(const std::string& body) {
    const std::string text = orv::testing::DefinitionDeclaration() + body;
    const u32 address = image_.Bytes(text.data(), static_cast<u32>(text.size()));
    return DefinitionReader::Parse(reader_, address, static_cast<u32>(text.size()));
  }
  EntryTableReader& reader() { return *Translate<EntryTableReader>(reader_); }
  // Usable only once the table element's count has been read; until then the table address is 0.
  PooledArray& table() { return *Translate<PooledArray>(reader().table); }
  // The entry in table slot i.
  EntryTableRecord& Entry(u32 i) { return *Translate<EntryTableRecord>(Load<u32>(table().data + 4 * i)); }
  EntryTableItem& Item(const EntryTableRecord& e, u32 i) {
    return *Translate<EntryTableItem>(e.items + i * sizeof(EntryTableItem));
  }

  ImageBuilder image_;
  u32 reader_ = 0;
};

TEST_F(EntryTableReaderTest, ConstructionKeepsTheRegistryAndStartsEmpty) {
  const EntryTableReader& r = reader();
  EXPECT_EQ(r.registry, 0x12345678u);
  EXPECT_EQ(r.table, 0u);
  EXPECT_EQ(r.currentEntry, 0u);
  EXPECT_EQ(r.itemArray, 0u);
  EXPECT_EQ(r.base.classTable, EntryTableReaderClassTable());
  // A -1 where plain clearing would leave 0 shows that the base's own set-up ran too.
  EXPECT_EQ(r.base.recordDepths[11], -1);
}

TEST_F(EntryTableReaderTest, AValidTableBuildsItsEntriesAndItems) {
  // The text also carries things that must have no effect: a Count on a Note, which must not be
  // taken for the table's, and a Comment on an entry.
  ASSERT_EQ(Parse("<EntryTable Count=\"2\">\n"
                  "  <Note Count=\"9\"/>\n"
                  "  <Entry Name=\"Foo\" Group=\"Bar\" Comment=\"x\" Count=\"2\">\n"
                  "    <Item Index=\"7\" Id=\"Alpha\" Target=\"Beta\" Value=\"2.5\"/>\n"
                  "    <Item Index=\"-3\"/>\n"
                  "  </Entry>\n"
                  "  <Entry Name=\"foo\" Count=\"1\"><Item Value=\"0.1\"></Item></Entry>\n"
                  "</EntryTable>\n"),
            0u);
  EXPECT_EQ(reader().tableCount, 2);
  ASSERT_EQ(table().size, 2);
  ASSERT_EQ(table().capacity, 2);

  const EntryTableRecord& first = Entry(0);
  EXPECT_EQ(first.classTable, EntryTableRecordClassTable());
  EXPECT_EQ(first.firstName, NameId("Foo"));
  EXPECT_EQ(first.secondName, NameId("Bar"));
  EXPECT_EQ(first.shape[0], entry_table::kShapeC0);
  EXPECT_EQ(first.shape[1], entry_table::kShapeC1);
  EXPECT_EQ(first.shape[2], entry_table::kShapeC0);
  EXPECT_EQ(first.zero[3], 0.0f);
  ASSERT_EQ(first.itemCount, 2u);
  EXPECT_EQ(Item(first, 0).integer, 7);
  EXPECT_EQ(Item(first, 0).firstId, NameId("Alpha"));
  EXPECT_EQ(Item(first, 0).secondId, NameId("Beta"));
  EXPECT_EQ(Item(first, 0).value, 2.5f);
  EXPECT_EQ(Item(first, 1).integer, -3);
  EXPECT_EQ(Item(first, 1).firstId, 0u);
  EXPECT_EQ(Item(first, 1).value, entry_table::kDefaultItemValue) << "no float attribute keeps the default";

  const EntryTableRecord& second = Entry(1);
  EXPECT_EQ(second.firstName, NameId("foo")) << "case is not folded";
  EXPECT_NE(second.firstName, first.firstName);
  ASSERT_EQ(second.itemCount, 1u);
  // The expected value is rounded from a double, the same way ToFloat does it.
  EXPECT_EQ(Item(second, 0).value, static_cast<f32>(0.1));
  EXPECT_NE(second.items, first.items);
  // Closing an entry clears the current entry and the item count, so nothing is pending after the
  // last one.
  EXPECT_EQ(reader().currentEntry, 0u);
  EXPECT_EQ(reader().itemCount, 0u);
}

TEST_F(EntryTableReaderTest, EntriesAndItemsBeyondTheirCountsAreDropped) {
  std::string text = "<EntryTable Count=\"3\">";
  // Four entries are written for three slots, and three items for each count of two. Entry E3 and
  // every item with index 2 must be missing, while item 1 is the last one kept.
  for (int e = 0; e < 4; ++e) {
    text += "<Entry Name=\"E" + std::to_string(e) + "\" Count=\"2\">";
    for (int i = 0; i < 3; ++i) text += "<Item Index=\"" + std::to_string(i) + "\"/>";
    text += "</Entry>";
  }
  text += "</EntryTable>";
  ASSERT_EQ(Parse(text), 0u);
  ASSERT_EQ(table().size, 3);
  for (u32 e = 0; e < 3; ++e) {
    EXPECT_EQ(Entry(e).firstName, NameId("E" + std::to_string(e))) << "slot " << e;
    EXPECT_EQ(Entry(e).itemCount, 2u);
    EXPECT_EQ(Item(Entry(e), 1).integer, 1);
  }
}

TEST_F(EntryTableReaderTest, AnEntryWithoutACountKeepsNoItemsAndLeavesThePreviousEntrysItems) {
  ASSERT_EQ(Parse("<EntryTable Count=\"2\">"
                  "<Entry Name=\"A\" Count=\"2\"><Item Index=\"1\"/><Item Index=\"2\"/></Entry>"
                  "<Entry Name=\"B\"><Item Index=\"9\"/></Entry>"
                  "</EntryTable>"),
            0u);
  ASSERT_EQ(table().size, 2);
  EXPECT_EQ(Item(Entry(0), 0).integer, 1) << "the first entry's items are not overwritten";
  EXPECT_EQ(Item(Entry(0), 1).integer, 2);
  // Entry B never got an item array, so its item with index 9 had nowhere to go, although A's
  // array had just been in use.
  EXPECT_EQ(Entry(1).itemCount, 0u);
  EXPECT_EQ(Entry(1).items, 0u);
}

TEST_F(EntryTableReaderTest, ItemCountsAreCappedAtWhatTheRecordCanCount) {
  orv::testing::ScopedLogCapture log;
  // 70000 is above the 16-bit limit of 65535, so the capacity is cut and a warning is logged. The
  // entry's own count still follows the items actually read, here one.
  ASSERT_EQ(Parse("<EntryTable Count=\"1\"><Entry Count=\"70000\"><Item/></Entry></EntryTable>"), 0u);
  EXPECT_TRUE(log.Contains("items"));
  EXPECT_EQ(Entry(0).itemCount, 1u);
}

TEST_F(EntryTableReaderTest, BadCountsGiveNoRoom) {
  struct Case {
    const char* name;
    const char* count;
  };
  // "abc" reads as 0, and neither 0 nor -4 allocates an item array, so the single item is dropped
  // in all three cases.
  for (const Case& c : {Case{"letters", "abc"}, Case{"negative", "-4"}, Case{"zero", "0"}}) {
    // Starts again from a cleared reader, so that no case sees the table of the one before.
    EntryTableReader::Construct(reader_, 0);
    ASSERT_EQ(Parse(std::string("<EntryTable Count=\"1\"><Entry Count=\"") + c.count +
                    "\"><Item Index=\"abc\"/></Entry></EntryTable>"),
              0u)
        << c.name;
    EXPECT_EQ(Entry(0).itemCount, 0u) << c.name;
    EXPECT_EQ(Entry(0).items, 0u) << c.name;
  }
}

TEST_F(EntryTableReaderTest, TheTableReservesItsCountModulo65536) {
  // 65537 & 0xFFFF is 1: the full number stays in tableCount, one slot is reserved, and the second
  // entry is dropped.
  ASSERT_EQ(Parse("<EntryTable Count=\"65537\"><Entry/><Entry/></EntryTable>"), 0u);
  EXPECT_EQ(reader().tableCount, 65537);
  EXPECT_EQ(table().capacity, 1);
  EXPECT_EQ(table().size, 1);
}

TEST_F(EntryTableReaderTest, ElementsInTheWrongPlaceAreNeverStored) {
  // The first entry is made and named, but its end is not inside a table, so FinishEntry never
  // runs for it. Its one-item array is still in place when the stray item ends; only the test of
  // the item's parent keeps that item out.
  ASSERT_EQ(Parse("<Entry Name=\"Outside\" Count=\"1\"/>"
                  "<EntryTable Count=\"2\"><Item Index=\"5\"/></EntryTable>"),
            0u);
  EXPECT_EQ(table().size, 0);
  ASSERT_NE(reader().currentEntry, 0u) << "the outside entry stays current";
  EXPECT_EQ(Translate<EntryTableRecord>(reader().currentEntry)->firstName, NameId("Outside"));
  EXPECT_EQ(reader().itemCount, 0u) << "the stray item went nowhere";
}

TEST_F(EntryTableReaderTest, WithoutATableEntriesAreDropped) {
  // Without a Count no table is ever allocated. FinishEntry then skips the slot search but still
  // clears the current entry.
  ASSERT_EQ(Parse("<EntryTable><Entry Name=\"A\"/></EntryTable>"), 0u);
  EXPECT_EQ(reader().table, 0u);
  EXPECT_EQ(reader().currentEntry, 0u);
}

TEST_F(EntryTableReaderTest, MalformedTextFailsTheParse) {
  // The first text never closes its quote, the second leaves its elements open. The parse returns
  // 1 for both, where a good text gives 0.
  EXPECT_EQ(Parse("<EntryTable Count=\"1\"><Entry Name=\"A></EntryTable>"), 1u);
  EntryTableReader::Construct(reader_, 0);
  EXPECT_EQ(Parse("<EntryTable Count=\"1\"><Entry>"), 1u);
}

TEST_F(EntryTableReaderTest, ArenaMemoryIsUsedWhileTheSwitchIsOnAndNothingWithoutAnArena) {
  const u32 arena = image_.Reserve(sizeof(MemoryArena), 16);
  MemoryArena& a = *Translate<MemoryArena>(arena);
  a.base = image_.Reserve(0x1000, 16);
  a.size = 0x1000;
  a.current = a.base.value() + 4;  // records must still come 16-byte aligned
  ArenaSwitch() = 1;
  CurrentArena() = arena;
  ASSERT_EQ(Parse("<EntryTable Count=\"1\"><Entry Count=\"1\"><Item/></Entry></EntryTable>"), 0u);
  const u32 entry = Load<u32>(table().data);
  EXPECT_GE(entry, a.base.value());
  EXPECT_LT(entry, a.base + a.size);
  EXPECT_EQ(entry % 16, 0u);

  // With the switch on and no arena, Obtain returns 0 for every request. The parse still succeeds,
  // but there is no table.
  CurrentArena() = 0;
  EntryTableReader::Construct(reader_, 0);
  ASSERT_EQ(Parse("<EntryTable Count=\"1\"><Entry Count=\"1\"><Item/></Entry></EntryTable>"), 0u);
  EXPECT_EQ(reader().table, 0u);
  // Left on without an arena, the switch would make later allocations come back as 0.
  ArenaSwitch() = 0;
}

TEST_F(EntryTableReaderTest, TheRecordDestructorClearsItsItemsAndFreesOnlyWhenAsked) {
  ASSERT_EQ(Parse("<EntryTable Count=\"1\"><Entry Count=\"1\"><Item/></Entry></EntryTable>"), 0u);
  const u32 entry = Load<u32>(table().data);
  // Called through slot 0 of the record's class table. Flags 0 clear the record without freeing
  // it, so it can still be read below.
  EXPECT_EQ(GuestVirtualCall<u32>(entry, 0, 0u), entry);
  EXPECT_EQ(Entry(0).items, 0u);
  EXPECT_EQ(Entry(0).itemCount, 0u);
  // Bit 0 frees the record. The old address is still returned, but must not be followed any more.
  EXPECT_EQ(GuestVirtualCall<u32>(entry, 0, 1u), entry);
  // Flags 0 again, so that the reader's class table can be checked afterwards.
  EXPECT_EQ(EntryTableReader::Destruct(reader_, 0), reader_);
  EXPECT_EQ(reader().base.classTable, DefinitionReaderClassTable());
}

}  // namespace

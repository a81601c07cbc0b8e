// The named-record table reader over tables built as their files hold them:
// relocation inside the table's block, lookups, and damaged tables refused
// with every byte left as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/frame_extras/record_table.h"
#include "testing/guest_test.h"
#include "testing/record_table_builder.h"

namespace {

using orv::testing::RecordTableBuilder;
using Bytes = std::vector<u8>;

// Writes the word with its high byte first, as the table stores it: 0x10000000 becomes 10 00 00
// 00. The caller keeps at + 3 inside the buffer.
void PutWord(Bytes& b, u32 at, u32 v) {
  b[at] = static_cast<u8>(v >> 24);
  b[at + 1] = static_cast<u8>(v >> 16);
  b[at + 2] = static_cast<u8>(v >> 8);
  b[at + 3] = static_cast<u8>(v);
}

class RecordTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Fixture takes its type identifiers from reader_, so Init has to run before a test builds a
    // table.
    RecordTableReader::Init(&reader_);
  }

  // Copies the table into an allocation of its own size.
  u32 Place(const Bytes& bytes) {
    const u32 block = AllocatorA().Allocate(static_cast<u32>(bytes.size()), 0);
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    // Only the data word changes. The relocated flag stays 0 until a relocation succeeds, and the
    // record lookups return 0 as long as it does.
    reader_.data = block;
    return block;
  }
  Bytes Read(u32 block, size_t size) {
    Bytes out(size);
    tol::memory::Read(out.data(), block, static_cast<u32>(size));
    return out;
  }
  u32 FloatType() const { return reader_.typeIds[0]; }
  u32 TextType() const { return reader_.typeIds[kRecordTextType]; }

  // Two records; the main one holds two sub-records.
  Bytes Fixture() const {
    // Identifier 0xA occurs in both records, as 9.0 here and 1.5 in the main one, so a lookup in
    // the wrong record gives a wrong value. Sub-record 0x62 has an empty value table for the
    // search that finds no entries.
    RecordTableBuilder b;
    b.Record(0x1111, {{.identifier = 0x51, .values = {RecordTableBuilder::Float(0xA, FloatType(), 9.0f)}}});
    b.Record(NameId(kMainRecordName), {{.identifier = 0x61,
                                        .values = {RecordTableBuilder::Float(0xA, FloatType(), 1.5f),
                                                   RecordTableBuilder::Text(0xB, TextType(), "label")}},
                                       {.identifier = 0x62, .values = {}}});
    return b.Build();
  }

  RecordTableReader reader_{};
};

TEST_F(RecordTableTest, TheReaderKnowsTheFourValueTypesAndStartsWithoutData) {
  EXPECT_EQ(reader_.data, 0u);
  EXPECT_EQ(reader_.relocated, 0u);
  EXPECT_EQ(reader_.typeIds[0], NameId("FLOAT"));
  EXPECT_EQ(reader_.typeIds[3], NameId("BOOL"));
  // A data word of 0 is refused before any allocation is looked up.
  EXPECT_FALSE(RecordTable::Relocate(&reader_));
  EXPECT_EQ(RecordTable::FindMainRecord(&reader_), 0u);
}

TEST_F(RecordTableTest, ARelocatedTableFindsItsRecordsSubRecordsValuesAndTexts) {
  const u32 block = Place(Fixture());
  EXPECT_EQ(RecordTable::FindMainRecord(&reader_), 0u) << "nothing is found before relocation";
  ASSERT_TRUE(RecordTable::Relocate(&reader_));
  EXPECT_EQ(Load<u32>(block), RecordTable::kStateRelocated);

  const u32 main = RecordTable::FindMainRecord(&reader_);
  ASSERT_NE(main, 0u);
  EXPECT_EQ(RecordTable::FindRecord(&reader_, 0x2222), 0u);
  const u32 other = RecordTable::FindRecord(&reader_, 0x1111);
  ASSERT_NE(other, 0u);
  EXPECT_EQ(RecordTable::FindSubRecord(other, 0x61), 0u) << "sub-records are found in their own record only";

  const u32 sub = RecordTable::FindSubRecord(main, 0x61);
  ASSERT_NE(sub, 0u);
  EXPECT_EQ(RecordTable::FindSubRecord(main, 0x63), 0u);
  EXPECT_EQ(RecordTable::FindSubRecord(0, 0x61), 0u);
  const NamedValueEntry* f = NamedValueTable::Find(sub, 0xA);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::bit_cast<f32>(f->value.value()), 1.5f);
  const NamedValueEntry* t = NamedValueTable::Find(sub, 0xB);
  ASSERT_NE(t, nullptr);
  // Relocation added the table's address to the stored text offset, so the value word can be
  // translated directly.
  EXPECT_EQ(std::string(Translate<char>(t->value)), "label") << "text values become addresses";
  EXPECT_EQ(NamedValueTable::Find(sub, 0xC), nullptr);
  // The sub-record exists, but its entry count is 0, so the search loop never runs.
  EXPECT_EQ(NamedValueTable::Find(RecordTable::FindSubRecord(main, 0x62), 0xA), nullptr);
  EXPECT_EQ(NamedValueTable::Find(0, 0xA), nullptr);

  // Opening the same loaded data again relocates nothing twice.
  const Bytes once = Read(block, Fixture().size());
  // The new reader's own flag is 0 while the table's state word is already 1. Relocate then walks
  // the links as addresses, writes nothing to the table and only marks this reader, so the bytes
  // must match the copy taken before.
  RecordTableReader again;
  RecordTableReader::Init(&again);
  again.data = block;
  ASSERT_TRUE(RecordTable::Relocate(&again));
  EXPECT_EQ(Read(block, once.size()), once);
  EXPECT_EQ(RecordTable::FindMainRecord(&again), main);
}

TEST_F(RecordTableTest, DamagedTablesAreRefusedAndLeftAsTheyWere) {
  const Bytes good = Fixture();
  // Where things sit in the fixture: record 1 (the main one) and its layout.
  const u32 main_offset = (u32{good[20]} << 24) | (u32{good[21]} << 16) | (u32{good[22]} << 8) | u32{good[23]};
  // The record's first word is its sub-record count, so the first sub-record offset follows at +4.
  const u32 first_sub = (u32{good[main_offset + 4]} << 24) | (u32{good[main_offset + 5]} << 16) |
                        (u32{good[main_offset + 6]} << 8) | u32{good[main_offset + 7]};
  const u32 values = first_sub + 8;
  const u32 size = static_cast<u32>(good.size());
  struct Case {
    const char* what;
    u32 at;
    u32 word;
  };
  // Each row breaks one word. A sub-record count of 0x40000000 times 4 bytes is 2^32, which would
  // wrap to 0 in 32 bits, but the walk multiplies in 64 bits. Offset size - 4 leaves 4 bytes where
  // a sub-record needs 8. The text row skips the count word (4) and the first entry (12) to reach
  // the second entry's value word at +8. In the last row the stored offsets are taken as
  // addresses, and these lie below the block.
  const Case cases[] = {
      {"a record count past the block", RecordTableBuilder::kRecordCountWord, 0x10000000},
      {"a record offset past the block", RecordTableBuilder::RecordOffsetWord(1), size},
      {"a misaligned record offset", RecordTableBuilder::RecordOffsetWord(1), main_offset + 2},
      {"a sub-record count past the block", main_offset, 0x40000000},
      {"a sub-record offset at the block's end", main_offset + 4, size - 4},
      {"a value table offset past the block", first_sub, 0xFFFFFFF0},
      {"a value count past the block", values, 1000},
      {"a text offset past the block", values + 4 + 12 + 8, size + 8},
      {"a state word of neither kind", 0, 7},
      {"a table that claims to be relocated", 0, RecordTable::kStateRelocated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    PutWord(bad, c.at, c.word);
    const u32 block = Place(bad);
    // The bounds are passed in, so the limit is exactly the table's size and does not depend on
    // what the allocator reports.
    EXPECT_FALSE(RecordTable::RelocateWithin(&reader_, {block, size}));
    // The comparison is with the damaged bytes, state word included: links are only collected
    // during the walk, and a failed walk returns before the first write.
    EXPECT_EQ(Read(block, bad.size()), bad);
    EXPECT_EQ(RecordTable::FindMainRecord(&reader_), 0u);
  }

  // The text is the table's last item: without its terminator (and the
  // padding after it) it runs to the block's end.
  Bytes open = good;
  // The text "label" takes 6 bytes with its terminator and 2 of padding, so the last 8 bytes are
  // exactly this text.
  for (size_t i = open.size() - 8; i < open.size(); ++i) {
    open[i] = 'x';
  }
  const u32 block = Place(open);
  // The links before the text all pass and are already collected when the scan for a 0 reaches the
  // end of the bounds, and still none of them may have been rewritten.
  EXPECT_FALSE(RecordTable::RelocateWithin(&reader_, {block, size}));
  EXPECT_EQ(Read(block, open.size()), open);
}

}  // namespace

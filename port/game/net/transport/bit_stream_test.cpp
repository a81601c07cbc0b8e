/*
 * Checks the bit copiers, the reader, the writer and the length-class sums against bytes and
 * positions worked out by hand, and with seeded random round trips. The fixture places streams in
 * guest memory, and the tests pass their addresses to the static methods. Most readers are set
 * field by field as {base, end, position, data}, so a test can begin in a state Init would not
 * give, such as a position near 2^32. Several expected values count on reserved memory starting as
 * zeros.
 */
#include "port/game/net/transport/bit_stream.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

using orv::testing::GuardedInput;
using orv::testing::ImageBuilder;

// Keeps streams in guest memory because the calls take guest addresses, not host pointers. The
// helpers reserve a new stream each time, so two readers made in one test do not share a position.
class BitStreamTest : public orv::testing::GuestTest {
 protected:
  // Stores the four fields unchecked, which lets a test start past the end or with a base inside a
  // byte.
  u32 Reader(BitReader r) {
    const u32 reader = image_.Reserve(sizeof(BitReader));
    BitReader::At(reader) = r;
    return reader;
  }
  // The buffer has exactly `bytes` bytes, so the capacity is 8 × bytes bits and a test can fill it
  // to the last one.
  u32 Writer(u32 bytes) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(bytes), bytes);
    return writer;
  }
  std::vector<u8> BytesAt(u32 address, u32 n) {
    std::vector<u8> bytes(n);
    for (u32 i = 0; i < n; ++i) bytes[i] = Load<u8>(address + i);
    return bytes;
  }
  ImageBuilder image_;
};

// The copiers touch only the bytes that hold the bits they move: each
// buffer sits between no-access pages with no slack around it.
TEST_F(BitStreamTest, TheCopiersWriteOnlyTheBitsTheyMove) {
  struct Row {
    const char* name;
    std::vector<u8> before;
    u32 value, count, offset;
    std::vector<u8> after;
  };
  // The five-byte row is the widest window: 7 bits before the run, 32 in it and 1 after it make
  // 40. The outer bits are ones and must survive, which gives FE in front and F1 at the end.
  const Row rows[] = {
      {"3 bits of 5 at 0 into zeros", {0x00}, 5, 3, 0, {0xA0}},
      {"3 bits of 5 at 5", {0x00}, 5, 3, 5, {0x05}},
      {"3 bits of 5 at 0 into ones", {0xFF}, 5, 3, 0, {0xBF}},
      {"0x1234 at 4, the rest of byte 2 kept", {0x00, 0x00, 0x0F}, 0x1234, 16, 4, {0x01, 0x23, 0x4F}},
      {"only the low 3 bits of all ones", {0x00, 0x00}, 0xFFFFFFFF, 3, 6, {0x03, 0x80}},
      {"32 bits at 7 over five bytes", {0xFF, 0, 0, 0, 0x7F}, 0x12345678, 32, 7, {0xFE, 0x24, 0x68, 0xAC, 0xF1}},
      {"count 0 changes nothing", {0x5A}, 0xFF, 0, 3, {0x5A}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GuardedInput buffer(row.before, 1);
    const u32 source = image_.Words({row.value});
    WriteBitsToBuffer(source, row.count, buffer.address(), row.offset);
    EXPECT_EQ(BytesAt(buffer.address(), buffer.size()), row.after);
    // Filled beforehand, so that a count of 0 is seen to store 0 and not to leave the word as it
    // was.
    const u32 word = image_.Words({0xDEADBEEF});
    ReadBitsFromBuffer(word, row.count, buffer.address(), row.offset);
    // A count of 32 is split off because shifting a 32-bit value by 32 is undefined in C++.
    EXPECT_EQ(Load<u32>(word), row.count == 0 ? 0u : row.value & (row.count == 32 ? ~0u : (1u << row.count) - 1));
  }
}

TEST_F(BitStreamTest, ReadsCountFromTheBaseAndAnswerZeroPastTheEnd) {
  const u32 abcd = image_.Bytes("\xAB\xCD\xEF\x12", 4);
  // Starts 4 bits in, so the 16 bits come from three bytes: the B of AB, then CD, then the E of
  // EF.
  const u32 r = Reader({0, 32, 4, abcd});
  EXPECT_EQ(BitReader::ReadBits(r, 16), 0xBCDEu);
  EXPECT_EQ(BitReader::ReadBits(r, 0), 0u);
  EXPECT_EQ(BitReader::At(r).position, 20u);

  const u32 data = image_.Bytes("\xA5\x0F\xF0", 3);
  // The stream is the hex digits 5 0 F F. After 12 bits a read of 8 would reach 20 of 16, so it
  // gives 0 as a whole and not the 4 bits that are left.
  const u32 reader = Reader({4, 16, 0, data});  // bits 4..19
  EXPECT_EQ(BitReader::ReadBits(reader, 8), 0x50u);
  EXPECT_EQ(BitReader::ReadBits(reader, 4), 0xFu);
  EXPECT_EQ(BitReader::ReadBits(reader, 8), 0u) << "only 4 bits remain";
  EXPECT_EQ(BitReader::At(reader).position, 20u) << "the position moves all the same";

  const u32 eight = image_.Bytes("\x11\x22\x33\x44\x55\x66\x77\x88", 8);
  const u32 stream = Reader({0, 64, 60, eight});
  EXPECT_EQ(BitReader::ReadBits(stream, 8), 0u);
  EXPECT_EQ(BitReader::At(stream).position, 68u);
  EXPECT_FALSE(BitReader::AtEnd(stream));
  EXPECT_EQ(BitReader::RemainingBits(stream), -4);
  BitReader::At(stream).position = 64;
  EXPECT_TRUE(BitReader::AtEnd(stream));
}

TEST_F(BitStreamTest, PeeksAndSkipsStayWhereTheyAre) {
  const u32 abcd = image_.Bytes("\xAB\xCD", 2);
  const u32 r = Reader({0, 16, 0, abcd});
  EXPECT_EQ(BitReader::PeekBitsAt(r, 8, 4), 0xBCu);
  EXPECT_EQ(BitReader::PeekBitsAt(r, 8, 9), 0u) << "passes the end";
  EXPECT_EQ(BitReader::At(r).position, 0u);

  const u32 eight = image_.Bytes("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
  const u32 s = Reader({0, 64, 0, eight});
  EXPECT_EQ(BitReader::PeekBitsAt(s, 8, 60), 0u);
  EXPECT_EQ(BitReader::PeekU64(s), 0x0123456789ABCDEFull);
  EXPECT_EQ(BitReader::SkipBits(s, 32), 32u);
  // The high word covers bits 32 to 63 and the low word 64 to 95. Each is checked on its own, so
  // the first still reads in full.
  EXPECT_EQ(BitReader::PeekU64(s), 0x89ABCDEFull << 32) << "the low half passes the end";
  EXPECT_EQ(BitReader::SkipBits(s, 33), 65u) << "the answer is where it would be";
  EXPECT_EQ(BitReader::At(s).position, 32u) << "but the reader stays";
  EXPECT_EQ(BitReader::SkipBytes(s, 4), 64u);
  EXPECT_TRUE(BitReader::AtEnd(s));

  const u32 bytes = image_.Reserve(8);
  // Off a byte boundary, so BC and DE are each put together from two data bytes. The third byte
  // would run from bit 60 to 68, past the end at 64.
  BitReader::At(s).position = 44;
  BitReader::PeekBytes(s, bytes, 3);
  EXPECT_EQ(BytesAt(bytes, 3), (std::vector<u8>{0xBC, 0xDE, 0x00})) << "the byte passing the end is 0";
  BitReader::ReadBytes(s, bytes, 3);
  EXPECT_EQ(BitReader::At(s).position, 68u) << "reading bytes moves without a check";
  BitReader::PeekBytes(s, bytes, -1);
  EXPECT_EQ(Load<u8>(bytes), 0xBC) << "a negative count writes nothing";
}

TEST_F(BitStreamTest, BitsToBytesGoInChunksOfEight) {
  const u32 data = image_.Bytes("\xAB\xCD\xEF", 3);
  const u32 r = Reader({0, 20, 0, data});
  const u32 out = image_.Reserve(8);
  // Filled with ones, so a byte left alone can be told from one written as 0.
  Store<u32>(out, 0xFFFFFFFF);
  // 19 bits go as 8, 8 and 3; the top three bits of EF are 111, which gives 07.
  BitReader::PeekBitsToBytes(r, out, 19);
  EXPECT_EQ(BytesAt(out, 4), (std::vector<u8>{0xAB, 0xCD, 0x07, 0xFF})) << "the last chunk right-aligned";
  // The third chunk would end at 24 of 20, so it is 0 even though 4 of its bits exist.
  BitReader::PeekBitsToBytes(r, out, 24);
  EXPECT_EQ(Load<u8>(out + 2), 0) << "a chunk that passes the end";
  EXPECT_EQ(BitReader::At(r).position, 0u);

  BitReader::ReadBitsToBytes(r, out, 12);
  EXPECT_EQ(BytesAt(out, 2), (std::vector<u8>{0xAB, 0x0C}));
  EXPECT_EQ(BitReader::At(r).position, 12u);
  Store<u8>(out, 0x77);
  BitReader::ReadBitsToBytes(r, out, 0);
  EXPECT_EQ(Load<u8>(out), 0) << "a count of 0 writes one 0 byte";
  EXPECT_EQ(BitReader::At(r).position, 12u) << "and does not move";
  // From 12 the first chunk stops at 20, exactly the end, and the second moves on to 28.
  BitReader::ReadBitsToBytes(r, out, 16);
  EXPECT_EQ(BitReader::At(r).position, 28u) << "each chunk moves, past the end too";
}

// A position near 2^32 must not wrap past the end: every bound compares in
// 64 bits, so nothing is read from the front of the buffer or beyond it.
TEST_F(BitStreamTest, BoundsDoNotWrapNearTheTopOfThePositions) {
  const GuardedInput data(std::vector<u8>{0xFF, 0xFF});
  // 0xFFFFFFF0 + 32 is 0x100000010 in 64 bits, past the end; in 32 bits it would be 0x10 and look
  // like a read inside the stream.
  const u32 r = Reader({0, 0xFFFFFFF8, 0xFFFFFFF0, data.address()});
  EXPECT_EQ(BitReader::ReadBits(r, 32), 0u);
  EXPECT_EQ(BitReader::At(r).position, 0x10u) << "the position still moves by the count";
  BitReader::At(r).position = 0xFFFFFFF0;
  EXPECT_EQ(BitReader::PeekBitsAt(r, 8, 0x20), 0u);
  EXPECT_EQ(BitReader::SkipBits(r, 0x20), 0x10u);
  EXPECT_EQ(BitReader::At(r).position, 0xFFFFFFF0u) << "a skip past the end does not move";
  const u32 slice = Reader({1, 2, 3, 4});
  BitReader::SliceFrom(slice, r, 0x20);
  EXPECT_EQ(BitReader::At(slice).end, 2u) << "a slice past the end is not taken";
  // 0xFFFFFFF0 + 8 meets the end exactly, so this slice is taken. Slicing works on the fields
  // alone and does not read the data.
  BitReader::SliceFrom(slice, r, 8);
  EXPECT_EQ(BitReader::At(slice).base, 0xFFFFFFF0u);
  EXPECT_EQ(BitReader::At(slice).end, 8u);
  EXPECT_EQ(BitReader::At(slice).position, 0u);
}

TEST_F(BitStreamTest, InitTakesBitsOrBytes) {
  const u32 r = Reader({9, 9, 9, 9});
  BitReader::Init(r, 0x1000, 5, true);
  EXPECT_EQ(BitReader::At(r).end, 40u);
  BitReader::InitAt(r, 0x1000, 5, false, 3);
  EXPECT_EQ(BitReader::At(r).base, 3u);
  EXPECT_EQ(BitReader::At(r).end, 5u);
  EXPECT_EQ(BitReader::At(r).position, 0u);
}

// Seeded runs of values of 1 to 32 bits: what the writer packs, a reader
// over the same bytes reads back, and the writer touches no byte past its
// capacity.
TEST_F(BitStreamTest, WrittenRunsReadBackBitForBit) {
  for (const u32 seed : {1u, 2u, 0xB17u}) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937 random(seed);
    constexpr u32 kBytes = 64;
    // The 16 bytes past the capacity hold a known fill, so a write beyond the end shows in the
    // check below.
    const u32 data = image_.Reserve(kBytes + 16);
    std::memset(Translate<u8>(data), 0xCC, kBytes + 16);
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, data, kBytes);
    std::vector<std::pair<u32, u32>> written;
    u32 bits = 0;
    while (true) {
      // Between 1 and 32, because a 0-bit write would bring the loop no closer to a full buffer.
      // The value is masked to n bits, since that is all a reader can give back.
      const u32 n = 1 + random() % 32;
      const u32 value = random() & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
      // Called before the test's own sum is checked, so the last, oversized write reaches the
      // writer too and has to be dropped there.
      BitWriter::WriteBits(writer, value, n);
      if (bits + n > kBytes * 8) {
        break;  // did not fit: nothing written
      }
      written.emplace_back(value, n);
      bits += n;
    }
    EXPECT_EQ(BitWriter::GetPosition(writer), bits) << "a write that does not fit keeps the position";
    for (u32 i = kBytes; i < kBytes + 16; ++i) ASSERT_EQ(Load<u8>(data + i), 0xCC) << "byte " << i;
    // Ends at the bits written, not at the capacity, so the extra read after the loop must give 0.
    // The stream holds no marks between values; the reads have to repeat the same widths in the
    // same order.
    const u32 reader = Reader({0, bits, 0, data});
    for (size_t i = 0; i < written.size(); ++i) {
      ASSERT_EQ(BitReader::ReadBits(reader, written[i].second), written[i].first) << "value " << i;
    }
    EXPECT_EQ(BitReader::ReadBits(reader, 1), 0u) << "past the end";
  }
}

TEST_F(BitStreamTest, AWriteThatDoesNotFitIsDroppedWhole) {
  const u32 w = Writer(2);
  // Six ones leave 10 of 16 bits free: 11 are refused, then 10 fill the buffer to the last bit.
  BitWriter::WriteBits(w, 0x3F, 6);
  EXPECT_EQ(BitWriter::FreeBits(w), 10);
  BitWriter::WriteBits(w, 0x7FF, 11);
  EXPECT_EQ(BitWriter::GetPosition(w), 6u);
  EXPECT_EQ(Load<u16>(BitWriter::GetData(w)), 0xFC00) << "not one bit of it written";
  BitWriter::WriteBits(w, 0x3FF, 10);
  EXPECT_EQ(BitWriter::FreeBits(w), 0);
  EXPECT_EQ(BitWriter::GetByteCount(w), 2u);
}

TEST_F(BitStreamTest, SixtyFourBitValuesRoundTrip) {
  const u32 w = Writer(16);
  // Three bits in front put the value off the byte boundary, so each 32-bit half spans five bytes.
  // The reader starts at 3 to match.
  BitWriter::WriteBits(w, 1, 3);
  BitWriter::WriteU64(w, 0xFEDCBA9876543210ull);
  const u32 r = Reader({0, BitWriter::GetPosition(w), 3, BitWriter::GetData(w)});
  EXPECT_EQ(BitReader::ReadU64(r), 0xFEDCBA9876543210ull);
  EXPECT_TRUE(BitReader::AtEnd(r));
}

// A writer of a class of the test's own: its bit-write slot records what
// reaches it, so the compound writes are seen to go through the class.
std::vector<std::pair<u32, u32>>* g_writes = nullptr;
// Called through the class table with only the write's arguments, so the list comes from g_writes,
// which must be set first. It forwards to WriteBits, not Write: Write would look up this same
// function again without end. Forwarding keeps the bytes and the position moving as in the plain
// class.
void RecordWrite(u32 writer, u32 value, u32 n) {
  g_writes->emplace_back(value, n);
  BitWriter::WriteBits(writer, value, n);
}

TEST_F(BitStreamTest, CompoundWritesGoThroughTheWritersClass) {
  std::vector<std::pair<u32, u32>> writes;
  g_writes = &writes;
  const u32 table = image_.DispatchTable(
      {ImageBuilder::Bind(GuestEntry<&RecordWrite>), ImageBuilder::Bind(GuestEntry<&RecordWrite>)});
  const u32 w = Writer(32);
  // Set after Writer returns, because Construct puts the plain table in.
  BitWriter::At(w).classTable = table;

  const u32 source = image_.Reserve(16);
  for (u32 i = 0; i < 9; ++i) Store<u8>(source + i, static_cast<u8>(0xA0 + i));
  // Bit 64 is the top bit of A8, a 1, which is why the last recorded write is {1, 1}.
  const u32 r = Reader({0, 65, 0, source});
  BitWriter::AppendReader(w, r);
  EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{0xA0A1A2A3, 32}, {0xA4A5A6A7, 32}, {1, 1}}))
      << "65 bits: two 32-bit writes and one 1-bit write";
  EXPECT_TRUE(BitReader::AtEnd(r));

  writes.clear();
  // The final write is made even with nothing left, so the class sees one call of 0 bits and the
  // position stays at 65.
  BitWriter::AppendReader(w, r);
  EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{0, 0}})) << "a reader at its end appends nothing";
  writes.clear();
  // Past the end AppendReader returns before any write, which sets this case apart from a reader
  // at its end.
  BitReader::At(r).position = 70;
  BitWriter::AppendReader(w, r);
  EXPECT_TRUE(writes.empty()) << "a reader past its end appends nothing at all";
  EXPECT_EQ(BitWriter::GetPosition(w), 65u);

  writes.clear();
  BitWriter::WriteBytes(w, source, 2);
  BitWriter::WriteU64(w, 0x0102030405060708ull);
  EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{0xA0, 8}, {0xA1, 8}, {0x01020304, 32}, {0x05060708, 32}}));

  const u32 other = Writer(32);
  BitWriter::WriteBits(other, 0x2AB, 10);
  writes.clear();
  BitWriter::AppendWriter(w, other);
  EXPECT_EQ(writes, (std::vector<std::pair<u32, u32>>{{0x2AB, 10}}));
  // The list is a local of this test, so the pointer must not outlast it.
  g_writes = nullptr;
}

TEST_F(BitStreamTest, AWriterIsBuiltOverItsBufferAndCopiedByteWise) {
  const u32 w = Writer(8);
  EXPECT_EQ(BitWriter::At(w).classTable, BitWriter::kClassTable);
  EXPECT_EQ(BitWriter::At(w).capacity, 64u);
  EXPECT_EQ(BitWriter::PlainClassTable(), BitWriter::kClassTable);
  EXPECT_EQ(Load<u32>(BitWriter::kClassTable + BitWriter::kWriteBitsSlot), 0x82493E20u)
      << "the plain class's bit write, where the image keeps it";
  BitWriter::WriteBits(w, 0x5A5, 12);
  // 12 bits round up to 2 copied bytes. 0x5A5 starts at the top bit, so the bytes are 5A 50.
  const u32 copy = Writer(8);
  BitWriter::CopyFrom(copy, w);
  EXPECT_EQ(BitWriter::GetPosition(copy), 12u);
  EXPECT_EQ(Load<u16>(BitWriter::GetData(copy)), 0x5A50);

  // A marker, not a real table: the calls up to Destroy make no write through it.
  BitWriter::At(copy).classTable = 0x1234;
  BitWriter::SetBuffer(copy, 0x2000, 4);
  EXPECT_EQ(BitWriter::At(copy).classTable, 0x1234u) << "the class is kept";
  EXPECT_EQ(BitWriter::At(copy).capacity, 32u);
  BitWriter::Destroy(copy);
  EXPECT_EQ(BitWriter::At(copy).classTable, BitWriter::kClassTable);
  BitWriter::Reset(w);
  EXPECT_EQ(BitWriter::GetPosition(w), 0u);
  EXPECT_EQ(Load<u16>(BitWriter::GetData(w)), 0x5A50) << "a reset keeps the bytes";
}

// The streams' edge cases, one row each: what the operation gives over a
// few bytes of its own.
TEST_F(BitStreamTest, TheStreamsEdgeCasesHold) {
  // Sets the position directly, so a write can start at a chosen bit with none before it. The
  // answer is the first four bytes as a big-endian word; rows about one byte shift it right by 24.
  const auto written = [this](u8 before, u32 value, u32 count, u32 position) -> u64 {
    const u32 w = Writer(4);
    Store<u8>(BitWriter::GetData(w), before);
    BitWriter::At(w).position = position;
    BitWriter::WriteBits(w, value, count);
    return Load<u32>(BitWriter::GetData(w));
  };
  const auto reader = [this](const char* bytes, u32 n, u32 end, u32 position) {
    return Reader({0, end, position, image_.Bytes(bytes, n)});
  };
  // Builds a new reader at each call, so a read in one row does not move the reader of another.
  const auto at60 = [&] { return reader("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8, 64, 60); };
  const auto at60_after = [&] {
    const u32 r = at60();
    BitReader::ReadBits(r, 8);
    return r;
  };
  // The operation is kept as a function and runs in the loop, next to the check that prints its
  // name. Rows that look at two results pack them into one u64, the position above the bytes.
  struct Row {
    const char* name;
    std::function<u64()> got;
    u64 expected;
  };
  const Row rows[] = {
      {"3 bits of 5 at 0 into a zero byte", [&] { return written(0x00, 5, 3, 0) >> 24; }, 0xA0},
      {"3 bits of 5 at 5", [&] { return written(0x00, 5, 3, 5) >> 24; }, 0x05},
      {"3 bits of 5 at 0 into 0xFF", [&] { return written(0xFF, 5, 3, 0) >> 24; }, 0xBF},
      {"0x1234 at 4 gives 01 23 40", [&] { return written(0x00, 0x1234, 16, 4); }, 0x01234000},
      {"all ones with count 3: three 1 bits", [&] { return written(0x00, 0xFFFFFFFF, 3, 0); }, 0xE0000000},
      {"16 bits at 4 of AB CD EF 12", [&] { return BitReader::ReadBits(reader("\xAB\xCD\xEF\x12", 4, 32, 4), 16); },
       0xBCDE},
      {"0 bits read as 0", [&] { return BitReader::ReadBits(reader("\xFF", 1, 8, 0), 0); }, 0},
      {"8 bits at 60 of 64: 0", [&] { return BitReader::ReadBits(at60(), 8); }, 0},
      {"... the position then 68", [&] { return BitReader::At(at60_after()).position; }, 68},
      {"... not at the end", [&] { return u64{BitReader::AtEnd(at60_after())}; }, 0},
      {"... and -4 remaining", [&] { return static_cast<u64>(s64{BitReader::RemainingBits(at60_after())}); },
       static_cast<u64>(s64{-4})},
      {"a peek of 8 at offset 4 of AB CD", [&] { return BitReader::PeekBitsAt(reader("\xAB\xCD", 2, 16, 0), 8, 4); },
       0xBC},
      {"a peek of 8 at offset 60 of 64 bits",
       [&] { return BitReader::PeekBitsAt(reader("\x00\x00\x00\x00\x00\x00\x00\x00", 8, 64, 0), 8, 60); }, 0},
      {"11 bits into 10 free keep the position",
       [&] {
         const u32 w = Writer(2);
         // 6 of 16 bits used leaves 10 free. The expected value holds the position alone, so both
         // buffer bytes must still be 0.
         BitWriter::At(w).position = 6;
         BitWriter::WriteBits(w, 0x7FF, 11);
         return u64{BitWriter::GetPosition(w)} << 16 | Load<u16>(BitWriter::GetData(w));
       },
       u64{6} << 16},
      {"a 64-bit write reads back",
       [&] {
         const u32 w = Writer(8);
         BitWriter::WriteU64(w, 0x8877665544332211ull);
         return BitReader::ReadU64(Reader({0, 64, 0, BitWriter::GetData(w)}));
       },
       0x8877665544332211ull},
      {"65 bits append as 32, 32 and 1",
       [&] {
         const u32 w = Writer(16);
         // Nine bytes carry the 65 bits. The word at +4 is the second 32-bit chunk, 0x80000001, so
         // the check covers a chunk that is not the first.
         const u32 r = reader("\x80\x00\x00\x01\x80\x00\x00\x01\x80", 9, 65, 0);
         BitWriter::AppendReader(w, r);
         return u64{BitWriter::GetPosition(w)} << 32 | Load<u32>(BitWriter::GetData(w) + 4);
       },
       u64{65} << 32 | 0x80000001},
      {"bits to bytes with a count of 0 writes one 0 byte and stays",
       [&] {
         const u32 r = reader("\xFF", 1, 8, 0);
         // Only the first byte may change, 0xFFFFFFFF becoming 0x00FFFFFF, and the position in the
         // upper half stays 0.
         const u32 out = image_.Words({0xFFFFFFFF});
         BitReader::ReadBitsToBytes(r, out, 0);
         return u64{BitReader::At(r).position} << 32 | Load<u32>(out);
       },
       0x00FFFFFF},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.got(), row.expected) << row.name;
  }
}

TEST_F(BitStreamTest, LengthClassLimitsSumTheWidths) {
  // The widths are loaded again at each call, so they go in before the first one, and the second
  // table below takes effect at once. The sums expect widths 4, 8, 11 and 16, which give 67855 for
  // class 3.
  image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  EXPECT_EQ(LengthClassLimit(-1), -1);
  EXPECT_EQ(LengthClassLimit(0), 15);
  EXPECT_EQ(LengthClassLimit(1), 16 + 256 - 1);
  EXPECT_EQ(LengthClassLimit(3), 16 + 256 + 2048 + 65536 - 1);
  EXPECT_EQ(LengthClassOffset(0), 0u);
  EXPECT_EQ(LengthClassOffset(2), 16u + 256u);
  // A width of 255 would be too large for a 64-bit shift; taken as 32 it gives 4294967295.
  image_.BytesAt(kMessageLengthWidths, "\xFF\x00\x00\x00", 4);
  EXPECT_EQ(LengthClassLimit(0), (s64{1} << 32) - 1) << "a width past 32 counts as 32";
}

}  // namespace

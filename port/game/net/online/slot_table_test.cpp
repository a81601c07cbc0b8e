/*
 * Checks the slot table, user ids and slot words in guest memory, and compares the serialised
 * table with bytes built independently by the wire helpers. The fixture constructs one table over
 * filled memory, and the tests set its entries directly. Reading is tried on a whole stream and on
 * a cut one.
 */
#include "port/game/net/online/slot_table.h"

#include <array>
#include <utility>

#include <gtest/gtest.h>

#include "port/game/net/online/net_peer.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

namespace wire = orv::testing::wire;

class SlotTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    table_ = image_.Reserve(sizeof(SlotTable));
    // The fill makes sure that zeros found later were written by Construct and were not there
    // already.
    tol::memory::Fill(table_, 0xEE, sizeof(SlotTable));
    SlotTable::Construct(table_);
  }
  void Set(u32 i, u16 handle, u64 word) {
    SlotTable::At(table_).entries[i].handle = handle;
    SlotTable::At(table_).entries[i].word = word;
  }
  u32 Reader(const wire::Bits& bits, u32 end) {
    const std::vector<u8> bytes = bits.Bytes();
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    image_.BytesAt(data, bytes.data(), static_cast<u32>(bytes.size()));
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // The end is given in bits and may be less than the data holds, which is how a cut stream is
    // made.
    BitReader::At(reader) = BitReader{0, end, 0, data};
    return reader;
  }
  orv::testing::ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(SlotTableTest, UserIdsAreMarkedByTheirSecondByte) {
  const u32 id = image_.Reserve(8);
  struct Row {
    u64 id;
    u32 marked;
  };
  // 0x49 and 0xC9 have a low nibble of 9 and a top bit set. 0x48 fails on the nibble, and the last
  // id has 0x49 in its first byte, which does not count.
  for (const Row r : {Row{0x0009000000000001ull, 0}, Row{0x0049000000000001ull, 1}, Row{0x00C9000000000001ull, 1},
                      Row{0x0048000000000001ull, 0}, Row{0x4900000000000000ull, 0}}) {
    Store<u64>(id, r.id);
    EXPECT_EQ(UserId::IsMarked(id), r.marked) << std::hex << r.id;
  }
}

TEST_F(SlotTableTest, SettingTheValueKeepsTheSessionsBits) {
  const u32 word = image_.Reserve(8);
  // The valid bit starts clear, so SetValue has to set it. The value 0xDEADBEEF uses its top bit
  // and would lose it in a 32-bit shift.
  Store<u64>(word, 0x7C00000003FFFFFFull);  // bits 58-62 and 0-25
  SlotWord::SetValue(word, 0xDEADBEEF);
  EXPECT_EQ(SlotWord::GetValue(word), 0xDEADBEEFu);
  EXPECT_EQ(SlotWord::IsValid(word), 1u);
  EXPECT_EQ(Load<u64>(word) & 0x7C00000003FFFFFFull, 0x7C00000003FFFFFFull);
}

TEST_F(SlotTableTest, SlotsAreFoundByHandleAndCountedWhenValid) {
  Set(2, 5, 0);                     // a handle without a valid word
  Set(4, 9, SlotWord::kValid | 1);  // used
  Set(6, 9, SlotWord::kValid);      // the same handle again
  u32 index = 77;
  EXPECT_EQ(SlotTable::FindByHandle(table_, 0, &index), 0u);
  EXPECT_EQ(index, 77u) << "handle 0 leaves the index alone";
  // Slot 2 has no valid word and is still found by its handle, though CountUsed leaves it out.
  EXPECT_EQ(SlotTable::FindByHandle(table_, 5, &index), 1u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(SlotTable::FindByHandle(table_, 9, &index), 1u);
  EXPECT_EQ(index, 4u) << "the first match";
  EXPECT_EQ(SlotTable::FindByHandle(table_, 7, &index), 0u);
  EXPECT_EQ(index, 8u);
  EXPECT_EQ(SlotTable::CountUsed(table_), 2u);
  EXPECT_EQ(SlotTable::IsUsed(table_, 2), 0u);

  // A peer holds a slot through either player.
  const u32 peer = image_.Reserve(sizeof(NetPeer));
  NetPeer::At(peer).playerCount = 2;
  NetPeer::At(peer).players[0].playerId = 8;
  NetPeer::At(peer).players[1].playerId = 9;
  EXPECT_EQ(SlotTable::ContainsPeer(table_, peer), 1u);
  // Player 1 still has handle 9 in memory, but with a count of 1 it is no longer one of the peer's
  // players.
  NetPeer::At(peer).playerCount = 1;
  EXPECT_EQ(SlotTable::ContainsPeer(table_, peer), 0u);
}

TEST_F(SlotTableTest, TheTableTravelsAsEightyBitsASlot) {
  std::array<std::pair<u32, u64>, 8> slots{};
  for (u32 i = 0; i < 8; ++i) {
    // Odd slots have a handle but a zero word, so unused slots must travel too. Slot 2 carries
    // handle 12 and value 2.
    slots[i] = {i * 4 + 4, i % 2 == 0 ? SlotWord::kValid | (u64{i} << 26) | 0x5 : 0};
    Set(i, static_cast<u16>(slots[i].first), slots[i].second);
  }
  const u32 writer = image_.Reserve(sizeof(BitWriter));
  BitWriter::Construct(writer, image_.Reserve(128), 128);
  SlotTable::Write(table_, writer);
  const wire::Bits expected = wire::SlotTable(slots);
  ASSERT_EQ(BitWriter::At(writer).position, 640u);
  EXPECT_EQ(std::vector<u8>(Translate<u8>(BitWriter::At(writer).data), Translate<u8>(BitWriter::At(writer).data) + 80),
            expected.Bytes());

  const u32 copy = image_.Reserve(sizeof(SlotTable));
  SlotTable::Read(copy, Reader(expected, 640));
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(SlotTable::At(copy).entries[i].handle, slots[i].first) << i;
    EXPECT_EQ(SlotTable::At(copy).entries[i].word, slots[i].second) << i;
  }

  // Cut after 100 bits: slot 0 whole, slot 1's handle, zeros after.
  const u32 cut = image_.Reserve(sizeof(SlotTable));
  tol::memory::Fill(cut, 0xEE, sizeof(SlotTable));
  // 100 bits are slot 0's 80, slot 1's 16-bit handle and 4 bits of its word.
  const u32 reader = Reader(expected, 100);
  SlotTable::Read(cut, reader);
  EXPECT_EQ(SlotTable::At(cut).entries[0].handle, slots[0].first);
  EXPECT_EQ(SlotTable::At(cut).entries[0].word, slots[0].second);
  EXPECT_EQ(SlotTable::At(cut).entries[1].handle, slots[1].first);
  EXPECT_EQ(SlotTable::At(cut).entries[1].word, 0u);
  for (u32 i = 2; i < 8; ++i) {
    EXPECT_EQ(SlotTable::At(cut).entries[i].handle, 0u) << i;
    EXPECT_EQ(SlotTable::At(cut).entries[i].word, 0u) << i;
  }
  // The position moves the full 640 bits although the data ended at 100, so it does not show how
  // much was really read.
  EXPECT_EQ(BitReader::At(reader).position, 640u);
}

TEST_F(SlotTableTest, SharedEmptyValuesReadZeroOnEveryCall) {
  const u32 flags = image_.Reserve(4);
  Store<u8>(flags, 0x01);
  SetContextFlag20(1, 2, 3, flags);
  // A context of 0 is skipped, and the earlier call turned 0x01 into 0x21 by adding bit 5.
  SetContextFlag20(1, 2, 3, 0);
  EXPECT_EQ(Load<u8>(flags), 0x21);
  Store<u64>(GetNullEntryWord(), 5);
  EXPECT_EQ(Load<u64>(GetNullEntryWord()), 0u);
  Store<u16>(GetNullHandle(), 5);
  EXPECT_EQ(Load<u16>(GetNullHandle()), 0u);
}

}  // namespace

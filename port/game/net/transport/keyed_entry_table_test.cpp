/*
 * Drives the table with a host function as the handler and a capture as the send function. Tests
 * add entries and feed them snapshots made of a sequence number and body bits. They then check the
 * payloads the handler was offered, the entry fields in guest memory and the record messages a
 * report step sends. The offers and the handler's answer are file-wide variables, so the fixture
 * resets them before each test.
 */
#include "port/game/net/transport/keyed_entry_table.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_failure.h"
#include "port/game/net/transport/send_capture.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

using orv::testing::wire::Bits;
using orv::testing::wire::Snapshot;
using transport_test::ReaderOver;
using transport_test::Sent;

constexpr u32 kOwner = 0x6000;

struct Offer {
  u32 context;
  Bits payload;
};
std::vector<Offer> g_offers;
// What TakeIn answers. The table looks only at the low byte, so 0x100 leaves a payload kept just
// as 0 does.
u32 g_consume = 1;
// Drains the reader one bit at a time, so a 13-bit payload is recorded as 13 bits and not rounded
// to bytes.
u32 TakeIn(u32 reader, u32 owner, u32 context) {
  EXPECT_EQ(owner, kOwner);
  Bits bits;
  while (BitReader::At(reader).Remaining() > 0) bits.Put(BitReader::ReadBits(reader, 1), 1);
  g_offers.push_back({context, bits});
  return g_consume;
}

class KeyedEntryTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_offers.clear();
    g_consume = 1;
    handler_ = orv::testing::ImageBuilder::Bind(GuestEntry<&TakeIn>, "TakeIn");
    table_ = image_.Reserve(sizeof(KeyedEntryTable));
    KeyedEntryTable::Construct(table_);
    KeyedEntryTable::Bind(table_, kOwner, transport_test::BindCapture());
  }
  void TearDown() override {
    // Frees the payloads still held, so it has to run before the base class tears the guest state
    // down.
    KeyedEntryTable::Destroy(table_);
    GuestTest::TearDown();
  }
  // The context is ten times the key, which ties an offer to its entry. A failed ASSERT leaves
  // only this helper, not the calling test.
  void Add(u32 key) { ASSERT_TRUE(KeyedEntryTable::Add(table_, key, handler_, key * 10)); }
  void Receive(u32 key, u32 sequence, const Bits& body) {
    KeyedEntryTable::Receive(table_, key, ReaderOver(image_, Snapshot(sequence, body)));
  }
  KeyedEntry& E(u32 i) { return KeyedEntryTable::At(table_).entries[i]; }
  // The record messages one report step sends.
  std::vector<transport_test::SentMessage> Report() {
    // Cleared first so that the result holds this step's messages alone.
    Sent().clear();
    KeyedEntryTable::SendRecords(table_);
    return Sent();
  }
  orv::testing::ImageBuilder image_;
  u32 handler_ = 0, table_ = 0;
};

TEST_F(KeyedEntryTableTest, FindAnswersTheIndexOrTheCount) {
  u32 index = 7;
  EXPECT_EQ(KeyedEntryTable::Find(table_, 32, &index), 0u);
  EXPECT_EQ(index, 0u);
  Add(32);
  Add(33);
  EXPECT_EQ(KeyedEntryTable::Find(table_, 35, &index), 0u);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(KeyedEntryTable::Find(table_, 33, &index), 1u);
  EXPECT_EQ(index, 1u);
}

TEST_F(KeyedEntryTableTest, ClearAndSetRecordsCarryTheirBits) {
  Add(32);
  Add(39);
  auto sent = Report();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 40u);
  EXPECT_EQ(sent[0].owner, kOwner);
  // One message carries both records, three bits a key: 32 gives 000 and 39 gives 111, the
  // distance from 32.
  EXPECT_EQ(sent[0].payload, Bits().Put(0b000111, 6));

  KeyedEntryTable::Reset(table_);
  KeyedEntryTable::Bind(table_, kOwner, transport_test::BindCapture());
  Add(34);
  Receive(34, 1023, Bits().Put(1, 1));
  sent = Report();
  ASSERT_EQ(sent.size(), 1u) << "a channel that took a packet is not cleared";
  EXPECT_EQ(sent[0].type, 41u);
  EXPECT_EQ(sent[0].payload, Bits().Put(0b010, 3).Put(0x3FF, 10));
  EXPECT_EQ(E(0).reportFlags & keyed_report_flag::kPending, 0);
  EXPECT_TRUE(Report().empty()) << "nothing pending, nothing to clear";
}

TEST_F(KeyedEntryTableTest, AKeptPayloadIsOfferedAgainUntilItIsTaken) {
  Add(35);
  g_consume = 0;
  const Bits body = Bits().Put(0x1ABC, 13);
  Receive(35, 5, body);
  ASSERT_EQ(g_offers.size(), 1u);
  EXPECT_EQ(g_offers[0].payload, body);
  EXPECT_EQ(g_offers[0].context, 350u);
  ASSERT_NE(E(0).heldPayload, 0u);
  EXPECT_EQ(E(0).heldBits, 13u);
  KeyedEntryTable::RetryPayloads(table_);
  ASSERT_EQ(g_offers.size(), 2u);
  EXPECT_EQ(g_offers[1].payload, body) << "the same bits again";
  g_consume = 0x100;
  KeyedEntryTable::RetryPayloads(table_);
  EXPECT_NE(E(0).heldPayload, 0u) << "only the low byte answers";
  g_consume = 1;
  KeyedEntryTable::RetryPayloads(table_);
  EXPECT_EQ(E(0).heldPayload, 0u);
  KeyedEntryTable::RetryPayloads(table_);
  // One offer on arrival and three retries make four; the retry after the payload was taken adds
  // none.
  EXPECT_EQ(g_offers.size(), 4u) << "nothing kept, nothing offered";
}

TEST_F(KeyedEntryTableTest, ARefusedPacketIsNotOfferedButReported) {
  Add(36);
  g_consume = 0;
  Receive(36, 9, Bits().Put(0x5, 3));
  // Sending the records drops the pending flag, so finding it set below shows that the refused
  // packets raised it.
  Report();
  const u32 held = E(0).heldPayload;
  // 8 is older than the 9 already taken and the second 9 is a duplicate, so neither reaches the
  // handler.
  Receive(36, 8, Bits().Put(0x2, 3));
  Receive(36, 9, Bits().Put(0x2, 3));
  EXPECT_EQ(g_offers.size(), 1u);
  EXPECT_EQ(E(0).heldPayload, held);
  EXPECT_NE(E(0).reportFlags & keyed_report_flag::kPending, 0);
  Receive(36, 10, Bits().Put(0x2, 3));
  EXPECT_EQ(g_offers.size(), 2u);
  EXPECT_EQ(E(0).heldBits, 3u) << "a newer packet replaces the kept one";

  KeyedEntryTable::Receive(table_, 36, ReaderOver(image_, Bits().Put(0x3FF, 9)));
  KeyedEntryTable::Receive(table_, 37, ReaderOver(image_, Snapshot(11, Bits())));
  EXPECT_EQ(g_offers.size(), 2u) << "cut inside its number, or for a key not taken in";
}

TEST_F(KeyedEntryTableTest, RemovingTheMiddleKeepsTheOrderAndTheOthersPayloads) {
  g_consume = 0;
  for (const u32 key : {32u, 33u, 34u}) {
    Add(key);
    Receive(key, 1, Bits().Put(key, 8));
  }
  const u32 first = E(0).heldPayload, last = E(2).heldPayload;
  KeyedEntryTable::Remove(table_, 33);
  ASSERT_EQ(KeyedEntryTable::At(table_).count, 2u);
  EXPECT_EQ(E(0).key, 32u);
  EXPECT_EQ(E(1).key, 34u);
  EXPECT_EQ(E(0).heldPayload, first);
  EXPECT_EQ(E(1).heldPayload, last);
  // Each payload was its key in eight bits, so the first byte of the block still tells whose it is
  // after the entry moved.
  EXPECT_EQ(Load<u8>(last), 34u);
  KeyedEntryTable::Remove(table_, 33);
  EXPECT_EQ(KeyedEntryTable::At(table_).count, 2u);
}

TEST_F(KeyedEntryTableTest, AddRefusesAPresentKeyAndAFullTable) {
  orv::testing::ScopedLogCapture log;
  // Keys 32 to 47 fill the table, so 60, which is absent, is refused for lack of room alone.
  for (u32 i = 0; i < KeyedEntryTable::kMaxEntries; ++i) Add(32 + i);
  EXPECT_FALSE(KeyedEntryTable::Add(table_, 60, handler_, 0));
  EXPECT_TRUE(log.Contains("is full"));
  // With one entry free again, 41 can only be refused because it is present.
  KeyedEntryTable::Remove(table_, 40);
  EXPECT_FALSE(KeyedEntryTable::Add(table_, 41, handler_, 0));
  EXPECT_TRUE(log.Contains("already"));
  EXPECT_EQ(KeyedEntryTable::At(table_).count, 15u);
}

TEST_F(KeyedEntryTableTest, NoMemoryKeepsNothing) {
  Add(38);
  g_consume = 0;
  // The handler still sees the payload once, but with no block to copy it into, the retry has
  // nothing to offer.
  allocation_failure_testing::FailRequest(0);
  Receive(38, 4, Bits().Put(0x7, 3));
  EXPECT_EQ(E(0).heldPayload, 0u);
  EXPECT_EQ(g_offers.size(), 1u);
  KeyedEntryTable::RetryPayloads(table_);
  EXPECT_EQ(g_offers.size(), 1u);
}

}  // namespace

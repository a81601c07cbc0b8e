// The found-session table, the host information reader and the
// notification object's pending request.

#include "port/game/net/services/search_result_table.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/online/platform_online_layers.h"
#include "port/game/net/services/online_notifications.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

class SearchResultTableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    table_ = image_.Reserve(sizeof(Record128Table), 8);
    record_ = image_.Reserve(sizeof(FoundSession), 8);
  }
  Record128Table& T() { return *Translate<Record128Table>(table_); }
  // A result whose session information starts with `key`, with `tail` after byte 60.
  void Offer(u8 key, u8 tail) {
    // The key lands in byte 0, inside the 60 compared bytes, and the tail in the host name at byte
    // 96, outside them. The same guest record is reused for each offer, so the table has to keep
    // its own copy.
    FoundSession& r = *Translate<FoundSession>(record_);
    r = FoundSession{};
    r.sessionInfo[0] = key;
    r.hostName[0] = static_cast<char>(tail);
    Record128Table::Upsert(table_, record_);
  }

  orv::testing::ImageBuilder image_;
  u32 table_ = 0, record_ = 0;
};

TEST_F(SearchResultTableTest, ANewKeyIsAppendedAndAKnownOneRefreshedInPlace) {
  Offer(1, 'a');
  Offer(2, 'b');
  Offer(1, 'c');  // differs only after byte 60
  ASSERT_EQ(Record128Table::GetCount(table_), 2u);
  EXPECT_EQ(T().results[0].hostName[0], 'c');
  EXPECT_EQ(T().results[1].sessionInfo[0], 2);
  // The records start 8 bytes into the table, behind the exclusion pointer and its padding.
  EXPECT_EQ(Record128Table::GetFirstRecord(table_), table_ + 8);
}

TEST_F(SearchResultTableTest, AFullTableIgnoresEvenAKnownKey) {
  // The keys 0 to 49 all differ, so each offer takes a record of its own and the table is exactly
  // full.
  for (u32 i = 0; i < Record128Table::kCapacity; ++i) Offer(static_cast<u8>(i), 'x');
  ASSERT_EQ(T().count, 50);
  // Key 0 is already stored and key 200 is new; both are turned away by the capacity test before
  // any comparison.
  Offer(0, 'y');
  Offer(200, 'y');
  EXPECT_EQ(T().count, 50);
  EXPECT_EQ(T().results[0].hostName[0], 'x');
}

TEST_F(SearchResultTableTest, AnExcludedSessionIsNeverStoredNorRefreshed) {
  // Stored while no list is set, so there is an old record that a later offer could refresh.
  Offer(7, 'a');
  // The list: ten 72-byte records and a count; its one record is session 7
  // with host id 0.
  const u32 list = image_.Reserve(10 * 72 + 2, 4);
  Store<u8>(list + 0, 7);
  Store<u8>(list + 720, 1);
  T().exclusions = list;
  // Offer zeroes the rest of the record, so all 72 bytes equal those of the list. The exclusion is
  // tested before the search for a known key, which is why the stored record keeps its 'a'.
  Offer(7, 'b');
  Offer(8, 'b');
  ASSERT_EQ(T().count, 2);
  EXPECT_EQ(T().results[0].hostName[0], 'a') << "the excluded session kept its old record";
  // Past the count, a record of the list does not exclude.
  Store<u8>(list + 72, 9);
  // The list's second record begins with 9, but its count is 1.
  Offer(9, 'c');
  EXPECT_EQ(T().count, 3);
}

TEST_F(SearchResultTableTest, HostInformationFillsTheHeadNameAndBothCounts) {
  // 16 head bytes, 15 name bytes "ABCDEFGHIJKLMNO", then open 5 and others 3.
  const u32 data = image_.Reserve(32, 4);
  for (u32 i = 0; i < 16; ++i) Store<u8>(data + i, static_cast<u8>(0xA0 + i));
  for (u32 i = 0; i < 15; ++i) Store<u8>(data + 16 + i, static_cast<u8>('A' + i));
  // The high four bits are read first, giving 5 open slots, and the low four give 3 players
  // elsewhere.
  Store<u8>(data + 31, 0x53);
  const u32 reader = image_.Reserve(sizeof(BitReader), 4);
  BitReader::Init(reader, data, 32, true);
  FoundSession& r = *Translate<FoundSession>(record_);
  // The filler makes untouched bytes recognizable. It also shows that the zero behind the 15 name
  // characters is written by the read and was not there before.
  std::memset(&r, 0xEE, sizeof(r));
  HostInfo::Read(reader, record_);
  EXPECT_EQ(Load<u8>(record_ + 80), 0xA0);
  EXPECT_EQ(Load<u8>(record_ + 95), 0xAF);
  EXPECT_EQ(std::string(r.hostName), "ABCDEFGHIJKLMNO") << "15 characters and a zero";
  EXPECT_EQ(r.playerCounts, 0x53);
  EXPECT_EQ(r.hostId.value(), 0xEEEEEEEEEEEEEEEEull) << "nothing else is touched";
  // Past the end of a short stream the counts read zero.
  BitReader::Init(reader, data, 31, true);
  // With 31 bytes the head and the name are still complete and the byte with the counts is
  // missing. The 0x53 of the first read must be replaced by 0, not left standing.
  HostInfo::Read(reader, record_);
  EXPECT_EQ(r.playerCounts, 0);
}

TEST_F(SearchResultTableTest, MaxReservedSlotsNeedsAllThreeBits) {
  FoundSession& r = *Translate<FoundSession>(record_);
  // The values 3 and 6 each lack one of the three bits, and the value with all 64 bits set shows
  // that the neighbouring bits do not matter.
  const struct {
    u64 settings;
    u32 expected;
  } cases[] = {{0x7ull << 53, 1}, {0x3ull << 53, 0}, {0x6ull << 53, 0}, {~0ull, 1}, {0, 0}};
  for (const auto& c : cases) {
    r.hostSettings = c.settings;
    EXPECT_EQ(HostInfo::HasMaxReservedSlots(record_), c.expected) << std::hex << c.settings;
  }
}

TEST_F(SearchResultTableTest, APendingNotificationRequestIsNeverOverwritten) {
  const u32 object = image_.Reserve(sizeof(OnlineNotifications::Fields), 8);
  const u32 data = image_.Reserve(72, 4);
  // Byte i holds i + 1, so a copied byte tells its position: byte 7 holds 8 and the last one, byte
  // 71, holds 72.
  for (u32 i = 0; i < 72; ++i) Store<u8>(data + i, static_cast<u8>(i + 1));
  auto& o = *Translate<OnlineNotifications::Fields>(object);
  // All bits are set beforehand, to show that Init clears the upper three and keeps the lower
  // five.
  o.notifyFlags = 0xFF;
  OnlineNotifications::Init(object);
  EXPECT_EQ(o.notifyFlags, 0x1F);
  EXPECT_NE(o.listener.value(), 0u);
  EXPECT_EQ(OnlineNotifications::HasPendingRequest(object), 0u);
  // Kind 3 for user 2 copies 8 bytes: session[7] gets its 8 and session[8] stays 0.
  OnlineNotifications::PostRequest(object, 3, 2, data);
  EXPECT_EQ(o.pendingJoin.value(), 3u);
  EXPECT_EQ(o.joinUser, 2);
  EXPECT_EQ(o.joinTarget.session[7], 8);
  EXPECT_EQ(o.joinTarget.session[8], 0) << "kind 3 carries 8 bytes";
  // Differs from the waiting request in both kind and user, so an overwrite would show in either
  // field.
  OnlineNotifications::PostRequest(object, 1, 0, data);
  EXPECT_EQ(o.pendingJoin.value(), 3u) << "dropped while one waits";
  EXPECT_EQ(o.joinUser, 2);
  // Remembered so that the platform can be asked about this listener after it is closed.
  const u32 listener = o.listener;
  OnlineNotifications::CloseListener(object);
  EXPECT_EQ(o.listener.value(), listener) << "the word keeps its value";
  EXPECT_EQ(PlatformFindNotificationListener(listener), nullptr) << "closed";
  OnlineNotifications::Reset(object);
  EXPECT_EQ(OnlineNotifications::HasPendingRequest(object), 1u) << "a reset keeps the pending join";
  EXPECT_EQ(o.listener.value(), 0u);
  // Zeroing the pending word is enough to let the next request in.
  o.pendingJoin = 0;
  OnlineNotifications::PostRequest(object, 4, 1, data);
  // The target starts 8 bytes into the object, so this is the last of its 72 bytes.
  EXPECT_EQ(Load<u8>(object + 8 + 71), 72) << "kind 4 carries the whole target";
}

}  // namespace

/*
 * Drives the negotiation through hand-built records and messages. Make sets only the state, flags
 * and local progress, and the tests count on the rest of the record being zero. Messages are byte
 * vectors whose first byte is the header, followed by just the parts that the header and the
 * receiver's role call for.
 */
#include "port/game/net/online/session_negotiation.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using N = SessionNegotiationRecord;

class SessionNegotiationTest : public orv::testing::GuestTest {
 protected:
  u32 Make(u32 state, u8 flags, u32 side0 = 0) {
    const u32 n = image_.Reserve(sizeof(N));
    N::At(n).state = state;
    N::At(n).flags = flags;
    N::At(n).sides[0].state = side0;
    return n;
  }
  u32 Reader(const std::vector<u8>& bytes) {
    const u32 data = image_.Reserve(static_cast<u32>(bytes.size()) + 1);
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    const u32 reader = image_.Reserve(sizeof(BitReader));
    BitReader::Init(reader, data, static_cast<u32>(bytes.size()), true);
    return reader;
  }
  static std::vector<u8> Word(u64 w) {
    std::vector<u8> b;
    // High byte first, as Receive reassembles it: i = 0 shifts by 56, i = 7 by 0.
    for (u32 i = 0; i < 8; ++i) b.push_back(static_cast<u8>(w >> (56 - 8 * i)));
    return b;
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(SessionNegotiationTest, StateChangesEndANegotiationThatIsNotActive) {
  struct Row {
    const char* name;
    u32 state;
    u8 flags;
    u32 side0;
    void (*op)(u32);
    u32 state_after, side0_after;
    u8 flags_after;
  } rows[] = {
      {"end, ended", 5, 0, 0, SessionNegotiation::RequestEnd, 5, 0, 0},
      {"end, active follower", 4, 0x60, 0, SessionNegotiation::RequestEnd, 4, 1, 0x40},
      {"end, active leader", 4, 0xE0, 0, SessionNegotiation::RequestEnd, 4, 1, 0x80},
      {"accept, inactive", 2, 0, 0, SessionNegotiation::Accept, 5, 0, 0},
      {"accept, leader asked to end", 4, 0x80, 1, SessionNegotiation::Accept, 4, 1, 0xC0},
      {"accept, follower", 4, 0x00, 1, SessionNegotiation::Accept, 4, 1, 0x00},
  };
  // The flags show the role's effect. Ending takes 0x60 to 0x40 for a follower, which loses only
  // the information mark, but 0xE0 to 0x80 for a leader, which loses the agreement too. Accepting
  // adds 0x40 for a leader alone, so 0x80 becomes 0xC0.
  for (const Row& row : rows) {
    const u32 n = Make(row.state, row.flags, row.side0);
    row.op(n);
    EXPECT_EQ(N::At(n).state, row.state_after) << row.name;
    EXPECT_EQ(N::At(n).sides[0].state, row.side0_after) << row.name;
    EXPECT_EQ(N::At(n).flags, row.flags_after) << row.name;
  }
}

TEST_F(SessionNegotiationTest, UpdatedInfoIsTakenOnlyWhenItDiffersAndOtherwiseEndsTheNegotiation) {
  const u32 record = image_.Reserve(72);
  // `record` has not been written yet, so it equals the zero information in the new negotiation.
  const u32 same = Make(4, N::kFlagAgreed, 1);
  SessionNegotiation::ApplyUpdatedInfo(same, record);
  EXPECT_EQ(N::At(same).state, 5u) << "an identical record";
  // Changing the last of the 72 bytes shows that the comparison covers the whole record.
  Store<u8>(record + 71, 9);
  const u32 differs = Make(4, N::kFlagAgreed, 1);
  SessionNegotiation::ApplyUpdatedInfo(differs, record);
  EXPECT_EQ(N::At(differs).state, 4u);
  EXPECT_EQ(N::At(differs).sides[0].state, 2u);
  EXPECT_EQ(N::At(differs).info[71], 9);
  EXPECT_NE(N::At(differs).flags & N::kFlagInfoChanged, 0);
}

TEST_F(SessionNegotiationTest, ALeaderTakesOnlyTheProgressSideFlagAndAnUnagreedSlotWord) {
  const u32 n = Make(4, N::kFlagLeader);
  std::vector<u8> bytes = {0x60};  // progress 1, side flag, no agreement
  const std::vector<u8> word = Word(0x8000000000001234ull);
  // With progress 1 and no agreement on either side, one slot word follows the header and no
  // information record.
  bytes.insert(bytes.end(), word.begin(), word.end());
  EXPECT_EQ(SessionNegotiation::Receive(n, Reader(bytes)), 1u);
  EXPECT_EQ(N::At(n).sides[1].state, 1u);
  EXPECT_EQ(N::At(n).sides[1].sideFlags, N::kSideFlag);
  EXPECT_EQ(N::At(n).sides[1].slotWord, 0x8000000000001234ull);
  // The whole flags byte is compared, so neither an agreement nor an information mark may appear.
  EXPECT_EQ(N::At(n).flags, N::kFlagLeader);

  const u32 leader = Make(4, N::kFlagLeader);
  std::vector<u8> info = {0x90};  // progress 2, agreement: ignored by a leader
  // Resizing fills only the added bytes, so the header stays 0x90 and 72 bytes of 0x77 follow it.
  info.resize(1 + 72, 0x77);
  SessionNegotiation::Receive(leader, Reader(info));
  EXPECT_EQ(N::At(leader).info[0], 0) << "a leader keeps its own information";
  EXPECT_EQ(N::At(leader).flags & N::kFlagAgreed, 0);
}

TEST_F(SessionNegotiationTest, AFollowerTakesTheAgreedWordsAndTheInformationAndNothingWhenInactive) {
  const u32 n = Make(4, 0);
  // Set beforehand so that the agreement can be seen to clear it.
  N::At(n).sides[0].sideFlags = N::kSideFlag;
  std::vector<u8> bytes = {0x90};  // progress 2, agreement
  // The words differ in their last digit, so taking them in the wrong order would fail the checks
  // below.
  for (u64 w : {0x8000000000000001ull, 0x8000000000000002ull}) {
    const std::vector<u8> b = Word(w);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  // The message is now 1 + 16 + 72 = 89 bytes, and the information starts at byte 17.
  bytes.resize(bytes.size() + 72, 0x33);
  EXPECT_EQ(SessionNegotiation::Receive(n, Reader(bytes)), 1u);
  EXPECT_NE(N::At(n).flags & N::kFlagAgreed, 0);
  EXPECT_EQ(N::At(n).sides[1].slotWord, 0x8000000000000001ull);
  EXPECT_EQ(N::At(n).sides[0].slotWord, 0x8000000000000002ull);
  EXPECT_EQ(N::At(n).sides[0].sideFlags, 0);
  // The last byte of the record is filled only if all 72 were read.
  EXPECT_EQ(N::At(n).info[71], 0x33);
  EXPECT_NE(N::At(n).flags & N::kFlagInfoChanged, 0);

  const u32 ended = Make(5, 0);
  // 0x40 would be progress 1 to an active negotiation; here even the header must stay in the
  // reader.
  const u32 reader = Reader({0x40});
  EXPECT_EQ(SessionNegotiation::Receive(ended, reader), 0u);
  EXPECT_EQ(BitReader::At(reader).position, 0u) << "left unread";
}

}  // namespace

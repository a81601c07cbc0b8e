// A session reset between games, over the in-memory network: a client in
// an active session says goodbye to its host, a host says nothing, and the
// record is idle with its socket closed either way.

#include <vector>

#include "port/game/net/session/session_fixture.h"

namespace {

constexpr u8 kHost = 0x01;
constexpr u8 kClient = 0x02;
constexpr u8 kOther = 0x03;

class SessionResetTest : public session_test::SessionTest {};

TEST_F(SessionResetTest, AnActiveClientLeavesItsHostAndAHostSendsNothing) {
  struct Row {
    const char* name;
    bool host;
    u32 state;
    bool leaves;
  };
  const Row rows[] = {
      {"active client", false, NetSessionState::kActive, true},
      {"active host", true, NetSessionState::kActive, false},
      {"connecting client", false, NetSessionState::kConnecting, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 session = NewSession(kClient, 0x104);
    const u32 host = AddPeer(session, kHost, 0x100, NetPeerState::kLinked, 1);
    AddPeer(session, kOther, 0x108, NetPeerState::kLinked, 1);
    NetSessionRecord& s = NetSessionRecord::At(session);
    s.hostPeer = host;
    if (!row.host) s.flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    s.state = row.state;
    SentTo(kHost);
    SentTo(kOther);

    NetSession::Reset(session);
    std::vector<u32> types;
    for (const session_test::Message& m : SentTo(kHost)) types.push_back(m.type);
    EXPECT_EQ(types, row.leaves ? std::vector<u32>{NetPeer::kLeaveType} : std::vector<u32>{});
    EXPECT_TRUE(SentTo(kOther).empty());
    EXPECT_EQ(s.state, 0u);
    EXPECT_EQ(s.peerCount, 0);
    EXPECT_EQ(s.hostPeer, 0u);
    EXPECT_EQ(s.socket.handle, DatagramSocket::kClosed);
    EXPECT_EQ(s.socket.keyRecord, 0u);
    EXPECT_EQ(s.flags & NetSessionRecord::kFlagHost, row.host ? NetSessionRecord::kFlagHost : 0) << "kept";
  }
}

}  // namespace

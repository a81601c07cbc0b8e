// Machines of one network session and the platform sessions under them:
// one platform session shared through the process's session service, its
// members, published values and listener kept in step, and the host handed
// over with the platform session migrated.

#include <algorithm>
#include <memory>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/machine_harness.h"

namespace {

using orv::testing::MachineHarness;

class PlatformSessionMachinesTest : public session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The host's own UDP over the loopback when a network is free there,
    // else the in-memory network.
    if (!UseHostLoopback({1, 2, 3})) {
      network_ = &tol::kernel::UseMemoryNetwork();
      network_base_ = 0x0A000000;
      host_port_ = DatagramSocket::kPort;
    }
    machines_ = std::make_unique<MachineHarness>(image_, network_base_, host_port_);
  }
  void TearDown() override {
    machines_.reset();
    SessionTest::TearDown();
  }
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  u32 Session(u32 m) const { return machines_->session(m); }
  u32 Link(u32 m) const { return Session(m) + offsetof(NetSessionRecord, platform); }
  // A machine whose first local player has the user id.
  u32 Add(u8 tag, u64 user_id, u64 settings) {
    const u32 m = machines_->Add(tag);
    Store<u64>(LocalPlayerList::GetUserId(machines_->players(m), 0), user_id);
    S(Session(m)).settings = settings;
    return m;
  }
  bool Active(u32 m) const { return S(Session(m)).state == NetSessionState::kActive; }
  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) machines_->FrameAll();
  }
  // Frames of the listed machines only (the others stand still).
  void FramesOf(std::initializer_list<u32> list, u32 n) {
    for (u32 i = 0; i < n; ++i) {
      PlatformAdvanceRequests();
      for (u32 m : list) machines_->Frame(m);
    }
  }
  static const PlatformSessionHandleView* HandleOf(const PlatformSessionView& v, u32 handle) {
    for (const auto& h : v.handles) {
      if (h.handle == handle) return &h;
    }
    return nullptr;
  }
  u32 HandleValue(u32 m) const { return PlatformSessionLink::At(Link(m)).task.base.handle; }
  // The slot information as the machine's session writes it, behind the
  // listener's zero byte.
  std::vector<u8> QosDataOf(u32 m) {
    std::vector<u8> bytes;
    machines_->As(m, [&] {
      const u32 writer = image_.Reserve(sizeof(BitWriter) + 64, 8);
      BitWriter::Construct(writer, writer + sizeof(BitWriter), 64);
      BitWriter::Write(writer, 0, 8);
      NetSession::WriteSlotInfo(Session(m), writer);
      bytes.resize(BitWriter::GetByteCount(writer));
      tol::memory::Read(bytes.data(), writer + sizeof(BitWriter), static_cast<u32>(bytes.size()));
    });
    return bytes;
  }
  std::unique_ptr<MachineHarness> machines_;
};

constexpr u64 kHostUser = 0x0009000000000A01ull;
constexpr u64 kClientUser = 0x0009000000000B02ull;
// Two players at most (bits 60-63 zero), everything else as the default.
constexpr u64 kTwoPlayers = 0x0800020019800000ull;

TEST_F(PlatformSessionMachinesTest, TwoMachinesShareOnePlatformSessionAndFillingItClosesIt) {
  const u32 host = Add(1, kHostUser, kTwoPlayers);
  const u32 client = Add(2, kClientUser, kTwoPlayers);
  machines_->Host(host);
  machines_->Join(client, host);
  u32 frames = 0;
  for (; frames < 400 && !(Active(host) && Active(client)); ++frames) machines_->FrameAll();
  ASSERT_LT(frames, 400u);
  Frames(10);

  auto sessions = PlatformSessions();
  ASSERT_EQ(sessions.size(), 1u) << "one platform session for both machines";
  ASSERT_EQ(sessions[0].handles.size(), 2u);
  const PlatformSessionHandleView* h = HandleOf(sessions[0], HandleValue(host));
  const PlatformSessionHandleView* c = HandleOf(sessions[0], HandleValue(client));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(h->host);
  EXPECT_FALSE(c->host);
  using M = PlatformSessionMember;
  EXPECT_EQ(h->members, (std::vector<M>{{0, h->members.at(0).userId, false}, {M::kById, kClientUser, false}}))
      << "the host's local user, the client's player by id, both in public slots";
  EXPECT_EQ(c->members, (std::vector<M>{{0, c->members.at(0).userId, false}, {M::kById, kHostUser, false}}));

  // The host's listener: one zero byte, then the slot information. With
  // the two players in, the listener stopped and the session closed.
  const auto listens = PlatformQosListens();
  EXPECT_EQ(h->flags & 0x300, 0x300u) << "the limit filled closes the session";
  bool host_listen_seen = false;
  for (const auto& l : listens) {
    if (l.listener == sessions[0].hostAddress) {
      host_listen_seen = true;
      EXPECT_EQ(l.flags, 2u);
    }
  }
  EXPECT_TRUE(host_listen_seen);

  // The nine first writes of each machine, then only changes: standing
  // still, nothing more is written.
  const size_t writes = PlatformUserWrites().size();
  EXPECT_GE(writes, 18u);
  Frames(20);
  EXPECT_EQ(PlatformUserWrites().size(), writes) << "no value changed";

  // The client leaves: the session opens again and the listener publishes.
  machines_->As(client, [&] { NetSession::Reset(Session(client)); });
  Frames(20);
  sessions = PlatformSessions();
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_EQ(sessions[0].handles.size(), 1u) << "the client's handle was deleted";
  EXPECT_EQ(sessions[0].handles[0].flags & 0x300, 0u) << "one leaving reopens it";
  EXPECT_EQ(sessions[0].handles[0].members.size(), 1u) << "the client's player left by id";
  for (const auto& l : PlatformQosListens()) {
    if (l.listener != sessions[0].hostAddress) continue;
    EXPECT_EQ(l.flags, 13u);
    EXPECT_EQ(l.data, QosDataOf(host)) << "the listener's data is the session's slot information";
  }
  EXPECT_GT(PlatformUserWrites().size(), writes) << "the open slots changed and were published";
}

TEST_F(PlatformSessionMachinesTest, TheNewHostMigratesTheOthersFollowAndTheSilentOldHostIsDropped) {
  const u64 settings = 0x6800020019800000ull;
  const u32 a = Add(1, 0x0009000000000A01ull, settings);
  const u32 b = Add(2, 0x0009000000000B02ull, settings);
  const u32 c = Add(3, 0x0009000000000C03ull, settings);
  machines_->Host(a);
  machines_->Join(b, a);
  machines_->Join(c, a);
  u32 frames = 0;
  for (; frames < 400 && !(Active(a) && Active(b) && Active(c)); ++frames) machines_->FrameAll();
  ASSERT_LT(frames, 400u);
  Frames(10);
  const auto before = PlatformSessions().at(0);

  // The host falls silent; the others hear the handover with mode 3 (the
  // old host is not waited for) and choose the lowest identifier.
  for (u32 m : {b, c}) machines_->As(m, [&] { NetSession::BeginPeerChoice(Session(m), 3); });
  u32 handover = 0;
  for (; handover < 60; ++handover) {
    FramesOf({b, c}, 1);
    if (S(Session(b)).hostPeer != 0 && S(Session(b)).hostPeer == S(Session(b)).localPeer) {
      bool c_follows = false;
      machines_->As(c, [&] {
        c_follows = HostHandover::GetState() == host_handover_state::kNone &&
                    NetPeer::At(S(Session(c)).hostPeer).peerId == NetPeer::At(S(Session(b)).localPeer).peerId;
      });
      bool b_done = false;
      machines_->As(b, [&] { b_done = HostHandover::GetState() == host_handover_state::kNone; });
      if (c_follows && b_done) break;
    }
  }
  ASSERT_LT(handover, 60u) << "the handover completed";
  EXPECT_NE(S(Session(b)).flags & NetSessionRecord::kFlagHost, 0) << "b hosts";
  // b dropped the old host, which never acknowledged.
  const u32 old_at_b = NetSession::GetPeerById(Session(b), NetPeer::At(S(Session(a)).localPeer).peerId);
  EXPECT_TRUE(old_at_b == 0 || NetPeer::At(old_at_b).linkState == NetPeerState::kClosed);

  const auto after = PlatformSessions().at(0);
  EXPECT_EQ(after.id, before.id) << "the same platform session";
  EXPECT_EQ(after.migrations, 1u) << "b took it over; c followed";
  EXPECT_NE(after.hostAddress, before.hostAddress);
  const PlatformSessionHandleView* bh = HandleOf(after, HandleValue(b));
  ASSERT_NE(bh, nullptr);
  EXPECT_TRUE(bh->host);
  EXPECT_EQ(std::memcmp(PlatformSessionLink::At(Link(c)).task.base.sessionInfo,
                        PlatformSessionLink::At(Link(b)).task.base.sessionInfo, 60),
            0)
      << "c migrated to the information b sent";
}

}  // namespace

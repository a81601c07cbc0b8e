/*
 * Runs a network session's platform session against the scripted online platform and checks what
 * reaches it: property writes, the create call, the listener, joins and leaves. The fixture builds
 * the session in guest memory with one local player and finds the task through the session's
 * platform link. A test then changes settings, peers or local players, runs some frames, and
 * compares the platform's records with the task's own fields. Frames have to run between a change
 * and its check, since requests are advanced once per frame.
 */
#include "port/game/net/online/online_session_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using T = OnlineSessionTask;
namespace ts = session_task_state;

// A settings word from its fields: the player limit (less 2), the private
// slots (bits 53-55), the extra public slots (bits 50-52) and bit 35.
u64 Settings(u32 limit, u32 reserved, u32 extra, bool bit35 = false) {
  // The fields are shifted but not masked, so each must fit its width: at most 7 for the private
  // and extra slots, 15 for the limit. Settings(2, 0, 0) stands for 2 + 2 = 4 players, and
  // Settings(15, 0, 7) for 15 + 2 + 7 = 24 public slots.
  return u64{limit} << 60 | u64{reserved} << 53 | u64{extra} << 50 | (bit35 ? u64{1} << 35 : 0);
}

class OnlineSessionTaskTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    PlatformScriptRequests("", RequestOutcome::Success());
    NewSession();
  }
  // Reserves new memory and repoints all three addresses, so that the helpers act on the newest
  // session. A test may call it again to start a case from a fresh record.
  void NewSession() {
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize, 16));
    link_ = session_ + offsetof(NetSessionRecord, platform);
    task_ = PlatformSessionLink::TaskOf(link_);
    S().localPlayers.count = 1;
    S().localPlayers.entries[0].userIndex = 0;
    Store<u64>(LocalPlayerList::GetUserId(Players(), 0), 0x0009000000000001ull);
  }
  NetSessionRecord& S() { return NetSessionRecord::At(session_); }
  T& Task() { return T::At(task_); }
  u32 Players() { return session_ + offsetof(NetSessionRecord, localPlayers); }
  void Frame() {
    // Requests advance before the update, so the task can see a request that ends here within the
    // same frame.
    PlatformAdvanceRequests();
    PlatformSessionLink::Update(link_);
  }
  // Hosts with the settings and runs frames until the platform session
  // exists; the network session is then active.
  void Host(u64 settings, u32 closed = 0) {
    S().settings = settings;
    PlatformSessionLink::BeginHost(link_, Players(), session_, closed);
    for (int i = 0; i < 40 && PlatformSessionLink::IsRunning(link_) == 0; ++i) Frame();
    // A failed assertion leaves only this helper, not the test that called it; the session is then
    // not made active.
    ASSERT_EQ(PlatformSessionLink::IsRunning(link_), 1u);
    S().state = NetSessionState::kActive;
  }
  // A remote peer with `players` players, ids from `first_id` on.
  u32 AddPeer(u16 id, u32 players, u64 first_id, u32 mode = 0) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer& p = NetPeer::At(peer);
    p.peerId = id;
    p.linkState = NetPeerState::kLinked;
    p.playerCount = players;
    p.mode = mode;
    for (u32 k = 0; k < players; ++k) {
      p.players[k].playerId = static_cast<u16>(id + k);
      const u64 uid = first_id + k;
      // The id is stored high byte first: 0x0009000000000010 becomes 00 09 00 00 00 00 00 10, with
      // k = 0 and b = 7 giving the final 10.
      for (u32 b = 0; b < 8; ++b) p.players[k].userId[b] = static_cast<u8>(uid >> (56 - 8 * b));
    }
    NetSession::SortPeers(session_);
    return peer;
  }
  const PlatformSessionHandleView& Handle() {
    // The views are kept in a member because the returned reference points into them. The next
    // call replaces them, so a reference from an earlier call must not be used after it.
    views_ = PlatformSessions();
    EXPECT_EQ(views_.size(), 1u);
    EXPECT_EQ(views_.at(0).handles.size(), 1u);
    return views_.at(0).handles.at(0);
  }
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : PlatformSessionCalls()) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }

  orv::testing::ImageBuilder image_;
  u32 session_ = 0, link_ = 0, task_ = 0;
  std::vector<PlatformSessionView> views_;
};

// Each case changes one thing against the open one: closing adds 0x300 to the create flags (0x3F
// becomes 0x33F), and turning join in progress off adds 0x400 (0x43F). All three create four
// public slots, from a limit field of 2 plus 2.
TEST_F(OnlineSessionTaskTest, TheBeginPublishesNineWritesBeforeTheCreateWithItsFlags) {
  struct Case {
    const char* name;
    u64 settings;
    u32 closed;
    u32 flags;
    u8 joinContext;
    bool openSlotsZero;
  };
  const Case cases[] = {
      {"open", Settings(2, 0, 0), 0, 0x3F, 1, false},
      {"closed", Settings(2, 0, 0), 1, 0x33F, 1, true},
      {"join in progress off (bit 35)", Settings(2, 0, 0, true), 0, 0x43F, 0, false},
  };
  for (const Case& c : cases) {
    // A session record of its own for each case; the service's records
    // are read from where they stood before it.
    NewSession();
    // The platform's lists keep growing over the cases, so the sizes are noted first and only what
    // comes after them is compared.
    const size_t writes_before = PlatformUserWrites().size();
    const size_t calls_before = PlatformSessionCalls().size();
    S().settings = c.settings;
    S().state = NetSessionState::kConnecting;  // the open-slot queries answer
    PlatformSessionLink::BeginHost(link_, Players(), session_, c.closed);
    for (int i = 0; i < 40 && PlatformSessionLink::IsRunning(link_) == 0; ++i) Frame();
    const auto all = PlatformUserWrites();
    const std::vector<PlatformUserWrite> writes(all.begin() + static_cast<long>(writes_before), all.end());
    ASSERT_EQ(writes.size(), 9u) << c.name;
    EXPECT_EQ(writes[0], (PlatformUserWrite{0, false, 0x800A, {0, 0, 0, c.joinContext}})) << c.name;
    EXPECT_EQ(writes[1], (PlatformUserWrite{0, false, 0x800B, {0, 0, 0, 1}})) << c.name;
    for (u32 i = 2; i < 9; ++i) EXPECT_EQ(writes[i].id, 0x20000008u) << c.name;
    EXPECT_EQ(writes[4].value[3] == 0, c.openSlotsZero) << c.name << ": the open slots";
    const auto calls = PlatformSessionCalls();
    ASSERT_EQ(calls.size(), calls_before + 1) << c.name << ": the create came after the writes, and alone";
    EXPECT_EQ(calls.back(), fmt::format("OnlineSessionCreate flags={:#x} user=0 public=4 private=0", c.flags))
        << c.name;
  }
}

// 300 is 0x12C, whose low byte is 0x2C, or 44. Both kept bytes are therefore 44, but the writes
// differ: the first carries 44 alone, the second 1 * 256 + 44 = 300.
TEST_F(OnlineSessionTaskTest, ASetterWritesItsValueAndKeepsTheLowByte) {
  Host(Settings(2, 0, 0));
  const size_t before = PlatformUserWrites().size();
  T::SetPublishedOpenSlots(task_, 300);
  T::SetPublished33to34(task_, 300);
  EXPECT_EQ(Task().publishedOpenSlots, 44);
  EXPECT_EQ(Task().published33to34, 44);
  for (int i = 0; i < 4; ++i) Frame();
  const auto writes = PlatformUserWrites();
  ASSERT_GE(writes.size(), before + 2);
  EXPECT_EQ(writes[before].value, (std::vector<u8>{0, 0, 0, 44}));
  EXPECT_EQ(writes[before + 1].value, (std::vector<u8>{0, 0, 1, 44}));
}

TEST_F(OnlineSessionTaskTest, TheListenerAndTheClosedStateFollowThePlayerLimit) {
  Host(Settings(0, 0, 0));  // two players
  Frame();
  auto listen = PlatformQosListens().at(0);
  EXPECT_EQ(listen.flags, 13u);
  // The data: a zero byte, then the slot information as the session writes it.
  const u32 writer = image_.Reserve(sizeof(BitWriter) + 64, 8);
  // One reservation holds the writer and, directly after it, the 64-byte buffer it fills; the
  // bytes are read back from that same address.
  BitWriter::Construct(writer, writer + sizeof(BitWriter), 64);
  BitWriter::Write(writer, 0, 8);
  NetSession::WriteSlotInfo(session_, writer);
  std::vector<u8> expected(BitWriter::GetByteCount(writer));
  tol::memory::Read(expected.data(), writer + sizeof(BitWriter), static_cast<u32>(expected.size()));
  EXPECT_EQ(listen.data, expected);
  EXPECT_EQ(listen.data.at(0), 0);

  const u32 a = AddPeer(8, 1, 0x0009000000000010ull);
  AddPeer(12, 1, 0x0009000000000020ull);
  for (int i = 0; i < 4; ++i) Frame();
  listen = PlatformQosListens().at(0);
  EXPECT_EQ(listen.flags, 2u) << "at the limit the listener stops";
  EXPECT_TRUE(listen.data.empty());
  // 0x300 are the same bits that a session created closed has in its flags, so this shows an
  // existing session being closed by a change.
  EXPECT_EQ(Handle().flags & 0x300, 0x300u) << "the session closed";
  NetPeer::At(a).linkState = NetPeerState::kClosed;
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_EQ(PlatformQosListens().at(0).flags, 13u);
  EXPECT_EQ(Handle().flags & 0x300, 0u) << "one leaving reopens it";
}

// The first settings leave a public slot for the user; the second make all four slots private. The
// user has to leave once and join again, which is why more frames run here, and the single leave
// call shows that it doesn't move back and forth.
TEST_F(OnlineSessionTaskTest, WithNoPublicSlotsALocalUserMovesToAPrivateOne) {
  Host(Settings(2, 1, 0));
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(Handle().members.size(), 1u);
  EXPECT_FALSE(Handle().members[0].privateSlot);
  S().settings = Settings(2, 4, 0);  // four private slots of four
  for (int i = 0; i < 8; ++i) Frame();
  ASSERT_EQ(Handle().members.size(), 1u);
  EXPECT_TRUE(Handle().members[0].privateSlot);
  EXPECT_EQ(Calls("OnlineSessionLeaveByIndex").size(), 1u);
}

// One local and four remote players fit eight slots. With three slots, the local user keeps one
// and two remain for remote players, so two of the four must go.
TEST_F(OnlineSessionTaskTest, PublicOverflowSendsTheLastJoinedAwayFirst) {
  Host(Settings(6, 0, 0));  // eight public slots
  AddPeer(8, 2, 0x0009000000000010ull);
  AddPeer(12, 2, 0x0009000000000020ull);
  for (int i = 0; i < 4; ++i) Frame();
  ASSERT_EQ(Task().remoteCount, 4);
  S().settings = Settings(1, 0, 0);  // three public slots: one local user, two remote too many
  for (int i = 0; i < 6; ++i) Frame();
  const auto leaves = Calls("OnlineSessionLeave ");
  // The trailing space in the prefix keeps OnlineSessionLeaveByIndex calls out. In the text, the
  // name takes 18 characters and the first argument starts at 19, so a search from 20 finds the
  // space behind that argument and leaves the user ids.
  ASSERT_FALSE(leaves.empty());
  // Peers sort by descending id: 12's players joined first.
  EXPECT_EQ(leaves[0].substr(leaves[0].find(' ', 20) + 1), "0x0009000000000011 0x0009000000000010");
  EXPECT_EQ(Task().remoteCount, 2);
}

// Sixteen remote players meet a table of 15, and four local users a table of 2. The 17 that join
// are fewer than the 24 slots, so it is the tables that stop the joining and not a lack of slots.
TEST_F(OnlineSessionTaskTest, TheJoinedTablesStopAtTheirCapacity) {
  Host(Settings(15, 0, 7));  // twenty-four public slots
  for (u16 p = 0; p < 8; ++p) AddPeer(static_cast<u16>(8 + 4 * p), 2, 0x0009000000000100ull + 16 * p);
  S().localPlayers.count = 4;
  for (u32 i = 1; i < 4; ++i) S().localPlayers.entries[i].userIndex = static_cast<u8>(i);
  // These bytes directly follow the fifteen two-byte handles (664 + 30 = 694), where a sixteenth
  // handle would go.
  const u8 canary = Task().padding694[0];
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_EQ(Task().remoteCount, T::kMaxRemote);
  EXPECT_EQ(Task().localCount, T::kMaxLocal);
  EXPECT_EQ(Task().padding694[0], canary);
  EXPECT_EQ(Handle().members.size(), T::kMaxLocal + T::kMaxRemote);
}

TEST_F(OnlineSessionTaskTest, AResetCancelsWhatRunsAndHandsTheSessionOn) {
  Host(Settings(2, 0, 0));
  // Scripted only after hosting has finished, since hosting needs its own requests to succeed.
  PlatformScriptRequests("", RequestOutcome::Never());
  T::SetPublishedOpenSlots(task_, 1);
  Frame();  // the write starts and never ends
  EXPECT_GT(PlatformRunningRequestCount(), 0u);
  PlatformSessionLink::Reset(link_);
  EXPECT_EQ(Task().taskState, ts::kIdle);
  EXPECT_EQ(Task().base.handle, 0u);
  EXPECT_EQ(Task().queue.count, 0);
  // The property write was still running before the reset, so a count of 1 means that it was
  // cancelled and that the deletion, which doesn't end under this script either, took its place.
  EXPECT_EQ(PlatformRunningRequestCount(), 1u) << "only the deletion runs";
}

}  // namespace

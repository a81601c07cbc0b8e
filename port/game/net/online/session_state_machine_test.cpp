/*
 * Drives the session state machine in guest memory with hand-made peers, member lists and
 * bit-packed messages, then checks phases, hook calls and queued traffic. SetUp builds one active
 * session with a local peer, and a machine whose class table mixes its real slots with recorded
 * ones. Tests pick the host with Host, fill the list with Members, and call the machine's
 * functions directly or through Step. Incoming traffic is written by Report and Control; outgoing
 * traffic is read back by Pushed or from the packet buffers.
 */
#include "port/game/net/online/session_state_machine.h"

#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/random/random.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/wire_builder.h"

namespace {

using M = SessionStateMachineRecord;
namespace ssm = SessionStateMachine;
using orv::testing::RecordingClass;

// Holds guest addresses rather than pointers: session_, local_ and machine_ are 0 until SetUp has
// run, and Mx() and S() turn them into record references at the moment of use.
class SessionStateMachineTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
    session_ = NetSession::Construct(image_.Reserve(NetSession::kSize));
    GetOnlineState().netSession = session_;
    NetSessionRecord& s = NetSessionRecord::At(session_);
    s.state = NetSessionState::kActive;
    local_ = AddPeer(0x0008);
    s.localPeer = local_;
    hooks_ = std::make_unique<RecordingClass>(image_);
    // The base class with the hooks recorded.
    std::vector<u32> slots;
    for (u32 i = 0; i < ssm::kClassSlots; ++i) {
      // Slots 3 to 10 come from the recording table and the rest from the machine's own, so Step
      // runs real code while the hooks it calls are merely logged.
      const u32 from = i >= 3 && i <= 10 ? hooks_->table() : ssm::ClassTable();
      slots.push_back(Load<u32>(from + 4 * i));
    }
    machine_ = image_.Reserve(ssm::kSize);
    ssm::Construct(machine_);
    // Goes in after Construct, so that the mixed table is the one in force from Attach onwards.
    M::At(machine_).classTable = image_.DispatchTable(slots);
    ssm::Attach(machine_, session_);
  }
  void TearDown() override {
    // The recorder was built on image_, so it goes while the guest environment is still up.
    hooks_.reset();
    GuestTest::TearDown();
  }
  M& Mx() { return M::At(machine_); }
  NetSessionRecord& S() { return NetSessionRecord::At(session_); }
  // Returns the peer's guest address, which tests go on using after later AddPeer calls have
  // sorted the peers again. A player count of 2 gives the peer two handles, its id and the id with
  // the low bit set: 0x0010 and 0x0011 both lead to the peer added as 0x0010.
  u32 AddPeer(u16 id, u32 link = NetPeerState::kLinked) {
    const u32 peer = NetSession::AllocatePeer(session_);
    NetPeer& p = NetPeer::At(peer);
    p.peerId = id;
    p.playerCount = 2;
    p.linkState = link;
    // Runs after the fields are filled, so that the sort sees the new peer's final values.
    NetSession::SortPeers(session_);
    return peer;
  }
  // Keeps the host peer and the host flag in agreement. The flag stands for this side being the
  // host, so naming a remote peer has to clear it again.
  void Host(u32 host_peer) {
    S().hostPeer = host_peer;
    if (host_peer == local_) {
      S().flags |= NetSessionRecord::kFlagHost;
    } else {
      S().flags &= static_cast<u8>(~NetSessionRecord::kFlagHost);
    }
  }
  // Restarts the list from index 0 but writes just the handle and the reported state. The sequence
  // part of an entry survives from an earlier call, so a test that refills the list must go on
  // with fresh sequence numbers.
  void Members(std::initializer_list<u16> handles, u32 state = 0) {
    Mx().memberCount = 0;
    for (u16 h : handles) {
      SessionStateEntry& e = Mx().members[Mx().memberCount++];
      e.handle = h;
      e.reportedState = state;
    }
  }
  // The payload bits of every reliable message queued for the peer.
  static std::vector<std::vector<u32>> Pushed(u32 peer) {
    std::vector<std::vector<u32>> out;
    const ReliableSender& s = NetPeer::At(peer).sender;
    for (u32 i = 0; i < s.queued; ++i) {
      const ReliableEntry& e = s.entries[i];
      std::vector<u32> bits;
      // Skips the sequence bits at the front of the entry and unpacks the rest with the highest
      // bit of a byte first: bit 10 is in byte 1, shifted down by 5.
      for (u32 b = ReliableSender::kSequenceBits; b < e.writer.position; ++b)
        bits.push_back((e.buffer[b / 8] >> (7 - b % 8)) & 1);
      out.push_back(bits);
    }
    return out;
  }
  // Reads n bits, highest first, and moves `at` past them. Beyond the end it yields zeros instead
  // of failing, so tests check the size of the message before they take fields from it.
  static u32 Take(const std::vector<u32>& bits, u32& at, u32 n) {
    u32 v = 0;
    for (u32 i = 0; i < n; ++i, ++at) v = (v << 1) | (at < bits.size() ? bits[at] : 0u);
    return v;
  }
  // A reader over the bits `write` puts into a fresh writer.
  template <typename F>
  u32 Reader(F&& write) {
    const u32 writer = image_.Reserve(sizeof(BitWriter));
    BitWriter::Construct(writer, image_.Reserve(256), 256);
    write(writer);
    const u32 reader = image_.Reserve(sizeof(BitReader));
    // The reader gets the written length in bits, not the 256 bytes of the buffer, so a message
    // can end in the middle of a byte.
    BitReader::Init(reader, BitWriter::GetData(writer), BitWriter::GetPosition(writer), false);
    return reader;
  }
  // A status report from the member: `sequence` and the bits after it.
  template <typename F>
  void Report(u32 peer, u32 sequence, F&& body) {
    ssm::ReceiveStatus(machine_, Reader([&](u32 w) {
                         BitWriter::Write(w, sequence, 10);
                         body(w);
                       }),
                       peer);
  }
  // Builds a control message from value and width pairs. The first pair is the message kind,
  // written in 2 bits whatever width it names; the one-bit epoch mark follows, then the other
  // pairs in order.
  u32 Control(u32 peer, std::initializer_list<std::pair<u32, u32>> fields, u32 mark = 0) {
    const u32 reader = Reader([&](u32 w) {
      BitWriter::Write(w, fields.begin()->first, 2);
      BitWriter::Write(w, mark, 1);
      for (auto it = fields.begin() + 1; it != fields.end(); ++it) BitWriter::Write(w, it->first, it->second);
    });
    ssm::ReceiveControlMessage(reader, peer, machine_);
    return reader;
  }
  size_t HookCalls(u32 slot) const { return hooks_->CallsTo(slot).size(); }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<RecordingClass> hooks_;
  u32 session_ = 0, local_ = 0, machine_ = 0;
};

TEST_F(SessionStateMachineTest, ReportsGoOutEverySendPeriod) {
  struct Case {
    u32 period;
    std::vector<u32> ticks;
  } cases[] = {{0, {0, 4, 8}}, {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, {3, {0, 3, 6, 9}}};
  Host(local_);
  for (const Case& c : cases) {
    Mx().state = SessionPhase::kTurnsBegun;  // no start flag: no turns run, turnsLeft 0 asks for the payload
    // The period sits above the two counter bits, so this also starts the count at 0. Period 3
    // stores 12 and reports at steps 0, 3, 6 and 9; period 0 lets the count run through four,
    // which gives 0, 4 and 8.
    Mx().tick = static_cast<u8>(c.period << 2);
    hooks_->Clear();
    std::vector<u32> ticks;
    for (u32 t = 0; t < 10; ++t) {
      // A report shows itself by its payload hook, so comparing the call count around the step
      // tells which step sent one.
      const size_t before = HookCalls(ssm::kWriteStatusPayloadSlot);
      GuestVirtualCall<void>(machine_, ssm::kStepSlot);
      if (HookCalls(ssm::kWriteStatusPayloadSlot) != before) ticks.push_back(t);
    }
    EXPECT_EQ(ticks, c.ticks) << "period " << c.period;
  }
  // Detached, nothing runs and the counter stands.
  ssm::Detach(machine_);
  Mx().tick = 1;
  ssm::Step(machine_);
  EXPECT_EQ(Mx().tick, 1);
}

TEST_F(SessionStateMachineTest, TheHostRefreshesAnEmptyListAndSendsNothing) {
  Host(local_);
  Mx().state = SessionPhase::kRefreshingList;
  Mx().sharedValue = 0x1234;
  ssm::Step(machine_);
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 0u) << "list not established";
  Mx().flags = M::kFlagListEstablished;
  // Seeding twice with the same number lets the test draw the value first and then have Step draw
  // it again. The shared value is the low 16 bits of that draw.
  RandomSeed(77);
  const u32 expected = RandomNext() & 0xFFFF;
  RandomSeed(77);
  ssm::Step(machine_);
  EXPECT_EQ(Mx().flags & M::kFlagParity, M::kFlagParity);
  EXPECT_EQ(Mx().sharedValue, expected);
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 1u);
  EXPECT_EQ(NetPeer::At(local_).sender.queued, 0);
}

TEST_F(SessionStateMachineTest, ALinkedUnfinishedMemberHoldsTheRefreshUntilItsPeerLeaves) {
  Host(local_);
  const u32 a = AddPeer(0x0010), b = AddPeer(0x0014), c = AddPeer(0x0018);
  Members({0x0008, 0x0010, 0x0014, 0x0018}, ssm::kFinished);
  // Index 2 is 0x0014, peer b. It has reported its finish but is not marked finished, and that one
  // entry is enough to hold the refresh for all three steps.
  Mx().members[2].reportedState = ssm::kReportedFinish;
  Mx().state = SessionPhase::kRefreshingList;
  Mx().flags = M::kFlagListEstablished;
  for (u32 i = 0; i < 3; ++i) ssm::Step(machine_);
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 0u);
  EXPECT_EQ(Mx().memberCount, 4);
  // Closing the link, with the reported state untouched, both releases the refresh and drops b's
  // entry from the list.
  NetPeer::At(b).linkState = NetPeerState::kClosed;
  ssm::Step(machine_);
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 1u);
  ASSERT_EQ(Mx().memberCount, 3);
  EXPECT_EQ(Mx().members[0].handle, 0x0008);
  EXPECT_EQ(Mx().members[1].handle, 0x0010);
  EXPECT_EQ(Mx().members[2].handle, 0x0018);
  // Each remaining member got the new list; the local peer too, as a member.
  for (u32 peer : {a, c}) ASSERT_EQ(Pushed(peer).size(), 1u);
  EXPECT_EQ(Pushed(b).size(), 0u);
}

TEST_F(SessionStateMachineTest, TheListSentToAMemberNamesTheHostInItsPlace) {
  Host(local_);
  const u32 addressee = AddPeer(0x0104);
  AddPeer(0x000C);
  Members({0x000C, 0x0104, 0x0105, 0x0008});
  Mx().sharedValue = 0xBEEF;
  Mx().flags = M::kFlagParity;
  // The message has one bit for the epoch mark, so a host mark of 3 is expected there as 1.
  S().hostMark = 3;
  // SendMemberList is given the guest address of a handle field inside the list, here that of
  // entry 1, and not the handle's value.
  const u32 handle = machine_ + offsetof(M, members) + sizeof(SessionStateEntry) + offsetof(SessionStateEntry, handle);
  ssm::SendMemberList(machine_, handle);
  const auto pushed = Pushed(addressee);
  ASSERT_EQ(pushed.size(), 1u);
  const std::vector<u32>& bits = pushed[0];
  // The head takes 2 + 1 + 1 + 4 + 16 = 24 bits for kind, mark, parity, count and shared value;
  // four handles of 16 bits bring the message to 88.
  ASSERT_EQ(bits.size(), 24u + 16 * 4);
  u32 at = 0;
  EXPECT_EQ(Take(bits, at, 2), ssm::kMemberList);
  EXPECT_EQ(Take(bits, at, 1), 1u) << "epoch mark";
  EXPECT_EQ(Take(bits, at, 1), 1u) << "parity";
  EXPECT_EQ(Take(bits, at, 4), 4u);
  EXPECT_EQ(Take(bits, at, 16), 0xBEEFu);
  // Entry 1, the addressee's 0x0104, is replaced by the host's 0x0008. The second player of the
  // same peer, 0x0105, goes out unchanged, and so does the host's own entry.
  const u32 expected[] = {0x000C, 0x0008, 0x0105, 0x0008};
  for (u32 h : expected) EXPECT_EQ(Take(bits, at, 16), h);
}

TEST_F(SessionStateMachineTest, AMemberListIsAdoptedInPhaseOneAndKeptAsideLater) {
  const u32 host = AddPeer(0x0020);
  Host(host);
  // Gives the entry a remembered sequence, to show that adoption forgets it: kHasLast gives way to
  // kAcceptRepeat while the unrelated low bit stays.
  Mx().members[1].sequence.flags = channel_flag::kHasLast | 0x01;
  Control(host, {{1, 2}, {1, 1}, {3, 4}, {0x4242, 16}, {0x0020, 16}, {0x0008, 16}, {0x0009, 16}});
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 1u);
  ASSERT_EQ(Mx().memberCount, 3);
  EXPECT_EQ(Mx().sharedValue, 0x4242);
  EXPECT_EQ(Mx().flags & M::kFlagParity, M::kFlagParity);
  // Entry 0 is the host's own handle, 0x0020, which is why it gets kHostListed here. After the
  // later refresh the same handle is set to kListed.
  EXPECT_EQ(Mx().members[0].reportedState, ssm::kHostListed);
  EXPECT_EQ(Mx().members[2].handle, 0x0009);
  EXPECT_EQ(Mx().members[1].sequence.flags, channel_flag::kAcceptRepeat | 0x01);
  // In phase 4 the same kind of list only waits for the refresh.
  Mx().state = SessionPhase::kTakingTurns;
  // Two handles with shared value 0x7777 arrive during turns. They land in the pending fields, and
  // the three members with 0x4242 stay in force.
  Control(host, {{1, 2}, {0, 1}, {2, 4}, {0x7777, 16}, {0x0020, 16}, {0x0030, 16}});
  EXPECT_EQ(Mx().memberCount, 3);
  EXPECT_EQ(Mx().sharedValue, 0x4242);
  EXPECT_EQ(Mx().pendingCount, 2);
  EXPECT_EQ(Mx().pendingValue, 0x7777);
  EXPECT_EQ(Mx().pendingHandles[1], 0x0030);
  // The refresh adopts it once the host's entry shows phase 2 to 4.
  Mx().state = SessionPhase::kRefreshingList;
  Mx().flags |= M::kFlagListEstablished;
  // A host entry marked finished does not release the pending list, so the first refresh leaves
  // the three members in place.
  Mx().members[0].reportedState = ssm::kFinished;
  ssm::RefreshMemberList(machine_);
  EXPECT_EQ(Mx().memberCount, 3);
  Mx().members[0].reportedState = ssm::kReportedInTurn;
  ssm::RefreshMemberList(machine_);
  ASSERT_EQ(Mx().memberCount, 2);
  EXPECT_EQ(Mx().sharedValue, 0x7777);
  EXPECT_EQ(Mx().members[1].handle, 0x0030);
  EXPECT_EQ(Mx().members[0].reportedState, ssm::kListed);
  EXPECT_EQ(Mx().flags & M::kFlagParity, 0) << "flipped";
  // An empty list in phase 1 empties the list and still tells the class.
  Mx().state = SessionPhase::kWaitingForList;
  Control(host, {{1, 2}, {0, 1}, {0, 4}, {0x0101, 16}});
  EXPECT_EQ(Mx().memberCount, 0);
  EXPECT_EQ(Mx().sharedValue, 0x0101);
  // The three calls are the first adoption, the refresh that took the pending list, and the empty
  // list; the message kept aside made none.
  EXPECT_EQ(HookCalls(ssm::kOnMemberListChangedSlot), 3u);
}

TEST_F(SessionStateMachineTest, HostileControlMessagesChangeNothing) {
  const u32 host = AddPeer(0x0020);
  const u32 other = AddPeer(0x0030);
  Host(host);
  struct Case {
    const char* what;
    u32 from;
    u32 count;
    u32 mark;
  } cases[] = {
      {"fifteen members", host, 15, 0},
      {"from a peer that is not the host", other, 2, 0},
      {"from no peer", 0, 2, 0},
      {"of another epoch", host, 2, 1},
  };
  for (const Case& c : cases) {
    // The body is the same in each case and names two handles; sender, count and mark vary. A
    // fresh session expects mark 0, so mark 1 belongs to another epoch.
    Control(c.from, {{1, 2}, {1, 1}, {c.count, 4}, {0x5555, 16}, {0x0020, 16}, {0x0030, 16}}, c.mark);
    EXPECT_EQ(Mx().memberCount, 0) << c.what;
    EXPECT_EQ(Mx().sharedValue, 0) << c.what;
    // The first case comes from the real host with the right mark, so kinds 2 and 3 would be valid
    // messages there. They are sent for the other cases alone.
    if (c.from == host && c.mark == 0) continue;
    Control(c.from, {{2, 2}}, c.mark);
    Control(c.from, {{3, 2}}, c.mark);
  }
  EXPECT_TRUE(hooks_->calls().empty());
}

TEST_F(SessionStateMachineTest, TurnsCountDownWhenEveryLinkedMemberIsReady) {
  Host(local_);
  const u32 a = AddPeer(0x0010);
  const u32 gone = AddPeer(0x0014);
  Members({0x0008, 0x0010, 0x0011, 0x0014}, ssm::kReportedReady);
  // This entry is not ready, but its peer is closed on the next line, so it must not hold the turn
  // back.
  Mx().members[3].reportedState = ssm::kListed;
  NetPeer::At(gone).linkState = NetPeerState::kClosed;
  Mx().state = SessionPhase::kTurnsBegun;
  Mx().turnsLeft = 1;
  ssm::RunTurns(machine_);
  EXPECT_EQ(Mx().turnsLeft, 1) << "start flag clear";
  Mx().flags = M::kFlagStart;
  ssm::RunTurns(machine_);
  EXPECT_EQ(Mx().turnsLeft, 0);
  EXPECT_EQ(Mx().state, SessionPhase::kTakingTurns);
  EXPECT_EQ(HookCalls(ssm::kOnTurnSlot), 1u);
  // One turn message per linked entry: the peer with two entries gets two.
  EXPECT_EQ(Pushed(a).size(), 2u);
  EXPECT_EQ(Pushed(gone).size(), 0u);
  EXPECT_EQ(ssm::IsPhaseComplete(machine_), 1u);
  // The next report says in turn, none left, with a payload.
  Mx().tick = 0;
  ssm::SendTurnStatus(machine_);
  const u32 data = machine_ + offsetof(M, packetBuffer);
  // Reads 11 bits starting after the 10-bit sequence: 0 for no finish, 1 for in turns, eight bits
  // of turns left, here 0, and a last 1 for a payload.
  EXPECT_EQ(GetBufferBits(11, data, 10), 0b01000000001u);
  // A member whose reports are missing holds the turn back...
  Mx().turnsLeft = 5;
  Mx().members[1].reportedState = ssm::kListed;
  ssm::RunTurns(machine_);
  EXPECT_EQ(Mx().turnsLeft, 5);
  // ...until every member's peer has gone.
  for (u32 peer : {a, local_}) NetPeer::At(peer).linkState = NetPeerState::kClosed;
  // With no linked member left there is nobody to wait for, and the answer is yes although entry 1
  // still stands at kListed.
  EXPECT_EQ(ssm::AllMembersInTurns(machine_), 1u);
}

TEST_F(SessionStateMachineTest, PhaseTwoWithTheStartFlagRunsATurnInTheSameTick) {
  Host(local_);
  Mx().state = SessionPhase::kWaitingForStart;
  Mx().turnsPerCycle = 6;
  Mx().tick = 1;  // no report this tick
  ssm::Step(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kWaitingForStart);
  Mx().flags = M::kFlagStart;
  ssm::Step(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kTakingTurns);
  // The start flag loads the count from turnsPerCycle and a turn is taken at once, so 6 has become
  // 5 by the end of the step. The empty member list holds nothing back.
  EXPECT_EQ(Mx().turnsLeft, 5);
}

TEST_F(SessionStateMachineTest, TurnReportsShortenTheCountToTheMostAdvancedMember) {
  const u32 peer = AddPeer(0x0010);
  Host(local_);
  // In the phases that accept it, a count more than two above the reported one drops to one above
  // it: 13 against 10 becomes 11, while 12 stays. Latency lowers the reported count first: 50 ms
  // make 10 into 7, so 13 becomes 8.
  struct Case {
    u32 c;
    u16 latency;
    u8 turns_left;
    SessionPhase phase;
    u8 expected;
  } cases[] = {
      {10, 0, 13, SessionPhase::kTakingTurns, 11},
      {10, 0, 12, SessionPhase::kTakingTurns, 12},
      {0, 0, 3, SessionPhase::kTurnsBegun, 1},
      {10, 50, 13, SessionPhase::kTakingTurns, 8},  // 50 ms are three turns behind
      {10, 0, 13, SessionPhase::kFinishing, 13},    // only while waiting for the start or in turns
  };
  // Runs on across the cases, because Members keeps the entry's last sequence and a repeated
  // number would be dropped.
  u32 sequence = 1;
  for (const Case& c : cases) {
    Members({0x0010});
    Mx().state = c.phase;
    Mx().turnsLeft = c.turns_left;
    NetPeer::At(peer).latencyMs = c.latency;
    Report(peer, sequence++, [&](u32 w) {
      BitWriter::Write(w, 0, 1);
      BitWriter::Write(w, 1, 1);
      BitWriter::Write(w, c.c, 8);
      BitWriter::Write(w, 0, 1);
    });
    EXPECT_EQ(Mx().turnsLeft, c.expected) << c.c << " " << c.turns_left;
    EXPECT_EQ(Mx().members[0].reportedState, ssm::kReportedInTurn);
  }
}

TEST_F(SessionStateMachineTest, ReportsAreTakenOncePerSequenceFromListedFirstPlayers) {
  const u32 peer = AddPeer(0x0010);
  const u32 stranger = AddPeer(0x0040);
  Host(local_);
  Members({0x0010, 0x0011});
  Mx().state = SessionPhase::kTurnsBegun;
  // Clears kHasLast and kAcceptRepeat, so 7 counts as new the first time and as a repeat the
  // second time.
  Mx().members[0].sequence.flags = 0;
  auto finish = [&](u32 from, u32 seq) {
    Report(from, seq, [&](u32 w) {
      BitWriter::Write(w, 1, 1);
      BitWriter::Write(w, 0xA, 4);
    });
  };
  finish(peer, 7);
  finish(peer, 7);
  // Peer 0x0040 has no entry in the list, so its report reaches no hook. It also uses up nothing:
  // the listed peer's own report 8 is still accepted below.
  finish(stranger, 8);
  ASSERT_EQ(HookCalls(ssm::kReadStatusPayloadSlot), 1u);
  EXPECT_EQ(hooks_->CallsTo(ssm::kReadStatusPayloadSlot)[0].r[1], 0u) << "member index";
  EXPECT_EQ(Mx().members[0].reportedState, ssm::kReportedFinish);
  // Entry 1 is the second player of the same peer, and a report moves the first player's entry
  // alone.
  EXPECT_EQ(Mx().members[1].reportedState, 0u);
  // A ready report with no payload; in phase 6 reports are taken and ignored.
  Report(peer, 8, [](u32 w) { BitWriter::Write(w, 0, 3); });
  EXPECT_EQ(Mx().members[0].reportedState, ssm::kReportedReady);
  Mx().state = SessionPhase::kRefreshingList;
  finish(peer, 9);
  EXPECT_EQ(Mx().members[0].reportedState, ssm::kReportedReady);
  // The sequence is recorded even though the phase leaves the state alone, so the same report
  // could not take effect later.
  EXPECT_EQ(Mx().members[0].sequence.lastSequence, 9);
}

TEST_F(SessionStateMachineTest, OneMemberPerReportWalksTheCursor) {
  Host(local_);
  const u32 peers[] = {AddPeer(0x0010), AddPeer(0x0014), AddPeer(0x0018)};
  Members({0x0010, 0x0014, 0x0018});
  Mx().flags = M::kFlagOneMemberPerReport;
  Mx().state = SessionPhase::kTurnsBegun;
  Mx().turnsLeft = 4;
  // Puts the cursor at 2, the last of three members, above a counter of 1. The cursor moves before
  // it is used and wraps, so the first report goes to member 0.
  Mx().tick = static_cast<u8>((2 << 4) | 1);
  std::vector<u32> got;
  for (u32 i = 0; i < 3; ++i) {
    ssm::SendStatus(machine_);
    for (u32 k = 0; k < 3; ++k) {
      if (OutgoingPacket::HasMessages(peers[k] + NetPeer::kOutgoing)) got.push_back(k);
      // Emptied after each look, so that a packet from one round is not counted again in the next.
      OutgoingPacket::Clear(peers[k] + NetPeer::kOutgoing);
    }
  }
  EXPECT_EQ(got, (std::vector<u32>{0, 1, 2}));
  EXPECT_EQ(Mx().tick & M::kTickCounter, 1) << "the counter kept";
  Mx().memberCount = 0;
  // With no members the cursor has nothing to wrap around; the call has to return without touching
  // an entry.
  ssm::SendStatus(machine_);
}

TEST_F(SessionStateMachineTest, AFinishReportNeedsAPayloadAndTheFinishMessageMarksMembersOnAcknowledgement) {
  Host(local_);
  const u32 peer = AddPeer(0x0010);
  Members({0x0010, 0x0011});
  Mx().state = SessionPhase::kFinishing;
  ssm::SendStatus(machine_);
  EXPECT_FALSE(OutgoingPacket::HasMessages(peer + NetPeer::kOutgoing));
  // The recorded hook wrote nothing so far, and the report was withheld. One bit from it is enough
  // to make the report go out; register 4 holds the writer.
  hooks_->OnCall(ssm::kWriteStatusPayloadSlot, [](tol::PPCContext& ctx) { BitWriter::Write(ctx.r[4].u32, 1, 1); });
  ssm::SendStatus(machine_);
  EXPECT_TRUE(OutgoingPacket::HasMessages(peer + NetPeer::kOutgoing));
  // The finish waits for MayFinish, then goes to both entries.
  ssm::RunFinish(machine_);
  EXPECT_EQ(Pushed(peer).size(), 0u);
  hooks_->Answer(ssm::kMayFinishSlot, 1);
  hooks_->OnCall(ssm::kWriteFinishPayloadSlot, [](tol::PPCContext& ctx) {
    for (u32 i = 0; i < 557; ++i) BitWriter::Write(ctx.r[4].u32, i & 1, 1);
  });
  ssm::RunFinish(machine_);
  const auto pushed = Pushed(peer);
  ASSERT_EQ(pushed.size(), 2u);
  // The 557 bits follow the 2-bit kind and the one-bit mark, which makes 560.
  EXPECT_EQ(pushed[0].size(), 560u) << "the whole 557-bit payload";
  EXPECT_EQ(HookCalls(ssm::kOnFinishSlot), 1u);
  const ReliableEntry& e = NetPeer::At(peer).sender.entries[1];
  // Calls the second entry's callback by hand, as an acknowledgement would. Its context leads to
  // member 1, so member 0 of the same peer stays unfinished.
  GuestCall<void>(u32{e.callback}, 0u, 0u, peer, u32{e.context});
  EXPECT_EQ(Mx().members[1].reportedState, ssm::kFinished);
  EXPECT_EQ(Mx().members[0].reportedState, 0u);
}

TEST_F(SessionStateMachineTest, HandlersGoOnEveryRemotePeerAndCloseTakesThemBack) {
  Host(local_);
  const u32 a = AddPeer(0x0010);
  const u32 joining = AddPeer(0x0014, NetPeerState::kAnnounced);
  // A counter of 1 is not a reporting step, so this Step is about the handlers and not about a
  // status report.
  Mx().tick = 1;
  ssm::Step(machine_);
  EXPECT_NE(NetPeer::At(a).receiver.handlers[0], 0u);
  EXPECT_EQ(NetPeer::At(a).receiver.contexts[0], machine_);
  EXPECT_NE(NetPeer::At(joining).receiver.handlers[0], 0u);
  EXPECT_EQ(NetPeer::At(local_).receiver.handlers[0], 0u);
  Members({0x0010});
  Mx().state = SessionPhase::kTurnsBegun;
  Mx().flags = M::kFlagStart;
  Mx().turnsLeft = 3;
  Mx().members[0].reportedState = ssm::kReportedReady;
  ssm::RunTurns(machine_);
  ASSERT_EQ(Pushed(a).size(), 1u);
  // Not active: only the packet restarts and the machine lets go.
  S().state = NetSessionState::kEnded;
  // Close reads the session's state first. With the session ended, the queued turn message and the
  // handlers on the peers stay where they are.
  ssm::Close(machine_);
  EXPECT_EQ(Mx().session, 0u);
  EXPECT_EQ(Pushed(a).size(), 1u);
  EXPECT_NE(NetPeer::At(a).receiver.handlers[0], 0u);
  S().state = NetSessionState::kActive;
  ssm::Attach(machine_, session_);
  ssm::Close(machine_);
  // With the session active again, Close empties the queue of the linked peer as well as removing
  // its handler.
  EXPECT_EQ(Pushed(a).size(), 0u);
  EXPECT_EQ(NetPeer::At(a).receiver.handlers[0], 0u);
  EXPECT_EQ(NetPeer::At(a).receiver.contexts[0], machine_) << "contexts stay";
  EXPECT_NE(NetPeer::At(joining).receiver.handlers[0], 0u) << "an unlinked peer is left alone";
}

TEST_F(SessionStateMachineTest, TheSettersMoveThePhases) {
  Mx().flags = M::kFlagListEstablished | M::kFlagStart;
  Mx().flags2 = 0xFF;
  Mx().turnsPerCycle = 9;
  ssm::Restart(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kWaitingForStart);
  EXPECT_EQ(Mx().flags, M::kFlagStart);
  // Restart drops the top bit of flags2 and keeps the other seven. In the flags it clears the
  // established list but leaves the start flag, which BeginTurns needs next.
  EXPECT_EQ(Mx().flags2, 0x7F);
  ssm::BeginTurns(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kTurnsBegun);
  EXPECT_EQ(Mx().turnsLeft, 9);
  // Nine turns are still to run, so the phase is not complete; in the finish phase below, an empty
  // member list leaves nothing to wait for.
  EXPECT_EQ(ssm::IsPhaseComplete(machine_), 0u);
  ssm::EnterFinish(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kFinishing);
  EXPECT_EQ(Mx().flags & M::kFlagStart, 0);
  EXPECT_EQ(ssm::IsPhaseComplete(machine_), 1u);
  ssm::BeginTurns(machine_);
  EXPECT_EQ(Mx().state, SessionPhase::kFinishing) << "no start flag";
  ssm::EnterRefresh(machine_);
  EXPECT_EQ(ssm::IsPhaseComplete(machine_), 0u);
  EXPECT_EQ(ssm::IsTurnState(SessionPhase::kTurnsBegun), 1u);
  EXPECT_EQ(ssm::IsTurnState(SessionPhase::kFinishing), 0u);
}

}  // namespace

// Whole sessions between machines: a host and up to three clients in one
// guest memory on the in-memory network, each stepping its own frames.

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <zlib.h>

#include "port/game/net/online/keyed_message_object.h"
#include "port/game/net/online/slot_word_arbiter.h"
#include "port/generated/default/port_addresses.h"
#include "testing/wire_builder.h"

#include "port/game/net/online/net_session.h"
#include "port/game/net/session/session_fixture.h"
#include "port/game/net/session/session_paths.h"
#include "testing/lossy_relay.h"
#include "testing/machine_harness.h"

namespace {

using orv::testing::MachineHarness;

// The keyed objects of the stream test: a 16-bit counter and its CRC.
struct StreamMessage {
  // The object is the guest address of the receiver that was called, which lets ExpectStream check
  // that machine 1's object got the message and no other machine's did.
  u32 object, counter, crc;
};
// The callbacks are plain functions with no access to the fixture, so they leave their results in
// function statics. These outlive a test, and ExpectStream must clear them at its start.
std::vector<StreamMessage>& StreamReceived() {
  static std::vector<StreamMessage> seen;
  return seen;
}
u32& StreamDelivered() {
  static u32 delivered = 0;
  return delivered;
}
// The CRC is taken over the counter's two bytes, high byte first, so sender and receiver compute
// it the same way whatever the host's byte order: 39 is hashed as 0x00, 0x27.
u32 StreamCrc(u32 counter) {
  const u8 bytes[2] = {static_cast<u8>(counter >> 8), static_cast<u8>(counter)};
  return static_cast<u32>(crc32(0, bytes, 2));
}
// The counter snapshots the client takes under key 38.
std::vector<u32>& Snapshots() {
  static std::vector<u32> seen;
  return seen;
}
// Only the value is recorded here; ExpectSnapshots judges the order afterwards.
u32 OnSnapshot(u32 reader, u32, u32) {
  Snapshots().push_back(BitReader::ReadBits(reader, 16));
  return 1;
}
constexpr u32 kSnapshotKey = 38;
constexpr u32 kStreamKey = 0x5354524D;
constexpr u32 kStreamChannel = 7;
// Six bytes are the 16-bit counter and the 32-bit CRC. The 32-bit key written ahead of them is not
// included.
u32 StreamPayloadSize(u32) { return 6; }
void StreamOnDelivered(u32) { ++StreamDelivered(); }
void StreamReceive(u32 object, u32 reader, u32) {
  // The counter has to be read before the CRC, the order in which ExpectStream writes them. The
  // key is not read here, so the reader must already stand past it.
  const u32 counter = BitReader::ReadBits(reader, 16);
  StreamReceived().push_back({object, counter, BitReader::ReadBits(reader, 32)});
}

// Machines are addressed by index, the order in which they were added, with the first host at 0;
// the tag that selects a machine's address is separate. Start sets the machines up, frames carry
// their traffic, and the checks read each machine's session record directly. Calls made on behalf
// of one machine go through As.
class SessionMachinesTest : public session_test::SessionTest {
 protected:
  static NetSessionRecord& S(u32 session) { return NetSessionRecord::At(session); }
  static NetPeer& P(u32 peer) { return NetPeer::At(peer); }

  void SetUp() override {
    // The base fixture comes first, because the harness is built from its guest image and network
    // base.
    SessionTest::SetUp();
    machines_ = std::make_unique<MachineHarness>(image_, network_base_);
  }
  // The machines on the host's own UDP over the loopback instead; false
  // when no loopback network is free.
  bool UseLoopback(std::initializer_list<u32> tags) {
    // The harness is built only after a loopback network is found, and it replaces the one from
    // SetUp, which was made without the host port.
    if (!UseHostLoopback(tags)) return false;
    machines_ = std::make_unique<MachineHarness>(image_, network_base_, host_port_);
    return true;
  }
  void TearDown() override {
    machines_.reset();  // its globals back while the guest memory stands
    SessionTest::TearDown();
  }
  // A host and `clients` clients joining it.
  void Start(u32 clients, u8 first_tag = 1) {
    // Tags run upward from first_tag, so Start(2, 10) puts the host on tag 10 and the clients on
    // 11 and 12, while their indices are 0, 1 and 2.
    machines_->Add(first_tag);
    machines_->Host(0);
    for (u32 i = 1; i <= clients; ++i) {
      machines_->Add(static_cast<u8>(first_tag + i));
      machines_->Join(i, 0);
    }
  }
  bool Linked(u32 machine) const {
    const NetSessionRecord& s = S(machines_->session(machine));
    // A machine's own local peer is among its active peers, so with a host and three clients each
    // machine must count four. The linked state is then required of each listed peer, in either of
    // its two forms.
    if (s.state != NetSessionState::kActive ||
        NetSession::ActivePeerCount(machines_->session(machine)) != machines_->count()) {
      return false;
    }
    for (u32 i = 0; i < s.peerCount; ++i) {
      const u32 link = P(s.peers[i]).linkState;
      if (link != NetPeerState::kLinked && link != NetPeerState::kLinkedFirst) return false;
    }
    return true;
  }
  // Frames of every machine until all are linked; the frames it took, or
  // `limit` when they never were.
  u32 RunUntilLinked(u32 limit) {
    for (u32 frame = 0; frame < limit; ++frame) {
      bool all = true;
      for (u32 m = 0; m < machines_->count(); ++m) all = all && Linked(m);
      // The check comes before the frame, so machines already linked give 0. With a limit of 400
      // the last check follows frame 399; a link made in the very last frame still returns the
      // limit, which callers treat as failure.
      if (all) return frame;
      machines_->FrameAll();
    }
    return limit;
  }

  void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) machines_->FrameAll();
  }
  u32 Session(u32 machine) const { return machines_->session(machine); }
  // The peer machine `of` keeps for machine `whom`, or 0.
  u32 PeerOf(u32 of, u32 whom) const {
    // Each machine keeps its own record of every other, so record addresses cannot be compared
    // between machines. The peer identifier is what they share: it is read from whom's local peer
    // and looked up in of's session.
    return NetSession::GetPeerById(Session(of), P(S(Session(whom)).localPeer).peerId);
  }
  // The first local player's slot word as `machine` holds it.
  u64 SlotWord(u32 machine) const { return S(Session(machine)).localPlayers.entries[0].slotWord; }
  // A word of local player 0 asking for `value`.
  static u64 Request(u32 value) { return (u64{1} << 63) | (u64{value} << 26); }
  void AskForSlot(u32 machine, u64 word) {
    machines_->As(machine, [&] {
      // One stack frame holds the writer and, right behind it, the 8-byte buffer the writer fills,
      // which is exactly the size of the one word sent.
      GuestStackFrame frame(sizeof(BitWriter) + 8);
      BitWriter::Construct(frame.address(), frame.address() + sizeof(BitWriter), 8);
      BitWriter::WriteU64(frame.address(), word);
      NetPeer::PushReliable(S(Session(machine)).hostPeer, frame.address(), NetSession::kSlotRequestChannel, 0, 0);
    });
  }

  // Machine 0 sends a reliable stream to machine 1 through keyed objects
  // on both, every machine losing `loss` of what it receives; each message
  // must arrive once with its CRC.
  void ExpectStream(float loss) {
    ASSERT_NE(PeerOf(0, 1), 0u) << "machine 0 knows machine 1";
    // The relay test runs this once for each drop rate, so results of an earlier round must go
    // first.
    StreamReceived().clear();
    StreamDelivered() = 0;
    // The entries are positional: payload size, an empty second one, delivered, receive.
    const u32 table =
        image_.DispatchTable({orv::testing::ImageBuilder::Bind(GuestEntry<&StreamPayloadSize>, "StreamSize"), 0,
                              orv::testing::ImageBuilder::Bind(GuestEntry<&StreamOnDelivered>, "StreamDelivered"),
                              orv::testing::ImageBuilder::Bind(GuestEntry<&StreamReceive>, "StreamReceive")});
    std::vector<u32> objects;
    for (u32 m = 0; m < machines_->count(); ++m) {
      machines_->SetLoss(m, loss);
      machines_->As(m, [&] {
        // Every machine registers an object under the same channel and key, and the index in
        // objects is the machine's index. Only objects[1] should receive anything, since machine 0
        // pushes to that peer alone.
        const u32 object = image_.Reserve(sizeof(KeyedMessageObjectRecord));
        Translate<KeyedMessageObjectRecord>(object)->classTable = table;
        BitWriter::Construct(object + offsetof(KeyedMessageObjectRecord, writer), 0, 0);
        KeyedMessageObject::Register(object, kStreamChannel, kStreamKey);
        objects.push_back(object);
      });
    }
    constexpr u32 kMessages = 40;
    // One message is pushed in each of the first 40 frames; the remaining frames give lost ones
    // time to be sent again. The loop stops as soon as 40 have arrived, and a stream that never
    // completes ends at 1500 frames and fails the count below.
    for (u32 frame = 0; frame < 1500 && StreamReceived().size() < kMessages; ++frame) {
      if (frame < kMessages) {
        machines_->As(0, [&] {
          const u32 writer = objects[0] + offsetof(KeyedMessageObjectRecord, writer);
          // The same writer serves every message, so it is emptied first. Key, counter and CRC
          // then make 32 + 16 + 32 = 80 bits.
          BitWriter::Reset(writer);
          BitWriter::Write(writer, kStreamKey, 32);
          BitWriter::Write(writer, frame, 16);
          BitWriter::Write(writer, StreamCrc(frame), 32);
          NetPeer::PushReliable(PeerOf(0, 1), writer, kStreamChannel, orv::addr::kKeyedMessageObjectDelivered,
                                objects[0]);
        });
      }
      machines_->FrameAll();
    }
    Frames(100);  // anything sent twice would arrive by now
    // Reliable messages arrive once each, not necessarily in order.
    ASSERT_EQ(StreamReceived().size(), kMessages);
    std::vector<u32> counters;
    for (const StreamMessage& m : StreamReceived()) {
      // A message handled by another machine's object would pass the CRC check but fail here.
      EXPECT_EQ(m.object, objects[1]);
      EXPECT_EQ(m.crc, StreamCrc(m.counter)) << m.counter;
      counters.push_back(m.counter);
    }
    // Exactly 40 counters that sort to 0 through 39 leave no room for a missing or repeated one,
    // whatever order they came in.
    std::sort(counters.begin(), counters.end());
    for (u32 i = 0; i < kMessages; ++i) EXPECT_EQ(counters[i], i);
    // This counts on the sending side, and the acknowledgements cross the same lossy link. The 100
    // extra frames above also give the last of them time to return.
    EXPECT_EQ(StreamDelivered(), kMessages) << "each acknowledged once";
  }

  // The host publishes a 16-bit counter under key 38 to machine `to`
  // every frame, every machine losing `loss` of what it receives: each
  // snapshot taken is newer than the one before, and the last one arrives.
  void ExpectSnapshots(u32 to, float loss, bool expect_skips) {
    ASSERT_NE(PeerOf(0, to), 0u) << "the host knows machine " << to;
    ASSERT_NE(PeerOf(to, 0), 0u) << "machine " << to << " knows the host";
    Snapshots().clear();
    // The buffer lies directly behind the packet record in one reservation.
    const u32 packet = image_.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
    constexpr u32 kSnapshotChannel = 3;
    NetPacket::Construct(packet, packet + sizeof(NetPacket), kSnapshotChannel);
    // The key ties the two ends together: the host's entry for this client and the client's
    // handler for its host are both set under kSnapshotKey before the first value is written.
    machines_->As(0, [&] { NetPeer::AddChannelEntry(PeerOf(0, to), kSnapshotKey, packet); });
    machines_->As(to, [&] {
      NetPeer::AddKeyedHandler(PeerOf(to, 0), kSnapshotKey,
                               orv::testing::ImageBuilder::Bind(GuestEntry<&OnSnapshot>, "OnSnapshot"), 0);
    });
    for (u32 m = 0; m < machines_->count(); ++m) machines_->SetLoss(m, loss);
    constexpr u32 kLast = 200;
    for (u32 counter = 1; counter <= kLast; ++counter) {
      machines_->As(0, [&] {
        // One packet is rewritten in place for every value, so a newer counter replaces the older
        // one instead of queueing behind it. That is why loss shows up as skipped values and not
        // as late ones. The sequence is stamped after the new content is written.
        NetPacket::BeginRewrite(packet);
        BitWriter::Write(packet, counter, 16);
        NetPacket::StampSequence(packet);
      });
      machines_->FrameAll();
    }
    Frames(100);  // the last snapshot is sent again until it is acknowledged
    ASSERT_FALSE(Snapshots().empty());
    for (size_t i = 1; i < Snapshots().size(); ++i) EXPECT_GT(Snapshots()[i], Snapshots()[i - 1]) << i;
    EXPECT_EQ(Snapshots().back(), kLast);
    // Without expect_skips the number of snapshots is left open; even a link without loss is not
    // required to deliver all 200.
    if (expect_skips) {
      EXPECT_LT(Snapshots().size(), kLast) << "a lossy link skips some";
    }
  }

  std::unique_ptr<MachineHarness> machines_;
};

TEST_F(SessionMachinesTest, AHostAndThreeClientsLink) {
  Start(3);
  ASSERT_LT(RunUntilLinked(400), 400u);
  const u32 host_id = P(S(machines_->session(0)).localPeer).peerId;
  for (u32 m = 0; m < machines_->count(); ++m) {
    const NetSessionRecord& s = S(machines_->session(m));
    EXPECT_EQ(P(s.hostPeer).peerId, host_id) << m;
    // The masked flag must be set on machine 0 and clear on every other, so exactly one machine
    // considers itself host.
    EXPECT_EQ(s.flags & NetSessionRecord::kFlagHost, m == 0 ? NetSessionRecord::kFlagHost : 0) << m;
  }
}

TEST_F(SessionMachinesTest, AHostAndAClientLinkOverTheLoopbacksRealSockets) {
  if (!UseLoopback({2, 3})) GTEST_SKIP() << "no loopback network is free";
  machines_->Add(2);
  machines_->Host(0);
  machines_->Add(3);
  machines_->Join(1, 0);
  u32 frames = 0;
  for (; frames < 400 && !(Linked(0) && Linked(1)); ++frames) machines_->FrameAll();
  ASSERT_LT(frames, 400u);
  ASSERT_NE(S(Session(1)).hostPeer, 0u);
  EXPECT_EQ(P(S(Session(1)).hostPeer).peerId, P(S(Session(0)).localPeer).peerId);
  ExpectStream(0.0f);
}

TEST_F(SessionMachinesTest, AHostAndTwoClientsLinkAndStayActiveWhenEveryMachineLosesSome) {
  u8 tag = 10;
  for (const float loss : {0.0f, 0.1f, 0.3f}) {
    machines_ = std::make_unique<MachineHarness>(image_, network_base_);
    Start(2, tag);
    // The three rounds use tags 10 to 12, 13 to 15 and 16 to 18, so no round binds an address an
    // earlier one used.
    tag += 3;
    // The loss is set before the first frame runs, so the linking itself must also get through it.
    for (u32 m = 0; m < machines_->count(); ++m) machines_->SetLoss(m, loss);
    ASSERT_LT(RunUntilLinked(1000), 1000u) << loss;
    // This is twice the 300 silent ticks after which a client ends its session, so the links can
    // last only if traffic keeps arriving.
    Frames(600);
    for (u32 m = 0; m < machines_->count(); ++m) EXPECT_TRUE(Linked(m)) << loss << " " << m;
    machines_.reset();
  }
}

TEST_F(SessionMachinesTest, AHostAndTwoClientsKeepTheirStreamsThroughRelaysThatDropDuplicateAndReorder) {
  // Each machine binds behind the relay, which holds the address the
  // others reach it at: a host hands on the addresses it sees, and those
  // stay each machine's own.
  constexpr u32 kBehind = 0x100;
  constexpr u8 kFirst = 2;
  if (!UseLoopback(
          {kFirst, kFirst + 1, kFirst + 2, kBehind | kFirst, kBehind | (kFirst + 1), kBehind | (kFirst + 2)})) {
    GTEST_SKIP() << "no loopback network is free";
  }
  u32 seed = 0x1740;
  for (const double drop : {0.0, 0.1, 0.3}) {
    SCOPED_TRACE(fmt::format("drop {} relay seed {:#x}", drop, seed));
    std::vector<orv::testing::TransparentRelay::Node> nodes;
    for (u32 tag = kFirst; tag < kFirst + 3u; ++tag) {
      // A node pairs the address the others use with the one the machine really binds: tag 2 is
      // reached at 2 and bound at 0x102.
      nodes.push_back({{network_base_ | tag, host_port_}, {network_base_ | kBehind | tag, host_port_}});
    }
    orv::testing::TransparentRelay relay(nodes, {.drop = drop, .duplicate = 0.05, .window = 4, .seed = seed++});
    machines_ = std::make_unique<MachineHarness>(image_, network_base_, host_port_);
    machines_->SetBindOffset(kBehind);
    // Datagrams wait at the relay until it is pumped, so this must be in place before any frame
    // runs. The callback refers to the loop's relay, and the harness holding it is reset at the
    // end of the round, before the relay goes.
    machines_->SetAfterFrames([&] { relay.Pump(); });
    Start(2, kFirst);
    ASSERT_LT(RunUntilLinked(1000), 1000u);
    // The harness loses nothing here; drops come from the relay alone.
    ExpectStream(0.0f);
    ExpectSnapshots(2, 0.0f, false);
    for (u32 m = 0; m < machines_->count(); ++m) {
      EXPECT_TRUE(Linked(m)) << m;
      // Each peer is reached at the address the relay holds for it.
      const NetSessionRecord& s = S(Session(m));
      for (u32 i = 0; i < s.peerCount; ++i) {
        const u32 peer = s.peers[i];
        if (peer == s.localPeer) continue;
        const auto at = tol::kernel::DecodeTitleAddress(std::span<const u8, tol::kernel::kTitleAddressBytes>(
            tol::memory::Translate<u8>(peer + NetPeer::kAddress), tol::kernel::kTitleAddressBytes));
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(at->ipv4 & kBehind, 0u) << m;
      }
    }
    EXPECT_GT(relay.duplicated(), 0u);
    EXPECT_GT(relay.reordered(), 0u);
    // The round with drop 0.0 must lose nothing at all, even though it still duplicates and
    // reorders.
    EXPECT_EQ(relay.dropped() > 0, drop > 0);
    EXPECT_LE(relay.largest(), tol::kernel::kNetMaxDatagram + tol::kernel::kNetHeaderBytes);
    EXPECT_EQ(tol::kernel::GetNetSocketCounters().oversized, 0u);
    // The addresses are bound again at the next drop.
    for (u32 m = 0; m < machines_->count(); ++m) {
      // Closing is done by hand because every round uses the same three tags. It has to come
      // before the harness is reset, since Session(m) asks the harness for the session. The handle
      // is then marked closed so it does not name a socket that is gone.
      DatagramSocket& socket = DatagramSocket::At(Session(m) + NetSession::kSocket);
      if (socket.handle != DatagramSocket::kClosed) tol::kernel::NetDll_closesocket(1, socket.handle);
      socket.handle = DatagramSocket::kClosed;
    }
    machines_.reset();
  }
}

TEST_F(SessionMachinesTest, AKeyedReliableStreamArrivesOnceWithItsCrcThroughLoss) {
  Start(1);
  ASSERT_LT(RunUntilLinked(400), 400u);
  ExpectStream(0.2f);
}

TEST_F(SessionMachinesTest, CounterSnapshotsArriveStrictlyNewerThroughLossAndTheLastOneArrives) {
  Start(1);
  ASSERT_LT(RunUntilLinked(400), 400u);
  ExpectSnapshots(1, 0.3f, true);
  EXPECT_TRUE(Linked(0) && Linked(1));
}

TEST_F(SessionMachinesTest, TheHostsPublishedPacketsReachEveryClient) {
  Start(3);
  ASSERT_LT(RunUntilLinked(400), 400u);
  // The values are written straight into the host's records and no call announces them; the frames
  // that follow must pick up the change and carry it to the clients.
  NetSessionRecord& host = S(Session(0));
  host.descWord3 = 0x5EA50001;                                   // key 33: the description's head
  host.slots.entries[5].handle = 0x0123;                         // key 33: the slot table
  P(host.localPeer).players[0].linkValue = 77;                   // key 34: the link status
  std::memcpy(P(host.localPeer).players[0].name, "Hostess", 8);  // key 35: the players
  Frames(30);
  for (u32 m = 1; m < machines_->count(); ++m) {
    const NetSessionRecord& s = S(Session(m));
    EXPECT_EQ(s.descWord3, 0x5EA50001u) << m;
    EXPECT_EQ(s.slots.entries[5].handle, 0x0123u) << m;
    EXPECT_EQ(s.idCountA, 0u) << m << ": every listed machine is known";
    const NetPeer& at_client = P(s.hostPeer);
    EXPECT_EQ(at_client.players[0].linkValue, 77u) << m;
    EXPECT_STREQ(at_client.players[0].name, "Hostess") << m;
  }
  // And a client's packets reach the others, past the host.
  P(S(Session(2)).localPeer).players[0].linkValue = 55;
  Frames(30);
  EXPECT_EQ(P(PeerOf(1, 2)).players[0].linkValue, 55u);
  EXPECT_EQ(P(PeerOf(3, 2)).players[0].linkValue, 55u);
}

TEST_F(SessionMachinesTest, TheHostGrantsASlotWordOnceAndRefusesTheDuplicate) {
  Start(2);
  ASSERT_LT(RunUntilLinked(400), 400u);
  AskForSlot(1, Request(0x155));
  Frames(20);
  const u64 granted = SlotWord(1);
  EXPECT_NE(granted & (u64{1} << 62), 0u) << "granted";
  // The value sits in bits 26 to 57, so the shift and the 32-bit mask leave out bit 63, set in the
  // request, and bit 62, set by the grant.
  EXPECT_EQ((granted >> 26) & 0xFFFFFFFF, 0x155u);
  EXPECT_EQ(S(Session(0)).arbiter.grantCount, 1u);
  // Client 2 asks for the value client 1 already holds. Its own slot word must stay 0 and the
  // host's grant count must not move.
  AskForSlot(2, Request(0x155));
  Frames(20);
  EXPECT_EQ(SlotWord(2), 0u) << "the same word twice: refused";
  EXPECT_EQ(S(Session(0)).arbiter.grantCount, 1u);
}

TEST_F(SessionMachinesTest, TheHostCanBeHandedToAClient) {
  Start(3);
  ASSERT_LT(RunUntilLinked(400), 400u);
  for (u32 m = 0; m < machines_->count(); ++m) {
    machines_->As(m, [&] {
      // Every machine makes the change itself before the next frame, each choosing its own record
      // of machine 1, because record addresses differ from one session to the next.
      S(Session(m)).chosenPeer = PeerOf(m, 1);
      NetSession::ChangeHost(Session(m));
    });
  }
  Frames(30);
  for (u32 m = 0; m < machines_->count(); ++m) {
    EXPECT_TRUE(Linked(m)) << m;
    EXPECT_EQ(S(Session(m)).hostPeer, PeerOf(m, 1)) << m;
    EXPECT_EQ((S(Session(m)).flags & NetSessionRecord::kFlagHost) != 0, m == 1) << m;
  }
  S(Session(1)).descWord3 = 0xC0FFEE;
  Frames(30);
  // The former host, machine 0, is checked like any client: it must now take the description from
  // machine 1.
  for (u32 m : {0u, 2u, 3u}) EXPECT_EQ(S(Session(m)).descWord3, 0xC0FFEEu) << m << ": the new host publishes";
}

TEST_F(SessionMachinesTest, AResetClientLeavesAndEveryOtherMachineDropsIt) {
  Start(3);
  ASSERT_LT(RunUntilLinked(400), 400u);
  machines_->As(3, [&] { NetSession::Reset(Session(3)); });
  EXPECT_EQ(S(Session(3)).state, NetSessionState::kIdle);
  Frames(30);
  for (u32 m = 0; m < 3; ++m) {
    // Four machines less the one that left; the count includes the machine itself.
    EXPECT_EQ(NetSession::ActivePeerCount(Session(m)), 3u) << m;
    for (u32 i = 0; i < NetSession::ActivePeerCount(Session(m)); ++i) {
      EXPECT_NE(P(NetSession::ActivePeer(Session(m), i)).linkState, NetPeerState::kClosed) << m;
    }
    EXPECT_EQ(S(Session(m)).state, NetSessionState::kActive) << m;
  }
}

TEST_F(SessionMachinesTest, WithEveryDatagramLostTheClientEndsAndTheHostClosesIt) {
  Start(1);
  ASSERT_LT(RunUntilLinked(400), 400u);
  // The identifier is saved while the link is up. The host's record of the client may vanish
  // later, so it is looked up afresh each frame and never kept.
  const u32 client_id = P(S(Session(1)).localPeer).peerId;
  machines_->SetLoss(0, 1.0f);
  machines_->SetLoss(1, 1.0f);
  u32 client_ended = 0, host_closed = 0;
  // Frames count from 1, which leaves 0 free to mean that the event has not happened yet.
  for (u32 frame = 1; frame <= 400 && (client_ended == 0 || host_closed == 0); ++frame) {
    machines_->FrameAll();
    if (client_ended == 0 && S(Session(1)).state == NetSessionState::kEnded) client_ended = frame;
    const u32 at_host = NetSession::GetPeerById(Session(0), client_id);
    // Either outcome counts as closed: the record is gone, or it is still there in the closed
    // state.
    if (host_closed == 0 && (at_host == 0 || P(at_host).linkState == NetPeerState::kClosed)) host_closed = frame;
  }
  EXPECT_GE(client_ended, 300u);
  EXPECT_LE(client_ended, 310u) << "300 silent ticks and a few frames of slack";
  // The host holds on longer than the client. The client is over by frame 310 at the latest, while
  // the host may not close it before frame 340.
  EXPECT_GE(host_closed, 340u);
  EXPECT_LE(host_closed, 352u);
  EXPECT_EQ(S(Session(0)).state, NetSessionState::kActive) << "the host goes on alone";
}

TEST_F(SessionMachinesTest, AHostileMachineNeverGrowsThePeerTablesPastThirteen) {
  Start(2);
  ASSERT_LT(RunUntilLinked(400), 400u);
  // What a real client said, to mutate: a join request and a peer list.
  namespace wire = orv::testing::wire;
  std::vector<std::vector<u8>> corpus;
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 random(174);
  // The 64 types are every value a 6-bit message type can take.
  for (u32 type = 0; type < 64; ++type) {
    corpus.push_back(wire::Datagram({{type, wire::Bits().Put(random(), 32).Put(random(), 32)}}));
  }
  wire::Bits ids;
  // Steps of 4 from 0xFFFC down to 0xFF04 make 63 identifiers, far more than a peer table may
  // hold.
  for (u32 id = 0xFFFC; id > 0xFF00; id -= 4) ids.Put(id, 16);
  corpus.push_back(wire::Datagram({{32, wire::Bits().Put(1, 10).Append(ids)}, {17, wire::Bits().Put(0x40, 16)}}));
  for (u32 n = 0; n < 40; ++n) corpus.push_back(wire::Datagram({{14, wire::Bits().Put(n, 8)}}));
  // Mutations draw on this copy, not on the growing corpus, so each is a few steps from an
  // original. There are 64 + 1 + 40 = 105 originals and 400 mutations.
  const std::vector<std::vector<u8>> seeds = corpus;
  for (u32 n = 0; n < 400; ++n) {
    std::vector<u8> bytes = seeds[random() % seeds.size()];
    // One to four bits are flipped, and about one datagram in eight is then cut to a random
    // length, which may be zero.
    for (u32 flips = 1 + random() % 4; flips-- > 0;)
      bytes[random() % bytes.size()] ^= static_cast<u8>(1u << (random() % 8));
    if (random() % 8 == 0) bytes.resize(random() % (bytes.size() + 1));
    corpus.push_back(bytes);
  }
  constexpr u8 kHostile = 9;
  Listen(kHostile);
  const u32 from = sockets_.at(kHostile);
  const u32 data = image_.Reserve(DatagramSocket::kMaxDatagram);
  for (const std::vector<u8>& bytes : corpus) {
    for (u32 i = 0; i < bytes.size(); ++i) Store<u8>(data + i, bytes[i]);
    for (u32 m = 0; m < machines_->count(); ++m) {
      DatagramSocket::SendTo(from, data, static_cast<u32>(bytes.size()),
                             Sender(machines_->tag(m), peer_address::kValid));
    }
    // A frame runs after each datagram and the limits are checked at once, so a failure points at
    // the datagram that caused it.
    machines_->FrameAll();
    for (u32 m = 0; m < machines_->count(); ++m) {
      ASSERT_LE(NetSession::ActivePeerCount(Session(m)), NetSession::kMaxPeers) << m;
      ASSERT_LE(S(Session(m)).peerCount, NetSession::kMaxPeers) << m;
      ASSERT_LE(S(Session(m)).idCountA, NetSession::kMaxPeers) << m;
      ASSERT_LE(S(Session(m)).idCountB, NetSession::kMaxPeers) << m;
    }
  }
  for (u32 m = 1; m < machines_->count(); ++m) {
    EXPECT_NE(S(Session(m)).hostPeer, 0u) << m << ": a stranger never takes the host's place";
  }
}

}  // namespace

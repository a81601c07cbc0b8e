// Two endpoints, each with a reliable sender and receiver, a channel table
// and a keyed entry table, exchange messages over the kit's in-memory
// network with loss, duplication and reordering: every message reaches its
// handler once with its bits intact.

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/system/net_socket.h"
#include "port/game/net/session/session_messages.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/game/net/transport/net_packet.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/lossy_relay.h"
#include "testing/wire_builder.h"

namespace {

namespace k = tol::kernel;

// One endpoint's records in guest memory.
struct EndpointRecord {
  // The members are reached from guest code as the record's address plus offsetof, and that same
  // address is the owner handed to each hook.
  ReliableSender sender;
  ReliableReceiver receiver;
  ChannelTable channels;
  KeyedEntryTable keyed;
  OutgoingPacket packet;
  NetPacket snapshot;
  u8 snapshotBuffer[NetPacket::kBufferBytes];
  u8 datagram[k::kNetMaxDatagram];
  // SplitDatagram sets up both readers over `datagram`, and ReadNextMessage takes messages from
  // them until none is left, so the datagram bytes must stay put until then.
  BitReader parts[2];
  BitReader payload;
  be<u32> type;
};

// 20 bits hold ids up to 1,048,575, far above the 2000 messages a run pushes.
constexpr u32 kIdBits = 20;
// Gets no handler at first, so its messages pile up in the receiver until SetHeldHandler is
// called.
constexpr u32 kHeldChannel = 7;
// Lies in the range 32 to 39 that Dispatch passes to the keyed entry table.
constexpr u32 kSnapshotKey = 33;
// Each channel must stay below 16, because the handler context packs it as side * 16 + channel.
const u32 kChannels[] = {2, 3, kHeldChannel, 9};

// A message's bits: its id first when it has room, then bits drawn from it.
std::vector<u8> MessageBits(u32 id, u32 length) {
  // The generator is seeded from the id, so the same id and length give the same bits. Messages
  // shorter than 20 bits carry no id and can be equal to one another, which is why the final check
  // compares sorted lists and does not look messages up by id.
  std::vector<u8> bits(length);
  std::mt19937 r(id * 2654435761u);
  for (u32 i = 0; i < length; ++i) bits[i] = length >= kIdBits && i < kIdBits ? (id >> (kIdBits - 1 - i)) & 1 : r() & 1;
  return bits;
}

struct Pushed {
  u32 id, channel;
  std::vector<u8> bits;
};
// Holds no id, since a short message does not carry one.
struct Received {
  u32 channel;
  std::vector<u8> bits;
};

class Link;
// The hooks are static functions that get only guest values, so they find the link through this
// pointer. Only one Link may exist at a time.
Link* g_link = nullptr;

class Link {
 public:
  struct Side {
    u32 record = 0;
    u32 net_id = 0;
    // `peer` is where this side sends, which is a relay's address and not the other side's when a
    // relay stands between them.
    k::NetEndpoint self, peer;
    std::vector<Pushed> pushed;
    std::vector<Received> received;  // what this side's handlers got
    std::map<u32, u32> callbacks;    // id of this side's pushes -> callback runs
    std::vector<u32> snapshots;      // values this side took in
    u32 published = 0;               // the value this side published last
  };

  // Side i is bound at self[i] and sends to to[i]; `between` runs before
  // each tick (the network's clock, a relay's pump).
  Link(orv::testing::ImageBuilder& image, k::NetBackend& network, const std::array<k::NetEndpoint, 2>& self,
       const std::array<k::NetEndpoint, 2>& to, double loss, u32 seed, std::function<void()> between = {})
      : network_(network), loss_(loss), random_(seed), between_(std::move(between)) {
    // Set before anything is bound or initialised, so that a hook finds the link whenever it is
    // called.
    g_link = this;
    send_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Link::SendHook>, "EndpointSend");
    handler_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Link::Handle>, "EndpointHandle");
    callback_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Link::Delivered>, "EndpointDelivered");
    snapshot_handler_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Link::TakeSnapshot>, "EndpointSnapshot");
    for (u32 i = 0; i < 2; ++i) {
      Side& s = sides_[i];
      s.record = image.Reserve(sizeof(EndpointRecord));
      s.self = self[i];
      s.peer = to[i];
      EXPECT_EQ(network_.Bind(s.self, s.net_id), 0);
      const u32 r = s.record;
      ReliableSender::Construct(Field(r, offsetof(EndpointRecord, sender)));
      ReliableSender::Init(Field(r, offsetof(EndpointRecord, sender)), r, send_);
      ReliableReceiver::Construct(Field(r, offsetof(EndpointRecord, receiver)));
      ReliableReceiver::Init(Field(r, offsetof(EndpointRecord, receiver)), r, send_);
      ChannelTable::Reset(Field(r, offsetof(EndpointRecord, channels)));
      ChannelTable::Init(Field(r, offsetof(EndpointRecord, channels)), r, send_);
      KeyedEntryTable::Construct(Field(r, offsetof(EndpointRecord, keyed)));
      KeyedEntryTable::Bind(Field(r, offsetof(EndpointRecord, keyed)), r, send_);
      OutgoingPacket::Construct(Field(r, offsetof(EndpointRecord, packet)));
      NetPacket::Construct(Snapshot(i), Field(r, offsetof(EndpointRecord, snapshotBuffer)), 20 + i);
      // The snapshot packet sits in the channel table for sending, while the keyed table below
      // takes in the peer's snapshot. Both use the same key, so one side's packet finds the other
      // side's entry.
      ChannelTable::Add(Field(r, offsetof(EndpointRecord, channels)), kSnapshotKey, Snapshot(i));
      KeyedEntryTable::Add(Field(r, offsetof(EndpointRecord, keyed)), kSnapshotKey, snapshot_handler_, i);
      for (const u32 c : kChannels) {
        if (c != kHeldChannel) {
          // The context names the side and the channel: side 1, channel 9 gives 25, which Handle
          // splits into 25 / 16 = 1 and 25 % 16 = 9.
          ReliableReceiver::SetHandler(Field(r, offsetof(EndpointRecord, receiver)), c, handler_, i * 16 + c);
        }
      }
    }
  }
  // Closing the network ids frees both addresses, so a later Link can bind the same ones.
  ~Link() {
    for (Side& s : sides_) {
      KeyedEntryTable::Destroy(Field(s.record, offsetof(EndpointRecord, keyed)));
      network_.Close(s.net_id);
    }
    g_link = nullptr;
  }

  Side& side(u32 i) { return sides_[i]; }
  void SetLoss(double loss) { loss_ = loss; }
  void SetHeldHandler() {
    for (u32 i = 0; i < 2; ++i) {
      ReliableReceiver::SetHandler(Field(sides_[i].record, offsetof(EndpointRecord, receiver)), kHeldChannel, handler_,
                                   i * 16 + kHeldChannel);
    }
  }

  // The message is built in a writer on the guest stack, which is gone when Push returns. Its 80
  // bytes hold 640 bits, enough for the longest message of 560. The id travels as the callback's
  // context, so Delivered can count the runs for each message.
  void Push(u32 i, u32 id, u32 channel, u32 length) {
    Side& s = sides_[i];
    const std::vector<u8> bits = MessageBits(id, length);
    GuestStackFrame frame(sizeof(BitWriter) + 80);
    BitWriter::Construct(frame.address(), frame.address() + sizeof(BitWriter), 80);
    for (const u8 b : bits) BitWriter::WriteBits(frame.address(), b, 1);
    ReliableSender::Push(Field(s.record, offsetof(EndpointRecord, sender)), frame.address(), channel, callback_, id);
    s.pushed.push_back({id, channel, bits});
  }
  u32 Waiting(u32 i) { return ReliableSender::WaitingCount(Field(sides_[i].record, offsetof(EndpointRecord, sender))); }
  // Adds the messages in the sender's own entries to those waiting behind them. Waiting can be 0
  // while entries are still unacknowledged, so the drain loop needs the sum.
  u32 Outstanding(u32 i) {
    return ReliableSender::At(Field(sides_[i].record, offsetof(EndpointRecord, sender))).queued + Waiting(i);
  }
  // The value is rewritten in place, so an older value that was never sent is simply replaced. The
  // receiver may therefore skip values but should end on the last one.
  void Publish(u32 i, u32 value) {
    const u32 packet = Snapshot(i);
    NetPacket::BeginRewrite(packet);
    BitWriter::Write(packet, value, 32);
    NetPacket::StampSequence(packet);
    sides_[i].published = value;
  }

  // One network tick of both sides, as the session runs it.
  void Tick() {
    // The clock or relay moves first, so whatever it releases can be received in this same tick.
    if (between_) between_();
    // Both sides receive before either sends, so side 1 cannot see side 0's new datagrams until
    // the next tick. Neither side gains from its index.
    for (u32 i = 0; i < 2; ++i) ReceiveAll(i);
    for (u32 i = 0; i < 2; ++i) {
      const u32 r = sides_[i].record;
      ReliableReceiver::DeliverHeld(Field(r, offsetof(EndpointRecord, receiver)));
      KeyedEntryTable::RetryPayloads(Field(r, offsetof(EndpointRecord, keyed)));
      ChannelTable::SendNext(Field(r, offsetof(EndpointRecord, channels)));
      KeyedEntryTable::SendRecords(Field(r, offsetof(EndpointRecord, keyed)));
      ReliableReceiver::SendAcknowledgements(Field(r, offsetof(EndpointRecord, receiver)));
      ReliableSender::SendPending(Field(r, offsetof(EndpointRecord, sender)));
      // The steps above append to the side's one packet, and whatever did not overflow it leaves
      // here as a single datagram.
      Flush(i);
    }
  }

 private:
  static u32 Field(u32 record, u32 offset) { return record + offset; }
  u32 Snapshot(u32 i) { return Field(sides_[i].record, offsetof(EndpointRecord, snapshot)); }
  u32 SideOf(u32 record) { return record == sides_[0].record ? 0 : 1; }

  static void SendHook(u32 type, u32 writer, u32 owner) {
    const u32 packet = owner + offsetof(EndpointRecord, packet);
    // A result of 0 means the message did not fit. The packet is then sent and the same message
    // appended again; in an empty packet it has to fit, so a second refusal fails the test.
    if (OutgoingPacket::AppendMessage(packet, type, writer) != 0) return;
    g_link->Flush(g_link->SideOf(owner));
    EXPECT_EQ(OutgoingPacket::AppendMessage(packet, type, writer), 1u) << "type " << type;
  }
  static void Handle(u32 reader, u32 owner, u32 context) {
    Side& s = g_link->sides_[g_link->SideOf(owner)];
    EXPECT_EQ(context / 16, g_link->SideOf(owner));
    // The bits are read to the reader's end, so the comparison also catches a message that arrives
    // too long or too short. A message of zero bits still adds an entry with no bits.
    Received got{context % 16, {}};
    while (BitReader::At(reader).Remaining() > 0) got.bits.push_back(static_cast<u8>(BitReader::ReadBits(reader, 1)));
    s.received.push_back(got);
  }
  static void Delivered(u32 channel, u32, u32 owner, u32 context) {
    (void)channel;
    // The context is the message id given to Push. The map starts a new id at 0, so a second run
    // for the same message shows as 2.
    ++g_link->sides_[g_link->SideOf(owner)].callbacks[context];
  }
  static u32 TakeSnapshot(u32 reader, u32 owner, u32) {
    g_link->sides_[g_link->SideOf(owner)].snapshots.push_back(BitReader::ReadBits(reader, 32));
    // Nonzero tells the keyed table that the payload was consumed, so it holds no copy for a
    // retry.
    return 1;
  }

  void Flush(u32 i) {
    const u32 packet = Field(sides_[i].record, offsetof(EndpointRecord, packet));
    if (!OutgoingPacket::HasMessages(packet)) return;
    const u32 n = OutgoingPacket::ByteSize(packet);
    std::vector<u8> bytes(Translate<u8>(packet), Translate<u8>(packet) + n);
    // The bytes are copied out before the packet is cleared, and it is cleared before the loss
    // draw. A dropped datagram is therefore gone, and only the sender's own resending can bring
    // its messages back.
    OutgoingPacket::Clear(packet);
    // The draw lies in [0, 1), so a loss of 0 drops nothing.
    if (std::uniform_real_distribution<double>(0, 1)(random_) < loss_) return;
    EXPECT_EQ(network_.Send(sides_[i].net_id, sides_[i].peer, bytes), 0);
  }

  void ReceiveAll(u32 i) {
    const u32 r = sides_[i].record;
    const u32 data = Field(r, offsetof(EndpointRecord, datagram));
    const u32 parts = Field(r, offsetof(EndpointRecord, parts));
    const u32 payload = Field(r, offsetof(EndpointRecord, payload));
    const u32 type = Field(r, offsetof(EndpointRecord, type));
    for (;;) {
      k::NetEndpoint from;
      s32 error = 0;
      const s64 n = network_.Receive(sides_[i].net_id, from, {Translate<u8>(data), k::kNetMaxDatagram}, error);
      // A negative result ends the loop, whether nothing is waiting or the receive failed.
      if (n < 0) return;
      SplitDatagram(parts, data, static_cast<u32>(n));
      while (ReadNextMessage(parts, type, payload) != 0) Dispatch(r, Load<u32>(type), payload);
    }
  }

  static void Dispatch(u32 r, u32 type, u32 reader) {
    if (type <= 3 || (type >= 6 && type <= 10)) {
      ReliableReceiver::Receive(Field(r, offsetof(EndpointRecord, receiver)), type, reader);
    } else if (type == ReliableReceiver::kFloorType) {
      ReliableReceiver::ApplyFloor(Field(r, offsetof(EndpointRecord, receiver)), reader);
    } else if (type == ReliableReceiver::kAckType) {
      // Acknowledgements that arrive concern what this side pushed, so they go to its sender and
      // not to its receiver.
      ReliableSender::ProcessAcks(Field(r, offsetof(EndpointRecord, sender)), reader);
    } else if (type >= 32 && type <= 39) {
      KeyedEntryTable::Receive(Field(r, offsetof(EndpointRecord, keyed)), type, reader);
    } else if (type == ChannelTable::kClearType || type == ChannelTable::kSetType) {
      // These are the records the peer's keyed table writes about this side's snapshots, so the
      // sending channel table takes them.
      ChannelTable::HandleMessage(Field(r, offsetof(EndpointRecord, channels)), type, reader);
    } else {
      // Nothing in this test sends another type, so one here means a message was misread or cut in
      // the wrong place.
      ADD_FAILURE() << "message type " << type;
    }
  }

  k::NetBackend& network_;
  double loss_;
  std::mt19937 random_;
  std::function<void()> between_;
  Side sides_[2];
  u32 send_ = 0, handler_ = 0, callback_ = 0, snapshot_handler_ = 0;
};

// The two troubles come from different places: the link drops whole datagrams in Flush, and the
// network does the duplicating and reordering.
struct LinkRun {
  u32 seed;
  double loss;
  bool shuffle;  // duplication and reordering on the network
};

class ExactlyOnceTest : public orv::testing::GuestTest, public ::testing::WithParamInterface<LinkRun> {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The table of length widths has to be in guest memory before a Link starts to exchange
    // messages.
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  }
  orv::testing::ImageBuilder image_;
};

// Pushes 2000 messages, lets the link drain once loss stops, and checks
// that each arrived once, bit for bit.
void ExchangeAndCheck(Link& link, u32 seed, bool in_order) {
  // Captures the log for the whole exchange, so the levels checked at the end cover the drain as
  // well.
  orv::testing::ScopedLogCapture log;
  std::mt19937 random(seed);
  constexpr u32 kMessages = 2000;
  constexpr u32 kHeldHandlerTick = 60;
  // Both sides draw from this one counter, so an id belongs to a single message across the link.
  u32 next_id = 1;
  u32 tick = 0;
  // Pushes: mostly a few a tick, now and then a burst past the 32 entries;
  // lengths 0 to 560 bits, the longest two often.
  while (next_id <= kMessages) {
    for (u32 i = 0; i < 2 && next_id <= kMessages; ++i) {
      const bool burst = random() % 40 == 0;
      const u32 count = burst ? 40 : random() % 3;
      // The limit of 150 waiting messages keeps the queue bounded under heavy loss. No id is
      // skipped, because next_id moves only when a message is pushed.
      for (u32 m = 0; m < count && next_id <= kMessages && link.Waiting(i) < 150; ++m) {
        const u32 pick = random() % 10;
        const u32 length = pick == 0 ? 552 : pick == 1 ? 560 : random() % 561;
        link.Push(i, next_id++, kChannels[random() % 4], length);
      }
    }
    if (tick % 3 == 0) {
      // Side 0 publishes even values and side 1 odd ones: tick 3 gives 6 and 7. Each side's values
      // strictly rise, which the snapshot checks at the end rely on.
      for (u32 i = 0; i < 2; ++i) link.Publish(i, tick * 2 + i);
    }
    if (tick == kHeldHandlerTick) link.SetHeldHandler();
    link.Tick();
    ++tick;
    // Ends the test if a stalled link keeps the waiting queue at its limit and the pushes never
    // finish.
    ASSERT_LT(tick, 200000u);
  }
  const u32 kDrainBound = 400;
  // The loop sets the handler while running tick 60 and leaves that tick with the count at 61. A
  // count of 60 or less means it was never set, and the held channel's messages could not be
  // delivered.
  if (tick <= kHeldHandlerTick) link.SetHeldHandler();
  // Loss stops: everything drains within a bound.
  link.SetLoss(0);
  u32 drain = 0;
  // SetLoss stops only the drops made in Flush. A relay has its own rate and keeps dropping, so
  // the bound leaves room for resending.
  while ((link.Outstanding(0) != 0 || link.Outstanding(1) != 0) && drain < kDrainBound) {
    link.Tick();
    ++drain;
  }
  // The queues can be empty while copies are still on the network. The extra ticks let a late
  // duplicate arrive, so that a second delivery would be seen, and give the last snapshot time to
  // cross.
  for (u32 t = 0; t < 8; ++t) link.Tick();
  EXPECT_LT(drain, kDrainBound) << "queues drained";

  for (u32 i = 0; i < 2; ++i) {
    Link::Side& from = link.side(i);
    Link::Side& to = link.side(1 - i);
    // Exactly once on the sender's side: one callback per message.
    EXPECT_EQ(from.callbacks.size(), from.pushed.size());
    // Together with the equal sizes above, this rules out both a missing callback and a repeated
    // one.
    for (const auto& [id, runs] : from.callbacks) EXPECT_EQ(runs, 1u) << "message " << id;
    // And on the receiver's: the same messages, bit for bit, once each.
    ASSERT_EQ(to.received.size(), from.pushed.size()) << "side " << i;
    std::vector<std::pair<u32, std::vector<u8>>> sent, got;
    for (const Pushed& p : from.pushed) sent.push_back({p.channel, p.bits});
    for (const Received& r : to.received) got.push_back({r.channel, r.bits});
    if (in_order) {
      // In order, but for the channel that was held.
      std::vector<std::pair<u32, std::vector<u8>>> a, b;
      // The held channel's early messages are delivered only once its handler is set, after later
      // messages on other channels, so it is left out of the order check on both lists.
      for (const auto& m : sent)
        if (m.first != kHeldChannel) a.push_back(m);
      for (const auto& m : got)
        if (m.first != kHeldChannel) b.push_back(m);
      EXPECT_TRUE(a == b) << "push order kept";
    }
    // Sorting makes this a comparison of contents with repeats counted: two equal messages sent
    // must be two received.
    std::sort(sent.begin(), sent.end());
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(sent == got) << "side " << i;
    // The snapshot channel takes only newer states and ends on the last.
    ASSERT_FALSE(to.snapshots.empty());
    EXPECT_TRUE(std::is_sorted(to.snapshots.begin(), to.snapshots.end()));
    // Two equal neighbours would mean the same snapshot was accepted twice.
    EXPECT_EQ(std::adjacent_find(to.snapshots.begin(), to.snapshots.end()), to.snapshots.end());
    EXPECT_EQ(to.snapshots.back(), from.published);
  }
  for (const int level : log.Levels()) EXPECT_LT(level, 4) << "no error lines";
}

TEST_P(ExactlyOnceTest, EveryMessageArrivesOnceWithItsBits) {
  const LinkRun run = GetParam();
  k::MemoryNetworkOptions options;
  options.seed = run.seed;
  options.duplicate = run.shuffle ? 0.1 : 0;
  options.reorder = run.shuffle ? 0.25 : 0;
  options.max_delay_ms = run.shuffle ? 3 : 0;
  k::MemoryNetwork network(options);
  const k::NetEndpoint a{0x0A000001, 1000}, b{0x0A000002, 1000};
  // The link draws its losses from a seed of its own, 22 for run seed 3. Each tick advances the
  // network's clock by one, so a delayed datagram comes due some ticks later.
  Link link(image_, network, {a, b}, {b, a}, run.loss, run.seed * 7 + 1, [&network] { network.Advance(1); });
  // Push order is checked only in runs with neither loss nor shuffling; the others check contents
  // alone.
  ExchangeAndCheck(link, run.seed, run.loss == 0 && !run.shuffle);
}

// Three seeds, three loss rates and both network settings make 18 runs, of which the three without
// loss or shuffling also check order.
std::vector<LinkRun> Runs() {
  std::vector<LinkRun> runs;
  for (const u32 seed : {1u, 2u, 3u}) {
    for (const double loss : {0.0, 0.2, 0.4}) {
      for (const bool shuffle : {false, true}) runs.push_back({seed, loss, shuffle});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(SeedsLossAndShuffling, ExactlyOnceTest, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<LinkRun>& info) {
                           // Test names may hold only letters, digits and underscores, so the loss
                           // is written as a whole percentage: seed 2 at 0.2 with shuffling is
                           // "Seed2Loss20Shuffled".
                           return fmt::format("Seed{}Loss{}{}", info.param.seed,
                                              static_cast<int>(info.param.loss * 100),
                                              info.param.shuffle ? "Shuffled" : "InOrder");
                         });

// Two transport instances in this process over the host's loopback, first
// directly, then through a relay that drops a fifth of the datagrams.
class LoopbackExactlyOnceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  }
  orv::testing::ImageBuilder image_;
};

TEST_F(LoopbackExactlyOnceTest, TheStreamArrivesOnceDirectlyAndThroughALossyRelay) {
  constexpr u8 kA = 11, kB = 12, kRelay = 13;
  const u16 port = static_cast<u16>(1000 + orv::testing::LoopbackPortOffset());
  const orv::testing::LoopbackNetworkClaim loopback({kA, kB}, port);
  const u32 base = loopback.network();
  ASSERT_NE(base, 0u) << "no free loopback addresses";
  const k::NetEndpoint a{base | kA, port}, b{base | kB, port};
  // Declared before both links, because each keeps a reference to it and closes its sockets
  // through it when destroyed.
  const std::unique_ptr<k::NetBackend> host = k::CreateHostNetwork();
  {
    // The block ends this link before the next is built: the second binds the same two addresses,
    // and g_link can serve only one.
    Link link(image_, *host, {a, b}, {b, a}, 0, 5);
    ExchangeAndCheck(link, 5, false);
  }
  orv::testing::LossyRelay relay(base | kRelay, a, b, 0.2, 0x171);
  // Each side sends to the relay's address for it. The link's own loss is 0, so the drops come
  // from the relay, which is pumped at the start of each tick.
  Link link(image_, *host, {a, b}, {relay.ForA(), relay.ForB()}, 0, 6, [&relay] { relay.Pump(); });
  ExchangeAndCheck(link, 6, false);
  // Without at least one drop, the second exchange would show nothing that the first did not.
  EXPECT_GT(relay.dropped(), 0u);
}

}  // namespace

/*
 * Checks the reliable-message sender and receiver, first apart and then joined in one loop that
 * loses a message on purpose. The fixture builds both with the same owner and a send hook that
 * records outgoing messages, so a test pushes or receives, runs one send step and reads the
 * recorded bits back as numbers. Handlers and callbacks are plain functions and report through
 * file-level lists, which SetUp clears before each test. Three messages matter here: a payload led
 * by its 16-bit sequence number, a type 11 floor holding one 16-bit number, and a type 12
 * acknowledgement made of groups.
 */
#include "port/game/net/transport/reliable_messages.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/net/transport/send_capture.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

using orv::testing::wire::Bits;
using orv::testing::wire::Cursor;
using transport_test::ReaderOver;
using transport_test::Sent;

// Given to both sides at Init. The tests expect it back unchanged in sends, deliveries and
// callbacks.
constexpr u32 kOwner = 0x7000;

Bits Zeros(u32 n) {
  Bits bits;
  for (u32 i = 0; i < n; ++i) bits.Put(0, 1);
  return bits;
}

struct Delivery {
  u32 context;
  u32 owner;
  Bits payload;
};
std::vector<Delivery> g_delivered;
// Drains the reader bit by bit, so the recorded payload has the exact bit length that was
// delivered, and a message of 3 bits compares unequal to the same bits padded to a byte.
void Handle(u32 reader, u32 owner, u32 context) {
  Bits bits;
  while (BitReader::At(reader).Remaining() > 0) bits.Put(BitReader::ReadBits(reader, 1), 1);
  g_delivered.push_back({context, owner, bits});
}

struct Callback {
  u32 channel, sequence, owner, context;
};
std::vector<Callback> g_callbacks;
// When not 0, the sender whose channel the callback discards while that sender is still processing
// acknowledgements.
u32 g_discard_sender = 0;
// Reads the sequence number before the discard, because the discard changes the sender's queue
// from inside the callback.
void Delivered(u32 channel, u32 writer, u32 owner, u32 context) {
  g_callbacks.push_back({channel, ReliableSender::PeekSequence(writer), owner, context});
  if (g_discard_sender != 0) ReliableSender::DiscardChannel(g_discard_sender, channel);
}

class ReliableTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_delivered.clear();
    g_callbacks.clear();
    g_discard_sender = 0;
    // Must come before both Init calls, which take the hook's address. It also empties the record
    // of sends.
    send_ = transport_test::BindCapture();
    handler_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Handle>, "Handle");
    callback_ = orv::testing::ImageBuilder::Bind(GuestEntry<&Delivered>, "Delivered");
    sender_ = image_.Reserve(sizeof(ReliableSender));
    ReliableSender::Construct(sender_);
    ReliableSender::Init(sender_, kOwner, send_);
    receiver_ = NewReceiver();
    payload_ = image_.Reserve(sizeof(BitWriter));
    // 128 bytes hold 1024 bits, more than the 600 of the longest push, so any cut seen in a queued
    // entry comes from the entry's own limit and not from this scratch writer.
    BitWriter::Construct(payload_, image_.Reserve(128), 128);
  }
  u32 NewReceiver() {
    const u32 receiver = ReliableReceiver::Construct(image_.Reserve(sizeof(ReliableReceiver)));
    ReliableReceiver::Init(receiver, kOwner, send_);
    return receiver;
  }
  // Pushes n bits of a pattern that starts from `seed`.
  void Push(u32 channel, u32 bits, u32 seed = 1, u32 callback = 0, u32 context = 0) {
    // The one scratch writer serves every push, so it has to start from bit 0 again or the earlier
    // payload would lead the new one.
    BitWriter::Reset(payload_);
    for (u32 i = 0; i < bits; ++i) BitWriter::WriteBits(payload_, ((seed + i) * 7 >> 2) & 1, 1);
    ReliableSender::Push(sender_, payload_, channel, callback, context);
  }
  ReliableSender& S() { return ReliableSender::At(sender_); }
  // A receiver of 0 stands for the fixture's own, here and in Receive and Acks.
  ReliableReceiver& R(u32 receiver = 0) { return ReliableReceiver::At(receiver == 0 ? receiver_ : receiver); }
  u32 Seq(u32 i) { return ReliableSender::PeekSequence(ReliableSender::EntryAt(sender_, i)); }
  // Puts the 16-bit sequence number in front of the payload, as the sender does. A message cut
  // inside that number cannot be made here, so such tests call the receiver directly.
  void Receive(u32 channel, u32 sequence, const Bits& payload = Bits().Put(0x5A, 8), u32 receiver = 0) {
    ReliableReceiver::Receive(receiver == 0 ? receiver_ : receiver, channel,
                              ReaderOver(image_, Bits().Put(sequence, 16).Append(payload)));
  }
  // The (type, sequence) of each message of one send step.
  std::vector<std::pair<u32, u32>> Step() {
    // The record is shared by all sends, so it is cleared to leave just this step's messages. The
    // first 16 bits are a sequence number in a payload message and the floor in a type 11 message,
    // so one read serves both.
    Sent().clear();
    ReliableSender::SendPending(sender_);
    std::vector<std::pair<u32, u32>> out;
    for (const auto& m : Sent()) out.push_back({m.type, static_cast<u32>(Cursor(m.payload).Take(16))});
    return out;
  }
  void Ack(const Bits& groups) { ReliableSender::ProcessAcks(sender_, ReaderOver(image_, groups)); }
  // The sequence numbers of the acknowledgement message, group by group.
  std::vector<std::vector<u32>> Acks(u32 receiver = 0) {
    Sent().clear();
    ReliableReceiver::SendAcknowledgements(receiver == 0 ? receiver_ : receiver);
    std::vector<std::vector<u32>> groups;
    if (Sent().empty()) return groups;
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].type, 12u);
    Cursor c(Sent()[0].payload);
    // A group is one header byte, channel in the high four bits and count less one in the low
    // four, then 16 bits for each number. 0x8F means channel 8 with 16 numbers, and 0x20 means
    // channel 2 with one. The returned group starts with the channel, so {2, 1} is channel 2,
    // sequence 1.
    while (c.left() >= 8) {
      const u32 header = static_cast<u32>(c.Take(8));
      std::vector<u32> group{header >> 4};
      for (u32 k = 0; k <= (header & 0xF); ++k) group.push_back(static_cast<u32>(c.Take(16)));
      groups.push_back(group);
    }
    return groups;
  }
  orv::testing::ImageBuilder image_;
  u32 send_ = 0, handler_ = 0, callback_ = 0;
  u32 sender_ = 0, receiver_ = 0, payload_ = 0;
};

TEST_F(ReliableTest, SequenceNumbersStartAtOneAndWrap) {
  Push(2, 8);
  EXPECT_EQ(Seq(0), 1u);
  // A second Init empties the queue, so entry 0 below is the first push made after it.
  ReliableSender::Init(sender_, kOwner, send_);
  S().lastSequence = 65534;
  Push(2, 8);
  Push(2, 8);
  EXPECT_EQ(Seq(0), 65535u);
  EXPECT_EQ(Seq(1), 0u);
  EXPECT_EQ(S().lastSequence, 0u);
  // 16 bits of sequence number and 8 of payload.
  EXPECT_EQ(ReliableSender::At(sender_).entries[0].writer.position, 24u);
}

TEST_F(ReliableTest, TheFloorDecidesWhatIsTaken) {
  struct Case {
    u32 floor, sequence;
    bool taken;
  };
  // The distance from floor to sequence is folded into the signed 16-bit range, and a negative one
  // is refused. Floor 65530 with sequence 3 gives -65527, folded to 9, so it is taken; floor 3
  // with 65530 gives 65527, folded to -9, so it is not. Exactly 32768 ahead still counts as newer,
  // while 32769 folds to -32767.
  const Case cases[] = {
      {0, 0, true},     {0, 32768, true}, {0, 32769, false}, {0, 65535, false},
      {100, 100, true}, {100, 99, false}, {65530, 3, true},  {3, 65530, false},
  };
  for (const Case& c : cases) {
    const u32 receiver = NewReceiver();
    R(receiver).floor = static_cast<u16>(c.floor);
    ReliableReceiver::SetHandler(receiver, 3, handler_, 33);
    g_delivered.clear();
    Receive(3, c.sequence, Bits().Put(1, 1), receiver);
    EXPECT_EQ(g_delivered.size(), c.taken ? 1u : 0u) << c.floor << " " << c.sequence;
    EXPECT_EQ(R(receiver).receipts, c.taken ? 1u : 0u) << "a dropped message is not acknowledged";
  }
  EXPECT_EQ(FoldReliableDistance(32768, 0), 32768);
  EXPECT_EQ(FoldReliableDistance(0, 32768), -32768);
}

TEST_F(ReliableTest, ADuplicateIsNotDeliveredButAcknowledgedAgain) {
  ReliableReceiver::SetHandler(receiver_, 2, handler_, 22);
  Receive(2, 1, Bits().Put(0x3, 2));
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].payload, Bits().Put(0x3, 2));
  EXPECT_EQ(g_delivered[0].owner, kOwner);
  EXPECT_EQ(g_delivered[0].context, 22u);
  EXPECT_EQ(Acks(), (std::vector<std::vector<u32>>{{2, 1}}));
  EXPECT_TRUE(Acks().empty()) << "each receipt is acknowledged once";
  // The sender repeats a message when its acknowledgement was lost. Staying silent on the repeat
  // would leave it queued there for good, so it earns a new acknowledgement without a second
  // delivery.
  Receive(2, 1, Bits().Put(0x3, 2));
  EXPECT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(Acks(), (std::vector<std::vector<u32>>{{2, 1}}));
}

TEST_F(ReliableTest, SeventeenReceiptsOfOneChannelMakeTwoGroups) {
  ReliableReceiver::SetHandler(receiver_, 8, handler_, 0);
  ReliableReceiver::SetHandler(receiver_, 9, handler_, 0);
  for (u32 s = 1; s <= 17; ++s) Receive(8, s);
  Receive(9, 18);
  // A group holds at most 16, counted from the first receipt on.
  EXPECT_EQ(ReliableReceiver::CountUnacknowledged(receiver_, 8), 16u);
  EXPECT_EQ(ReliableReceiver::CountUnacknowledged(receiver_, 9), 1u);
  EXPECT_EQ(ReliableReceiver::CountUnacknowledged(receiver_, 3), 0u);
  std::vector<u32> first{8}, second{8, 17};
  for (u32 s = 1; s <= 16; ++s) first.push_back(s);
  // Channel 8 needs two groups because four bits of count reach 16 at most; its 17th number opens
  // a second group ahead of channel 9.
  EXPECT_EQ(Acks(), (std::vector<std::vector<u32>>{first, second, {9, 18}}));
  EXPECT_EQ(ReliableReceiver::CountUnacknowledged(receiver_, 8), 0u) << "every receipt acknowledged";
  EXPECT_TRUE(Acks().empty());
}

TEST_F(ReliableTest, FiveThirtyByteMessagesGoOutOverThreeSteps) {
  for (u32 i = 0; i < 5; ++i) Push(2, 240, i);
  using Sends = std::vector<std::pair<u32, u32>>;
  // Each entry is 16 + 240 bits, 32 bytes, and two fit in a step. Entries that have waited longest
  // go first: step three sends 5, not yet sent, and then returns to 1. The floor stays 1
  // throughout, as nothing has been acknowledged.
  EXPECT_EQ(Step(), (Sends{{11, 1}, {2, 1}, {2, 2}}));
  EXPECT_EQ(Step(), (Sends{{11, 1}, {2, 3}, {2, 4}}));
  EXPECT_EQ(Step(), (Sends{{11, 1}, {2, 5}, {2, 1}}));
  ASSERT_FALSE(Sent().empty());
  EXPECT_EQ(Sent()[1].owner, kOwner);
  EXPECT_EQ(Sent()[1].payload.size(), 256u);
}

TEST_F(ReliableTest, AnEntryLongerThanTheBudgetStillGoesOutFirst) {
  // 552 and 560 payload bits are both more than the 544 an entry has room for beside its number.
  for (const u32 bytes : {69u, 70u}) {
    ReliableSender::Init(sender_, kOwner, send_);
    Push(6, bytes * 8);
    Push(6, 8);
    using Sends = std::vector<std::pair<u32, u32>>;
    EXPECT_EQ(Step(), (Sends{{11, 1}, {6, 1}})) << bytes;
    EXPECT_EQ(Step(), (Sends{{11, 1}, {6, 2}})) << "the small one had waited longer; the big one passes the rest";
    EXPECT_EQ(Step(), (Sends{{11, 1}, {6, 1}}));
  }
  ReliableSender::Init(sender_, kOwner, send_);
  Push(6, 600);
  EXPECT_EQ(S().entries[0].writer.position, 560u) << "the writes past 544 payload bits did not fit";
  ReliableSender::Init(sender_, kOwner, send_);
  EXPECT_TRUE(Step().empty()) << "nothing queued, not even a floor";
}

TEST_F(ReliableTest, AcknowledgementsRunTheCallbackOnceAndMatchTheChannel) {
  Push(6, 8, 1, callback_, 66);
  Push(2, 8);
  Push(6, 8, 1, callback_, 67);
  // Matching needs channel and number together; sequence 1 was pushed on channel 6, so this
  // acknowledgement for channel 2 must remove nothing.
  Ack(Bits().Put(2 * 16 + 0, 8).Put(1, 16));
  EXPECT_EQ(S().queued, 3u) << "sequence 1 is queued on another channel";
  // Callbacks run in the order of the numbers in the group, 3 before 1, and not in queue order.
  Ack(Bits().Put(6 * 16 + 1, 8).Put(3, 16).Put(1, 16));
  ASSERT_EQ(g_callbacks.size(), 2u);
  EXPECT_EQ(g_callbacks[0].sequence, 3u);
  EXPECT_EQ(g_callbacks[0].context, 67u);
  EXPECT_EQ(g_callbacks[0].owner, kOwner);
  EXPECT_EQ(g_callbacks[1].channel, 6u);
  ASSERT_EQ(S().queued, 1u);
  EXPECT_EQ(Seq(0), 2u);
  Ack(Bits().Put(6 * 16 + 0, 8).Put(3, 16));
  EXPECT_EQ(g_callbacks.size(), 2u) << "an acknowledgement repeated finds nothing";
}

TEST_F(ReliableTest, ACallbackThatDiscardsItsChannelLeavesTheRestIntact) {
  Push(6, 8, 1, callback_, 1);
  Push(6, 8, 2, callback_, 2);
  Push(3, 8);
  g_discard_sender = sender_;
  // One number is acknowledged, but its callback discards channel 6 and so removes sequence 2 as
  // well, without a callback. The sender must not rely on queue positions it held before the call.
  Ack(Bits().Put(6 * 16, 8).Put(1, 16));
  ASSERT_EQ(S().queued, 1u);
  EXPECT_EQ(Seq(0), 3u);
  EXPECT_EQ(S().entries[0].channel, 3u);
  EXPECT_EQ(g_callbacks.size(), 1u);
}

TEST_F(ReliableTest, CutGroupsEndTheMessage) {
  Push(2, 8);
  Push(2, 8);
  // The header promises two numbers, but the second has 15 of its 16 bits. Next come a header of 7
  // bits and an empty message, neither of which yields a group.
  Ack(Bits().Put(2 * 16 + 1, 8).Put(1, 16).Put(2, 15));
  ASSERT_EQ(S().queued, 1u) << "the whole number is taken, the cut one not";
  Ack(Bits().Put(2 * 16, 7));
  Ack(Bits());
  EXPECT_EQ(S().queued, 1u);
}

TEST_F(ReliableTest, DiscardDropsTheChannelWithoutCallbacks) {
  Push(0, 8, 1, callback_);
  Push(1, 8, 1, callback_);
  Push(0, 8, 1, callback_);
  ReliableSender::DiscardChannel(sender_, 0);
  ASSERT_EQ(S().queued, 1u);
  EXPECT_EQ(S().entries[0].channel, 1u);
  EXPECT_TRUE(g_callbacks.empty());
}

TEST_F(ReliableTest, MessagesWithoutAHandlerAreHeldThenDelivered) {
  Receive(7, 1, Bits().Put(0xAB, 8));
  Receive(7, 2, Bits().Put(0x1, 3));
  Receive(5, 3, Bits().Put(0x2, 2));
  EXPECT_TRUE(g_delivered.empty());
  EXPECT_EQ(R().held, 3u);
  EXPECT_EQ(Acks(), (std::vector<std::vector<u32>>{{7, 1, 2}, {5, 3}})) << "held messages are acknowledged";
  // Setting a handler delivers nothing by itself. Held messages wait for DeliverHeld, so sequence
  // 4 overtakes 1 and 2 here.
  ReliableReceiver::SetHandler(receiver_, 7, handler_, 77);
  Receive(7, 4, Bits().Put(0x0, 1));
  ASSERT_EQ(g_delivered.size(), 1u) << "a message after the handler is delivered at once";
  EXPECT_EQ(g_delivered[0].payload, Bits().Put(0x0, 1));
  ReliableReceiver::DeliverHeld(receiver_);
  ASSERT_EQ(g_delivered.size(), 3u);
  EXPECT_EQ(g_delivered[1].payload, Bits().Put(0xAB, 8));
  EXPECT_EQ(g_delivered[2].payload, Bits().Put(0x1, 3));
  ASSERT_EQ(R().held, 1u);
  EXPECT_EQ(R().heldMessages[0].channel, 5u);
}

TEST_F(ReliableTest, MalformedOrOversizedMessagesAreDroppedUnreceipted) {
  ReliableReceiver::Receive(receiver_, 7, ReaderOver(image_, Bits().Put(1, 15)));
  // 569 payload bits, one more than the 71 bytes a held message can store. The next call uses
  // channel 16, past the 15 that a group header's four bits can name.
  Receive(7, 1, Zeros(568).Put(1, 1));
  Receive(16, 2);
  EXPECT_EQ(R().receipts, 0u);
  EXPECT_EQ(R().held, 0u);
  Receive(7, 3, Zeros(567).Put(1, 1));
  ASSERT_EQ(R().held, 1u) << "568 bits fill the area exactly";
  EXPECT_EQ(R().heldMessages[0].length, 568u);
  // The single set bit is number 567, which is 70 * 8 + 7: the last and lowest bit of byte 70.
  EXPECT_EQ(R().heldMessages[0].payload[70], 0x01);
  ReliableReceiver::SetHandler(receiver_, 7, handler_, 0);
  ReliableReceiver::DeliverHeld(receiver_);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].payload, Zeros(567).Put(1, 1));

  ReliableReceiver::ApplyFloor(receiver_, ReaderOver(image_, Bits().Put(0xFFFF, 15)));
  EXPECT_EQ(R().floor, 0u) << "a cut floor is ignored";
}

TEST_F(ReliableTest, AFloorForgetsOlderReceiptsAndRefusesOlderMessages) {
  ReliableReceiver::SetHandler(receiver_, 2, handler_, 0);
  for (u32 s : {1u, 2u, 3u, 5u}) Receive(2, s);
  // The floor is the sender's word that nothing older is still out, so receipts 1 and 2 are no
  // longer needed to spot duplicates.
  ReliableReceiver::ApplyFloor(receiver_, ReaderOver(image_, Bits().Put(3, 16)));
  ASSERT_EQ(R().receipts, 2u);
  EXPECT_EQ(R().receiptRecords[0].sequence, 3u) << "a receipt equal to the floor stays";
  EXPECT_EQ(R().receiptRecords[1].sequence, 5u);
  ReliableReceiver::ApplyFloor(receiver_, ReaderOver(image_, Bits().Put(2, 16)));
  EXPECT_EQ(R().floor, 3u) << "an older floor changes nothing";
  Receive(2, 2);
  EXPECT_EQ(g_delivered.size(), 4u);
}

TEST_F(ReliableTest, OnlyTheSendersFloorMovesTheReceiversFloor) {
  // Half the range ahead is still newer than the floor, one after the
  // other on the same receiver: receipts do not move the floor.
  ReliableReceiver::SetHandler(receiver_, 2, handler_, 0);
  Receive(2, 0);
  Receive(2, 32768);
  EXPECT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(R().floor, 0u);
  Receive(2, 32769);
  EXPECT_EQ(g_delivered.size(), 2u) << "older than the floor 0";
  // 30 numbers join 0 and 32768, filling the 32 receipt records. A message that cannot be recorded
  // is refused, since a repeat of it could not be recognised; 70 gets in once the floor has freed
  // records.
  for (u32 s = 40; s <= 69; ++s) Receive(2, s);
  EXPECT_EQ(R().receipts, 32u);
  Receive(2, 70);
  EXPECT_EQ(g_delivered.size(), 32u) << "the receipt table is full";
  ReliableReceiver::ApplyFloor(receiver_, ReaderOver(image_, Bits().Put(60, 16)));
  EXPECT_EQ(R().receipts, 11u) << "60 to 69 are kept, and 32768, half the range ahead of 60";
  Receive(2, 70);
  EXPECT_EQ(g_delivered.size(), 33u);
}

// A message lost again and again while the 31 after it arrive, and more are
// pushed: the window keeps the receiver's receipts at or above the floor to
// the 32 numbers out, so the lost one is taken when it finally arrives and
// everything is delivered once, in push order within its channel.
TEST_F(ReliableTest, ALostMessageIsStillTakenWhenItArrivesAfterMoreThanAWindowOfOthers) {
  ReliableReceiver::SetHandler(receiver_, 2, handler_, 0);
  constexpr u32 kPushes = 70;
  // The first 32 pushes fill the window and 38 wait. While 1 is missing, 33 and later cannot go
  // out, because 33 - 1 is 32.
  for (u32 i = 0; i < kPushes; ++i) Push(2, 8, i);
  std::vector<u32> delivered_sequences;
  // The limit of 20 steps ends the loop with a failed count if delivery stalls.
  for (u32 step = 0; step < 20 && delivered_sequences.size() < kPushes; ++step) {
    Sent().clear();
    ReliableSender::SendPending(sender_);
    const auto sent = Sent();
    for (const auto& m : sent) {
      const u32 sequence = static_cast<u32>(Cursor(m.payload).Take(16));
      if (m.type == 11) {
        ReliableReceiver::ApplyFloor(receiver_, ReaderOver(image_, m.payload));
        continue;
      }
      // The first message is lost for the first ten steps.
      if (sequence == 1 && step < 10) continue;
      const size_t before = g_delivered.size();
      ReliableReceiver::Receive(receiver_, m.type, ReaderOver(image_, m.payload));
      // A duplicate leaves the delivered count as it was, so just the first arrival of a number is
      // noted.
      if (g_delivered.size() > before) delivered_sequences.push_back(sequence);
    }
    // Acknowledgements go back within the same step; they empty the queue, raise the floor and let
    // waiting pushes in.
    Sent().clear();
    ReliableReceiver::SendAcknowledgements(receiver_);
    for (const auto& m : Sent()) ReliableSender::ProcessAcks(sender_, ReaderOver(image_, m.payload));
  }
  ASSERT_EQ(delivered_sequences.size(), kPushes) << "every message, once";
  EXPECT_EQ(std::count(delivered_sequences.begin(), delivered_sequences.end(), 1u), 1);
  EXPECT_EQ(S().queued, 0u);
  EXPECT_EQ(ReliableSender::WaitingCount(sender_), 0u);
}

TEST_F(ReliableTest, PushesBeyondTheWindowWaitInPushOrder) {
  // Odd sequence numbers fall on channel 2 and even ones on channel 3, as numbers start at 1.
  for (u32 i = 0; i < 40; ++i) Push(i % 2 == 0 ? 2 : 3, 8, i);
  EXPECT_EQ(S().queued, 32u);
  EXPECT_EQ(ReliableSender::WaitingCount(sender_), 8u);
  Ack(Bits().Put(3 * 16, 8).Put(4, 16));
  EXPECT_EQ(S().queued, 31u) << "1 is still out: 33 would pass the window";
  Ack(Bits().Put(2 * 16, 8).Put(1, 16));
  ASSERT_EQ(S().queued, 31u) << "33 joins, 34 would pass the window of 2";
  EXPECT_EQ(Seq(30), 33u);
  EXPECT_EQ(S().entries[30].channel, 2u) << "the 33rd push, in order";
  // The queue keeps 3, 5 and so on to 33, so the window now ends at 34. A push gets its number
  // when it joins the queue, not when it is made: the 35th push, the first of channel 2 still
  // waiting, becomes 34.
  ReliableSender::DiscardChannel(sender_, 3);
  EXPECT_EQ(ReliableSender::WaitingCount(sender_), 2u)
      << "channel 3's waiting pushes go too; of channel 2's three one fits the window";
  EXPECT_EQ(Seq(S().queued - 1), 34u);
  for (u32 i = 0; i < S().queued; ++i) EXPECT_EQ(S().entries[i].channel, 2u);

  orv::testing::ScopedLogCapture log;
  // Enough pushes to fill both the queue and the waiting list whatever they already hold, with at
  // least one left over to be dropped and logged.
  for (u32 i = 0; i < 32 + ReliableSender::kMaxWaiting + 1; ++i) Push(4, 8);
  EXPECT_EQ(ReliableSender::WaitingCount(sender_), ReliableSender::kMaxWaiting);
  EXPECT_TRUE(log.Contains("is lost"));
}

}  // namespace

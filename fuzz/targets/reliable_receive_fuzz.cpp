// Datagrams from another machine fed to one peer's reliable and channel
// records: the input is a received datagram, placed between no-access
// pages, split into its parts; every message goes by its type to the
// receiver (reliable data and floors), the sender (acknowledgements), the
// keyed entry table (channel packets) or the channel table (records).
// Nothing may read or write outside the datagram or the records, and the
// records' counts and held lengths stay within their tables.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/session/session_messages.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/game/net/transport/reliable_messages.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace {

// Runs one datagram through a full set of transport records laid in a guest stack frame. Prepare
// builds the records and queues some outgoing messages, then the datagram is split and Dispatch
// routes its messages one at a time, with Check run after each. Once they are read, the remaining
// channels get handlers, held messages are delivered, and the sending side of each record is
// driven. The records know their callbacks by guest address, so SetUp must bind the functions here
// before Prepare runs.
constexpr u32 kMaxMessages = 4096;
constexpr u32 kOwner = 0x1000;

u32 g_send = 0, g_handler = 0, g_keyed_handler = 0, g_callback = 0;

// Transmits nothing; it only checks the writer it is given. A writer filled exactly to its
// capacity passes.
void Send(u32, u32 writer, u32) {
  if (BitWriter::At(writer).position > BitWriter::At(writer).capacity)
    orv::fuzz::Fail("a sent writer passed its capacity");
}
// Steps of 7 bits fall across byte boundaries and usually end in a short read: 10 bits are read as
// 7, then 7 more are asked for with 3 left. The loop ends only because Remaining reaches 0 after
// such a read.
void Handle(u32 reader, u32, u32) {
  while (BitReader::At(reader).Remaining() > 0) BitReader::ReadBits(reader, 7);
}
// The keys are registered with themselves as context, so odd keys such as 33 answer 1 and even
// ones 0, which exercises both answers.
u32 HandleKeyed(u32 reader, u32, u32 context) {
  Handle(reader, 0, 0);
  return context & 1;
}
void Delivered(u32, u32, u32, u32) {}

void SetUp() {
  // One width for each length class goes into the guest table before any message is split.
  for (u32 i = 0; i < kMessageLengthClasses; ++i) {
    Store<u8>(kMessageLengthWidths + i, orv::testing::wire::kPlaceholderWidths[i]);
  }
  g_send = orv::testing::ImageBuilder::Bind(GuestEntry<&Send>, "Send");
  g_handler = orv::testing::ImageBuilder::Bind(GuestEntry<&Handle>, "Handle");
  g_keyed_handler = orv::testing::ImageBuilder::Bind(GuestEntry<&HandleKeyed>, "HandleKeyed");
  g_callback = orv::testing::ImageBuilder::Bind(GuestEntry<&Delivered>, "Delivered");
}

// Kept as one block so that each routine needs only its base address and reaches a member by its
// offset.
struct Records {
  ReliableSender sender;
  ReliableReceiver receiver;
  ChannelTable channels;
  KeyedEntryTable keyed;
  u8 payloadBuffer[72];
  BitWriter payload;
};

// Each record is constructed or reset before it is given its owner and send callback, and handlers
// and keys are added only after that.
void Prepare(u32 r) {
  const u32 sender = r + offsetof(Records, sender);
  const u32 receiver = r + offsetof(Records, receiver);
  const u32 channels = r + offsetof(Records, channels);
  const u32 keyed = r + offsetof(Records, keyed);
  ReliableSender::Construct(sender);
  ReliableSender::Init(sender, kOwner, g_send);
  ReliableReceiver::Construct(receiver);
  ReliableReceiver::Init(receiver, kOwner, g_send);
  // Channels 0 to 3 are handled, the rest are held.
  for (u32 c = 0; c < 4; ++c) ReliableReceiver::SetHandler(receiver, c, g_handler, c);
  ChannelTable::Reset(channels);
  ChannelTable::Init(channels, kOwner, g_send);
  KeyedEntryTable::Construct(keyed);
  KeyedEntryTable::Bind(keyed, kOwner, g_send);
  // Keys 32 to 39 are the types Dispatch sends to the keyed table, so each of those messages finds
  // an entry there.
  for (u32 key = 32; key < 40; ++key) {
    ChannelTable::Add(channels, key, 0);
    KeyedEntryTable::Add(keyed, key, g_keyed_handler, key);
  }
  // Something queued for the acknowledgements to find.
  const u32 payload = r + offsetof(Records, payload);
  BitWriter::Construct(payload, r + offsetof(Records, payloadBuffer), sizeof(Records::payloadBuffer));
  // Message i is the value i in 8 + i bits, so lengths run from 8 to 47 bits, well inside the 576
  // bits of the buffer. Even messages carry a callback and odd ones none.
  for (u32 i = 0; i < 40; ++i) {
    BitWriter::Reset(payload);
    BitWriter::WriteBits(payload, i, 8 + i);
    ReliableSender::Push(sender, payload, i % 11, i % 2 == 0 ? g_callback : 0, i);
  }
}

// Called after every message, so a count that runs over is caught at the message that caused it.
// The held count is tested before it is used to index heldMessages.
void Check(u32 r) {
  const ReliableSender& s = ReliableSender::At(r + offsetof(Records, sender));
  const ReliableReceiver& v = ReliableReceiver::At(r + offsetof(Records, receiver));
  if (s.queued > ReliableSender::kMaxEntries || v.held > ReliableReceiver::kMaxHeld ||
      v.receipts > ReliableReceiver::kMaxReceipts) {
    orv::fuzz::Fail(
        fmt::format("counts past their tables: {} queued, {} held, {} receipts", s.queued, v.held, v.receipts));
  }
  for (u32 i = 0; i < v.held; ++i) {
    // Both sides are in bits, and each message is measured alone.
    if (v.heldMessages[i].length > ReliableReceiver::kHeldAreaBits) orv::fuzz::Fail("a held message passes its area");
  }
  if (KeyedEntryTable::At(r + offsetof(Records, keyed)).count > KeyedEntryTable::kMaxEntries) {
    orv::fuzz::Fail("the keyed table passed its entries");
  }
}

// Types 4 and 5 are left out of the first range. A type that no earlier branch claims, such as 40,
// falls through to the channel table, so unknown types are exercised too.
void Dispatch(u32 r, u32 type, u32 reader) {
  if (type <= 3 || (type >= 6 && type <= 10)) {
    ReliableReceiver::Receive(r + offsetof(Records, receiver), type, reader);
  } else if (type == ReliableReceiver::kFloorType) {
    ReliableReceiver::ApplyFloor(r + offsetof(Records, receiver), reader);
  } else if (type == ReliableReceiver::kAckType) {
    ReliableSender::ProcessAcks(r + offsetof(Records, sender), reader);
  } else if (type >= 32 && type <= 39) {
    KeyedEntryTable::Receive(r + offsetof(Records, keyed), type, reader);
  } else {
    ChannelTable::HandleMessage(r + offsetof(Records, channels), type, reader);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size > 0x10000) {
    return 0;
  }
  const orv::testing::GuardedInput input({data, size});
  // The records come first, then four reader-sized slots: two for the split datagram, one for the
  // message payload and one for its header. The header is last and so has the 16 spare bytes
  // behind it.
  GuestStackFrame frame(sizeof(Records) + 4 * sizeof(BitReader) + 16);
  const u32 records = frame.address();
  const u32 readers = records + sizeof(Records);
  const u32 payload = readers + 2 * sizeof(BitReader);
  const u32 header = readers + 3 * sizeof(BitReader);
  Prepare(records);
  SplitDatagram(readers, input.address(), input.size());
  // The loop stops at the first message that cannot be read, or quietly after 4096.
  for (u32 m = 0; m < kMaxMessages && ReadNextMessage(readers, header, payload) != 0; ++m) {
    // The first word of the header is the message type.
    Dispatch(records, Load<u32>(header), payload);
    Check(records);
  }
  const u32 receiver = records + offsetof(Records, receiver);
  // Channels from 4 up had no handler until now, so their messages could pile up as held; with
  // handlers set, DeliverHeld has somewhere to deliver them.
  for (u32 c = 4; c < ReliableReceiver::kChannels; ++c) ReliableReceiver::SetHandler(receiver, c, g_handler, c);
  ReliableReceiver::DeliverHeld(receiver);
  ReliableReceiver::SendAcknowledgements(receiver);
  ReliableSender::SendPending(records + offsetof(Records, sender));
  const u32 keyed = records + offsetof(Records, keyed);
  KeyedEntryTable::RetryPayloads(keyed);
  KeyedEntryTable::SendRecords(keyed);
  ChannelTable::SendNext(records + offsetof(Records, channels));
  // Delivery and sending change the records as well, so the counts are checked once more before
  // the keyed table is reset.
  Check(records);
  KeyedEntryTable::Reset(keyed);
  return 0;
}

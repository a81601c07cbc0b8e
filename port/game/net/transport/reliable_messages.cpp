#include "port/game/net/transport/reliable_messages.h"

#include <array>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "port/generated/default/port_addresses.h"

namespace {

// A pushed message that waits for room: the entry's buffer as the push
// built it (the sequence bits still blank) and its bit count.
struct Waiting {
  std::array<u8, 72> buffer;
  u32 bits;
  u8 channel;
  u32 callback;
  u32 context;
};

// Per sender address. The game runs every transport operation on its main
// thread, so the queues need no lock.
std::unordered_map<u32, std::deque<Waiting>>& WaitingQueues() {
  static std::unordered_map<u32, std::deque<Waiting>> queues;
  return queues;
}

u32 Queued(u32 sender) { return std::min<u32>(ReliableSender::At(sender).queued, ReliableSender::kMaxEntries); }

// Whether the next number still lies within the window of the oldest one
// out.
bool HasRoom(u32 sender) {
  const ReliableSender& s = ReliableSender::At(sender);
  const u32 n = Queued(sender);
  if (n >= ReliableSender::kMaxEntries) return false;
  if (n == 0) return true;
  const u32 next = (s.lastSequence + 1u) & 0xFFFF;
  const u32 oldest = ReliableSender::PeekSequence(ReliableSender::EntryAt(sender, 0));
  return FoldReliableDistance(next, oldest) <= static_cast<s32>(ReliableSender::kWindow);
}

// Moves waiting messages into the table, in push order, while the window
// has room.
void Admit(u32 sender) {
  auto found = WaitingQueues().find(sender);
  if (found == WaitingQueues().end()) return;
  std::deque<Waiting>& queue = found->second;
  while (!queue.empty() && HasRoom(sender)) {
    const Waiting w = queue.front();
    queue.pop_front();
    ReliableSender& s = ReliableSender::At(sender);
    const u32 index = Queued(sender);
    s.queued = static_cast<u8>(index + 1);
    s.lastSequence = static_cast<u16>(s.lastSequence + 1);
    ReliableEntry& e = s.entries[index];
    std::memcpy(e.buffer, w.buffer.data(), w.buffer.size());
    e.writer.position = w.bits;
    PutBufferBits(s.lastSequence, ReliableSender::kSequenceBits, e.writer.data, 0);
    e.channel = w.channel;
    e.age = 0;
    e.callback = w.callback;
    e.context = w.context;
  }
  if (queue.empty()) WaitingQueues().erase(found);
}

}  // namespace

s32 FoldReliableDistance(u32 a, u32 b) {
  s32 d = static_cast<s32>(a & 0xFFFF) - static_cast<s32>(b & 0xFFFF);
  if (d < -32768) d += 65536;
  if (d > 32768) d -= 65536;
  return d;
}

void ReliableSender::Construct(u32 sender) {
  for (u32 i = 0; i < kMaxEntries; ++i) {
    const u32 entry = EntryAt(sender, i);
    BitWriter::Construct(entry, entry + offsetof(ReliableEntry, buffer), kEntryCapacityBits / 8);
  }
  At(sender).owner = 0;
  WaitingQueues().erase(sender);
}

void ReliableSender::Init(u32 sender, u32 owner, u32 send) {
  ReliableSender& s = At(sender);
  s.owner = owner;
  s.sendRoutine = send;
  s.budget = kBudget;
  s.floorType = kFloorType;
  s.queued = 0;
  s.lastSequence = 0;
  WaitingQueues().erase(sender);
}
void ReliableSender::Init(u32 sender, u32 owner) { Init(sender, owner, orv::addr::kNetPeerSendHook); }

void ReliableSender::Reset(u32 sender) { At(sender).owner = 0; }

void ReliableSender::Push(u32 sender, u32 payload, u32 channel, u32 callback, u32 context) {
  std::deque<Waiting>& queue = WaitingQueues()[sender];
  if (queue.size() >= kMaxWaiting) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Reliable sender {:08X}: {} messages wait already; a message on channel {} is lost", sender,
                  queue.size(), channel);
    return;
  }
  // The message is built in an entry of its own, as the table's entries
  // are, so what the table later sends is what the push wrote.
  GuestStackFrame frame(sizeof(BitWriter) + kEntryCapacityBits / 8);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kEntryCapacityBits / 8);
  std::memset(Translate<u8>(writer + sizeof(BitWriter)), 0, kEntryCapacityBits / 8);
  BitWriter::WriteBits(writer, 0, kSequenceBits);
  BitWriter::AppendWriter(writer, payload);
  Waiting w{};
  std::memcpy(w.buffer.data(), Translate<u8>(writer + sizeof(BitWriter)), w.buffer.size());
  w.bits = BitWriter::At(writer).position;
  w.channel = static_cast<u8>(channel);
  w.callback = callback;
  w.context = context;
  queue.push_back(w);
  Admit(sender);
}

u32 ReliableSender::PeekSequence(u32 writer) {
  const BitWriter& w = BitWriter::At(writer);
  return w.position < kSequenceBits ? 0 : GetBufferBits(kSequenceBits, w.data, 0);
}

u32 ReliableSender::FindEntry(u32 sender, u32 channel, u32 sequence, u32* out_index) {
  const u32 n = Queued(sender);
  for (u32 i = 0; i < n; ++i) {
    const u32 entry = EntryAt(sender, i);
    if (At(sender).entries[i].channel == channel && PeekSequence(entry) == sequence) {
      if (out_index != nullptr) *out_index = i;
      return 1;
    }
  }
  return 0;
}

void ReliableSender::RemoveEntry(u32 sender, u32 index) {
  ReliableSender& s = At(sender);
  const u32 n = Queued(sender);
  if (index >= n) return;
  // The contents move down; each writer keeps its class, capacity and
  // buffer address.
  for (u32 i = index; i + 1 < n; ++i) {
    ReliableEntry& to = s.entries[i];
    const ReliableEntry& from = s.entries[i + 1];
    to.writer.position = from.writer.position;
    std::memcpy(to.buffer, from.buffer, sizeof(to.buffer));
    to.channel = from.channel;
    to.age = from.age;
    to.callback = from.callback;
    to.context = from.context;
  }
  s.queued = static_cast<u8>(n - 1);
}

u32 ReliableSender::FindOldest(u32 sender) {
  const u32 n = Queued(sender);
  u32 best = 0;
  for (u32 i = 1; i < n; ++i) {
    if (At(sender).entries[i].age > At(sender).entries[best].age) best = i;
  }
  return EntryAt(sender, best);
}

u32 ReliableSender::WaitingCount(u32 sender) {
  auto found = WaitingQueues().find(sender);
  return found == WaitingQueues().end() ? 0 : static_cast<u32>(found->second.size());
}

void ReliableSender::SendPending(u32 sender) {
  Admit(sender);
  if (Queued(sender) == 0) return;
  u32 budget = At(sender).budget;
  {
    GuestStackFrame frame(sizeof(BitWriter) + 4);
    const u32 writer = frame.address();
    BitWriter::Construct(writer, writer + sizeof(BitWriter), 4);
    BitWriter::WriteBits(writer, PeekSequence(EntryAt(sender, 0)), kSequenceBits);
    GuestCall<void>(At(sender).sendRoutine, u32{At(sender).floorType}, writer, u32{At(sender).owner});
  }
  for (u32 i = 0; i < Queued(sender); ++i) {
    ReliableEntry& e = At(sender).entries[i];
    if (e.age < 0xFFFF) e.age = static_cast<u16>(e.age + 1);
  }
  // Mended: the first message of a step goes out whatever its size. One of
  // 71 or 72 bytes never fits the budget; as the oldest it would stop every
  // step before the others and hold up the peer's reliable traffic for good.
  bool first = true;
  for (u32 sent = 0; sent < Queued(sender); ++sent) {
    const u32 entry = FindOldest(sender);
    ReliableEntry& e = *Translate<ReliableEntry>(entry);
    if (e.age == 0) break;
    const u32 size = BitWriter::GetByteCount(entry);
    if (size > budget && !first) break;
    e.age = 0;
    budget -= std::min(size, budget);
    first = false;
    GuestCall<void>(At(sender).sendRoutine, u32{e.channel}, entry, u32{At(sender).owner});
  }
}

void ReliableSender::ProcessAcks(u32 sender, u32 reader) {
  constexpr u32 kGroupHeaderBits = 8;
  // Mended: a group or a number cut short ends the message. Read on, the
  // missing bits would come back as zeros and acknowledge sequence 0 of
  // channel 0, a message the peer never took.
  while (BitReader::At(reader).Remaining() >= kGroupHeaderBits) {
    const u32 header = BitReader::ReadBits(reader, kGroupHeaderBits);
    const u32 channel = header >> 4;
    const u32 count = (header & 0xF) + 1;
    for (u32 k = 0; k < count; ++k) {
      if (BitReader::At(reader).Remaining() < kSequenceBits) {
        Admit(sender);
        return;
      }
      const u32 sequence = BitReader::ReadBits(reader, kSequenceBits);
      u32 index = 0;
      if (FindEntry(sender, channel, sequence, &index) == 0) continue;
      const ReliableEntry& e = At(sender).entries[index];
      if (e.callback != 0) {
        GuestCall<void>(u32{e.callback}, channel, EntryAt(sender, index), u32{At(sender).owner}, u32{e.context});
        // The callback may have pushed or discarded: the entry is found again.
        if (FindEntry(sender, channel, sequence, &index) == 0) continue;
      }
      RemoveEntry(sender, index);
    }
  }
  Admit(sender);
}

void ReliableSender::DiscardChannel(u32 sender, u32 channel) {
  for (u32 i = Queued(sender); i-- > 0;) {
    if (At(sender).entries[i].channel == channel) RemoveEntry(sender, i);
  }
  auto found = WaitingQueues().find(sender);
  if (found != WaitingQueues().end()) {
    std::erase_if(found->second, [channel](const Waiting& w) { return w.channel == channel; });
  }
  Admit(sender);
}

u32 ReliableReceiver::Construct(u32 receiver) {
  ReliableReceiver& r = At(receiver);
  r.owner = 0;
  for (auto& h : r.handlers) h = 0;
  return receiver;
}

void ReliableReceiver::Init(u32 receiver, u32 owner, u32 send) {
  ReliableReceiver& r = At(receiver);
  r.owner = owner;
  r.sendRoutine = send;
  r.floorType = kFloorType;
  r.ackType = kAckType;
  r.held = 0;
  r.receipts = 0;
  r.floor = 0;
}
void ReliableReceiver::Init(u32 receiver, u32 owner) { Init(receiver, owner, orv::addr::kNetPeerSendHook); }

void ReliableReceiver::Reset(u32 receiver) {
  ReliableReceiver& r = At(receiver);
  r.owner = 0;
  for (auto& h : r.handlers) h = 0;
}

void ReliableReceiver::SetHandler(u32 receiver, u32 channel, u32 function, u32 context) {
  if (channel >= kChannels) return;
  At(receiver).handlers[channel] = function;
  At(receiver).contexts[channel] = context;
}

void ReliableReceiver::RemoveHandler(u32 receiver, u32 channel) {
  if (channel < kChannels) At(receiver).handlers[channel] = 0;
}

namespace {

u32 Receipts(u32 receiver) {
  return std::min<u32>(ReliableReceiver::At(receiver).receipts, ReliableReceiver::kMaxReceipts);
}
u32 Held(u32 receiver) { return std::min<u32>(ReliableReceiver::At(receiver).held, ReliableReceiver::kMaxHeld); }

// A new floor: receipts older than it are forgotten, later ones move down.
void RaiseFloor(u32 receiver, u32 floor) {
  ReliableReceiver& r = ReliableReceiver::At(receiver);
  if (!IsNewerReliable(floor, r.floor)) return;
  r.floor = static_cast<u16>(floor);
  u32 n = Receipts(receiver);
  for (u32 i = n; i-- > 0;) {
    if (IsOlderReliable(r.receiptRecords[i].sequence, floor)) {
      std::memmove(&r.receiptRecords[i], &r.receiptRecords[i + 1], (n - i - 1) * sizeof(ReceiptRecord));
      --n;
    }
  }
  r.receipts = static_cast<u8>(n);
}

}  // namespace

void ReliableReceiver::Receive(u32 receiver, u32 channel, u32 reader) {
  // Under 16 bits there is no sequence number to take.
  if (BitReader::At(reader).Remaining() < kSequenceBits || channel >= kChannels) return;
  const u32 s = BitReader::ReadBits(reader, kSequenceBits);
  if (IsOlderReliable(s, At(receiver).floor)) return;
  ReliableReceiver& r = At(receiver);
  const u32 n = Receipts(receiver);
  for (u32 i = 0; i < n; ++i) {
    if (r.receiptRecords[i].sequence == s) {
      r.receiptRecords[i].flags = static_cast<u8>(r.receiptRecords[i].flags & ~receipt_flag::kAcknowledged);
      return;
    }
  }
  if (n >= kMaxReceipts) return;
  if (r.handlers[channel] != 0) {
    GuestCall<void>(u32{r.handlers[channel]}, reader, u32{r.owner}, u32{r.contexts[channel]});
  } else {
    const u32 held = Held(receiver);
    const u32 length = BitReader::At(reader).Remaining();
    // Neither a full table nor a payload past the area is receipted: the
    // sender sends it again.
    if (held >= kMaxHeld || length > kHeldAreaBits) return;
    HeldMessage& m = r.heldMessages[held];
    m.channel = static_cast<u8>(channel);
    m.length = length;
    const u32 area = receiver + offsetof(ReliableReceiver, heldMessages) + held * sizeof(HeldMessage) +
                     offsetof(HeldMessage, payload);
    // Packed as a reader over the area reads them: the last short chunk
    // right-aligned, as a byte copy puts it, would come back changed.
    BitReader::ReadBitsPacked(reader, area, length);
    r.held = static_cast<u8>(held + 1);
  }
  // The handler may have changed the table; the receipt goes at its end.
  ReliableReceiver& after = At(receiver);
  const u32 count = Receipts(receiver);
  if (count >= kMaxReceipts) return;
  ReceiptRecord& record = after.receiptRecords[count];
  record.sequence = static_cast<u16>(s);
  record.channel = static_cast<u8>(channel);
  record.flags = static_cast<u8>(record.flags & ~receipt_flag::kAcknowledged);
  after.receipts = static_cast<u8>(count + 1);
}

void ReliableReceiver::ApplyFloor(u32 receiver, u32 reader) {
  if (BitReader::At(reader).Remaining() < kSequenceBits) return;
  RaiseFloor(receiver, BitReader::ReadBits(reader, kSequenceBits));
}

u32 ReliableReceiver::FindUnacknowledged(u32 receiver, u32* out_index) {
  const u32 n = Receipts(receiver);
  for (u32 i = 0; i < n; ++i) {
    if ((At(receiver).receiptRecords[i].flags & receipt_flag::kAcknowledged) == 0) {
      if (out_index != nullptr) *out_index = i;
      return 1;
    }
  }
  return 0;
}

u32 ReliableReceiver::CountUnacknowledged(u32 receiver, u32 channel) {
  const u32 n = Receipts(receiver);
  u32 count = 0;
  for (u32 i = 0; i < n && count < kGroupCountMax; ++i) {
    const ReceiptRecord& record = At(receiver).receiptRecords[i];
    if (record.channel == channel && (record.flags & receipt_flag::kAcknowledged) == 0) ++count;
  }
  return count;
}

void ReliableReceiver::WriteAckGroup(u32 receiver, u32 writer, u32 channel, u32 count) {
  if (count == 0) return;
  BitWriter::WriteBits(writer, channel * 16 + (count - 1), 8);
  const u32 n = Receipts(receiver);
  u32 written = 0;
  for (u32 i = 0; i < n && written < count; ++i) {
    ReceiptRecord& record = At(receiver).receiptRecords[i];
    if (record.channel != channel || (record.flags & receipt_flag::kAcknowledged) != 0) continue;
    BitWriter::WriteBits(writer, record.sequence, kSequenceBits);
    record.flags = static_cast<u8>(record.flags | receipt_flag::kAcknowledged);
    ++written;
  }
}

void ReliableReceiver::SendAcknowledgements(u32 receiver) {
  constexpr u32 kBytes = 256;
  GuestStackFrame frame(sizeof(BitWriter) + kBytes);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), kBytes);
  // Every group acknowledges at least one receipt, so there are never more
  // groups than receipts.
  u32 index = 0;
  for (u32 groups = 0; groups < kMaxReceipts && FindUnacknowledged(receiver, &index) != 0; ++groups) {
    const u32 channel = At(receiver).receiptRecords[index].channel;
    WriteAckGroup(receiver, writer, channel, CountUnacknowledged(receiver, channel));
  }
  if (BitWriter::GetPosition(writer) >= 8) {
    GuestCall<void>(u32{At(receiver).sendRoutine}, u32{At(receiver).ackType}, writer, u32{At(receiver).owner});
  }
}

void ReliableReceiver::DeliverHeld(u32 receiver) {
  u32 i = 0;
  while (i < Held(receiver)) {
    const HeldMessage& m = At(receiver).heldMessages[i];
    const u32 channel = m.channel;
    const u32 handler = channel < kChannels ? u32{At(receiver).handlers[channel]} : 0;
    if (handler == 0) {
      ++i;
      continue;
    }
    // The handler reads a copy: it may receive or deliver more itself.
    GuestStackFrame frame(sizeof(BitReader) + sizeof(m.payload));
    const u32 reader = frame.address();
    std::memcpy(Translate<u8>(reader + sizeof(BitReader)), m.payload, sizeof(m.payload));
    BitReader::At(reader) = BitReader{0, std::min<u32>(m.length, kHeldAreaBits), 0, reader + sizeof(BitReader)};
    ReliableReceiver& r = At(receiver);
    const u32 n = Held(receiver);
    std::memmove(&r.heldMessages[i], &r.heldMessages[i + 1], (n - i - 1) * sizeof(HeldMessage));
    r.held = static_cast<u8>(n - 1);
    GuestCall<void>(handler, reader, u32{r.owner}, u32{r.contexts[channel]});
  }
}

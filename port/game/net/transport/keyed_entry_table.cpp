/*
 * Keeps a small table of keyed channels in guest memory and runs their receiving side. An arriving
 * packet must pass its channel's sequence check before the entry's handler sees it, and a payload
 * the handler does not consume is copied to a block and offered again by RetryPayloads. The table
 * answers the peer through the bound send function, naming the keys that have no packet yet and
 * the last sequence of those that got one. A handler may change the table while it runs, so
 * entries are looked up again after it returns.
 */
#include "port/game/net/transport/keyed_entry_table.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The stored count is capped, so a value above kMaxEntries cannot lead a loop past the array.
u32 Count(u32 table) { return std::min<u32>(KeyedEntryTable::At(table).count, KeyedEntryTable::kMaxEntries); }
KeyedEntry& Entry(u32 table, u32 index) { return KeyedEntryTable::At(table).entries[index]; }

constexpr u8 kChannelStateBits = channel_flag::kHasLast | channel_flag::kAcceptRepeat;

// Sends the writer's bits with the type when there are any.
template <typename Fill>
void SendRecordsOf(u32 table, u32 type, Fill fill) {
  // The writer and its buffer share one guest stack frame, which lasts until the send function has
  // returned.
  GuestStackFrame frame(sizeof(BitWriter) + KeyedEntryTable::kRecordBufferBytes);
  const u32 writer = frame.address();
  BitWriter::Construct(writer, writer + sizeof(BitWriter), KeyedEntryTable::kRecordBufferBytes);
  fill(writer);
  if (BitWriter::GetPosition(writer) > 0) {
    const KeyedEntryTable& t = KeyedEntryTable::At(table);
    GuestCall<void>(u32{t.sendFunction}, type, writer, u32{t.owner});
  }
}

}  // namespace

void KeyedEntryTable::Construct(u32 table) {
  KeyedEntryTable& t = At(table);
  // Clears only the two state bits and leaves the other flag bits as they were. The remaining
  // fields are filled when Add takes the slot.
  for (KeyedEntry& e : t.entries) e.channel.flags = static_cast<u8>(e.channel.flags & ~kChannelStateBits);
  t.owner = 0;
  t.count = 0;
}

void KeyedEntryTable::Bind(u32 table, u32 owner, u32 send) {
  KeyedEntryTable& t = At(table);
  t.owner = owner;
  t.sendFunction = send;
  t.clearType = ChannelTable::kClearType;
  t.setType = ChannelTable::kSetType;
}
void KeyedEntryTable::Bind(u32 table, u32 owner) { Bind(table, owner, orv::addr::kNetPeerSendHook); }

void KeyedEntryTable::Clear(u32 table) {
  At(table).owner = 0;
  At(table).count = 0;
}

u32 KeyedEntryTable::Find(u32 table, u32 key, u32* out_index) {
  const u32 n = Count(table);
  u32 i = 0;
  for (; i < n; ++i) {
    if (Entry(table, i).key == key) break;
  }
  // When the key is missing this gives the count, not an entry, so the index may be used only
  // after a result of 1.
  if (out_index != nullptr) *out_index = i;
  return i < n ? 1 : 0;
}

bool KeyedEntryTable::Add(u32 table, u32 key, u32 handler, u32 context) {
  KeyedEntryTable& t = At(table);
  if (t.count >= kMaxEntries) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Keyed entry table {:08X} is full; channel {} is not taken in", table, key);
    return false;
  }
  if (Contains(table, key) != 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Keyed entry table {:08X} takes channel {} in already", table, key);
    return false;
  }
  KeyedEntry& e = t.entries[t.count];
  e.channel.flags = static_cast<u8>(e.channel.flags & ~kChannelStateBits);
  e.handler = handler;
  e.context = context;
  e.key = static_cast<u8>(key);
  e.reportFlags = static_cast<u8>(e.reportFlags & ~keyed_report_flag::kPending);
  e.heldPayload = 0;
  t.count = static_cast<u8>(t.count + 1);
  return true;
}

void KeyedEntryTable::Remove(u32 table, u32 key) {
  u32 index = 0;
  if (Find(table, key, &index) == 0) return;
  KeyedEntryTable& t = At(table);
  if (t.entries[index].heldPayload != 0) FreeMemoryArray(t.entries[index].heldPayload);
  const u32 n = Count(table);
  // Closes the gap and keeps the order: removing index 1 of 4 moves two entries down. Indices and
  // entry addresses taken before this call may now name another entry.
  std::memmove(&t.entries[index], &t.entries[index + 1], (n - index - 1) * sizeof(KeyedEntry));
  t.count = static_cast<u8>(n - 1);
}

void KeyedEntryTable::Receive(u32 table, u32 key, u32 reader) {
  u32 index = 0;
  if (Find(table, key, &index) == 0) return;
  // A packet cut inside its number is no packet.
  if (BitReader::At(reader).Remaining() < Channel::kSequenceBits) return;
  const u32 entry = EntryAt(table, index);
  if (Channel::AcceptPacket(entry, reader) != 0) {
    KeyedEntry& e = Entry(table, index);
    // An accepted packet replaces the held one. The old block goes before the handler runs, so a
    // retry cannot offer an older state after a newer one.
    if (e.heldPayload != 0) {
      FreeMemoryArray(e.heldPayload);
      e.heldPayload = 0;
    }
    const KeyedEntryTable& t = At(table);
    const u32 consumed =
        GuestCall<u32>(u32{e.handler}, entry + offsetof(KeyedEntry, channel), u32{t.owner}, u32{e.context}) & 0xFF;
    // The handler may have removed entries: the entry is found again.
    if (consumed == 0 && Find(table, key, &index) != 0) {
      KeyedEntry& held = Entry(table, index);
      // The payload from its first bit, wherever the handler left the reader.
      BitReader payload = held.channel.reader;
      // Goes back to the first bit after the sequence number, since the handler may have read part
      // of the payload before declining it.
      payload.position = Channel::kSequenceBits;
      const u32 bits = payload.Remaining();
      // Rounds up to whole bytes, so 33 bits take 5. An empty payload still gets one byte, because
      // a heldPayload of 0 means nothing is held.
      const u32 block = AllocateMemoryAlt(std::max<u32>((bits + 7) / 8, 1));
      if (block != 0) {
        GuestStackFrame frame(sizeof(BitReader));
        BitReader::At(frame.address()) = payload;
        BitReader::ReadBitsPacked(frame.address(), block, bits);
        KeyedEntry& kept = Entry(table, index);
        kept.heldBits = bits;
        kept.heldPayload = block;
      }
    }
  }
  if (Find(table, key, &index) != 0) {
    // Set whether or not the packet was accepted, so a repeat makes the table report its last
    // sequence again, which helps a peer that missed the earlier report.
    KeyedEntry& e = Entry(table, index);
    e.reportFlags = static_cast<u8>(e.reportFlags | keyed_report_flag::kPending);
  }
}

void KeyedEntryTable::RetryPayloads(u32 table) {
  for (u32 i = 0; i < Count(table); ++i) {
    const KeyedEntry& e = Entry(table, i);
    const u32 block = e.heldPayload;
    if (block == 0) continue;
    GuestStackFrame frame(sizeof(BitReader));
    // A new reader starts at the block's first bit on each try, so a handler that declined halfway
    // sees the whole payload next time.
    BitReader::At(frame.address()) = BitReader{0, e.heldBits, 0, block};
    const u32 consumed = GuestCall<u32>(u32{e.handler}, frame.address(), u32{At(table).owner}, u32{e.context}) & 0xFF;
    // The handler may have removed entries or taken in a newer packet. The block is freed only if
    // this slot still holds the same one; otherwise it is no longer this loop's to free.
    if (consumed != 0 && i < Count(table) && Entry(table, i).heldPayload == block) {
      FreeMemory(block);
      Entry(table, i).heldPayload = 0;
    }
  }
}

void KeyedEntryTable::SendClearRecords(u32 table) {
  SendRecordsOf(table, At(table).clearType, [table](u32 writer) {
    for (u32 i = 0; i < Count(table); ++i) {
      const KeyedEntry& e = Entry(table, i);
      // Names the entries that have not accepted a packet. They are named again on each call until
      // one arrives.
      if ((e.channel.flags & channel_flag::kHasLast) == 0) {
        BitWriter::WriteBits(writer, (e.key - ChannelTable::kFirstKey) & 7, ChannelTable::kKeyBits);
      }
    }
  });
}

void KeyedEntryTable::SendSetRecords(u32 table) {
  SendRecordsOf(table, At(table).setType, [table](u32 writer) {
    for (u32 i = 0; i < Count(table); ++i) {
      KeyedEntry& e = Entry(table, i);
      if ((e.reportFlags & keyed_report_flag::kPending) == 0) continue;
      BitWriter::WriteBits(writer, (e.key - ChannelTable::kFirstKey) & 7, ChannelTable::kKeyBits);
      // Only the low ten bits travel, so 1025 goes out as 1.
      BitWriter::WriteBits(writer, e.channel.lastSequence & 0x3FF, ChannelTable::kSequenceBits);
      // Cleared as the record is written, so one arrival is reported once; the next packet for the
      // key sets it again.
      e.reportFlags = static_cast<u8>(e.reportFlags & ~keyed_report_flag::kPending);
    }
  });
}

// The entries keep the addresses of the freed blocks, so the caller must drop the entries before
// anything reads them again.
void KeyedEntryTable::FreePayloads(u32 table) {
  for (u32 i = 0; i < Count(table); ++i) {
    if (Entry(table, i).heldPayload != 0) FreeMemory(Entry(table, i).heldPayload);
  }
}

void KeyedEntryTable::Reset(u32 table) {
  // Must come before the count is zeroed, since the count is what leads FreePayloads to the
  // blocks.
  FreePayloads(table);
  At(table).owner = 0;
  At(table).count = 0;
}

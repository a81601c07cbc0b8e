/*
 * Runs both ends of sequenced channels over structures in guest memory. On the send side SendNext
 * moves the table's cursor through the entries, and TrySend decides from an entry's flags and
 * numbers whether its packet goes out; the records taken in by HandleMessage change that decision.
 * On the receive side AcceptPacket folds the difference of two 10-bit numbers to take or refuse a
 * packet. Resetting a table drops its owner, so Init has to come after Reset; Init itself leaves
 * the count and the cursor alone.
 */
#include "port/game/net/transport/channel_table.h"

#include <cstring>

#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace f = channel_entry_flag;

ChannelEntry& Entry(u32 table, u32 index) { return ChannelTable::At(table).entries[index]; }
// Clamped, so that a loop over the table stays inside `entries` whatever the count byte holds.
u32 Count(u32 table) { return std::min<u32>(ChannelTable::At(table).count, ChannelTable::kMaxEntries); }

}  // namespace

// Last 1000 and sequence 1 differ by -999, which folds to 25: the number wrapped and is newer.
// Last 0 and sequence 513 lie more than half the range apart and give kOlder. Exactly -512 is not
// folded and stays negative, hence older.
s32 FoldChannelDistance(u32 sequence, u32 last) {
  const s32 d = static_cast<s32>(sequence & 0x3FF) - static_cast<s32>(last & 0x3FF);
  if (d < -512) return d + 1024;
  if (d > 512) return Channel::kOlder;
  return d;
}

void ChannelTable::Init(u32 table, u32 owner, u32 send) {
  ChannelTable& t = At(table);
  t.owner = owner;
  t.sendRoutine = send;
  t.clearType = kClearType;
  t.setType = kSetType;
}
void ChannelTable::Init(u32 table, u32 owner) { Init(table, owner, orv::addr::kNetPeerSendHook); }

void ChannelTable::Reset(u32 table) {
  ChannelTable& t = At(table);
  t.owner = 0;
  t.count = 0;
  t.cursor = kNoCursor;
}

bool ChannelTable::Add(u32 table, u32 key, u32 packet) {
  ChannelTable& t = At(table);
  if (t.count >= kMaxEntries) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Channel table {:08X} is full; channel {} is not published", table, key);
    return false;
  }
  if (Find(table, key, nullptr) != 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Channel table {:08X} already publishes channel {}", table, key);
    return false;
  }
  ChannelEntry& e = t.entries[t.count];
  e.packet = packet;
  e.key = static_cast<u8>(key);
  // With the reported and sent bits cleared, TrySend sends on its first examination of a packet
  // being rewritten. The old numbers and countdown left in the slot do not matter, since that send
  // and the first report overwrite them.
  e.flags = static_cast<u8>(e.flags & f::kCountdown);
  t.count = static_cast<u8>(t.count + 1);
  return true;
}

u32 ChannelTable::Find(u32 table, u32 key, u32* out_index) {
  const u32 n = Count(table);
  for (u32 i = 0; i < n; ++i) {
    if (Entry(table, i).key == key) {
      if (out_index != nullptr) *out_index = i;
      return 1;
    }
  }
  return 0;
}

void ChannelTable::Remove(u32 table, u32 key) {
  u32 index = 0;
  if (Find(table, key, &index) == 0) return;
  ChannelTable& t = At(table);
  const u32 n = Count(table);
  std::memmove(&t.entries[index], &t.entries[index + 1], (n - index - 1) * sizeof(ChannelEntry));
  t.count = static_cast<u8>(n - 1);
}

void ChannelTable::HandleMessage(u32 table, u32 type, u32 reader) {
  if (type == At(table).clearType) {
    ApplyClearRecords(table, reader);
  } else if (type == At(table).setType) {
    ApplySetRecords(table, reader);
  }
}

void ChannelTable::ApplySetRecords(u32 table, u32 reader) {
  // A record cut short ends the message: its missing bits would read as 0
  // and mark channel 32 reported with a number never sent.
  while (BitReader::At(reader).Remaining() >= kKeyBits + kSequenceBits) {
    const u32 v = BitReader::ReadBits(reader, kKeyBits);
    // Both fields are read before the lookup, so a record for an unpublished key is consumed whole
    // and the next one starts on the right bit.
    const u32 q = BitReader::ReadBits(reader, kSequenceBits);
    u32 index = 0;
    if (Find(table, kFirstKey + v, &index) != 0) {
      ChannelEntry& e = Entry(table, index);
      e.acknowledged = static_cast<u16>(q);
      e.flags = static_cast<u8>(e.flags | f::kReported);
    }
  }
}

void ChannelTable::ApplyClearRecords(u32 table, u32 reader) {
  while (BitReader::At(reader).Remaining() >= kKeyBits) {
    const u32 v = BitReader::ReadBits(reader, kKeyBits);
    u32 index = 0;
    if (Find(table, kFirstKey + v, &index) != 0) {
      ChannelEntry& e = Entry(table, index);
      e.flags = static_cast<u8>(e.flags & ~f::kReported);
    }
  }
}

u32 ChannelTable::TrySend(u32 table, u32 entry) {
  ChannelEntry& e = *Translate<ChannelEntry>(entry);
  const u32 packet = e.packet;
  if (packet == 0 || !NetPacket::IsRewriting(packet)) return 0;
  const u32 s = NetPacket::GetSequence(packet);
  const bool must = (e.flags & f::kSent) == 0 || s != e.lastSent || (e.flags & f::kReported) == 0;
  if (!must) {
    if (s == e.acknowledged) return 0;
    // The peer reported some other number than the current one. Three examinations take the
    // countdown from 3 to 0, and the fourth sends again.
    const u8 countdown = e.flags & f::kCountdown;
    if (countdown > 0) {
      e.flags = static_cast<u8>((e.flags & ~f::kCountdown) | (countdown - 1));
      return 0;
    }
  }
  e.lastSent = static_cast<u16>(s);
  e.flags = static_cast<u8>((e.flags & f::kReported) | f::kSent | f::kResendCountdown);
  const ChannelTable& t = At(table);
  GuestCall<void>(t.sendRoutine, u32{e.key}, packet, u32{t.owner});
  return 1;
}

void ChannelTable::SendNext(u32 table) {
  const u32 n = Count(table);
  for (u32 i = 0; i < n; ++i) {
    ChannelTable& t = At(table);
    // Widened before adding: kNoCursor gives 256, which wraps to entry 0, as does a cursor left
    // beyond the end by a removal.
    u32 cursor = static_cast<u32>(t.cursor) + 1;
    if (cursor >= n) cursor = 0;
    t.cursor = static_cast<u8>(cursor);
    if (TrySend(table, EntryAt(table, cursor)) != 0) return;
  }
}

u32 Channel::AcceptPacket(u32 channel, u32 source) {
  Channel& c = At(channel);
  const BitReader& s = BitReader::At(source);
  // A source already past its end leaves an empty reader, never one that
  // reaches behind the source's bits.
  const u32 used = std::min<u32>(s.position, s.end);
  c.reader = BitReader{s.base + used, s.end - used, 0, s.data};
  // The reader is the first member, so the channel's address serves as the reader's address too.
  const u32 sequence = BitReader::ReadBits(channel, kSequenceBits);
  bool accept = (c.flags & channel_flag::kHasLast) == 0;
  if (!accept) {
    const s32 d = FoldChannelDistance(sequence, c.lastSequence);
    accept = d > 0 || (d == 0 && (c.flags & channel_flag::kAcceptRepeat) != 0);
  }
  if (!accept) {
    c.reader.position = c.reader.end;
    return 0;
  }
  c.lastSequence = static_cast<u16>(sequence);
  c.flags = static_cast<u8>(c.flags | channel_flag::kHasLast);
  return 1;
}

// Unlike AcceptPacket this does not look at kHasLast: it compares with whatever number is stored.
u32 Channel::IsNewer(u32 channel, u32 sequence) {
  const Channel& c = At(channel);
  const s32 d = FoldChannelDistance(sequence, c.lastSequence);
  if (d == 0) return (c.flags & channel_flag::kAcceptRepeat) != 0 ? 1 : 0;
  return d > 0 ? 1 : 0;
}

s32 Channel::SequenceDistance(u32 channel, u32 sequence) {
  const s32 d = FoldChannelDistance(sequence, At(channel).lastSequence);
  return d == -512 ? 512 : d;
}

void Channel::Reset(u32 channel, u32 accept_repeat) {
  Channel& c = At(channel);
  const u8 kept = c.flags & static_cast<u8>(~(channel_flag::kHasLast | channel_flag::kAcceptRepeat));
  c.flags = static_cast<u8>(kept | ((accept_repeat & 1) != 0 ? channel_flag::kAcceptRepeat : 0));
}

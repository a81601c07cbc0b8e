#pragma once

// Sequenced channels: the latest state of something, published as a
// snapshot packet, goes to a peer until the peer reports its number; the
// receiving side takes a packet only when its 10-bit number is newer than
// the last one it took. The send side is the channel table, one entry per
// published packet; the receive side is a `Channel` at the head of each
// keyed entry.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

namespace channel_entry_flag {
inline constexpr u8 kReported = 0x80;  // the peer reported a number for this channel
inline constexpr u8 kSent = 0x40;      // the packet went out at least once
inline constexpr u8 kCountdown = 0x3F;
inline constexpr u8 kResendCountdown = 3;
}  // namespace channel_entry_flag

struct ChannelEntry {
  be<u32> packet;        // +0: the NetPacket published on this channel
  u8 key;                // +4: message type 32-39
  u8 flags;              // +5: channel_entry_flag
  be<u16> acknowledged;  // +6: the number the peer reported last
  be<u16> lastSent;      // +8
  u8 padding[2];         // +10
};
static_assert(sizeof(ChannelEntry) == 12);
static_assert(offsetof(ChannelEntry, flags) == 5 && offsetof(ChannelEntry, acknowledged) == 6);
static_assert(offsetof(ChannelEntry, lastSent) == 8);

struct ChannelTable {
  be<u32> owner;        // +0: the embedding peer
  be<u32> sendRoutine;  // +4: called as send(type, payload writer, owner)
  u8 clearType;         // +8: 40
  u8 setType;           // +9: 41
  u8 cursor;            // +10: the entry examined last; kNoCursor after a reset
  u8 count;             // +11
  ChannelEntry entries[16];

  static constexpr u32 kMaxEntries = 16;
  static constexpr u8 kNoCursor = 255;
  static constexpr u8 kClearType = 40;
  static constexpr u8 kSetType = 41;
  static constexpr u32 kFirstKey = 32;
  static constexpr u32 kKeyBits = 3;
  static constexpr u32 kSequenceBits = 10;

  static ChannelTable& At(u32 table) { return *Translate<ChannelTable>(table); }
  static u32 EntryAt(u32 table, u32 index) {
    return table + offsetof(ChannelTable, entries) + index * sizeof(ChannelEntry);
  }

  // Bound to the owner, sending through `send` (the peer's send hook when
  // none is given).
  static void Init(u32 table, u32 owner, u32 send);
  static void Init(u32 table, u32 owner);
  // Owner 0, no entries, the round robin starting over.
  static void Reset(u32 table);
  static void Shutdown(u32 table) { Reset(table); }
  static void Clear(u32 table) { Reset(table); }
  // Appends {packet, key}, neither reported nor sent. A full table or a key
  // already present is refused with a log line; answers whether it was added.
  static bool Add(u32 table, u32 key, u32 packet);
  // 1 and the index of the first entry with the key (to `out_index` when not
  // 0), else 0.
  static u32 Find(u32 table, u32 key, u32* out_index);
  // The later entries move down; nothing when the key is absent.
  static void Remove(u32 table, u32 key);
  // Clear records (40) and set records (41); any other type is ignored.
  static void HandleMessage(u32 table, u32 type, u32 reader);
  static void ApplySetRecords(u32 table, u32 reader);
  static void ApplyClearRecords(u32 table, u32 reader);
  // 1 when the entry's packet was sent.
  static u32 TrySend(u32 table, u32 entry);
  // The round robin: examines the entries after the one examined last and
  // sends at most one packet.
  static void SendNext(u32 table);
};
static_assert(sizeof(ChannelTable) == 204);
static_assert(offsetof(ChannelTable, clearType) == 8 && offsetof(ChannelTable, count) == 11);
static_assert(offsetof(ChannelTable, entries) == 12);
static_assert(std::is_trivially_copyable_v<ChannelTable>);

namespace channel_flag {
inline constexpr u8 kHasLast = 0x80;       // a last number is held
inline constexpr u8 kAcceptRepeat = 0x40;  // the last number is taken again
}  // namespace channel_flag

struct Channel {
  BitReader reader;      // +0: over the payload of the packet taken in
  u8 flags;              // +16: channel_flag; other bits left as they are
  u8 padding;            // +17
  be<u16> lastSequence;  // +18

  static constexpr u32 kSequenceBits = 10;
  static constexpr s32 kOlder = -1024;

  static Channel& At(u32 channel) { return *Translate<Channel>(channel); }

  // The channel's reader covers the rest of the source (which does not
  // move) and reads the number; 1 when the packet is newer than the last
  // one taken, the reader then on its first content bit; 0 with the reader
  // at its end otherwise.
  static u32 AcceptPacket(u32 channel, u32 source);
  static u32 IsNewer(u32 channel, u32 sequence);
  // The folded difference from the last number: -1023..-513 count as
  // newer, above 512 as kOlder; -512 is +512 here but older for the two
  // operations above.
  static s32 SequenceDistance(u32 channel, u32 sequence);
  static u32 GetLastSequence(u32 channel) { return At(channel).lastSequence; }
  static u32 HasLastSequence(u32 channel) { return At(channel).flags & channel_flag::kHasLast; }
  // The next packet is taken whatever its number; bit 0 of the argument
  // says whether a repeated number is taken again.
  static void Reset(u32 channel, u32 accept_repeat);
  static void Start(u32 channel, u32 accept_repeat) { Reset(channel, accept_repeat); }
};
static_assert(sizeof(Channel) == 20);
static_assert(offsetof(Channel, flags) == 16 && offsetof(Channel, lastSequence) == 18);
static_assert(std::is_trivially_copyable_v<Channel>);

// The 10-bit difference s - last folded as acceptance sees it.
s32 FoldChannelDistance(u32 sequence, u32 last);

#pragma once

// Reliable messages between two machines over unreliable datagrams: the
// sender numbers each message with a 16-bit sequence and sends it again on
// every send step until it is acknowledged, and tells the receiver its
// oldest unacknowledged number (the floor); the receiver delivers each
// message once, keeps a receipt per message, acknowledges each receipt and
// acknowledges again when a duplicate arrives.
//
// Mended: the sender keeps the numbers it has out within a window of 32
// (last - oldest never passes 31), and what does not fit waits in a
// host-side queue in push order instead of being lost. Without the window
// a lost message lets the receipts of newer ones, kept until the floor
// passes them, fill the receipt table, which then refuses the missing one
// for ever; with it the receipts at or above the floor are never more
// than the 32 numbers out. Both ends are this port, so the wire is the
// same.

#include <type_traits>

#include "port/game/net/transport/bit_stream.h"
#include "port/generated/default/orvendrake_pch.h"

struct ReliableEntry {
  BitWriter writer;  // +0: 576 bits over `buffer`: the sequence, then the payload
  u8 buffer[72];     // +16
  u8 channel;        // +88: also the message type it is sent with
  u8 padding;        // +89
  be<u16> age;       // +90: send steps since it was last sent
  be<u32> callback;  // +92: called once it is acknowledged; 0 none
  be<u32> context;   // +96
};
static_assert(sizeof(ReliableEntry) == 100);
static_assert(offsetof(ReliableEntry, buffer) == 16 && offsetof(ReliableEntry, channel) == 88);
static_assert(offsetof(ReliableEntry, age) == 90 && offsetof(ReliableEntry, callback) == 92);
static_assert(offsetof(ReliableEntry, context) == 96);

struct ReliableSender {
  be<u32> owner;        // +0: passed to every callback
  be<u32> sendRoutine;  // +4: send(type, payload writer, owner)
  be<u16> budget;       // +8: bytes one send step may (re)send
  u8 floorType;         // +10
  u8 queued;            // +11
  ReliableEntry entries[32];
  be<u16> lastSequence;  // +3212: the number given last; the first message carries 1
  u8 padding[2];

  static constexpr u32 kMaxEntries = 32;
  static constexpr u32 kEntryCapacityBits = 576;
  static constexpr u32 kSequenceBits = 16;
  static constexpr u32 kMaxPayloadBits = kEntryCapacityBits - kSequenceBits;
  static constexpr u16 kBudget = 70;
  static constexpr u8 kFloorType = 11;
  // How far apart the oldest and the newest number out may be.
  static constexpr u32 kWindow = 31;
  // Messages waiting in push order for room in the window; past this
  // many a push is lost with an error line.
  static constexpr u32 kMaxWaiting = 256;

  static ReliableSender& At(u32 sender) { return *Translate<ReliableSender>(sender); }
  static u32 EntryAt(u32 sender, u32 index) {
    return sender + offsetof(ReliableSender, entries) + index * sizeof(ReliableEntry);
  }

  // The 32 entry writers over their own buffers; owner 0.
  static void Construct(u32 sender);
  // Bound to the owner, sending through `send` (the peer's send hook when
  // none is given); nothing queued or waiting, last sequence 0.
  static void Init(u32 sender, u32 owner, u32 send);
  static void Init(u32 sender, u32 owner);
  // Owner 0 only.
  static void Reset(u32 sender);
  static void Shutdown(u32 sender) { Reset(sender); }

  // Queues the payload writer's bits (at most 560 are kept) on the channel.
  static void Push(u32 sender, u32 payload, u32 channel, u32 callback, u32 context);
  // The floor, then the due messages within the byte budget, longest
  // waiting first.
  static void SendPending(u32 sender);
  // Acknowledgement groups: each acknowledged message's callback, then the
  // message is dropped.
  static void ProcessAcks(u32 sender, u32 reader);
  // Drops every message of the channel, waiting ones too; no callback.
  static void DiscardChannel(u32 sender, u32 channel);

  static u32 FindEntry(u32 sender, u32 channel, u32 sequence, u32* out_index);
  static void RemoveEntry(u32 sender, u32 index);
  // The writer of the entry with the greatest age, the first on ties.
  static u32 FindOldest(u32 sender);
  // The first 16 bits of the entry writer's data.
  static u32 PeekSequence(u32 writer);
  // Messages pushed that wait for room.
  static u32 WaitingCount(u32 sender);
};
static_assert(sizeof(ReliableSender) == 3216);
static_assert(offsetof(ReliableSender, entries) == 12 && offsetof(ReliableSender, lastSequence) == 3212);
static_assert(std::is_trivially_copyable_v<ReliableSender>);

struct HeldMessage {
  u8 channel;      // +0
  u8 payload[71];  // +1: the bits after the sequence, 8 to a byte
  be<u32> length;  // +72: in bits
};
static_assert(sizeof(HeldMessage) == 76 && offsetof(HeldMessage, length) == 72);

namespace receipt_flag {
inline constexpr u8 kAcknowledged = 0x80;  // an acknowledgement was written for it
}

struct ReceiptRecord {
  be<u16> sequence;
  u8 channel;
  u8 flags;  // receipt_flag; the other bits left as they are
};
static_assert(sizeof(ReceiptRecord) == 4);

struct ReliableReceiver {
  be<u32> owner;                     // +0
  be<u32> sendRoutine;               // +4
  u8 floorType;                      // +8: 11
  u8 ackType;                        // +9: 12
  u8 held;                           // +10
  u8 receipts;                       // +11
  HeldMessage heldMessages[32];      // +12: oldest first
  ReceiptRecord receiptRecords[32];  // +2444: in arrival order
  be<u16> floor;                     // +2572: the oldest number still taken
  u8 padding[2];
  be<u32> handlers[16];  // +2576: per channel; 0 none
  be<u32> contexts[16];  // +2640

  static constexpr u32 kMaxHeld = 32;
  static constexpr u32 kMaxReceipts = 32;
  static constexpr u32 kChannels = 16;
  static constexpr u32 kHeldAreaBits = 71 * 8;
  static constexpr u32 kSequenceBits = 16;
  static constexpr u8 kFloorType = 11;
  static constexpr u8 kAckType = 12;
  static constexpr u32 kGroupCountMax = 16;

  static ReliableReceiver& At(u32 receiver) { return *Translate<ReliableReceiver>(receiver); }

  // Owner 0, no handlers; answers the receiver.
  static u32 Construct(u32 receiver);
  static void Init(u32 receiver, u32 owner, u32 send);
  static void Init(u32 receiver, u32 owner);
  // Owner 0 and no handlers; the contexts are kept.
  static void Reset(u32 receiver);
  static void Shutdown(u32 receiver) { Reset(receiver); }
  static void SetHandler(u32 receiver, u32 channel, u32 function, u32 context);
  static void RemoveHandler(u32 receiver, u32 channel);

  // A reliable data message on the channel: delivered once, held while the
  // channel has no handler, receipted. The reader stands on its sequence.
  static void Receive(u32 receiver, u32 channel, u32 reader);
  // The sender's floor: receipts older than it are forgotten.
  static void ApplyFloor(u32 receiver, u32 reader);
  // One acknowledgement message for every receipt not acknowledged yet.
  static void SendAcknowledgements(u32 receiver);
  // Held messages whose channel has a handler now, in order.
  static void DeliverHeld(u32 receiver);

  static u32 FindUnacknowledged(u32 receiver, u32* out_index);
  static u32 CountUnacknowledged(u32 receiver, u32 channel);
  static void WriteAckGroup(u32 receiver, u32 writer, u32 channel, u32 count);
};
static_assert(sizeof(ReliableReceiver) == 2704);
static_assert(offsetof(ReliableReceiver, heldMessages) == 12 && offsetof(ReliableReceiver, receiptRecords) == 2444);
static_assert(offsetof(ReliableReceiver, floor) == 2572 && offsetof(ReliableReceiver, handlers) == 2576);
static_assert(offsetof(ReliableReceiver, contexts) == 2640);
static_assert(std::is_trivially_copyable_v<ReliableReceiver>);

// The difference a - b of two 16-bit numbers folded into -32768..32768;
// +32768 counts as newer.
s32 FoldReliableDistance(u32 a, u32 b);
inline bool IsNewerReliable(u32 a, u32 b) { return FoldReliableDistance(a, b) >= 1; }
inline bool IsOlderReliable(u32 a, u32 b) { return FoldReliableDistance(a, b) <= -1; }

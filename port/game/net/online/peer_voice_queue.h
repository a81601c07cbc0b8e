#pragma once

// A peer's voice traffic: per remote talker (the peer's users, at most two)
// a receive queue and the blocking flags the peer reported, per local
// talker (at most two) a send queue and its own blocking flags, and the
// small sequenced packet on channel 10 that tells the peer those flags.
// Entries are 10 bytes; a queue holds at most 63. Send entries leave in
// the voice part of the peer's next datagram.

#include <type_traits>

#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kVoiceEntryBytes = 10;
inline constexpr u32 kVoiceQueueEntries = 63;
inline constexpr u32 kVoiceTalkers = 2;

struct RemoteTalker {
  u8 userId[8];                                           // +0
  u8 remoteFlags[kVoiceTalkers];                          // +8: by local talker
  u8 receiveCount;                                        // +10
  u8 receiveData[kVoiceQueueEntries * kVoiceEntryBytes];  // +11: oldest first
  u8 padding641[7];                                       // +641: ids stay 8-aligned
};
static_assert(sizeof(RemoteTalker) == 648 && offsetof(RemoteTalker, receiveData) == 11);

struct LocalTalkerQueue {
  u8 blockFlags[kVoiceTalkers];                        // +0: by remote talker
  u8 sendCount;                                        // +2
  u8 sendData[kVoiceQueueEntries * kVoiceEntryBytes];  // +3: oldest first
};
static_assert(sizeof(LocalTalkerQueue) == 633);

struct PeerVoiceQueue {
  RemoteTalker remotes[kVoiceTalkers];     // +0
  u8 remoteCount;                          // +1296
  u8 ticksWithData;                        // +1297: 0-5
  LocalTalkerQueue locals[kVoiceTalkers];  // +1298
  u8 padding2564[4];                       // +2564
  NetPacket flagPacket;                    // +2568
  u8 flagBuffer[NetPacket::kBufferBytes];  // +2592

  static constexpr u32 kFlagChannel = 10;
  static constexpr u8 kBlockBits = 0x0F;
  static constexpr u8 kOpenBits = 0x0E;  // FlagsOpen leaves bit 0 out
  static constexpr u8 kTravelBits = 0x3F;
  static constexpr u8 kTalkBit = 0x10;
  static constexpr u32 kFlushTicks = 5;
  static constexpr u32 kHeaderBits = 8;
  static constexpr u32 kCountMask = 0x3F;
  static constexpr u32 kTalkerShift = 6;

  static PeerVoiceQueue& At(u32 queue) { return *Translate<PeerVoiceQueue>(queue); }
  static u32 FlagPacketOf(u32 queue) { return queue + offsetof(PeerVoiceQueue, flagPacket); }

  static void Construct(u32 queue);
  static void Destroy(u32 queue);
  // The flag packet restarted; no talkers, no ticks.
  static void Reset(u32 queue);
  static void Clear(u32 queue);
  // The first `count` user records (8-byte ids) at the addresses in
  // `users` become the remote talkers; every pair blocked by bit 0.
  static void AttachUsers(u32 queue, u32 users, u32 count);
  // 1 when one of the local talker's pairs is open on this side and one on
  // the peer's (not necessarily the same one).
  static u32 CanSendFrom(u32 queue, u32 local);
  static u32 CanDeliver(u32 queue, u32 local, u32 remote);
  // Sets the bits; a send queue nobody may hear any more is dropped.
  static void SetBlockFlags(u32 queue, u32 local, u32 remote, u32 bits);
  static void ClearBlockFlags(u32 queue, u32 local, u32 remote, u32 bits);
  static u32 FlagsOpen(u32 flags);
  // Whole entries of `source`, when the talker may send and they all fit.
  static void QueueEntries(u32 queue, u32 local, u32 length, u32 source);
  static u32 PeekReceived(u32 queue, u32 remote, u32* out_length);
  // Drops whole entries from the front, at most those held.
  static void ConsumeReceived(u32 queue, u32 remote, u32 length);
  static u32 GetRemote(u32 queue, u32 remote) { return queue + remote * sizeof(RemoteTalker); }
  static u32 GetRemoteCount(u32 queue) { return At(queue).remoteCount; }
  static u32 HasRemotes(u32 queue) { return At(queue).remoteCount != 0 ? 1 : 0; }
  static u32 RemoteFlagBit4(u32 queue, u32 remote);
  static u32 NeedsFlush(u32 queue) { return At(queue).ticksWithData >= kFlushTicks ? 1 : 0; }
  static u32 GetFlagPacket(u32 queue) { return FlagPacketOf(queue); }
  static void Tick(u32 queue);
  // Rewrites the flag packet; unchanged flags keep its number.
  static void SendFlags(u32 queue);
  static void Step(u32 queue);
  // The voice part: per local talker with entries, its index and count in
  // one byte, then the entries; the send queues empty.
  static void WriteQueuedEntries(u32 queue, u32 writer);
  // A voice part into the receive queues; groups for talkers not held, or
  // that would overflow their queue, are passed over, and a group passing
  // the end ends the part.
  static void ReadQueuedEntries(u32 queue, u32 reader);
  // A flag packet's payload; 0 when a byte names a talker not held with
  // flags other than 1.
  static u32 ReadFlagBytes(u32 queue, u32 reader);
};
static_assert(offsetof(PeerVoiceQueue, remoteCount) == 1296 && offsetof(PeerVoiceQueue, locals) == 1298);
static_assert(offsetof(PeerVoiceQueue, flagPacket) == 2568 && offsetof(PeerVoiceQueue, flagBuffer) == 2592);
static_assert(sizeof(PeerVoiceQueue) == 2848);
static_assert(std::is_trivially_copyable_v<PeerVoiceQueue>);

#pragma once

// The voice relay between the platform's voice chat engine and the peers'
// voice queues. Its first link set lists the peers whose queues are linked
// with the session's local players; every frame it moves the local players'
// chat into the queues of the peers that may hear it, hands each linked
// peer's received chat to the engine for the local players allowed to hear
// it, and refreshes every pair's permission flags. A remote player carried
// by several linked peers is registered with the engine once.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/voice_chat.h"
#include "port/generated/default/orvendrake_pch.h"

struct PlayerLinkSetRecord {
  static constexpr u32 kMaxPeers = 16;
  static constexpr u8 kActiveBit = 0x80;
  static constexpr u8 kTalkBit = 0x40;

  u8 flags;                      // +0
  u8 peerCount;                  // +1
  u8 padding[6];                 // +2
  LocalPlayerList localPlayers;  // +8
  be<u32> peers[kMaxPeers];      // +176: the linked peers' voice queues, in link order
};
static_assert(sizeof(PlayerLinkSetRecord) == 240 && offsetof(PlayerLinkSetRecord, peers) == 176);

struct VoiceRelayRecord {
  static constexpr u32 kSets = 3;
  PlayerLinkSetRecord linkSets[kSets];  // +0: the first is the working set
  VoiceChatRecord engineHost;           // +720

  static VoiceRelayRecord& At(u32 relay) { return *Translate<VoiceRelayRecord>(relay); }
};
static_assert(sizeof(VoiceRelayRecord) == 0x2F0 && offsetof(VoiceRelayRecord, engineHost) == 0x2D0);
static_assert(std::is_trivially_copyable_v<VoiceRelayRecord>);

namespace VoiceRelay {
inline constexpr u32 kSize = sizeof(VoiceRelayRecord);
inline constexpr u32 kEngineHostOffset = offsetof(VoiceRelayRecord, engineHost);
// A queue has two local talkers: the relay serves local entries 0 and 1.
inline constexpr u32 kVoiceLocals = 2;

// Idle: every set inactive and empty, no engine. Answers the relay.
u32 Construct(u32 relay);
void ClearLinks(u32 relay);
// The three per-frame steps, when a set is active.
void Update(u32 relay);
// Counts the newly linked local users in the engine host (making the
// engine for the first), then the list becomes the first set's.
void LoadLocalPlayers(u32 relay, u32 list);
u32 IsFirstLinkSetActive(u32 relay);
u32 IsUserLinked(u32 relay, u32 user_index);
u32 IsRemoteUserLinked(u32 relay, u32 id);
void LinkTalkerFlags(u32 relay, u32 queue);
void RelayLocalChat(u32 relay);
void RelayRemoteChat(u32 relay);
void RefreshTalkerFlags(u32 relay);
// The engine's talking and headset answers for a local entry of the
// active first set, 0 otherwise; and whether a remote user talks.
u32 LocalUserState(u32 relay, u32 entry);
u32 LocalUserFlag(u32 relay, u32 entry);
u32 RemoteUserFlag(u32 relay, u32 id);
// The engine released at exit; the links are not undone.
void ReleaseEngine(u32 relay);
}  // namespace VoiceRelay

namespace PlayerLinkSet {
// Attaches the peer's players to its queue and links it; no link while
// the first set is inactive or holds sixteen peers.
void AddPlayers(u32 relay, u32 users, u32 count, u32 queue);
// Unlinks the queue when linked; the queue is reset in any case.
void RemovePeer(u32 relay, u32 queue);
void RemoveEntry(u32 relay, u32 index);
// Every peer unlinked, the set inactive, the local users released.
void Reset(u32 relay);
// Links the peer again when its players differ from its queue's talkers.
void RelinkPeer(u32 relay, u32 users, u32 count, u32 queue);
}  // namespace PlayerLinkSet

// A pair's permission bits from the user's rights, the engine and the
// platform: bit 4 (may talk, has a headset) and bit 1 (refused).
namespace PlayerRecord {
void RefreshFlagBit4(u32 relay, u32 list, u32 local, u32 queue, u32 remote);
void RefreshFlagBit1(u32 list, u32 local, u32 queue, u32 remote);
}  // namespace PlayerRecord

#pragma once

// The record of one machine of a network session and of each of its
// players: what is sent to that machine goes through its outgoing packet,
// what comes from it goes to its channel, keyed, reliable and voice
// records.

#include <type_traits>

#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/transport/channel_table.h"
#include "port/game/net/transport/keyed_entry_table.h"
#include "port/game/net/transport/outgoing_packet.h"
#include "port/game/net/transport/reliable_messages.h"
#include "port/generated/default/orvendrake_pch.h"

// One player of a peer record.
struct PeerPlayer {
  char name[16];      // +0: at most 15 characters and the terminator
  be<u32> userFlags;  // +16: only the low 8 bits travel
  u8 padding20[4];    // +20
  u8 userId[8];       // +24: UserId
  be<u16> playerId;   // +32: the peer's identifier, bit 0 for player 1
  u8 padding34[6];    // +34
  be<u64> slotWord;   // +40: SlotWord
  u8 linkByte;        // +48
  u8 padding49[3];    // +49
  be<u32> linkValue;  // +52
  u8 present;         // +56: a statistics row is stored
  u8 padding57[7];    // +57
  u8 rows[2][80];     // +64: statistics rows, ten u64 each
  u8 padding224[6];   // +224
  u8 voiceActive;     // +230: bit 7
  u8 voiceHold;       // +231: countdown

  static constexpr u32 kNameTravels = 15;
  static constexpr u8 kVoiceActiveBit = 0x80;
  static constexpr u8 kVoiceHoldTicks = 30;
  static PeerPlayer& At(u32 player) { return *Translate<PeerPlayer>(player); }

  static void Clear(u32 player);
  // From entry i of the global session's local player list.
  static void LoadLocalPlayer(u32 player, u32 index);
  // Unless the local machine precedes the host.
  static void SetSlotWord(u32 player, u32 word);
  static u32 GetSlotWord(u32 player) { return player + offsetof(PeerPlayer, slotWord); }
  static u32 HasValidSlotWord(u32 player);
  // The per-player part of the link-status record: slot word, link byte,
  // link value (104 bits).
  static void WriteLinkFields(u32 player, u32 writer);
  static void ReadLinkFields(u32 player, u32 reader);
  static u32 IsPresent(u32 player) { return At(player).present; }
  static void SetRow(u32 player, u32 row);
  static u32 GetRow(u32 player, u32 which);
  static void SetVoiceActive(u32 player, u32 value);
  static void StartVoiceHold(u32 player) { At(player).voiceHold = kVoiceHoldTicks; }
  static void TickVoiceHold(u32 player);
};
static_assert(sizeof(PeerPlayer) == 232);
static_assert(offsetof(PeerPlayer, userId) == 24 && offsetof(PeerPlayer, playerId) == 32);
static_assert(offsetof(PeerPlayer, slotWord) == 40 && offsetof(PeerPlayer, linkValue) == 52);
static_assert(offsetof(PeerPlayer, rows) == 64 && offsetof(PeerPlayer, voiceHold) == 231);
static_assert(std::is_trivially_copyable_v<PeerPlayer>);

// The record of one machine of the session: the local one or a remote one.
struct NetPeer {
  u8 tickCount8A;              // +0: ticks since the session's update of the peer
  u8 tickCount8B;              // +1: ticks since something was sent
  be<u16> tickCount16;         // +2: the host introduces nothing past 349
  be<u32> tickCount32;         // +4
  be<u16> latencyMs;           // +8: half the round trip, 0 before a sample
  u8 padding10[2];             // +10
  be<u32> pingSentAt[64];      // +12
  u8 pingTag[64];              // +268
  u8 pingIndex;                // +332
  u8 padding333;               // +333
  be<u16> introducedIds[13];   // +334: peers still to be introduced
  u8 introducedCount;          // +360
  u8 padding361[3];            // +361
  ChannelTable channelTable;   // +364
  KeyedEntryTable keyedTable;  // +568
  ReliableSender sender;       // +1220
  ReliableReceiver receiver;   // +4436
  be<u16> peerId;              // +7140
  u8 padding7142[2];           // +7142
  OutgoingPacket packet;       // +7144
  u8 padding8428[4];           // +8428
  PeerVoiceQueue voiceQueue;   // +8432
  be<u32> mode;                // +11280: 0-3
  be<u32> modeClass;           // +11284: 0-2
  be<u32> linkState;           // +11288: NetPeerState
  be<u32> sessionIdKind;       // +11292: 0 none, 1 in the player information, 2 in the status
  u8 sessionId[8];             // +11296
  be<u32> playerCount;         // +11304: 0-2
  u8 padding11308[4];          // +11308
  PeerPlayer players[2];       // +11312
  u8 addressFlags;             // +11776: bit 7 the address is valid
  u8 address[36];              // +11777: where datagrams to the peer go
  u8 connectionKind;           // +11813
  u8 padding11814[2];          // +11814
  be<u32> unreadWords[2];      // +11816: cleared, not read
  u8 linked;                   // +11824: takes part in the voice link test
  u8 fieldBytes[2];            // +11825: top two bits a field set to 1
  u8 peerFlags;                // +11827: NetPeer::kFlag*
  u8 padding11828[44];         // +11828
  be<u32> admission;           // +11872: 0-3
  u8 padding11876[4];          // +11876

  // The offsets as the session's code names them.
  static constexpr u32 kSendHold = 2;
  static constexpr u32 kMaxSendHold = 349;
  static constexpr u32 kPendingIds = 334;
  static constexpr u32 kPendingCount = 360;
  static constexpr u32 kMaxPendingIds = 13;
  static constexpr u32 kChannelTable = 364;
  static constexpr u32 kKeyedTable = 568;
  static constexpr u32 kReliableSender = 1220;
  static constexpr u32 kReliableReceiver = 4436;
  static constexpr u32 kIdentifier = 7140;
  static constexpr u32 kOutgoing = 7144;
  static constexpr u32 kVoiceQueue = 8432;
  static constexpr u32 kMode = 11280;
  static constexpr u32 kState = 11288;
  static constexpr u32 kIdentityKind = 11292;
  static constexpr u32 kIdentity = 11296;
  static constexpr u32 kIdentityBytes = 8;
  static constexpr u32 kPlayerCount = 11304;
  static constexpr u32 kPlayers = 11312;
  static constexpr u32 kPlayerSize = 232;
  static constexpr u32 kMaxPlayers = 2;
  static constexpr u32 kPlayerIdentity = 24;
  static constexpr u32 kPlayerSlotId = 32;
  static constexpr u32 kAddressFlags = 11776;
  static constexpr u32 kAddress = 11777;
  static constexpr u32 kAddressBytes = 36;
  static constexpr u32 kAdmission = 11872;

  static constexpr u32 kPingSlots = 64;
  static constexpr s32 kMaxLatencySample = 350;
  static constexpr u32 kReasonBits = 3;
  static constexpr u32 kLeaveType = 20;
  static constexpr u32 kDisconnectType = 21;
  static constexpr u32 kKeepAliveType = 22;
  static constexpr u32 kVoiceKey = 39;
  static constexpr u32 kAdmissionChannel = 6;
  static constexpr u8 kAddressValid = 0x80;
  static constexpr u8 kFlagPeerChoiceMarked = 0x80;
  static constexpr u8 kFlagVoiceLinkWanted = 0x40;
  static constexpr u8 kFlagLinkBit5 = 0x20;
  static constexpr u8 kFlagLinkBit4 = 0x10;
  static constexpr u8 kFlagKeepAlive = 0x08;
  static constexpr u8 kFlagsKeptByInit = 0x07;

  static NetPeer& At(u32 peer) { return *Translate<NetPeer>(peer); }
  static u32 PlayerAt(u32 peer, u32 index) { return peer + kPlayers + index * kPlayerSize; }
  // The player records the count claims, at most the two that exist.
  static u32 PlayerRecords(u32 peer);

  // Builds the member objects, then Init.
  static u32 Construct(u32 peer);
  // An unused, unlinked peer bound to its transport records.
  static void Init(u32 peer);
  static void Destroy(u32 peer);

  // The send binding of the transport records, at a port address:
  // (type, payload writer, owner) to SendMessage.
  static void SendHook(u32 type, u32 writer, u32 peer);
  // While the link state is 0 only types 14, 15, 20 and 21 go out; a full
  // packet is sent and the message appended once more.
  static void SendMessage(u32 peer, u32 type, u32 writer);
  // guest 0x824911D0
  // The voice part behind the messages when it fits, the datagram to the
  // peer's address through the global session's socket, the packet empty.
  static void FlushPacket(u32 peer);
  // guest 0x824913D8
  // Unless closed: message 21 with the 3-bit reason, the packet sent,
  // closed.
  static void Disconnect(u32 peer, u32 reason);
  // Unless closed: message 20, the packet sent, closed.
  static void Leave(u32 peer);
  static void UpdateLinkState(u32 peer);
  static u32 NextPingTag(u32 peer);
  static void ApplyPingReply(u32 peer, u32 tag);
  // guest 0x82490EB8
  // The identifier joins the introductions unless listed or thirteen wait.
  static void QueueIntroduction(u32 peer, u32 identifier);
  // guest 0x824CE7C0 (with the session's state packets)
  // Every whole 16 bits of the payload is an introduction to queue; fewer
  // bits left end the reading.
  static void ReadPendingIds(u32 reader, u32 peer);
  // Channel 6, 32 zero bits; acknowledged, the peer's admission becomes 1.
  static void SendAdmissionRelease(u32 peer);
  // The release's delivery callback: (channel, writer, owning peer, context).
  static void OnAdmissionReleaseAcked(u32 channel, u32 writer, u32 peer, u32 context);

  // The endpoint operations.
  static void DeliverHeld(u32 peer);
  static bool AddKeyedHandler(u32 peer, u32 key, u32 function, u32 context);
  static u32 NeedsFlush(u32 peer);
  static void SetAdmission(u32 peer, u32 value) { At(peer).admission = value; }
  static void SendKeepAlive(u32 peer);
  static void DiscardReliableChannel(u32 peer, u32 channel);
  static void PushReliable(u32 peer, u32 payload, u32 channel, u32 callback, u32 context);
  static void ApplyReliableFloor(u32 peer, u32 reader);
  static void SendReliableTraffic(u32 peer);
  static void ApplyChannelRecords(u32 peer, u32 type, u32 reader);
  static void SetId(u32 peer, u32 id);
  static void ReceiveReliable(u32 peer, u32 channel, u32 reader);
  static void ProcessReliableAcks(u32 peer, u32 reader);
  static void SendChannelTraffic(u32 peer);
  static void ReceiveVoice(u32 peer, u32 reader);
  static void ReceiveKeyed(u32 peer, u32 key, u32 reader);
  static void RetryKeyed(u32 peer);
  static void RemoveKeyedHandler(u32 peer, u32 key);

  // The reliable handlers every peer installs for itself, at port
  // addresses: (reader, owning peer, context).
  static void HandleSessionValue(u32 reader, u32 peer, u32 context);
  static void HandleSessionValueMark(u32 reader, u32 peer, u32 context);
  static void HandleAdmissionRelease(u32 reader, u32 peer, u32 context);
  static void HandleChannel8(u32 reader, u32 peer, u32 context);
  static void HandleChannel9(u32 reader, u32 peer, u32 context);

  // guest 0x82491078, 0x82491E30
  // The status byte (mode in bits 4-5, player count in bits 0-1), then the
  // session identifier for kind 2.
  static void WriteStatusByte(u32 peer, u32 writer);
  static void ReadStatusByte(u32 peer, u32 reader);
  // guest 0x82490D50, 0x82491CC8
  // The session identifier for kind 1, then per player 15 name bytes, the
  // flag byte and the user id.
  static void WritePlayerInfo(u32 peer, u32 writer);
  static void ReadPlayerInfo(u32 peer, u32 reader);
  // The link byte, then per player its link fields.
  static void WriteLinkStatus(u32 peer, u32 writer);
  static void ReadLinkStatus(u32 peer, u32 reader);
  static void LoadLocalStatus(u32 peer);
  static void LoadLocalPlayers(u32 peer);
  // guest 0x82491FD0
  // The players into the voice relay, and channel 39 both ways. A full
  // table, or one that holds key 39, is left alone with a log line.
  static void AttachPlayers(u32 peer);
  static void RelinkPlayers(u32 peer);
  // The keyed handler of key 39: (reader, owning peer, voice queue).
  static u32 OnVoiceChannel(u32 reader, u32 peer, u32 queue);
  // guest 0x82497408
  // The session's packets and callbacks: keys 32 and 33 read from the host
  // peer, or published to a client by the host; keys 34 and 35 both ways.
  static void RegisterHandlers(u32 session, u32 peer);

  // Small operations.
  static u32 GetTickCount8A(u32 peer) { return At(peer).tickCount8A; }
  static u32 GetTickCount8B(u32 peer) { return At(peer).tickCount8B; }
  static u32 GetTickCount16(u32 peer) { return At(peer).tickCount16; }
  static u32 GetTickCount32(u32 peer) { return At(peer).tickCount32; }
  static void ClearTickCount8A(u32 peer) { At(peer).tickCount8A = 0; }
  static void ClearTickCount8B(u32 peer) { At(peer).tickCount8B = 0; }
  static void ClearTickCount16(u32 peer) { At(peer).tickCount16 = 0; }
  static void AdvanceTickCounts(u32 peer);
  static u32 GetLatency(u32 peer) { return At(peer).latencyMs; }
  static u32 HasLatency(u32 peer) { return At(peer).latencyMs != 0 ? 1 : 0; }
  static u32 HasIntroducedIds(u32 peer) { return At(peer).introducedCount != 0 ? 1 : 0; }
  static void PopIntroducedId(u32 destination, u32 peer);
  static void SetReliableHandler(u32 peer, u32 channel, u32 function, u32 context);
  static void ClearReliableHandler(u32 peer, u32 channel);
  static bool AddChannelEntry(u32 peer, u32 key, u32 packet);
  static void RemoveChannelEntry(u32 peer, u32 key);
  static u32 GetKeyedTable(u32 peer) { return peer + kKeyedTable; }
  static u32 GetVoiceQueue(u32 peer) { return peer + kVoiceQueue; }
  static u32 GetPeerIdAddress(u32 peer) { return peer + kIdentifier; }
  static u32 GetAdmission(u32 peer) { return At(peer).admission; }
  static void UpdateModeClass(u32 peer);
  static u32 IsVoiceLinkWanted(u32 peer);
  static u32 HasPeerFlag4(u32 peer) { return (At(peer).peerFlags & kFlagLinkBit4) != 0 ? 1 : 0; }
  static void SetPeerFlag3(u32 peer) { At(peer).peerFlags |= kFlagKeepAlive; }
  // The peer when it is linked with the local machine ahead of the host.
  static u32 GetIfLinkState7(u32 peer);
};
static_assert(offsetof(NetPeer, tickCount16) == NetPeer::kSendHold);
static_assert(offsetof(NetPeer, introducedIds) == NetPeer::kPendingIds);
static_assert(offsetof(NetPeer, introducedCount) == NetPeer::kPendingCount);
static_assert(offsetof(NetPeer, channelTable) == NetPeer::kChannelTable);
static_assert(offsetof(NetPeer, keyedTable) == NetPeer::kKeyedTable);
static_assert(offsetof(NetPeer, sender) == NetPeer::kReliableSender);
static_assert(offsetof(NetPeer, receiver) == NetPeer::kReliableReceiver);
static_assert(offsetof(NetPeer, peerId) == NetPeer::kIdentifier);
static_assert(offsetof(NetPeer, packet) == NetPeer::kOutgoing);
static_assert(offsetof(NetPeer, voiceQueue) == NetPeer::kVoiceQueue);
static_assert(offsetof(NetPeer, mode) == NetPeer::kMode);
static_assert(offsetof(NetPeer, linkState) == NetPeer::kState);
static_assert(offsetof(NetPeer, sessionIdKind) == NetPeer::kIdentityKind);
static_assert(offsetof(NetPeer, sessionId) == NetPeer::kIdentity);
static_assert(offsetof(NetPeer, playerCount) == NetPeer::kPlayerCount);
static_assert(offsetof(NetPeer, players) == NetPeer::kPlayers);
static_assert(offsetof(NetPeer, addressFlags) == NetPeer::kAddressFlags);
static_assert(offsetof(NetPeer, address) == NetPeer::kAddress);
static_assert(offsetof(NetPeer, admission) == NetPeer::kAdmission);
static_assert(offsetof(NetPeer, peerFlags) == 11827 && offsetof(NetPeer, padding11828) == 11828);
static_assert(sizeof(NetPeer) == 11880);
static_assert(std::is_trivially_copyable_v<NetPeer>);

namespace NetPeerState {
inline constexpr u32 kUnlinked = 0;   // only types 14, 15, 20 and 21 go out
inline constexpr u32 kAnnounced = 1;  // the machine's announcement was read
inline constexpr u32 kLocalSetUp = 3;
inline constexpr u32 kLinked = 6;
inline constexpr u32 kLinkedFirst = 7;  // the local machine precedes the host
inline constexpr u32 kClosed = 8;
}  // namespace NetPeerState

// Sort order of two pointers to records that begin with a player handle:
// by peer identifier, ascending, the player index left out.
s32 ComparePlayerHandlePeers(u32 a, u32 b);
// Sets bit 5 of the byte at the address, when it is not 0.
void SetFlagBit5(u32 byte);

// guest 0x82494AD0
// The sort order of the active array (a and b the addresses of two of its
// entries): by descending identifier, b's minus a's.
s32 ComparePeersByIdDescending(u32 a, u32 b);

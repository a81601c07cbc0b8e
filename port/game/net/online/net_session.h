#pragma once

// The transport's record of the one network session the local machine takes
// part in: its progress, the platform session under it, the slot table and
// its arbiter, the description, the local players, the four packets the
// machine publishes, the thirteen peer records with the sorted table of the
// active ones, the socket and the bookkeeping of the join steps. One record
// lives from the online start-up to its shutdown; between games it is reset,
// never rebuilt.

#include <type_traits>

#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/online/session_roster_log.h"
#include "port/game/net/online/slot_table.h"
#include "port/game/net/online/slot_word_arbiter.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/orvendrake_pch.h"

// A packet the local machine publishes, with its buffer.
struct SessionPacket {
  NetPacket packet;
  u8 buffer[NetPacket::kBufferBytes];
};
static_assert(sizeof(SessionPacket) == 280);

// A network address entry: flags (bit 7 used), 36 address bytes.
struct SessionAddress {
  u8 flags;
  u8 address[36];
};
static_assert(sizeof(SessionAddress) == 37);

struct NetSessionRecord {
  be<u32> state;                   // +0: NetSessionState
  be<u32> stateAux;                // +4: the host's last disconnect reason, on a client
  PlatformSessionLink platform;    // +8
  SlotTable slots;                 // +1336
  SlotWordArbiter arbiter;         // +1528
  be<u64> settings;                // +1944: the slot settings word; the description starts here
  be<u32> descWord2;               // +1952
  be<u32> descWord3;               // +1956
  u8 descRecordA[16];              // +1960
  u8 descRecordB[16];              // +1976
  LocalPlayerList localPlayers;    // +1992
  be<u32> negotiation;             // +2160
  u8 flags;                        // +2164: NetSessionRecord::kFlag*
  u8 padding2165[3];               // +2165
  SessionPacket key32Packet;       // +2168: channel 0, to every client
  SessionPacket key33Packet;       // +2448: channel 1, to every client
  be<u16> idListA[13];             // +2728
  u8 idCountA;                     // +2754
  u8 idCursorA;                    // +2755: 255 after a clear
  be<u16> idListB[13];             // +2756
  u8 idCountB;                     // +2782
  u8 padding2783;                  // +2783
  SessionPacket statusPacket;      // +2784: channel 2, key 34
  SessionPacket playersPacket;     // +3064: channel 2, key 35
  u8 hostMark;                     // +3344
  u8 localMark;                    // +3345
  u8 peerCount;                    // +3346: 0-13
  u8 padding3347;                  // +3347
  be<u32> peers[13];               // +3348: by descending peerId
  be<u32> localPeer;               // +3400
  be<u32> hostPeer;                // +3404
  NetPeer peerPool[13];            // +3408
  DatagramSocket socket;           // +157848
  be<u32> stateMachine;            // +157860
  u8 recentUserIds[100][8];        // +157864
  u8 recentCount;                  // +158664: 0-100
  u8 recentNext;                   // +158665: 0-99
  SessionAddress addressList[10];  // +158666
  u8 addressCount;                 // +159036
  u8 addressAux;                   // +159037
  u8 padding159038[2];             // +159038
  be<u32> hostValue;               // +159040
  be<u32> chosenPeer;              // +159044
  be<u32> choiceTicks;             // +159048
  SessionRosterLog rosterLog;      // +159052
  u8 padding159772[4];             // +159772

  static constexpr u8 kFlagOption1 = 0x80;
  static constexpr u8 kFlagOption2 = 0x40;
  static constexpr u8 kFlagOption4 = 0x20;
  static constexpr u8 kFlagHost = 0x10;
  static constexpr u8 kFlagLocalJoin = 0x08;
  static constexpr u8 kFlagSlotAsked = 0x04;
  static constexpr u8 kFlagsKeptByClear = 0x1F;
  static constexpr u64 kDefaultSettings = 0x6800020019800000;
  static constexpr u8 kDescRecordMark = 63;
  static constexpr u8 kNoCursor = 255;
  static constexpr u32 kRecentIds = 100;
  static constexpr u32 kAddresses = 10;
  static constexpr u8 kAddressUsed = 0x80;

  static NetSessionRecord& At(u32 session) { return *Translate<NetSessionRecord>(session); }
};
static_assert(sizeof(NetSessionRecord) == 159776);
static_assert(offsetof(NetSessionRecord, platform) == 8 && offsetof(NetSessionRecord, slots) == 1336);
static_assert(offsetof(NetSessionRecord, arbiter) == 1528 && offsetof(NetSessionRecord, settings) == 1944);
static_assert(offsetof(NetSessionRecord, localPlayers) == 1992 && offsetof(NetSessionRecord, flags) == 2164);
static_assert(offsetof(NetSessionRecord, key32Packet) == 2168 && offsetof(NetSessionRecord, key33Packet) == 2448);
static_assert(offsetof(NetSessionRecord, idCursorA) == 2755 && offsetof(NetSessionRecord, statusPacket) == 2784);
static_assert(offsetof(NetSessionRecord, hostMark) == 3344 && offsetof(NetSessionRecord, peerCount) == 3346);
static_assert(offsetof(NetSessionRecord, peers) == 3348 && offsetof(NetSessionRecord, localPeer) == 3400);
static_assert(offsetof(NetSessionRecord, hostPeer) == 3404 && offsetof(NetSessionRecord, peerPool) == 3408);
static_assert(offsetof(NetSessionRecord, socket) == 157848 && offsetof(NetSessionRecord, recentCount) == 158664);
static_assert(offsetof(NetSessionRecord, addressList) == 158666 && offsetof(NetSessionRecord, addressCount) == 159036);
static_assert(offsetof(NetSessionRecord, chosenPeer) == 159044 && offsetof(NetSessionRecord, rosterLog) == 159052);
static_assert(std::is_trivially_copyable_v<NetSessionRecord>);

namespace NetSessionState {
inline constexpr u32 kIdle = 0;
inline constexpr u32 kStarting = 1;
inline constexpr u32 kConnecting = 2;
inline constexpr u32 kActive = 3;
inline constexpr u32 kEnded = 4;
}  // namespace NetSessionState

namespace NetSession {
inline constexpr u32 kSize = sizeof(NetSessionRecord);
inline constexpr u32 kMaxPeers = 13;
inline constexpr u32 kPeerSlotSize = sizeof(NetPeer);
// The offsets by the names the join and state-packet code gives them.
inline constexpr u32 kState = offsetof(NetSessionRecord, state);
inline constexpr u32 kActiveState = NetSessionState::kActive;
inline constexpr u32 kEndedState = NetSessionState::kEnded;
inline constexpr u32 kInfoTable = offsetof(NetSessionRecord, slots);
inline constexpr u32 kInfoTableEntries = SlotTable::kSlots;
inline constexpr u32 kInfoTableEntrySize = sizeof(SlotEntry);
inline constexpr u32 kSettings = offsetof(NetSessionRecord, settings);
inline constexpr u32 kPeerListPacket = offsetof(NetSessionRecord, key32Packet);
inline constexpr u32 kSessionInfoPacket = offsetof(NetSessionRecord, key33Packet);
inline constexpr u32 kSessionByteA = offsetof(NetSessionRecord, hostMark);
inline constexpr u32 kSessionByteB = offsetof(NetSessionRecord, localMark);
inline constexpr u32 kActivePeerCount = offsetof(NetSessionRecord, peerCount);
inline constexpr u32 kActivePeers = offsetof(NetSessionRecord, peers);
inline constexpr u32 kLocalPeer = offsetof(NetSessionRecord, localPeer);
inline constexpr u32 kHostPeer = offsetof(NetSessionRecord, hostPeer);
inline constexpr u32 kPeerSlots = offsetof(NetSessionRecord, peerPool);
inline constexpr u32 kSocket = offsetof(NetSessionRecord, socket);
inline constexpr u32 kRefusedAddresses = offsetof(NetSessionRecord, addressList);
inline constexpr u32 kRefusedAddressSize = sizeof(SessionAddress);
inline constexpr u32 kMaxRefusedAddresses = NetSessionRecord::kAddresses;
inline constexpr u32 kRefusedAddressCount = offsetof(NetSessionRecord, addressCount);
inline constexpr u8 kRefusedInUse = NetSessionRecord::kAddressUsed;

// The record: construction, clear, reset, destruction.
u32 Construct(u32 session);
void ClearState(u32 session);
void Reset(u32 session);
void Destroy(u32 session);
// The session's per-frame step: the platform session polled, the join
// started or given up, the network step, the roster log.
void Update(u32 session);

// The peer table.
// guest 0x824968B8
// The first slot not in the table, initialised and appended; 0 when all
// thirteen are active.
u32 AllocatePeer(u32 session);
// Re-initialised and dropped from the table, order kept.
void ReleasePeer(u32 session, u32 peer);
// Descending peerId.
void SortPeers(u32 session);

// State tests and accessors.
u32 IsActive(u32 session);  // 0 for no session
u32 IsEnded(u32 session);
u32 IsBusy(u32 session);
u32 IsHostFlagSet(u32 session);
u32 IsOptionFlag4Set(u32 session);
u32 IsOptionFlag2Set(u32 session);
u32 IsOptionFlag1Set(u32 session);
u32 GetSettingsAddress(u32 session);
u32 GetSlotTable(u32 session);
u32 GetSessionInfo(u32 session);
u32 GetHostMark(u32 session);
u32 GetLocalPeer(u32 session);
u32 GetHostPeer(u32 session);
u32 GetChosenPeer(u32 session);
u32 GetNegotiation(u32 session);
u32 GetLocalPlayers(u32 session);
u32 GetSocket(u32 session);
// The active peers, at most thirteen however many the count byte claims.
u32 ActivePeerCount(u32 session);
u32 ActivePeer(u32 session, u32 index);
inline u32 GetPeerCount(u32 session) { return ActivePeerCount(session); }
inline u32 GetPeerAt(u32 session, u32 index) { return ActivePeer(session, index); }
// Settings bits 60-63, the public slots less 2.
u32 MaxPlayers(u32 session);

// Peer-table queries.
// 1 and the index of the peer with the 16-bit id at `id` (binary search of
// the descending table); else 0, the index untouched.
u32 FindPeerIndexById(u32 session, u32 id, u32* out_index);
// guest 0x82494BC8
// The players of the live peers other than `peer` whose modeClass is not 2
// (kind two and kind zero: modeClass 2 and 0). A peer with sessionIdKind 1
// counts 2; closed peers and sessionIdKind 2 count nothing.
u32 CountPeerPlayers(u32 session, u32 peer);
u32 CountKindTwoPlayers(u32 session, u32 peer);
u32 CountKindZeroPlayers(u32 session, u32 peer);
// The greatest rank byte above 2, the first on ties; 0 when none.
u32 FindTopRankedPeer(u32 session);
u32 IsLocalAheadOfHost(u32 session);

// Session queries.
// guest 0x824950B8
u32 GetPeerById(u32 session, u32 identifier);
u32 GetPeerByPlayerHandle(u32 session, u32 handle);
// Only a peer in link state 6 or 7.
u32 GetLinkedPeerByPlayerHandle(u32 session, u32 handle);
u32 GetPlayerByHandle(u32 session, u32 handle);
// The player record with the 8-byte user id at `id`, or 0.
u32 FindPlayerByUserId(u32 session, u32 id);
// The active peer with a valid address equal to the 36 bytes after the
// record's flags byte, or 0.
u32 FindPeerByAddress(u32 session, u32 record);
// guest 0x82494F00
// 1 when the 36 bytes after the record's first byte equal a used entry of
// the address list.
u32 IsAddressRefused(u32 session, u32 record);
inline u32 HasListedAddress(u32 session, u32 record) { return IsAddressRefused(session, record); }
// guest 0x82495140
// Nonzero when a player of a connected peer carries the 8-byte identity at
// `identity` (the player record's +24). Joining peers' records are not read
// yet and so never match.
u32 HasPlayerIdentity(u32 session, u32 identity);
// In an active session: the marks as 8-bit counters, 255 before 0.
u32 LocalPrecedesHost(u32 session);
u32 PickLowestIdPeer(u32 session);
// guest 0x82495300, 0x82495240, 0x824951D0
// Open places in states 2 and 3, 0 in the others.
s32 GetOpenSlots(u32 session, u32 peer);
s32 GetOpenSlotsCapped(u32 session, u32 peer);
s32 GetOpenPrivateSlots(u32 session, u32 peer);
s32 GetOpenRemoteSlots(u32 session);
// The ring of the last hundred distinct user ids seen.
void RememberUserId(u32 session, u32 id);

// Session messages.
// Type 23 answered by type 24 with the same 8-bit tag; nothing goes to a
// peer in link state 0.
void AnswerPing(u32 reader, u32 peer);
void ReceivePong(u32 reader, u32 peer);
// An empty type 19 to every live peer that has nothing to flush and has
// sent nothing for twelve ticks.
void SendKeepAlives(u32 session);
// Keyed-table callbacks (reader, peer, context): 1, the payload consumed.
// Keys 32 and 33 from the host, the session as context: its peer list and
// session state.
u32 OnKey32(u32 reader, u32 peer, u32 context);
u32 OnKey33(u32 reader, u32 peer, u32 context);
u32 OnKey34(u32 reader, u32 peer, u32 context);
// A count above the two player records changes nothing.
u32 OnKey35(u32 reader, u32 peer, u32 context);
void UnregisterPeerHandlers(u32 session, u32 peer);
// Reliable kind 8, on the host only: the word comes back as kind 9 with
// bit 62 the answer; a grant is recorded while fewer than seven stand.
void ReceiveSlotRequest(u32 session, u32 reader, u32 peer);
// Reliable kind 9, from the host peer only: a grant stores the word for
// the requesting local player; a player index naming none is a refusal.
// The answer variable gets 1 or 0 and the asked flag is cleared.
void ReceiveSlotAnswer(u32 session, u32 reader, u32 peer);
void AdoptNegotiatedSlotWord(u32 session, u32 accept);
void ResetVoiceLinks(u32 session);
// The description's 31 bytes, the open slots and the other peers' players
// in 4 bits each.
void WriteSlotInfo(u32 session, u32 writer);
// The game-state variable each slot answer is stored in.
inline constexpr char kSlotAnswerVariableName[] = "online_slot_requested";
static_assert(sizeof(kSlotAnswerVariableName) == 22);
u32 SlotAnswerVariable();
inline constexpr u32 kKeepAliveTicks = 12;
inline constexpr u32 kKeepAliveMessage = 19;
inline constexpr u32 kPingMessage = 23;
inline constexpr u32 kPongMessage = 24;
inline constexpr u32 kSlotRequestChannel = 8;
inline constexpr u32 kSlotAnswerChannel = 9;
}  // namespace NetSession

// The chance in [0, 1) that a received datagram is dropped, for trying
// lossy links; 0 disables it.
inline constexpr float kLossDrawScale = 0x1p-32f;
float& SimulatedLossProbability();
// 1 when a draw of the game's generator falls below the chance.
u32 RollSimulatedPacketLoss();

namespace NetSession {

// Joining and hosting. A start refused (not idle, no players, the first
// player's user id marked) ends the session through AbortJoin.
// `description` is the 48 bytes from `settings` on.
void BeginJoin(u32 session, u32 search_result, u32 description, u32 players, u32 options);
void BeginLocalJoin(u32 session, u32 description, u32 players);
void AbortJoin(u32 session);
// Once the platform session is established: the local peer and the host
// peer (the local one when hosting). Aborts the join when the machine's
// address does not settle within the spin limit.
void StartLocalPeer(u32 session, u32 joining);
void EnterPlay(u32 session);
void ResetArbiterGroups(u32 session);
// Once per frame past state 1: ages the peers, drops the closed ones,
// refreshes the voice indicators and runs the local link state's step.
void Tick(u32 session);
void StepAwaitHost(u32 session);
u32 StepPeerChoice(u32 session);
void BeginPeerChoice(u32 session, u32 value);
u32 ShouldAbandon(u32 session);
u32 IsNegotiationPeerKnown(u32 session);
void StartStatsReadIfEnabled(u32 session);
// The client side of membership.
// The client's handler of the host's session-control messages (join
// answer, introduction, disconnect): 1 when handled; 0 for another type
// or once the local or host peer is closed.
u32 HandleHostControl(u32 session, u32 type, u32 reader);
// Taken only while the local peer is unlinked.
void ReceiveJoinAnswer(u32 session, u32 reader);
// A known identifier, or no free peer, drops the rest.
void ReceivePeerIntroduction(u32 session, u32 reader);
void RemoveMissingId(u32 session, u32 identifier);
// The host's descending identifier list: peers it no longer names leave
// (never the local or host peer), the missing ones are listed, at most
// thirteen.
void ReceivePeerList(u32 session, u32 reader);
u32 MatchPeerId(u32 session, u32* index, u32 v);
void AdvanceKnownIds(u32 session, u32* cursor, u32 v);
// The marks, the description's head (its name only when every local
// player holds the online privilege) and the slot table. Answers 1.
u32 ReceiveSessionState(u32 session, u32 reader);
// The client's per-tick message to the host by the local link state: the
// join request, the player information or one missing identifier in turn.
// 0 when the host is gone, closed or silent for 300 ticks.
u32 UpdateHostLink(u32 session);
// Once every machine of the host's first list is present with a latency
// sample, the local peer is linked; a peer waiting 1000 ticks leaves the
// host.
void StepJoining(u32 session);
void AdvanceLocalLink(u32 session);
// How long StartLocalPeer waits for the machine's address, in milliseconds.
inline constexpr u32 kAddressSpinMs = 1000;
inline constexpr u32 kStuckJoinTicks = 2000;
inline constexpr u32 kPeerChoiceTicks = 250;
}  // namespace NetSession

// The peer of the global session whose first player has the user id at
// `id`, among the peers with a session id; or 0.
u32 FindSessionPeerByUserId(u32 id);

#pragma once

// The session's peers as the join messages and the state packets see them:
// the fields of a session and of its peer records they use, the look-up of
// an active peer by identifier and each peer's list of pending identifiers
// (peers it must be told about).

#include "port/generated/default/orvendrake_pch.h"

namespace NetSession {
inline constexpr u32 kInfoTable = 1336;  // 8 entries of 24 bytes
inline constexpr u32 kInfoTableEntries = 8;
inline constexpr u32 kInfoTableEntrySize = 24;
inline constexpr u32 kSettings = 1944;  // 64 bits; bits 60-63 the most players
inline constexpr u32 kPeerListPacket = 2168;
inline constexpr u32 kSessionInfoPacket = 2448;
inline constexpr u32 kSessionByteA = 3344;
inline constexpr u32 kSessionByteB = 3345;
inline constexpr u32 kActivePeerCount = 3346;  // u8
inline constexpr u32 kActivePeers = 3348;      // addresses, by descending identifier
inline constexpr u32 kMaxPeers = 13;
inline constexpr u32 kLocalPeer = 3400;  // its word +11872 closes the session to joiners
inline constexpr u32 kHostPeer = 3404;
inline constexpr u32 kPeerSlots = 3408;  // thirteen peers
inline constexpr u32 kPeerSlotSize = 11880;
inline constexpr u32 kRefusedAddresses = 158666;  // 37-byte entries
inline constexpr u32 kRefusedAddressSize = 37;
inline constexpr u32 kMaxRefusedAddresses = 10;
inline constexpr u32 kSocket = 157848;  // DatagramSocket, after the peer slots
inline constexpr u32 kRefusedAddressCount = 159036;  // u8
inline constexpr u8 kRefusedInUse = 0x80;

// The active peers, at most thirteen however many the count byte claims.
u32 ActivePeerCount(u32 session);
u32 ActivePeer(u32 session, u32 index);
// guest 0x824950B8
// The active peer with the identifier, or 0.
u32 GetPeerById(u32 session, u32 identifier);
// The active peer whose 36-byte address equals the one at `address`, or 0.
u32 FindPeerByAddress(u32 session, u32 address);
// Settings bits 60-63.
u32 MaxPlayers(u32 session);

// guest 0x824968B8
// A free slot of the thirteen, zeroed, its outgoing packet constructed and
// appended to the active array; 0 when all are taken.
u32 AllocatePeer(u32 session);
// guest 0x82494BC8
// The players of the active peers other than `peer` and the gone ones.
u32 CountPeerPlayers(u32 session, u32 peer);
// guest 0x82495300, 0x82495240, 0x824951D0
// Open places for join modes 0, 1 and 3. Least form: all three answer the
// most players less those of the other peers, never below 0.
s32 GetOpenSlots(u32 session, u32 peer);
s32 GetOpenSlotsCapped(u32 session, u32 peer);
s32 GetOpenPrivateSlots(u32 session, u32 peer);
// guest 0x82495140
// Nonzero when a player of a connected peer carries the 8-byte identity at
// `identity` (the player record's +24). Joining peers' records are not read
// yet and so never match.
u32 HasPlayerIdentity(u32 session, u32 identity);
// guest 0x82494F00
// 1 when the 36 bytes after the record's first byte equal an in-use entry
// of the refused-address list.
u32 IsAddressRefused(u32 session, u32 record);
}  // namespace NetSession

namespace NetPeer {
inline constexpr u32 kPendingIds = 334;   // 13 u16
inline constexpr u32 kPendingCount = 360;  // u8
inline constexpr u32 kMaxPendingIds = 13;
inline constexpr u32 kSendHold = 2;      // u16; above kMaxSendHold the peer is sent nothing
inline constexpr u32 kMaxSendHold = 349;
// The transport records, one after another (their layouts are checked
// against these where the peer's code is built).
inline constexpr u32 kChannelTable = 364;      // ChannelTable
inline constexpr u32 kKeyedTable = 568;        // KeyedEntryTable
inline constexpr u32 kReliableSender = 1220;   // ReliableSender
inline constexpr u32 kReliableReceiver = 4436;  // ReliableReceiver
inline constexpr u32 kIdentifier = 7140;  // u16, 0 until assigned
inline constexpr u32 kOutgoing = 7144;    // OutgoingPacket
inline constexpr u32 kMode = 11280;       // join mode 0-3
inline constexpr u32 kState = 11288;      // NetPeerState
inline constexpr u32 kIdentityKind = 11292;
inline constexpr u32 kIdentity = 11296;  // 8 bytes
inline constexpr u32 kIdentityBytes = 8;
inline constexpr u32 kPlayerCount = 11304;
inline constexpr u32 kPlayers = 11312;  // records of 232 bytes
inline constexpr u32 kPlayerSize = 232;
inline constexpr u32 kMaxPlayers = 2;           // the records that fit before the address
inline constexpr u32 kPlayerIdentity = 24;     // 8 bytes of a player record
inline constexpr u32 kPlayerSlotId = 32;       // u16 of a player record
inline constexpr u32 kAddressFlags = 11776;    // u8, bit 7 from the sender's record
inline constexpr u32 kAddress = 11777;         // 36 bytes
inline constexpr u32 kAddressBytes = 36;
inline constexpr u32 kClosed = 11872;          // u32, nonzero closes the session

inline constexpr u32 kDisconnectType = 21;
inline constexpr u32 kReasonBits = 3;

// The player records the peer's count claims, at most the two that fit.
u32 PlayerRecords(u32 peer);

// guest 0x82491E30
// Mode (bits 4-5), player count (bits 0-1) and identity kind (bits 2-3),
// then the 8-byte identity for kind 2.
void ReadStatusByte(u32 reader, u32 peer);
// guest 0x82491078
void WriteStatusByte(u32 writer, u32 peer);
// guest 0x82491CC8
// The 8-byte identity when the kind is 1, then each player's identity.
// Least form: a player record carries only its identity here.
void ReadPlayerInfo(u32 reader, u32 peer);
// guest 0x82490D50
void WritePlayerInfo(u32 writer, u32 peer);
// guest 0x82491FD0, 0x82497408
// Least forms: the session's player and handler tables are not built.
void AttachPlayers(u32 peer);
void RegisterHandlers(u32 session, u32 peer);
// guest 0x824913D8
// Unless the peer is gone: message 21 with the 3-bit reason, the packet
// sent, the peer gone.
void Disconnect(u32 peer, u32 reason);
// guest 0x824911D0
// The outgoing packet goes to the peer's address as one datagram (its
// length field and every byte written, even when that is only the length)
// through the global session's socket, and is emptied. Least form: no voice
// part is appended.
void FlushPacket(u32 peer);

// The send binding of the peer's transport records, at a port address:
// appends the message to the outgoing packet and, when it is full, sends
// the packet and appends again. Least form: not gated by the link state.
void SendHook(u32 type, u32 writer, u32 peer);

// guest 0x82490EB8
// The identifier joins the pending list unless it is listed or the list
// holds thirteen.
void AddPendingId(u32 peer, u32 identifier);
}  // namespace NetPeer

namespace NetPeerState {
inline constexpr u32 kJoining = 0;
inline constexpr u32 kConnected = 1;
inline constexpr u32 kGone = 8;
}  // namespace NetPeerState

// guest 0x82494AD0
// The sort order of the active array (a and b the addresses of two of its
// entries): by descending identifier, b's minus a's.
s32 ComparePeersByIdDescending(u32 a, u32 b);

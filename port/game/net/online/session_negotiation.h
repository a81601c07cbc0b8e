#pragma once

// A two-sided exchange between this machine (side 0) and one remote party
// (side 1) that a session may hold: their progress, a slot word each, an
// identifier and the session information record. It is created and set up
// outside the session code; the session ends it, feeds it new session
// information and asks whether it still runs.

#include <type_traits>

#include "port/game/net/transport/outgoing_packet.h"
#include "port/generated/default/orvendrake_pch.h"

struct NegotiationSide {
  be<u32> state;     // +0: side 0: 1 end requested, 2 new information taken; side 1: the remote progress
  u8 address[37];    // +4: flags byte and 36 address bytes
  u8 padding41[3];   // +41
  u8 identifier[8];  // +44
  u8 padding52[4];   // +52
  be<u64> slotWord;  // +56: SlotWord
  u8 sideFlags;      // +64: bit 7
  u8 padding65[7];   // +65
};
static_assert(sizeof(NegotiationSide) == 72);

struct SessionNegotiationRecord {
  be<u32> classTable;        // +0
  be<u32> state;             // +4: 4 active, 5 ended
  NegotiationSide sides[2];  // +8
  OutgoingPacket outgoing;   // +152
  u8 info[72];               // +1436: as the platform session's sessionInfo
  u8 flags;                  // +1508: SessionNegotiationRecord::kFlag*
  u8 padding1509[3];         // +1509

  static constexpr u32 kActive = 4;
  static constexpr u32 kEnded = 5;
  static constexpr u8 kFlagLeader = 0x80;
  static constexpr u8 kFlagAgreed = 0x40;
  static constexpr u8 kFlagInfoChanged = 0x20;
  static constexpr u8 kSideFlag = 0x80;
  static constexpr u32 kInfoBytes = 72;

  static SessionNegotiationRecord& At(u32 negotiation) { return *Translate<SessionNegotiationRecord>(negotiation); }
};
static_assert(sizeof(SessionNegotiationRecord) == 1512);
static_assert(std::is_trivially_copyable_v<SessionNegotiationRecord>);

namespace SessionNegotiation {
u32 GetState(u32 negotiation);
u32 GetFlags(u32 negotiation);
// Addresses: side 0's slot word, side 1's identifier and address record.
u32 GetLocalSlotWord(u32 negotiation);
u32 GetRemoteIdentifier(u32 negotiation);
u32 GetRemoteAddress(u32 negotiation);
u32 IsEnded(u32 negotiation);
u32 IsActive(u32 negotiation);
u32 IsLeaderActive(u32 negotiation);
u32 IsSideInStateOne(u32 negotiation, u32 side);
void Send(u32 negotiation, u32 type, u32 writer);
void SendIfActive(u32 type, u32 writer, u32 negotiation);
// Each ends a negotiation that is not active.
void RequestEnd(u32 negotiation);
void Accept(u32 negotiation);
// Also ends an active one that cannot take the record (not agreed, no end
// requested, or the same record).
void ApplyUpdatedInfo(u32 negotiation, u32 record);
// One message of the remote party; 0, nothing read, when not active.
u32 Receive(u32 negotiation, u32 reader);
u32 ReceiveHandler(u32 reader, u32 negotiation);
}  // namespace SessionNegotiation

/*
 * Runs one side of a two-party exchange over a guest record. Local calls move side 0 along, and
 * Receive takes in what the remote party reports about side 1. The leader flag decides who sets
 * the agreement: a leader does so in Accept, a follower copies it from each message. Nearly every
 * operation tests for the active state first, and the calls that change the local side turn any
 * other state into ended.
 */
#include "port/game/net/online/session_negotiation.h"

#include <cstring>

#include "port/game/net/transport/bit_stream.h"

namespace {

using N = SessionNegotiationRecord;

N& Neg(u32 negotiation) { return N::At(negotiation); }
bool Active(const N& n) { return n.state == N::kActive; }
u32 Field(u32 negotiation, u32 offset) { return negotiation + offset; }

u64 ReadWord(u32 reader) {
  u64 w = 0;
  // The first byte read becomes the highest, so the result does not depend on the byte order of
  // the host.
  for (u32 i = 0; i < 8; ++i) w = (w << 8) | BitReader::ReadBits(reader, 8);
  return w;
}

}  // namespace

u32 SessionNegotiation::GetState(u32 negotiation) { return Neg(negotiation).state; }
u32 SessionNegotiation::GetFlags(u32 negotiation) { return Neg(negotiation).flags; }
u32 SessionNegotiation::GetLocalSlotWord(u32 negotiation) {
  return Field(negotiation, offsetof(N, sides) + offsetof(NegotiationSide, slotWord));
}
u32 SessionNegotiation::GetRemoteIdentifier(u32 negotiation) {
  return Field(negotiation, offsetof(N, sides) + sizeof(NegotiationSide) + offsetof(NegotiationSide, identifier));
}
u32 SessionNegotiation::GetRemoteAddress(u32 negotiation) {
  return Field(negotiation, offsetof(N, sides) + sizeof(NegotiationSide) + offsetof(NegotiationSide, address));
}
u32 SessionNegotiation::IsEnded(u32 negotiation) { return Neg(negotiation).state == N::kEnded ? 1 : 0; }
u32 SessionNegotiation::IsActive(u32 negotiation) { return Active(Neg(negotiation)) ? 1 : 0; }
u32 SessionNegotiation::IsLeaderActive(u32 negotiation) {
  const N& n = Neg(negotiation);
  return Active(n) && (n.flags & N::kFlagLeader) != 0 ? 1 : 0;
}
u32 SessionNegotiation::IsSideInStateOne(u32 negotiation, u32 side) {
  // Any nonzero `side` selects the remote one, which keeps the index within the two entries.
  const N& n = Neg(negotiation);
  return Active(n) && n.sides[side != 0 ? 1 : 0].state == 1 ? 1 : 0;
}

void SessionNegotiation::Send(u32 negotiation, u32 type, u32 writer) {
  OutgoingPacket::AppendMessage(negotiation + offsetof(N, outgoing), type, writer);
}
void SessionNegotiation::SendIfActive(u32 type, u32 writer, u32 negotiation) {
  if (Active(Neg(negotiation))) Send(negotiation, type, writer);
}

void SessionNegotiation::RequestEnd(u32 negotiation) {
  N& n = Neg(negotiation);
  if (!Active(n)) {
    n.state = N::kEnded;
    return;
  }
  // An active negotiation is not ended here; the request is only noted, and the state stays
  // active. A leader also withdraws its agreement, which Accept can then give again, while a
  // follower keeps the flag it last received.
  n.sides[0].state = 1;
  if ((n.flags & N::kFlagLeader) != 0) n.flags &= static_cast<u8>(~N::kFlagAgreed);
  n.flags &= static_cast<u8>(~N::kFlagInfoChanged);
}

void SessionNegotiation::Accept(u32 negotiation) {
  N& n = Neg(negotiation);
  if (!Active(n)) {
    n.state = N::kEnded;
    return;
  }
  // For a follower, or before RequestEnd has put side 0 in state 1, the call changes nothing.
  if ((n.flags & N::kFlagLeader) == 0 || n.sides[0].state != 1) return;
  n.flags |= N::kFlagAgreed;
  n.sides[0].sideFlags &= static_cast<u8>(~N::kSideFlag);
  n.sides[1].sideFlags &= static_cast<u8>(~N::kSideFlag);
}

void SessionNegotiation::ApplyUpdatedInfo(u32 negotiation, u32 record) {
  N& n = Neg(negotiation);
  const u8* incoming = Translate<u8>(record);
  if (Active(n) && (n.flags & N::kFlagAgreed) != 0 && n.sides[0].state == 1 &&
      std::memcmp(incoming, n.info, N::kInfoBytes) != 0) {
    n.sides[0].state = 2;
    std::memcpy(n.info, incoming, N::kInfoBytes);
    n.flags |= N::kFlagInfoChanged;
    return;
  }
  n.state = N::kEnded;
}

u32 SessionNegotiation::Receive(u32 negotiation, u32 reader) {
  N& n = Neg(negotiation);
  if (!Active(n)) return 0;
  // The header packs progress in bits 6-7, the side flag in bit 5 and the agreement in bit 4: 0x90
  // means progress 2, no side flag, agreement given.
  const u32 header = BitReader::ReadBits(reader, 8);
  const u32 progress = (header >> 6) & 3;
  const bool agreement = (header & 0x10) != 0;
  const bool leads = (n.flags & N::kFlagLeader) != 0;
  n.sides[1].state = progress;
  n.sides[1].sideFlags =
      static_cast<u8>((n.sides[1].sideFlags & ~N::kSideFlag) | ((header & 0x20) != 0 ? N::kSideFlag : 0));
  if (!leads) {
    // The flag follows every message, so a header without the bit also takes an earlier agreement
    // back.
    n.flags = static_cast<u8>((n.flags & ~N::kFlagAgreed) | (agreement ? N::kFlagAgreed : 0));
    if (agreement) {
      // The sender's own word comes first and belongs to side 1 here; swapping these two reads
      // would swap the sides.
      n.sides[1].slotWord = ReadWord(reader);
      n.sides[0].slotWord = ReadWord(reader);
      n.sides[0].sideFlags &= static_cast<u8>(~N::kSideFlag);
    }
  }
  if (progress == 1) {
    // For a follower the second test adds nothing, since its flag was just set from this header.
    // It matters for a leader: once that has agreed, side 1's word is no longer replaced.
    if (!agreement && (n.flags & N::kFlagAgreed) == 0) n.sides[1].slotWord = ReadWord(reader);
    return 1;
  }
  // Only a follower reads the information record; a leader returns with its own record unchanged.
  if (!leads) {
    u8 record[N::kInfoBytes];
    for (u8& b : record) b = static_cast<u8>(BitReader::ReadBits(reader, 8));
    // The flag is raised only for a record that differs, so a repeated message does not report a
    // change.
    if (std::memcmp(record, n.info, N::kInfoBytes) != 0) {
      std::memcpy(n.info, record, N::kInfoBytes);
      n.flags |= N::kFlagInfoChanged;
    }
  }
  return 1;
}

// Takes the same two arguments in the opposite order.
u32 SessionNegotiation::ReceiveHandler(u32 reader, u32 negotiation) { return Receive(negotiation, reader); }

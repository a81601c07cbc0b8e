#pragma once

// What the peer records read of the session's negotiation object. Least
// forms: the negotiation is not built, so no session holds one; the getters
// answer state 0, no flags, and a shared zero identifier and slot word.

#include "port/generated/default/orvendrake_pch.h"

namespace SessionNegotiation {
u32 GetState(u32 negotiation);
u32 GetFlags(u32 negotiation);
// Addresses of 8 bytes.
u32 GetRemoteIdentifier(u32 negotiation);
u32 GetLocalSlotWord(u32 negotiation);
// Least form: records its call.
void RequestEnd(u32 negotiation);
}  // namespace SessionNegotiation

namespace SessionNegotiation {
// Least forms: no negotiation is active, so neither side is in state 1 and
// there is no remote address record (0: the session finds no peer for it).
u32 IsSideInStateOne(u32 negotiation, u32 side);
u32 GetRemoteAddress(u32 negotiation);
// Least forms: record their calls.
void ApplyUpdatedInfo(u32 negotiation, u32 record);
void Accept(u32 negotiation);
}  // namespace SessionNegotiation

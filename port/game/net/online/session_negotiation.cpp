#include "port/game/net/online/session_negotiation.h"

#include "kit/system/call_log.h"
#include "port/game/net/online/slot_table.h"

u32 SessionNegotiation::GetState(u32) { return 0; }
u32 SessionNegotiation::GetFlags(u32) { return 0; }
u32 SessionNegotiation::GetRemoteIdentifier(u32) { return GetNullEntryWord(); }
u32 SessionNegotiation::GetLocalSlotWord(u32) { return GetNullEntryWord(); }
void SessionNegotiation::RequestEnd(u32) { tol::system::CallLog::Record("SessionNegotiation::RequestEnd"); }
u32 SessionNegotiation::IsSideInStateOne(u32, u32) { return 0; }
u32 SessionNegotiation::GetRemoteAddress(u32) { return 0; }
void SessionNegotiation::ApplyUpdatedInfo(u32, u32) { tol::system::CallLog::Record("SessionNegotiation::ApplyUpdatedInfo"); }
void SessionNegotiation::Accept(u32) { tol::system::CallLog::Record("SessionNegotiation::Accept"); }

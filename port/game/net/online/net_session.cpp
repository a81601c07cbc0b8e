#include "port/game/net/online/net_session.h"

#include <cstring>

#include "kit/system/call_log.h"

u32 NetSession::IsActive() { return 0; }

u32 NetSession::Construct(u32 memory) {
  tol::system::CallLog::Record("NetSession::Construct");
  if (memory != 0) {
    std::memset(Translate<u8>(memory), 0, kSize);
  }
  return memory;
}

void NetSession::Destroy(u32) { tol::system::CallLog::Record("NetSession::Destroy"); }
void NetSession::Update(u32) { tol::system::CallLog::Record("NetSession::Update"); }
void NetSession::RemoveHandlerFromPeers(u32) { tol::system::CallLog::Record("NetSession::RemoveHandlerFromPeers"); }

#include "port/game/net/services/online_service_objects.h"

#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/online/net_session.h"
#include "platform/online/platform_requests.h"

namespace {

u32 Zeroed(const char* name, u32 memory, u32 size) {
  tol::system::CallLog::Record(name);
  if (memory != 0) {
    std::memset(Translate<u8>(memory), 0, size);
  }
  return memory;
}

void Record(const char* name) { tol::system::CallLog::Record(name); }

}  // namespace

namespace {
using PMS = PeerMessageServiceRecord;
}  // namespace

void PeerMessageService::Construct(u32 service) {
  tol::memory::Fill(service, 0, sizeof(PMS));
  NetPacket::Construct(service + offsetof(PMS, packet), service + offsetof(PMS, packetData), PMS::kPacketChannel);
}

void PeerMessageService::Start(u32 service, u32 session, u32 word) {
  PMS& s = PMS::At(service);
  s.session = session;
  s.mode = word;
  s.resultRow = 0;
  PeerMessageRequest::Reset(service + offsetof(PMS, task));
  s.state = PMS::kStarted;
}

void PeerMessageService::Step(u32 service) {
  PMS& s = PMS::At(service);
  if (s.state < PMS::kStarted || s.state >= PMS::kFinished) return;
  const u32 task = service + offsetof(PMS, task);
  const u32 steps = Load<u32>(task) + 1;
  Store<u32>(task, steps);
  if (steps >= PMS::kStepsToEnd) s.state = PMS::kFailed;
}

u32 PeerMessageService::IsBusy(u32 service) {
  const PMS& s = PMS::At(service);
  if (s.state == PMS::kIdle || s.state == PMS::kFinished || s.state == PMS::kFailed) return 0;
  if (s.state == PMS::kPlaying) return s.resultRequested != 0 ? 1 : 0;
  return 1;
}

void PeerMessageService::Shutdown(u32 service) {
  Record("PeerMessageService::Shutdown");
  PMS& s = PMS::At(service);
  if (const u32 session = s.session; session != 0 && NetSession::IsActive(session) != 0) {
    for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
      const u32 peer = NetSession::ActivePeer(session, i);
      if (peer == 0) continue;
      ChannelTable::Remove(peer + NetPeer::kChannelTable, PMS::kMessageKey);
      KeyedEntryTable::Remove(peer + NetPeer::kKeyedTable, PMS::kMessageKey);
    }
  }
  if (s.resultEntryCount != 0) {
    PlatformCancelOverlapped(service + offsetof(PMS, resultRequest));
    s.resultEntryCount = 0;
  }
}

void PeerMessageService::Destroy(u32 service) {
  Record("PeerMessageService::Destroy");
  Shutdown(service);
  NetPacket::Destroy(service + offsetof(PMS, packet));
}

void PeerMessageRequest::Reset(u32 request) { Store<u32>(request, 0); }



u32 ServiceRequestObject::Construct(u32 memory) { return Zeroed("ServiceRequestObject::Construct", memory, kSize); }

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

u32 MatchmakingSearch::Construct(u32 memory) { return Zeroed("MatchmakingSearch::Construct", memory, kSize); }
void MatchmakingSearch::Update(u32) { Record("MatchmakingSearch::Update"); }
void MatchmakingSearch::Destroy(u32 search) {
  Record("MatchmakingSearch::Destroy");
  FreeMemory(search);
}

void OnlineNotifications::Pump(u32) { Record("OnlineNotifications::Pump"); }


void ProfileTask::BeginRead(u32) { Record("ProfileTask::BeginRead"); }
void ProfileTask::PollRead(u32) { Record("ProfileTask::PollRead"); }
void ProfileTask::BeginWrite(u32) { Record("ProfileTask::BeginWrite"); }
void ProfileTask::PollWrite(u32) { Record("ProfileTask::PollWrite"); }
void ProfileTask::PollFinal(u32) { Record("ProfileTask::PollFinal"); }


void OnlineSigninWatcher::Update(u32) { Record("OnlineSigninWatcher::Update"); }

u32 ServiceRequestObject::Construct(u32 memory) { return Zeroed("ServiceRequestObject::Construct", memory, kSize); }

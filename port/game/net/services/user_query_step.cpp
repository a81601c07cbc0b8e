#include "port/game/net/services/user_query_step.h"

#include <cstring>

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_stats.h"
#include "port/game/net/online/local_player_list.h"

namespace {

UserQueryStep& At(u32 step) { return *Translate<UserQueryStep>(step); }
u32 RequestOf(u32 step) { return step + offsetof(UserQueryStep, request); }

}  // namespace

void UserQueryRequest::Start(u32 request, u32, u32 players, u32, u32 buffer) {
  UserQueryRequest& r = *Translate<UserQueryRequest>(request);
  r.destination = buffer;
  r.result = 0;
  r.flags &= static_cast<u8>(~(kOutstanding | kEnded | kSucceeded));
  const u32 started = PlatformStartUserDownload(LocalPlayerList::At(players).entries[0].userIndex, request);
  if (started == kOnlineRequestPending) {
    r.flags |= kOutstanding;
  } else if (started == 0) {
    r.flags |= kSucceeded;
  } else {
    r.flags |= kEnded;
  }
}

void UserQueryRequest::Poll(u32 request) {
  UserQueryRequest& r = *Translate<UserQueryRequest>(request);
  if ((r.flags & kOutstanding) == 0) {
    return;
  }
  const u32 status = PlatformPollRequest(request);
  if (status == kOnlineRequestPending) {
    return;
  }
  r.flags &= static_cast<u8>(~kOutstanding);
  r.flags |= status == 0 ? kSucceeded : kEnded;
}

void UserQueryStep::Reset(u32 step) {
  UserQueryStep& s = At(step);
  std::memset(s.request.overlapped, 0, sizeof(s.request.overlapped));
  s.request.flags &= static_cast<u8>(~(UserQueryRequest::kOutstanding | UserQueryRequest::kEnded |
                                       UserQueryRequest::kSucceeded));
  s.state = kIdle;
  s.buffer = 0;
}

void UserQueryStep::ClearState(u32 step) {
  At(step).state = kIdle;
  At(step).buffer = 0;
}

void UserQueryStep::Start(u32 step, u32 user_id, u32 players, u32 parameters, u32 buffer) {
  UserQueryStep& s = At(step);
  if (s.state == kPending || LocalPlayerList::IsMarkedUser(players, 0) != 0) {
    s.state = kEnded;
    return;
  }
  if (s.state == kEnded) {
    return;
  }
  s.buffer = buffer;
  if (buffer == 0) {
    s.state = kEnded;
    return;
  }
  UserQueryRequest::Start(RequestOf(step), user_id, players, parameters, buffer);
  s.state = kPending;
}

void UserQueryStep::Poll(u32 step) {
  UserQueryStep& s = At(step);
  if (s.state != kPending) {
    return;
  }
  UserQueryRequest::Poll(RequestOf(step));
  const u8 f = s.request.flags;
  if ((f & UserQueryRequest::kEnded) != 0) {
    s.state = kEnded;
  } else if ((f & UserQueryRequest::kOutstanding) == 0) {
    s.state = (f & UserQueryRequest::kSucceeded) != 0 ? kSucceeded : kFailed;
  }
}

void UserQueryStep::CancelIfBusy(u32 step) {
  if ((At(step).request.flags & UserQueryRequest::kOutstanding) != 0) {
    PlatformCancelOverlapped(RequestOf(step));
  }
}

u32 UserQueryStep::IsPending(u32 step) { return At(step).state == kPending ? 1 : 0; }
u32 UserQueryStep::IsSucceeded(u32 step) { return At(step).state == kSucceeded ? 1 : 0; }
u32 UserQueryStep::IsEnded(u32 step) { return At(step).state == kEnded ? 1 : 0; }
u32 UserQueryStep::SucceededFlag(u32 step) {
  return (At(step).request.flags & UserQueryRequest::kSucceeded) != 0 ? 1 : 0;
}
u32 UserQueryStep::GetResult(u32 step) { return At(step).request.result; }

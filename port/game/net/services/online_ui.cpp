#include "port/game/net/services/online_ui.h"

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_stats.h"
#include "platform/online/platform_users.h"

namespace {

u64 RowUserId(u32 row) { return Load<u64>(row); }

u32 RequestOf(UserQuery& query) { return tol::memory::HostToGuest(&query.request); }

}  // namespace

// guest 0x824BB400
void UserQuery::Step(u32 query) {
  UserQuery& q = *Translate<UserQuery>(query);
  if (q.state != kRunning) {
    return;
  }
  const u32 status = PlatformPollRequest(RequestOf(q));
  if (status != kOnlineRequestPending) {
    q.state = status == 0 ? kFinished : kFailed;
  }
}
GUEST_FUNCTION(0x824BB400, UserQuery::Step);

// guest 0x824AFFD0
void OnlineUi::ShowGamerCard(u32 q, u32 pad, u32 row) {
  OnlineUserRequest& r = OnlineUserRequest::At(q);
  if (r.cardState == OnlineUserRequest::kCardBusy) {
    r.cardState = OnlineUserRequest::kCardFailed;
    return;
  }
  const u32 error = PlatformShowGamerCardUI(pad, RowUserId(row));
  if (error == 0) {
    r.cardState = OnlineUserRequest::kCardShown;
  } else {
    r.cardState = OnlineUserRequest::kCardFailed;
    r.errorCode = error;
  }
}
GUEST_FUNCTION(0x824AFFD0, OnlineUi::ShowGamerCard);

// guest 0x824B00C8
void OnlineUi::StartProfileQuery(u32 q, u32 list) {
  OnlineUserRequest& r = OnlineUserRequest::At(q);
  r.players = LocalPlayerList::At(list);
  r.query = UserQuery{};
  r.query.state = UserQuery::kRunning;
  if (r.players.count == 0) {
    r.query.state = UserQuery::kFailed;
    return;
  }
  const u32 started = PlatformStartFriendsQuery(r.players.entries[0].userIndex, RequestOf(r.query));
  if (started != kOnlineRequestPending) {
    r.query.state = started == 0 ? UserQuery::kFinished : UserQuery::kFailed;
  }
}
GUEST_FUNCTION(0x824B00C8, OnlineUi::StartProfileQuery);

// guest 0x824B0050
u8 OnlineUi::QueryIncludesRow(u32 q, u32 row) {
  const OnlineUserRequest& r = OnlineUserRequest::At(q);
  if (r.query.state != UserQuery::kFinished || r.players.count == 0) {
    return 0;
  }
  return PlatformIsFriend(r.players.entries[0].userIndex, RowUserId(row)) ? 1 : 0;
}
GUEST_FUNCTION(0x824B0050, OnlineUi::QueryIncludesRow);

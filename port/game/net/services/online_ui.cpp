#include "port/game/net/services/online_ui.h"

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_users.h"

namespace {

u64 RowUserId(u32 row) { return Load<u64>(row); }

}  // namespace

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
  UserQuery::Begin(q + offsetof(OnlineUserRequest, query), q + offsetof(OnlineUserRequest, players));
}
GUEST_FUNCTION(0x824B00C8, OnlineUi::StartProfileQuery);

// guest 0x824B0050
u8 OnlineUi::QueryIncludesRow(u32 q, u32 row) {
  const OnlineUserRequest& r = OnlineUserRequest::At(q);
  if (r.query.state != UserQuery::kFinished || r.players.count == 0) {
    return 0;
  }
  return static_cast<u8>(
      UserQuery::Contains(q + offsetof(OnlineUserRequest, query), r.players.entries[0].userIndex, RowUserId(row)));
}
GUEST_FUNCTION(0x824B0050, OnlineUi::QueryIncludesRow);

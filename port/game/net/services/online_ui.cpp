/*
 * Tracks the gamer card and the friends query of one holder and answers privilege questions.
 * StartQuery copies the player list into the holder and starts the query on that copy, Update
 * steps it while it runs, and IsUserFound looks an id up in it. HasPrivilege and IsUserFound take
 * the local user from entry 0 of the copy, so their answers belong to the list given last.
 */
#include "port/game/net/services/online_ui.h"

#include <iterator>

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_users.h"

namespace {

constexpr u32 kPrivileges[] = {254, 252, 251, 249, 248, 247, 246, 245, 244, 243, 235, 234, 222};
constexpr u32 kOtherPrivilege = 254;

}  // namespace

void UserQueryHolder::Construct(u32 q) {
  UserQueryHolder& h = At(q);
  h.cardState = kCardNone;
  h.cardError = 0;
  h.queryRequest.count = 0;
  for (LocalPlayerEntry& e : h.queryRequest.entries) e.slotWord = 0;
  UserQuery::Construct(QueryOf(q));
}

void UserQueryHolder::Destroy(u32 q) { UserQuery::Cancel(QueryOf(q)); }

void UserQueryHolder::ClearCard(u32 q) {
  At(q).cardState = kCardNone;
  At(q).cardError = 0;
}

// guest 0x824AFFD0
void UserQueryHolder::ShowGamerCard(u32 q, u32 pad, u32 id) {
  UserQueryHolder& h = At(q);
  if (h.cardState == kCardBusy) {
    h.cardState = kCardEnded;
    return;
  }
  const u32 error = PlatformShowGamerCardUI(pad, Load<u64>(id));
  if (error == 0) {
    h.cardState = kCardShown;
  } else {
    h.cardState = kCardEnded;
    // Written on failure only: a later success leaves the old code until ClearCard.
    h.cardError = error;
  }
}
GUEST_FUNCTION(0x824AFFD0, UserQueryHolder::ShowGamerCard);

// guest 0x824B00C8
void UserQueryHolder::StartQuery(u32 q, u32 list) {
  At(q).queryRequest = LocalPlayerList::At(list);
  // The query gets the address of the holder's copy, not of the caller's list.
  UserQuery::Begin(QueryOf(q), q + offsetof(UserQueryHolder, queryRequest));
}
GUEST_FUNCTION(0x824B00C8, UserQueryHolder::StartQuery);

void UserQueryHolder::Update(u32 q) {
  if (IsQueryRunning(q) != 0) UserQuery::Step(QueryOf(q));
}

u32 UserQueryHolder::PrivilegeFor(u32 selector) {
  // Selector 4 gives 248; 13 and above fall back to 254.
  return selector < std::size(kPrivileges) ? kPrivileges[selector] : kOtherPrivilege;
}

u32 UserQueryHolder::HasPrivilege(u32 q, u32 selector) {
  const u32 pad = At(q).queryRequest.entries[0].userIndex;
  if (pad >= tol::kernel::kMaxLocalUsers) return 0;
  tol::cpu::GuestStackFrame held(4);
  auto* flag = held.as<be<u32>>();
  *flag = 0;
  // The answer arrives through a guest pointer. The flag starts at 0, so a call that writes
  // nothing counts as no privilege.
  PlatformCheckUserPrivilege(pad, PrivilegeFor(selector), flag);
  return *flag != 0 ? 1 : 0;
}

// guest 0x824B0050
u8 UserQueryHolder::IsUserFound(u32 q, u32 id) {
  if (HasPrivilege(q, kProfileSelector) == 0) return 0;
  return static_cast<u8>(UserQuery::Contains(QueryOf(q), At(q).queryRequest.entries[0].userIndex, Load<u64>(id)));
}
GUEST_FUNCTION(0x824B0050, UserQueryHolder::IsUserFound);

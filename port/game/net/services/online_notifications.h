#pragma once

// The platform's notifications about accepted invitations, the guide and
// the gamer card's custom actions, turned into one pending join the game
// picks up at its own pace: a join event while one waits is dropped. Custom
// action 0 only remembers the card's player; a closing guide sets it again
// with no text.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

namespace OnlineNotifications {

// What to join: the platform's session description and the user id of the
// inviter or of the card's player.
struct JoinTarget {
  u8 session[60];  // +0
  u8 padding60[4];
  be<u64> userId;  // +64
};
static_assert(sizeof(JoinTarget) == 72);

struct Fields {
  // 0 none; 1 an accepted game invitation; 2 custom action 3 with a
  // session description; 3 custom action 2 on a player's card (only the
  // target's first 8 bytes, the player's id, are written); 4 an accepted
  // invitation that did not come from a game invitation.
  be<u32> pendingJoin;  // +0 (requestKind)
  u8 joinUser;          // +4 (requestUser): the local user index
  u8 padding5[3];
  JoinTarget joinTarget;  // +8 (requestData)
  be<u32> listener;       // +80: 0 for none
  u8 padding84[4];
  be<u64> cardUserId;  // +88: the card of the last custom action 0
  u8 notifyFlags;      // +96: bit 7 action 0 pressed, bit 6 action 0 set without text, bit 5 the guide is open
  u8 padding97[7];
};
static_assert(offsetof(Fields, listener) == 0x50 && offsetof(Fields, notifyFlags) == 0x60);
static_assert(offsetof(Fields, cardUserId) == 88 && sizeof(Fields) == 104);
static_assert(std::is_trivially_copyable_v<Fields>);

inline constexpr u8 kCardPressed = 0x80;
inline constexpr u8 kActionCleared = 0x40;
inline constexpr u8 kGuideOpen = 0x20;
// The notification areas the object listens to: system, online, custom.
inline constexpr u64 kListenedAreas = 11;
// The most payload bytes a custom press carries.
inline constexpr u32 kPayloadBytes = 256;

// Construction: no pending join, no listener, bits 7-5 cleared, then the
// listener.
void Init(u32 object);
// Drains the listener; once per frame, and from the transport.
void Pump(u32 object);
void OnInviteAccepted(u32 object, u32 user);
void OnCustomActionPressed(u32 object);
// Clears the guide bit and opens a new listener (the old handle is not
// closed).
void OpenListener(u32 object);
inline void ReopenListener(u32 object) { OpenListener(object); }
// Closes the listener; the handle word keeps its value.
void CloseListener(u32 object);
// Forgets the listener without closing it and clears bits 7 and 6; the
// pending join and the guide bit stay.
void Reset(u32 object);
// Sets custom action 0 with no text; the platform's answer.
u32 ClearCustomAction(u32 object);
u32 IsGuideOpen(u32 object);
inline void Update(u32 object) { Pump(object); }

// Posts a join of `kind` (1 to 4) for the user with the kind's data (8
// bytes for kind 3, else the whole target) unless one is pending.
void PostRequest(u32 object, u32 kind, u32 user, u32 data);
u32 HasPendingRequest(u32 object);

}  // namespace OnlineNotifications

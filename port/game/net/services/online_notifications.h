#pragma once

// The pending request and the listener of the system-notification object:
// one request of kinds 1 to 4 waits until the object's update consumes it
// (a request posted while one waits is dropped), and the listener of the
// notification areas the object drains.

#include <type_traits>

#include "port/game/net/services/online_service_objects.h"

namespace OnlineNotifications {

struct Fields {
  be<u32> requestKind;   // +0: 0 none, 1 to 4 a pending request
  u8 requestUser;        // +4: the local user index of the request
  u8 requestData[72];    // +5
  u8 padding77[3];       // +77
  be<u32> listener;      // +80: the platform listener, 0 for none
  u8 notifyFlags;        // +84
};
static_assert(offsetof(Fields, listener) == 0x50 && offsetof(Fields, notifyFlags) == 84);
static_assert(std::is_trivially_copyable_v<Fields>);

// The notification areas the object listens to.
inline constexpr u64 kListenedAreas = 11;

// Posts a request of `kind` (1 to 4) for the user with the kind's data (8
// bytes for kind 3, else 72) unless one is pending.
void PostRequest(u32 object, u32 kind, u32 user, u32 data);
u32 HasPendingRequest(u32 object);
void Init(u32 object);
void ReopenListener(u32 object);
// Forgets the request and the listener without closing it.
void Reset(u32 object);
// Closes the listener; the handle word keeps its value.
void CloseListener(u32 object);
void Update(u32 object);

}  // namespace OnlineNotifications

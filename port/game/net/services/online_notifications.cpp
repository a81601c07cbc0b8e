#include "port/game/net/services/online_notifications.h"

#include <cstring>

#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"

namespace {

OnlineNotifications::Fields& At(u32 object) { return *Translate<OnlineNotifications::Fields>(object); }

constexpr u32 kShortRequestKind = 3;
constexpr u32 kShortRequestBytes = 8;

}  // namespace

void OnlineNotifications::PostRequest(u32 object, u32 kind, u32 user, u32 data) {
  Fields& o = At(object);
  if (o.requestKind != 0u) {
    return;
  }
  o.requestUser = static_cast<u8>(user);
  o.requestKind = kind;
  const u32 bytes = kind == kShortRequestKind ? kShortRequestBytes : sizeof(o.requestData);
  std::memcpy(o.requestData, Translate<u8>(data), bytes);
}

u32 OnlineNotifications::HasPendingRequest(u32 object) { return At(object).requestKind != 0u ? 1 : 0; }

void OnlineNotifications::Init(u32 object) {
  Fields& o = At(object);
  o.requestKind = 0;
  o.listener = 0;
  o.notifyFlags &= 0x1F;
  o.listener = PlatformCreateNotificationListener(kListenedAreas);
}

void OnlineNotifications::ReopenListener(u32 object) {
  Fields& o = At(object);
  o.notifyFlags &= static_cast<u8>(~0x20);
  o.listener = PlatformCreateNotificationListener(kListenedAreas);
}

void OnlineNotifications::Reset(u32 object) {
  Fields& o = At(object);
  o.requestKind = 0;
  o.listener = 0;
  o.notifyFlags &= 0x3F;
}

void OnlineNotifications::CloseListener(u32 object) {
  if (const u32 listener = At(object).listener; listener != 0) {
    PlatformCloseHandle(listener);
  }
}

void OnlineNotifications::Update(u32 object) { Pump(object); }

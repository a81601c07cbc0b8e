#include "port/game/net/services/signin_watch.h"

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_users.h"

namespace {

constexpr u32 kPadCount = 4;
constexpr u32 kSignedInOnline = 2;

}  // namespace

// guest 0x824BAAC0
void SigninWatch::Refresh(u32 record, u32 mask) {
  SigninWatchRecord& r = SigninWatchRecord::At(record);
  if (r.state != SigninWatchState::kIdle && r.state != SigninWatchState::kWatching) {
    return;
  }
  for (u32 pad = 0; pad < kPadCount; ++pad) {
    if ((mask & (1u << pad)) == 0) {
      continue;
    }
    if (PlatformGetUserSigninState(pad) != kSignedInOnline) {
      r.state = SigninWatchState::kFailed;
      r.value = 0;
      return;
    }
    PlatformGetUserXuid(pad, &r.userIds[pad]);
  }
  r.state = SigninWatchState::kWatching;
  if (r.listener == 0u) {
    r.listener = PlatformCreateNotificationListener(kListenerAreas);
  }
  r.mask = static_cast<u8>(mask);
}
GUEST_FUNCTION(0x824BAAC0, SigninWatch::Refresh);

// guest 0x824AF248
u32 OnlineSettings::SetPlayerMask(u32 record, u32 argument, u32 table) {
  u8 bits = 0;
  for (u32 pad = 0; pad < kPadCount; ++pad) {
    if (PlatformGetUserSigninState(pad) != 0 && Load<u8>(table + pad) == 1) {
      bits = static_cast<u8>(bits | (1u << pad));
    }
  }
  Store<u8>(record + kPlayerMaskByte, bits);
  Store<u8>(record + kArgumentByte, static_cast<u8>(argument));
  return 1;
}
GUEST_FUNCTION(0x824AF248, OnlineSettings::SetPlayerMask);

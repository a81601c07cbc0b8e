/*
 * Keeps a status for a set of watched pads and turns its changes into latched events. Watch checks
 * the pads and moves the status to watching or lost; Pump first lets Refresh translate the status
 * of earlier frames into events, then reads the notifications and may set the status to lost. A
 * loss found there is therefore reported by the next enabled Pump. SetPlayerMask is separate and
 * fills two bytes of a settings record.
 */
#include "port/game/net/services/signin_watch.h"

#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_users.h"
#include "port/game/net/online/user_manager.h"

namespace {

constexpr u32 kPadCount = 4;
constexpr u32 kSignedInOnline = 2;

// The identifier of the notification the pump takes.
GuestGlobal<be<u32>> g_notification_id("SignInWatcher notification id");

}  // namespace

void SignInWatcher::Construct(u32 watcher) {
  SignInWatcher& w = At(watcher);
  w.enabled = 0;
  w.lostEvent = 0;
  w.regainedEvent = 0;
  w.onlineLatch = 0;
  w.listener = 0;
  w.watchStatus = SignInWatchStatus::kIdle;
}

// guest 0x824BAAC0
void SignInWatcher::Watch(u32 watcher, u32 mask) {
  SignInWatcher& w = At(watcher);
  if (w.watchStatus == SignInWatchStatus::kIdle || w.watchStatus == SignInWatchStatus::kWatching) {
    for (u32 pad = 0; pad < kPadCount; ++pad) {
      if ((mask & (1u << pad)) == 0) {
        continue;
      }
      if (PlatformGetUserSigninState(pad) != kSignedInOnline) {
        w.watchStatus = SignInWatchStatus::kLost;
        w.lostReason = SignInLostReason::kNotOnlineAtStart;
        return;
      }
      // The id is kept now because Pump needs it after the user has signed out.
      PlatformGetUserXuid(pad, &w.watchedIds[pad]);
    }
    w.watchStatus = SignInWatchStatus::kWatching;
  }
  if (w.watchStatus == SignInWatchStatus::kWatching && w.listener == 0u) {
    w.listener = PlatformCreateNotificationListener(kSignInWatcherAreas);
  }
  // In the lost status this is all Watch does; the stored mask is what Refresh retries with.
  w.watchMask = static_cast<u8>(mask);
}
GUEST_FUNCTION(0x824BAAC0, SignInWatcher::Watch);

void SignInWatcher::Refresh(u32 watcher) {
  SignInWatcher& w = At(watcher);
  switch (w.watchStatus) {
    case SignInWatchStatus::kWatching:
      // The latch makes one event per change: later frames in the same status raise nothing.
      if (w.onlineLatch == 0) {
        w.regainedEvent = 1;
        w.onlineLatch = 1;
      }
      w.lostEvent = 0;
      break;
    case SignInWatchStatus::kLost:
      if (w.onlineLatch != 0) {
        w.onlineLatch = 0;
        w.lostEvent = 1;
      }
      if (w.watchMask != 0) {
        // The retry goes through idle, since Watch checks users only from idle or watching. A
        // failed retry writes kNotOnlineAtStart, so the earlier reason is saved here and put back.
        const s8 reason = w.lostReason;
        w.watchStatus = SignInWatchStatus::kIdle;
        Watch(watcher, w.watchMask);
        if (w.watchStatus == SignInWatchStatus::kLost) {
          w.lostReason = reason;
        }
      }
      break;
    case SignInWatchStatus::kIdle:
      w.onlineLatch = 0;
      w.lostEvent = 0;
      break;
    default:
      break;
  }
}

void SignInWatcher::Pump(u32 watcher) {
  tol::system::CallLog::Record("SignInWatcher::Pump");
  SignInWatcher& w = At(watcher);
  if (w.enabled != 0) {
    Refresh(watcher);
  }
  if (w.watchStatus != SignInWatchStatus::kWatching) {
    return;
  }
  be<u32>& id = *g_notification_id;
  while (XNotifyGetNext(w.listener, 0, g_notification_id.address(), 0) != 0) {
    if (id != kNotifySigninChanged) {
      continue;
    }
    for (u32 pad = 0; pad < kPadCount; ++pad) {
      if ((w.watchMask & (1u << pad)) == 0) {
        continue;
      }
      const u32 state = PlatformGetUserSigninState(pad);
      if (state == kSignedInOnline) {
        continue;
      }
      // The loop goes on after a loss, so with several users gone the highest pad's reason stands,
      // and the waiting notifications are still drained.
      w.watchStatus = SignInWatchStatus::kLost;
      if (state == 0) {
        w.lostReason =
            IsRefusedUserId(w.watchedIds[pad]) ? SignInLostReason::kSignedOutRefused : SignInLostReason::kSignedOut;
      } else {
        w.lostReason = SignInLostReason::kNowLocal;
      }
    }
  }
}

u32 SignInWatcher::TakeRegained(u32 watcher, u32 clear) {
  SignInWatcher& w = At(watcher);
  const u32 event = w.regainedEvent;
  if (clear != 0) {
    w.regainedEvent = 0;
  }
  return event;
}

u32 SignInWatcher::TakeLost(u32 watcher, u32 clear) {
  SignInWatcher& w = At(watcher);
  const u32 event = w.lostEvent;
  if (clear != 0) {
    w.lostEvent = 0;
  }
  return event;
}

void SignInWatcher::ClearEvents(u32 watcher) {
  SignInWatcher& w = At(watcher);
  // With the latch at 0 a running watch raises the regained event again at the next Refresh, and a
  // lost one raises no lost event.
  w.onlineLatch = 0;
  w.lostEvent = 0;
  w.regainedEvent = 0;
}

void SignInWatcher::CloseListener(u32 watcher) {
  if (const u32 listener = At(watcher).listener; listener != 0) {
    PlatformCloseHandle(listener);
  }
}

// guest 0x824AF248
u32 OnlineSettings::SetPlayerMask(u32 record, u32 argument, u32 table) {
  u8 bits = 0;
  for (u32 pad = 0; pad < kPadCount; ++pad) {
    // Only a table byte of exactly 1 counts. Bytes {0, 1, 1, 0} with users on pads 0 and 2 give
    // 0b0100.
    if (PlatformGetUserSigninState(pad) != 0 && Load<u8>(table + pad) == 1) {
      bits = static_cast<u8>(bits | (1u << pad));
    }
  }
  Store<u8>(record + kPlayerMaskByte, bits);
  Store<u8>(record + kArgumentByte, static_cast<u8>(argument));
  return 1;
}
GUEST_FUNCTION(0x824AF248, OnlineSettings::SetPlayerMask);

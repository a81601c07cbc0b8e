#include "platform/online/platform_users.h"

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_profiles.h"
#include "platform/online/platform_requests.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/state_reset.h"

tol::u32 PlatformGetUserSigninState(tol::u32 pad) { return tol::kernel::XamUserGetSigninState(pad); }

tol::u32 PlatformGetUserXuid(tol::u32 pad, tol::be<tol::u64>* xuid) { return tol::kernel::XamUserGetXUID(pad, xuid); }

tol::u32 PlatformGetUserName(tol::u32 pad, tol::u32 buffer, tol::u32 size) {
  return tol::kernel::XamUserGetName(pad, buffer, size);
}

tol::u32 PlatformCheckUserPrivilege(tol::u32 pad, tol::u32 privilege, tol::be<tol::u32>* held) {
  return tol::kernel::XamUserCheckPrivilege(pad, privilege, held);
}

tol::u32 PlatformShowGamerCardUI(tol::u32 pad, tol::u64 xuid) {
  return tol::kernel::XamShowGamerCardUIForXUID(pad, xuid);
}

tol::u32 OnlineReadProfileSettings(tol::u32 title_id, tol::u32 pad, tol::u32 count, tol::u32 setting_ids,
                                   tol::be<tol::u32>* size, tol::u32 buffer, tol::u32 request) {
  auto* overlapped = request ? tol::memory::Translate<tol::kernel::XOVERLAPPED>(request) : nullptr;
  return tol::kernel::XamUserReadProfileSettings(title_id, pad, count, setting_ids, size, buffer, overlapped);
}

tol::u32 PlatformShowSigninUI(tol::u32 panes, tol::u32 flags) {
  PlatformPostNotification(kNotifySystemUi, 1);
  const tol::u32 answer = tol::kernel::XamShowSigninUI(panes, flags);
  PlatformPostNotification(kNotifySigninChanged, PlatformSignInConfiguredProfiles());
  PlatformPostNotification(kNotifySystemUi, 0);
  return answer;
}

tol::u32 PlatformShowKeyboardUI(tol::u32 pad, tol::u32, tol::u32 default_text, tol::u32, tol::u32, tol::u32 result,
                                tol::u32 result_units, tol::u32 request) {
  if (result == 0 || result_units == 0 || result_units > 0x10000 || request == 0 ||
      pad >= tol::kernel::kMaxLocalUsers) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  PlatformPostNotification(kNotifySystemUi, 1);
  std::vector<tol::u8> typed;
  for (tol::u32 i = 0; default_text != 0 && i + 1 < result_units; ++i) {
    const tol::u16 unit = tol::memory::Load<tol::u16>(default_text + 2 * i);
    if (unit == 0) {
      break;
    }
    typed.push_back(static_cast<tol::u8>(unit >> 8));
    typed.push_back(static_cast<tol::u8>(unit));
  }
  typed.push_back(0);
  typed.push_back(0);
  PlatformPostNotification(kNotifySystemUi, 0);
  return PlatformStartRequest(
      RequestStart{"ui.keyboard", request, result, result_units * 2, 0, RequestOutcome::Success(0, std::move(typed))});
}

namespace {

std::mutex g_contexts_lock;
std::map<std::pair<tol::u32, tol::u32>, tol::u32> g_contexts;
void ResetContexts() {
  std::lock_guard guard(g_contexts_lock);
  g_contexts.clear();
}
const tol::StateResetRegistrar kReset("user contexts", &ResetContexts);

}  // namespace

tol::u32 PlatformStartUserRequest(tol::u32 pad, tol::u32 context_id, tol::u32 value, tol::u32 request) {
  if (request == 0 || pad >= tol::kernel::kMaxLocalUsers) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  {
    std::lock_guard guard(g_contexts_lock);
    g_contexts[{pad, context_id}] = value;
  }
  return PlatformStartRequest(RequestStart{"user.context", request, 0, 0, 0, RequestOutcome::Success()});
}

std::optional<tol::u32> PlatformUserContext(tol::u32 pad, tol::u32 context_id) {
  std::lock_guard guard(g_contexts_lock);
  auto it = g_contexts.find({pad, context_id});
  if (it == g_contexts.end()) {
    return std::nullopt;
  }
  return it->second;
}

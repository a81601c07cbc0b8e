#include "platform/online/platform_users.h"

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"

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

tol::u32 PlatformShowSigninUI(tol::u32 panes, tol::u32 flags) { return tol::kernel::XamShowSigninUI(panes, flags); }

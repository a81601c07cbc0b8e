#include "port/game/net/online/local_player_list.h"

#include <cstring>

#include "platform/online/platform_users.h"
#include "port/game/net/online/user_manager.h"

namespace {

u64 UserIdValue(const u8 (&id)[8]) {
  u64 v = 0;
  for (u8 b : id) v = (v << 8) | b;
  return v;
}

// The entry of a signed-in user; false when nobody is signed in on the pad.
bool Fill(LocalPlayerEntry& e, u32 user_index) {
  if (PlatformGetUserSigninState(user_index) == 0) {
    return false;
  }
  be<u64> xuid = 0;
  if (PlatformGetUserXuid(user_index, &xuid) != 0) {
    return false;
  }
  e = LocalPlayerEntry{};
  e.userIndex = static_cast<u8>(user_index);
  std::memcpy(e.userId, &xuid, sizeof(e.userId));
  GuestStackFrame name(sizeof(e.name));
  tol::memory::Fill(name.address(), 0, sizeof(e.name));
  if (PlatformGetUserName(user_index, name.address(), sizeof(e.name)) == 0) {
    tol::memory::Read(e.name, name.address(), sizeof(e.name));
  }
  e.name[sizeof(e.name) - 1] = 0;
  e.slotWord = LocalPlayerList::kSlotWordValid;
  return true;
}

}  // namespace

// guest 0x82494358
u32 LocalPlayerList::Add(u32 list, u32 user_index) {
  LocalPlayerList& l = At(list);
  const u32 n = l.count;
  if (n >= kCapacity) {
    return 0;
  }
  for (u32 i = 0; i < n; ++i) {
    if (l.entries[i].userIndex == user_index) {
      return 0;
    }
  }
  LocalPlayerEntry entry;
  if (!Fill(entry, user_index)) {
    return 0;
  }
  const bool marked = IsRefusedUserId(UserIdValue(entry.userId));
  const bool first_marked = n > 0 && IsRefusedUserId(UserIdValue(l.entries[0].userId));
  if (marked) {
    if (n == 3 && first_marked) {
      return 0;
    }
    l.entries[n] = entry;
  } else if (first_marked) {
    for (u32 i = n; i > 0; --i) {
      l.entries[i] = l.entries[i - 1];
    }
    l.entries[0] = entry;
  } else {
    l.entries[n] = entry;
  }
  l.count = static_cast<u8>(n + 1);
  return 1;
}
GUEST_FUNCTION(0x82494358, LocalPlayerList::Add);

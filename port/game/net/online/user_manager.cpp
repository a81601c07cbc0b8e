#include "port/game/net/online/user_manager.h"

#include "platform/online/platform_users.h"

namespace {

GuestGlobal<be<u32>> g_user_manager(0x8267CA5C);

}  // namespace

GuestGlobal<be<u32>>& UserManagerInstance() { return g_user_manager; }

// The notification listener and the profile reads belong to the online
// services; until they exist the manager holds the slots alone.
u32 UserManager::Construct(u32 memory) {
  auto* self = Translate<UserManager>(memory);
  self->readPending = 0;
  self->listener = 0;
  self->ResetProfileSettings();
  self->RefreshSlots();
  return memory;
}

u32 UserManager::IsOnlineGuest(u8 pad) {
  const u32 manager = UserManagerInstance()->value();
  if (manager == 0 || pad >= kUserSlotCount) {
    return 0;
  }
  const UserManager& m = *Translate<UserManager>(manager);
  return m.signinState[pad] == 2u && IsRefusedUserId(m.userId[pad]) ? 1 : 0;
}
GUEST_FUNCTION(0x824BBC20, UserManager::IsOnlineGuest);

u32 UserManager::GetUserRecord(u32 pad) {
  const u32 manager = UserManagerInstance()->value();
  if (manager == 0 || !Translate<UserManager>(manager)->SlotFilled(pad)) return 0;
  return manager + offsetof(UserManager, name) + pad * kUserNameSize;
}

u64 UserManager::GetUserXuid(u32 pad) {
  const u32 manager = UserManagerInstance()->value();
  if (manager == 0 || !Translate<UserManager>(manager)->SlotFilled(pad)) return ~u64{0};
  return Translate<UserManager>(manager)->userId[pad];
}

void UserManager::RefreshSlots() {
  for (u32 i = 0; i < kUserSlotCount; ++i) {
    userId[i] = 0;
    std::memset(name[i], 0, kUserNameSize);
  }
  for (u32 i = 0; i < kUserSlotCount; ++i) {
    signinState[i] = PlatformGetUserSigninState(i);
    if (signinState[i] != 0u) {
      PlatformGetUserXuid(i, &userId[i]);
      PlatformGetUserName(i, tol::memory::HostToGuest(name[i]), kUserNameSize);
    }
  }
}

void UserManager::ResetProfileSettings() {
  for (u32 i = 0; i < kUserSlotCount; ++i) {
    region[i] = 0;
    achievementsEarned[i] = 0;
    difficulty[i] = kDefaultDifficulty;
    acknowledgedDifficulty[i] = kDefaultDifficulty;
  }
  readUser = 0;
  readPending = 0;
  readSize = 0;
  readBuffer = 0;
  for (auto& word : readRequest) {
    word = 0;
  }
}

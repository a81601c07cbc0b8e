/*
 * Keeps, for each pad, the sign-in state, user id, name and a few profile settings, and answers
 * questions about them. Settings are read asynchronously, one signed-in pad at a time:
 * BeginProfileRead starts a request, PumpNotifications polls it, and CompleteProfileRead stores
 * the result and starts the next pad. PumpNotifications therefore has to be called repeatedly for
 * reads to finish. A sign-in or profile change drops the read under way and starts again from pad
 * 0. The static queries find the manager through a guest global and give a neutral answer while
 * that is zero.
 */
#include "port/game/net/online/user_manager.h"

#include <cstring>

#include "kit/core/guest_thread.h"
#include "kit/host/logging.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/storage/storage_manager.h"

namespace {

// Construct does not store its address here; while this is zero, the static queries have no
// manager and notifications are not pumped.
GuestGlobal<be<u32>> g_user_manager(0x8267CA5C);

// The order is free, because ApplyProfileResult sorts the returned records by their id.
constexpr u32 kSettingIds[profile_setting::kCount] = {profile_setting::kRegion,
                                                      profile_setting::kAchievementsEarned,
                                                      profile_setting::kDifficulty,
                                                      profile_setting::kTransmission,
                                                      profile_setting::kCameraLocation,
                                                      profile_setting::kBrakeControl,
                                                      profile_setting::kAcceleratorControl};

UserManager* Instance() {
  const u32 manager = g_user_manager->value();
  return manager != 0 ? Translate<UserManager>(manager) : nullptr;
}

// The sign-in task writes the presence context again for the new users.
void MarkSigninUsersChanged() {
  const u32 task = OnlineState::GetSigninTask();
  if (task != 0) {
    Translate<SignInTask>(task)->usersChanged = 1;
  }
}

}  // namespace

GuestGlobal<be<u32>>& UserManagerInstance() { return g_user_manager; }

u32 UserManager::Construct(u32 memory) {
  auto* self = Translate<UserManager>(memory);
  // Has to come before ResetProfileSettings: a leftover 1 in raw memory would make it cancel a
  // request and free a buffer that never existed.
  self->readPending = 0;
  self->listener = PlatformCreateNotificationListener(1);
  self->ResetProfileSettings();
  // Fills signinState, which BeginProfileRead uses to choose its pad, so the two cannot change
  // places.
  self->RefreshSlots();
  self->BeginProfileRead(0);
  MarkSigninUsersChanged();
  return memory;
}

void UserManager::Reload() {
  ResetProfileSettings();
  RefreshSlots();
  BeginProfileRead(0);
  MarkSigninUsersChanged();
}

// Starts a read for the first signed-in pad at or after `first`. With pads 0 and 2 signed in, the
// calls with 0, 1 and 3 read pad 0, read pad 2 and find nothing. When none is left it returns
// without touching readPending. No read may be in flight, since readUser, readBuffer and
// readRequest serve one at a time.
void UserManager::BeginProfileRead(u8 first) {
  u32 pad = first;
  while (pad < kUserSlotCount && signinState[pad] == 0u) {
    ++pad;
  }
  if (pad >= kUserSlotCount) {
    return;
  }
  readUser = static_cast<u8>(pad);
  readSize = 0;
  // The platform takes the ids by guest address, so the host table is copied into guest stack
  // memory.
  tol::cpu::GuestStackFrame list(sizeof(kSettingIds));
  for (u32 i = 0; i < profile_setting::kCount; ++i) {
    Store<u32>(list.address() + 4 * i, kSettingIds[i]);
  }
  // The size query names pad 0 whatever the user.
  OnlineReadProfileSettings(0, 0, profile_setting::kCount, list.address(), &readSize, 0, 0);
  // The query ran without a buffer to learn the size needed. readSize was zeroed before it, so a
  // query that reports nothing ends in the branch below.
  const u32 size = readSize;
  const u32 buffer = size != 0 ? AllocateMemoryAlt(size) : 0u;
  if (buffer == 0) {
    // No buffer to read into: no read runs, and the next change tries again.
    readSize = 0;
    return;
  }
  // If the read fills nothing, the buffer shows a record count of 0 and no setting is applied.
  std::memset(Translate<u8>(buffer), 0, size);
  // The manager owns the buffer from here on; CompleteProfileRead or ResetProfileSettings frees
  // it.
  readBuffer = buffer;
  for (auto& word : readRequest) {
    word = 0;
  }
  OnlineReadProfileSettings(0, pad, profile_setting::kCount, list.address(), &readSize, buffer,
                            tol::memory::HostToGuest(readRequest));
  // Set whatever the call returned; the end of the read is seen from readRequest[0] alone.
  readPending = 1;
}

void UserManager::ApplyProfileResult(u32 buffer, u32 size) {
  const u32 u = readUser;
  // The platform filled the buffer: its count and record pointer are
  // trusted only as far as they stay inside it.
  if (u < kUserSlotCount && size >= 8) {
    const u32 count = Load<u32>(buffer);
    const u32 records = Load<u32>(buffer + 4);
    // Computed in 64 bits, as are the record addresses, so a large count or pointer cannot wrap
    // round and pass the range test.
    const u64 end = u64{buffer} + size;
    for (u32 i = 0; i < count; ++i) {
      const u64 record = u64{records} + u64{i} * profile_setting::kRecordSize;
      if (record < buffer || record + profile_setting::kRecordSize > end) {
        break;
      }
      const u32 at = static_cast<u32>(record);
      if (Load<u32>(at) == 0) {
        continue;
      }
      const u32 value = Load<u32>(at + profile_setting::kRecordValueOffset);
      const u8 low = static_cast<u8>(value);
      switch (Load<u32>(at + profile_setting::kRecordIdOffset)) {
        case profile_setting::kRegion:
          region[u] = low;
          break;
        case profile_setting::kAchievementsEarned:
          achievementsEarned[u] = low;
          break;
        case profile_setting::kTransmission:
          transmission[u] = low;
          break;
        case profile_setting::kCameraLocation:
          cameraLocation[u] = low;
          break;
        case profile_setting::kBrakeControl:
          brakeControl[u] = low;
          break;
        case profile_setting::kAcceleratorControl:
          acceleratorControl[u] = low;
          break;
        case profile_setting::kDifficulty:
          // The old value is kept as the acknowledged one, so HasDifficultyChanged compares the
          // profile's value with what stood before this read. After a reset that is the default. A
          // value beyond the map leaves both equal, and no change is reported.
          acknowledgedDifficulty[u] = difficulty[u];
          if (value < sizeof(kDifficultyMap)) {
            difficulty[u] = kDifficultyMap[value];
          } else {
            TOL_LOG_WARN(GetCoreLogCategory(), "Pad {}'s profile difficulty {} is beyond the difficulty map", u, value);
          }
          break;
        default:
          break;
      }
    }
  }
}

// Does nothing while the request is pending. Otherwise it stores the settings, frees the buffer
// and moves on to the next signed-in pad.
void UserManager::CompleteProfileRead() {
  if (readRequest[0] == kOnlineRequestPending) {
    return;
  }
  // Cleared before BeginProfileRead, which sets it again if another pad follows. Both happen
  // within this call, so callers see no gap between two pads.
  readPending = 0;
  const u32 u = readUser;
  const u32 buffer = readBuffer;
  if (buffer != 0) {
    ApplyProfileResult(buffer, readSize);
    FreeMemory(buffer);
  }
  readBuffer = 0;
  BeginProfileRead(static_cast<u8>(u + 1));
}

// Drains the notification queue, then completes at most one read, so four signed-in pads need at
// least four calls.
void UserManager::PumpNotifications() {
  UserManager* m = Instance();
  if (m == nullptr) {
    return;
  }
  tol::cpu::GuestStackFrame words(8);
  const u32 id = words.address();
  const u32 parameter = id + 4;
  while (XNotifyGetNext(m->listener, 0, id, parameter) != 0) {
    switch (Load<u32>(id)) {
      case user_notification::kSigninChanged:
        m->ResetProfileSettings();
        m->RefreshSlots();
        m->BeginProfileRead(0);
        MarkSigninUsersChanged();
        break;
      case user_notification::kStorageDevicesChanged:
        // The storage manager's device-presence check, for its chosen device.
        if (GetStorageManager().deviceId != 0u) {
          StorageManager::CheckDeviceState(kStateBlockAddress);
        }
        break;
      // Unlike a sign-in change, this does not flag the sign-in task. The order of refresh and
      // reset does not matter as long as both precede the new read.
      case user_notification::kProfileSettingsChanged:
        m->RefreshSlots();
        m->ResetProfileSettings();
        m->BeginProfileRead(0);
        break;
      default:
        break;
    }
  }
  // Polled after the queue is empty, so a read that a notification has just cancelled is not
  // completed here.
  if (m->readPending == 1) {
    m->CompleteProfileRead();
  }
}

u32 UserManager::CountSignedInUsers() {
  const UserManager* m = Instance();
  u32 count = 0;
  for (u32 i = 0; m != nullptr && i < kUserSlotCount; ++i) {
    count += m->signinState[i] != 0u ? 1 : 0;
  }
  return count;
}

u32 UserManager::IsSlotSignedIn(u32 manager, u8 pad) {
  return manager != 0 && Translate<UserManager>(manager)->SlotFilled(pad) ? 1 : 0;
}

// Sign-in state 2 counts as online; a pad signed in with any other state answers 0.
u32 UserManager::IsSlotOnline(u32 manager, u8 pad) {
  return manager != 0 && pad < kUserSlotCount && Translate<UserManager>(manager)->signinState[pad] == 2u ? 1 : 0;
}

// readPending is shared by the pads, so a read for one of them keeps the others from being ready
// too.
u32 UserManager::IsUserReady(u8 pad) {
  const UserManager* m = Instance();
  return m != nullptr && m->SlotFilled(pad) && m->readPending == 0 ? 1 : 0;
}

u32 UserManager::IsProfileReadPending() {
  const UserManager* m = Instance();
  return m != nullptr ? m->readPending : 0u;
}

namespace {

bool HoldsPrivilege(u8 pad, u32 privilege) {
  tol::cpu::GuestStackFrame held(4);
  auto* flag = held.as<be<u32>>();
  *flag = 0;
  // Both parts are needed: the call has to succeed with 0 and the flag has to be set.
  return PlatformCheckUserPrivilege(pad, privilege, flag) == 0 && *flag != 0u;
}

}  // namespace

// Being allowed to talk to friends only is enough for a 1; the caller cannot tell the two
// privileges apart.
u32 UserManager::CanCommunicate(u8 pad) {
  if (IsSlotOnline(g_user_manager->value(), pad) == 0) {
    return 0;
  }
  return HoldsPrivilege(pad, user_privilege::kCommunications) ||
                 HoldsPrivilege(pad, user_privilege::kCommunicationsFriendsOnly)
             ? 1
             : 0;
}

u32 UserManager::CanUseUserContent(u8 pad) {
  if (IsSlotOnline(g_user_manager->value(), pad) == 0) {
    return 0;
  }
  tol::cpu::GuestStackFrame held(4);
  auto* flag = held.as<be<u32>>();
  *flag = 0;
  // The status is not looked at: a call that writes nothing leaves the flag at 0, which reads as
  // not allowed.
  PlatformCheckUserPrivilege(pad, user_privilege::kUserContent, flag);
  return *flag;
}

u32 UserManager::GetRegion(u8 pad) {
  const UserManager* m = Instance();
  return m != nullptr && pad < kUserSlotCount ? m->region[pad] : 0u;
}

u32 UserManager::GetDifficulty(u8 pad) {
  const UserManager* m = Instance();
  return m != nullptr && pad < kUserSlotCount ? m->difficulty[pad] : kDefaultDifficulty;
}

// A change stays reported until AcknowledgeDifficulty, a reset or a later read of the same pad
// brings the two values together.
u32 UserManager::HasDifficultyChanged(u8 pad) {
  const UserManager* m = Instance();
  return m != nullptr && pad < kUserSlotCount && m->difficulty[pad] != m->acknowledgedDifficulty[pad] ? 1 : 0;
}

void UserManager::AcknowledgeDifficulty(u8 pad) {
  UserManager* m = Instance();
  if (m != nullptr && pad < kUserSlotCount) {
    m->acknowledgedDifficulty[pad] = m->difficulty[pad];
  }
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

// Returns the guest address of the pad's name inside the manager, not a copy, so RefreshSlots
// changes the text behind an address handed out earlier. Pad 2 lies 2 * kUserNameSize past the
// start of the names.
u32 UserManager::GetUserRecord(u32 pad) {
  const u32 manager = UserManagerInstance()->value();
  if (manager == 0 || !Translate<UserManager>(manager)->SlotFilled(pad)) return 0;
  return manager + offsetof(UserManager, name) + pad * kUserNameSize;
}

u64 UserManager::GetUserXuid(u32 pad) {
  const u32 manager = UserManagerInstance()->value();
  // All ones means no user; 0 is what RefreshSlots leaves in an empty slot.
  if (manager == 0 || !Translate<UserManager>(manager)->SlotFilled(pad)) return ~u64{0};
  return Translate<UserManager>(manager)->userId[pad];
}

void UserManager::RefreshSlots() {
  for (u32 i = 0; i < kUserSlotCount; ++i) {
    // Cleared for all pads first, so a signed-out pad keeps nothing of its former user and a
    // failed lookup below leaves an id of 0 or an empty name.
    userId[i] = 0;
    std::memset(name[i], 0, kUserNameSize);
  }
  for (u32 i = 0; i < kUserSlotCount; ++i) {
    signinState[i] = PlatformGetUserSigninState(i);
    if (signinState[i] != 0u) {
      PlatformGetUserXuid(i, &userId[i]);
      PlatformGetUserName(i, tol::memory::HostToGuest(name[i]), kUserNameSize);
      // Ends the name even if it fills the whole field.
      name[i][kUserNameSize - 1] = 0;
    }
  }
}

// Drops a read in flight and puts the settings back to their defaults. Both difficulty values
// become equal, so no change is reported until a new read brings one.
void UserManager::ResetProfileSettings() {
  if (readPending == 1) {
    readPending = 0;
    const u32 block = tol::memory::HostToGuest(readRequest);
    if (readRequest[0] == kOnlineRequestPending) {
      // Cancelled before the buffer is freed, because a pending request still has that buffer as
      // its target. A request already finished needs no cancel, but its buffer is still freed.
      PlatformCancelOverlapped(block);
    }
    if (readBuffer != 0u) {
      FreeMemory(readBuffer);
    }
  }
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

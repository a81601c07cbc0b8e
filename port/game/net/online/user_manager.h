#pragma once

// The game's view of the four local user slots: sign-in state, online
// identifier and name of each, and the per-user profile settings. Built by
// main in memory of allocator A; lives until the process ends.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kUserSlotCount = 4;
inline constexpr u32 kUserNameSize = 16;

struct UserManager {
  be<u32> listener;                           // +0x00
  be<u32> signinState[kUserSlotCount];        // +0x04: 0 none, 1 local, 2 online
  be<u64> userId[kUserSlotCount];             // +0x18
  char name[kUserSlotCount][kUserNameSize];   // +0x38
  u8 region[kUserSlotCount];                  // +0x78
  u8 achievementsEarned[kUserSlotCount];      // +0x7C
  u8 difficulty[kUserSlotCount];              // +0x80
  u8 transmission[kUserSlotCount];            // +0x84
  u8 cameraLocation[kUserSlotCount];          // +0x88
  u8 brakeControl[kUserSlotCount];            // +0x8C
  u8 acceleratorControl[kUserSlotCount];      // +0x90
  u8 acknowledgedDifficulty[kUserSlotCount];  // +0x94
  u8 readUser;                                // +0x98
  u8 readPending;                             // +0x99: a profile read runs
  u8 padding[2];
  be<u32> readSize;        // +0x9C
  be<u32> readBuffer;      // +0xA0
  be<u32> readRequest[7];  // +0xA4

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Builds the manager in `memory` and answers it.
  static u32 Construct(u32 memory);
  void RefreshSlots();
  // Abandons a profile read (cancelling it while it runs) and resets the
  // per-user setting state.
  void ResetProfileSettings();
  // Starts the profile read of the first signed-in user at or after `first`.
  void BeginProfileRead(u8 first);
  // Once the read has finished: stores its settings and starts the next
  // signed-in user's read.
  void CompleteProfileRead();
  // Stores the settings of the reply in `buffer` (`size` bytes) for
  // `readUser`; a count or records reaching past the buffer are cut short.
  void ApplyProfileResult(u32 buffer, u32 size);
  void Reload();
  // Drains the listener (sign-in, storage and profile changes), then takes
  // a finished profile read.
  static void PumpNotifications();

  static u32 CountSignedInUsers();
  static u32 IsSlotSignedIn(u32 manager, u8 pad);
  static u32 IsSlotOnline(u32 manager, u8 pad);
  static u32 IsUserReady(u8 pad);
  static u32 IsProfileReadPending();
  // Communications, or communications with friends only.
  static u32 CanCommunicate(u8 pad);
  static u32 CanUseUserContent(u8 pad);
  static u32 GetRegion(u8 pad);
  static u32 GetDifficulty(u8 pad);
  static u32 HasDifficultyChanged(u8 pad);
  static void AcknowledgeDifficulty(u8 pad);

  bool SlotFilled(u32 pad) const { return pad < kUserSlotCount && signinState[pad] != 0u; }

  // The slot's name record, 0 for an empty slot or a pad of 4 or more.
  static u32 GetUserRecord(u32 pad);
  // The slot's identifier, all ones for an empty slot or a pad of 4 or more.
  static u64 GetUserXuid(u32 pad);
  static u64 GetUserId(u32 pad) { return GetUserXuid(pad); }

  // guest 0x824BBC20
  // 1 for a slot signed in online under a guest's identifier; pads of 4 or
  // more, and no manager, answer 0.
  static u32 IsOnlineGuest(u8 pad);
};
inline constexpr u32 kUserManagerSize = 192;
static_assert(sizeof(UserManager) == kUserManagerSize);
static_assert(offsetof(UserManager, userId) == 0x18);
static_assert(offsetof(UserManager, name) == 0x38);
static_assert(offsetof(UserManager, region) == 0x78);
static_assert(offsetof(UserManager, readPending) == 0x99);
static_assert(offsetof(UserManager, readRequest) == 0xA4);
static_assert(std::is_trivially_copyable_v<UserManager>);

inline constexpr u8 kDefaultDifficulty = 2;

namespace profile_setting {
inline constexpr u32 kRegion = 0x10040005;
inline constexpr u32 kAchievementsEarned = 0x10040013;
inline constexpr u32 kDifficulty = 0x10040015;
inline constexpr u32 kTransmission = 0x10040026;
inline constexpr u32 kCameraLocation = 0x10040027;
inline constexpr u32 kBrakeControl = 0x10040028;
inline constexpr u32 kAcceleratorControl = 0x10040029;
inline constexpr u32 kCount = 7;
// One record of the read's result: source word (0 = no value) +0,
// identifier +16, value +32.
inline constexpr u32 kRecordSize = 40;
inline constexpr u32 kRecordIdOffset = 16;
inline constexpr u32 kRecordValueOffset = 32;
}  // namespace profile_setting

// The game's difficulty for each value of the profile's difficulty setting.
inline constexpr u8 kDifficultyMap[] = {0, 1, 2};

namespace user_notification {
inline constexpr u32 kSigninChanged = 10;
inline constexpr u32 kStorageDevicesChanged = 11;
inline constexpr u32 kProfileSettingsChanged = 14;
}  // namespace user_notification

namespace user_privilege {
inline constexpr u32 kUserContent = 247;
inline constexpr u32 kCommunicationsFriendsOnly = 251;
inline constexpr u32 kCommunications = 252;
}  // namespace user_privilege

// The platform's identifiers of guests of signed-in users: bits 48 to 51
// are 9 and bits 54 and 55 are not both 0. Online operations refuse them.
inline bool IsRefusedUserId(u64 id) { return ((id >> 48) & 0xF) == 9 && ((id >> 54) & 3) != 0; }

// guest 0x8267CA5C: the user manager, 0 when main got no memory for it.
GuestGlobal<be<u32>>& UserManagerInstance();

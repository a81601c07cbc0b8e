#pragma once

// One task per local user that reads the game's own setting from the
// user's profile and writes it back when the game changed it, and sends
// each achievement the game marks as earned to the platform, one request
// at a time. A different player in the slot makes the task forget the
// previous player's achievements.

#include <type_traits>

#include "kit/system/xam_user.h"
#include "port/generated/default/orvendrake_pch.h"

struct ProfileTask {
  static constexpr u32 kAchievementCount = 50;
  static constexpr u32 kBufferBytes = 1048;
  static constexpr u32 kSettingId = 0x63E83FFD;
  static constexpr u8 kSettingVersion = 3;
  static constexpr u8 kSettingMissing = 0x02;
  static constexpr u8 kSettingDirty = 0x01;
  static constexpr u8 kPrimaryUserOnly = 0x80;
  static constexpr u8 kPrimaryUserOnlyDone = 0x40;
  enum State : u32 { kReadSetting = 0, kWaitRead = 1, kReady = 2, kWaitAchievement = 3, kWaitSettingWrite = 4 };

  u8 earned[kAchievementCount];          // +0
  u8 sent[kAchievementCount];            // +50
  be<u32> awardTags[kAchievementCount];  // +100
  u8 settingValue[4];                    // +300: byte 0 the format version 3
  u8 unused304;
  u8 userBits;     // +305: bits 7-2 the user index; settingMissing, settingDirty
  u8 primaryBits;  // +306
  u8 padding307;
  be<u32> state;                     // +308
  tol::kernel::XOVERLAPPED request;  // +312
  u8 padding340[4];
  u8 buffer[kBufferBytes];  // +344
  char playerName[16];      // +1392

  static ProfileTask& At(u32 task) { return *Translate<ProfileTask>(task); }
  u32 UserIndex() const { return userBits >> 2; }

  // Creation: the user index from the count of tasks created so far.
  static void Init(u32 task);
  static void Reset(u32 task);
  static void Update(u32 task);
  static void BeginRead(u32 task);
  static void PollRead(u32 task);
  static void BeginWrite(u32 task);
  static void PollWrite(u32 task);
  static void PollFinal(u32 task);
  static void ShowAchievements(u32 task);
  static void KeepPrimaryUserOnly(u32 task);
};
static_assert(offsetof(ProfileTask, settingValue) == 300 && offsetof(ProfileTask, userBits) == 0x131);
static_assert(offsetof(ProfileTask, state) == 0x134 && offsetof(ProfileTask, request) == 0x138);
static_assert(offsetof(ProfileTask, buffer) == 344 && offsetof(ProfileTask, playerName) == 0x570);
static_assert(sizeof(ProfileTask) == 0x580);
static_assert(std::is_trivially_copyable_v<ProfileTask>);

namespace ProfileTaskData {
// The game's constant data: the achievement identifiers by index and the
// identifier list of the profile read.
u32 AchievementTable();
u32 SettingList();
}  // namespace ProfileTaskData

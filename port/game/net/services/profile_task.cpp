/*
 * Drives each user's profile traffic as a state machine that Update advances by one handler per
 * call. A Begin method starts a request and moves to a waiting state, and the matching Poll method
 * stays there until the request ends. All requests of a task share its one request record and one
 * buffer, so a new one starts only from kReadSetting or kReady, when none is running. Success
 * leads to kReady, where earned achievements go out before a changed setting, and a failed request
 * leads back to kReadSetting. The stored player name tells both Begin methods when the slot has
 * changed hands.
 */
#include "port/game/net/services/profile_task.h"

#include <array>
#include <cstring>

#include "kit/system/achievement_overlay.h"
#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/online/user_manager.h"

namespace {

using PT = ProfileTask;

constexpr u32 kTitleSelf = 0;
constexpr u32 kReadSource = 2;
constexpr u32 kBinaryType = 6;

// The achievement identifiers, one signed byte per achievement.
std::array<s8, PT::kAchievementCount> AchievementIds() {
  std::array<s8, PT::kAchievementCount> ids{};
  // Index i holds i + 1: earned[0] stands for achievement 1 and earned[49] for achievement 50,
  // which still fits a signed byte.
  for (u32 i = 0; i < ids.size(); ++i) ids[i] = static_cast<s8>(i + 1);
  return ids;
}
GuestGlobal<std::array<s8, PT::kAchievementCount>> g_achievements("ProfileTask achievement table", AchievementIds());
GuestGlobal<be<u32>> g_setting_list("ProfileTask setting list", be<u32>{PT::kSettingId});
// The count of tasks created, which gives each its user index.
GuestGlobal<be<u32>> g_created(0x8315DE14u);
// The buffer size of the profile read.
GuestGlobal<be<u32>> g_read_size("ProfileTask read size");

u32 RequestOf(u32 task) { return task + offsetof(PT, request); }
u32 BufferOf(u32 task) { return task + offsetof(PT, buffer); }

// The user's 16-byte name record, 0 when the user manager does not exist
// or the slot is empty.
u32 UserRecord(const PT& t) {
  // The index has six bits and can reach 63, but the user manager is asked about slots 0 to 3
  // only.
  if (*UserManagerInstance() == 0u || t.UserIndex() >= 4) {
    return 0;
  }
  return UserManager::GetUserRecord(t.UserIndex());
}

// Whether the task holds another player's data than the record names.
bool NameDiffers(const PT& t, u32 record) {
  // The comparison ends at the first zero, so bytes behind the terminator do not make two equal
  // names differ.
  const char* name = Translate<char>(record);
  for (u32 i = 0; i < sizeof(t.playerName); ++i) {
    if (t.playerName[i] != name[i]) {
      return true;
    }
    if (name[i] == 0) {
      return false;
    }
  }
  return false;
}

// The stored name stays as it is, so after a call from BeginWrite the next BeginRead still sees
// the difference and takes over the new name.
void ForgetPlayer(PT& t) {
  t.primaryBits &= 0x3F;
  t.state = PT::kReadSetting;
  std::memset(t.earned, 0, sizeof(t.earned));
}

}  // namespace

u32 ProfileTaskData::AchievementTable() { return g_achievements.address(); }
u32 ProfileTaskData::SettingList() { return g_setting_list.address(); }

// Leaves the earned and sent flags, the setting value and the low two user bits as they were. The
// emptied name makes the first player with a non-empty name count as a new one in BeginRead.
void ProfileTask::Init(u32 task) {
  PT& t = At(task);
  t.primaryBits &= 0x3F;
  t.state = kReadSetting;
  std::memset(&t.request, 0, sizeof(t.request));
  std::memset(t.playerName, 0, sizeof(t.playerName));
  const u32 number = *g_created;
  *g_created = number + 1;
  // The low two bits are the setting flags and must survive: number 1 over flags 3 gives 7, which
  // reads back as user index 1.
  t.userBits = static_cast<u8>((t.userBits & 3) | (number << 2));
}

// Unlike Init it keeps the name, the user index and the sent flags, so achievements already sent
// to the same player are not sent again.
void ProfileTask::Reset(u32 task) {
  PT& t = At(task);
  t.primaryBits &= 0x3F;
  t.state = kReadSetting;
  std::memset(t.earned, 0, sizeof(t.earned));
}

void ProfileTask::Update(u32 task) {
  switch (At(task).state) {
    case kReadSetting:
      BeginRead(task);
      break;
    case kWaitRead:
      PollRead(task);
      break;
    case kReady:
      BeginWrite(task);
      break;
    case kWaitAchievement:
      PollWrite(task);
      break;
    case kWaitSettingWrite:
      PollFinal(task);
      break;
    default:
      break;
  }
}

void ProfileTask::BeginRead(u32 task) {
  tol::system::CallLog::Record("ProfileTask::BeginRead");
  PT& t = At(task);
  const u32 record = UserRecord(t);
  if (record == 0) {
    // The state stays kReadSetting, so an empty slot is looked at again on the next Update.
    return;
  }
  // Must be decided before the name is copied, since the two are equal afterwards; the answer is
  // needed again once the read has started.
  const bool other_player = NameDiffers(t, record);
  if (other_player) {
    std::memcpy(t.playerName, Translate<char>(record), sizeof(t.playerName));
    // Forces a terminator, whatever the sixteen copied bytes held.
    t.playerName[sizeof(t.playerName) - 1] = 0;
    ForgetPlayer(t);
  }
  *g_read_size = kBufferBytes;
  // Any answer but pending means that no read is under way; the state is unchanged and the next
  // Update tries again.
  if (OnlineReadProfileSettings(kTitleSelf, t.UserIndex(), 1, g_setting_list.address(), &*g_read_size, BufferOf(task),
                                RequestOf(task)) != kOnlineRequestPending) {
    return;
  }
  t.state = kWaitRead;
  t.userBits = static_cast<u8>((t.userBits & 3) | (t.UserIndex() << 2));
  // The sent flags belong to a player. Kept for the next one, they would hold back that player's
  // own achievements in BeginWrite.
  if (other_player) {
    std::memset(t.earned, 0, sizeof(t.earned));
    std::memset(t.sent, 0, sizeof(t.sent));
    std::memset(t.awardTags, 0, sizeof(t.awardTags));
  }
}

void ProfileTask::PollRead(u32 task) {
  tol::system::CallLog::Record("ProfileTask::PollRead");
  PT& t = At(task);
  if (t.request.internal_low == kOnlineRequestPending) {
    return;
  }
  if (PlatformGetAsyncRequestResult(RequestOf(task), 0, 0) != 0) {
    t.state = kReadSetting;
    return;
  }
  t.userBits &= static_cast<u8>(~kSettingDirty);
  t.state = kReady;
  // The defaults 3, 0, 0, 0 go in before the buffer is examined, so each early return below leaves
  // a usable value.
  t.settingValue[0] = kSettingVersion;
  std::memset(t.settingValue + 1, 0, 3);
  if ((t.primaryBits & kPrimaryUserOnly) != 0) {
    KeepPrimaryUserOnly(task);
    t.primaryBits |= kPrimaryUserOnlyDone;
  }
  // The first setting, read only where it lies inside the buffer.
  const u32 buffer = BufferOf(task);
  if (Load<u32>(buffer) == 0) {
    return;
  }
  const u32 setting = Load<u32>(buffer + 4);
  // The 40-byte entry must start at offset 1008 or less of the 1048. The lower bound is tested
  // first, because the unsigned difference would wrap for an address before the buffer.
  if (setting < buffer || setting - buffer > kBufferBytes - 40) {
    return;
  }
  const u32 data = Load<u32>(setting + 36);
  // The order matters: the range of the data address is tested before its first byte is loaded.
  // The value is taken only with the expected source, identifier, length 4 and version 3;
  // otherwise the defaults stay.
  if (Load<u32>(setting) != kReadSource || Load<u32>(setting + 16) != kSettingId || Load<u32>(setting + 32) != 4 ||
      data < buffer || data - buffer > kBufferBytes - 4 || Load<u8>(data) != kSettingVersion) {
    return;
  }
  std::memcpy(t.settingValue, Translate<u8>(data), 4);
  t.userBits &= static_cast<u8>(~kSettingMissing);
}

void ProfileTask::BeginWrite(u32 task) {
  tol::system::CallLog::Record("ProfileTask::BeginWrite");
  PT& t = At(task);
  // Without a user manager the task waits in kReady, while an empty slot below sends it back to
  // kReadSetting.
  if (*UserManagerInstance() == 0u) {
    return;
  }
  const u32 record = UserRecord(t);
  if (record == 0) {
    t.state = kReadSetting;
    return;
  }
  // Tested before anything is sent, so that flags earned by the previous player do not reach the
  // new one's profile.
  if (NameDiffers(t, record)) {
    ForgetPlayer(t);
    return;
  }
  const u32 buffer = BufferOf(task);
  // Sends at most one achievement per call, lowest index first. The return in the loop also holds
  // the setting write back until no earned flag is unsent.
  for (u32 i = 0; i < kAchievementCount; ++i) {
    if (t.earned[i] == 0 || t.sent[i] != 0) {
      continue;
    }
    // The request is the user index followed by the identifier; PollWrite reads the identifier
    // back from here when the write fails.
    Store<u32>(buffer, t.UserIndex());
    Store<s32>(buffer + 4, (*g_achievements)[i]);
    // The sent flag is set when the request starts, not when it ends. A request that does not
    // start leaves it 0, so the achievement stays due.
    if (PlatformWriteAchievements(1, buffer, RequestOf(task)) == kOnlineRequestPending) {
      t.state = kWaitAchievement;
      t.sent[i] = 1;
    } else {
      t.state = kReadSetting;
    }
    return;
  }
  if ((t.primaryBits & kPrimaryUserOnly) != 0 && (t.primaryBits & kPrimaryUserOnlyDone) == 0) {
    KeepPrimaryUserOnly(task);
  }
  // The done bit copies the primary-only bit: 0x80 becomes 0xC0 and 0x40 becomes 0. Once the game
  // has turned the restriction off, turning it on again makes the check run anew.
  t.primaryBits = static_cast<u8>((t.primaryBits & ~kPrimaryUserOnlyDone) |
                                  ((t.primaryBits & kPrimaryUserOnly) != 0 ? kPrimaryUserOnlyDone : 0));
  if ((t.userBits & kSettingDirty) == 0) {
    return;
  }
  std::memset(t.buffer, 0, 40);
  Store<u32>(buffer + 16, kSettingId);
  Store<u8>(buffer + 24, kBinaryType);
  Store<u32>(buffer + 32, 4);
  // The entry carries the address of the task's own setting bytes, not a copy of them.
  Store<u32>(buffer + 36, task + offsetof(PT, settingValue));
  // Cleared before the wait, so a change the game marks while this write is under way is still
  // marked when it succeeds, and is written next.
  t.userBits &= static_cast<u8>(~(kSettingDirty | kSettingMissing));
  t.state = OnlineWriteProfileSettings(t.UserIndex(), 1, buffer, RequestOf(task)) == kOnlineRequestPending
                ? kWaitSettingWrite
                : kReadSetting;
}

void ProfileTask::PollWrite(u32 task) {
  tol::system::CallLog::Record("ProfileTask::PollWrite");
  PT& t = At(task);
  if (t.request.internal_low == kOnlineRequestPending) {
    return;
  }
  const u32 result = PlatformGetAsyncRequestResult(RequestOf(task), 0, 0);
  if (result == 0) {
    t.state = kReady;
    return;
  }
  // A failed write would otherwise lose the achievement: it is sent again.
  const s32 id = Load<s32>(BufferOf(task) + 4);
  // The buffer still holds the failed request, so identifier 5 leads back to index 4. Its earned
  // flag is still set, and clearing the sent flag makes it due once the task is back in kReady.
  for (u32 i = 0; i < kAchievementCount; ++i) {
    if ((*g_achievements)[i] == id) {
      t.sent[i] = 0;
      break;
    }
  }
  t.state = kReadSetting;
}

void ProfileTask::PollFinal(u32 task) {
  tol::system::CallLog::Record("ProfileTask::PollFinal");
  PT& t = At(task);
  if (t.request.internal_low == kOnlineRequestPending) {
    return;
  }
  if (PlatformGetAsyncRequestResult(RequestOf(task), 0, 0) == 0) {
    t.state = kReady;
    return;
  }
  // A failed write would otherwise lose the value: it is written again.
  t.userBits |= kSettingDirty;
  t.state = kReadSetting;
}

void ProfileTask::ShowAchievements(u32 task) {
  if (*UserManagerInstance() != 0u) {
    tol::system::ShowAchievementsOverlay(At(task).UserIndex());
  }
}

// Only the primary player keeps the earned flags. Missing system services, a missing input manager
// or no primary player clear them as well.
void ProfileTask::KeepPrimaryUserOnly(u32 task) {
  PT& t = At(task);
  const u32 system = SystemServicesInstance();
  const InputManager* input = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  // The controller number is widened with its sign, so -1 becomes 0xFFFFFFFF and matches no user
  // index.
  if (input != nullptr && input->hasPrimary != 0 && static_cast<u32>(s32{input->primaryController}) == t.UserIndex()) {
    return;
  }
  std::memset(t.earned, 0, sizeof(t.earned));
}

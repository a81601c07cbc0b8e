#pragma once

// The players' profiles as files: <user data>/profiles/profiles.toml holds
// one [[profile]] table per player:
//
//   [[profile]]
//   user_id = "0009000000000001"   # 16 hex digits
//   name = "Player"                # at most 15 bytes
//   pad = 0                        # the pad slot it is signed into, -1 none
//   sign_in = "local"              # or "online"
//   privileges = [252, 254]
//   avatar = "0a1b..."             # the avatar description, 1000 bytes as hex
//   [profile.settings]             # profile settings by hex identifier
//   "10040015" = 2
//   [profile.titles."4F520001"]    # per title
//   achievements = [1, 4]
//   [profile.titles."4F520001".unlocked_at]  # when each was earned, seconds
//   "4" = 1767225600               # since 1970 (UTC); none when not known
//   [profile.titles."4F520001".settings]
//   "63E83FFF" = "00ff10"          # a binary setting, as hex digits
//
// A player's gamer picture is the 64 x 64 PNG beside the file named by the
// user id, <user data>/profiles/0009000000000001.png; without one a pattern
// stands in.
//
// Without a file one player, "Player", is signed in locally on pad 0; the
// file is then written so that it can be edited. A damaged file is
// reported and kept: the players are the default ones until the next save,
// which moves the damaged file aside first.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "kit/system/xam_user.h"

inline constexpr size_t kProfileNameBytes = 15;
inline constexpr size_t kMaxProfiles = 64;
// The default player's id: a local user no online check refuses.
inline constexpr tol::u64 kDefaultProfileUserId = 0x0009000000000001ull;

struct TitleProfile {
  std::map<tol::u32, std::vector<tol::u8>> settings;  // binary settings
  std::set<tol::u32> achievements;                    // earned
  std::map<tol::u32, tol::u64> unlockedAt;            // of earned ones, when known
};

struct UserProfile {
  tol::u64 userId = 0;
  std::string name;
  int pad = -1;
  tol::kernel::SigninState signIn = tol::kernel::SigninState::kSignedInLocally;
  std::set<tol::u32> privileges;
  std::map<tol::u32, tol::u32> settings;
  std::map<tol::u32, TitleProfile> titles;
  std::vector<tol::u8> avatar;  // empty: the player has no avatar, else 1000 bytes
};
inline constexpr size_t kProfileAvatarBytes = 1000;

// The file's text, checked: every field of its type and length, pads
// distinct. None, with the reason in `error`, for a damaged file.
std::optional<std::vector<UserProfile>> ParseProfiles(std::string_view text, std::string* error);
std::string FormatProfiles(const std::vector<UserProfile>& profiles);
std::vector<UserProfile> DefaultProfiles();

// Reads the profiles of the user-data folder (or the default ones) for the
// title and signs each profile's pad in, with its privileges and settings.
void PlatformLoadProfiles(tol::u32 title_id);
// Writes the profiles as they are now through a whole-file commit; 0 or
// the platform error.
tol::u32 PlatformSaveProfiles();
std::vector<UserProfile> PlatformProfiles();
// Replaces the profiles (signing their pads in) and saves them.
tol::u32 PlatformSetProfiles(std::vector<UserProfile> profiles);
// Signs the configured profiles in again, the first one on pad 0 when no
// pad has a profile; answers the mask of signed-in pads.
tol::u32 PlatformSignInConfiguredProfiles();

// The player on the pad keeps the binary setting of this title (the kit's
// user reads it back at once) and the profiles are saved; false when no
// profile is on the pad or the save fails.
bool PlatformStoreTitleSetting(tol::u32 pad, tol::u32 setting, std::vector<tol::u8> bytes);
// The player on the pad has earned the achievement of this title: recorded
// once with the time, saved, and told to the achievement listener; false
// when no profile is on the pad, it was already earned or the save fails.
bool PlatformStoreAchievement(tol::u32 pad, tol::u32 achievement);
// Told (pad, achievement) for every achievement newly earned; none clears it.
void PlatformSetAchievementListener(std::function<void(tol::u32, tol::u32)> listener);

/*
 * Keeps the players' profiles in memory, reads and writes them as a TOML file, and puts them into
 * the kernel's pad slots. Loading parses the file, or falls back on a default player, stores the
 * result with the running title and signs the players in; later changes go into the same state and
 * are written out whole. One lock guards that state. Functions that save expect it to be held,
 * while signing in takes it itself and so must run after it is released.
 */
#include "platform/online/platform_profiles.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/file_roots.h"
#include "platform/files/file_commit.h"
#include "platform/files/platform_files.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

namespace fs = std::filesystem;
namespace k = tol::kernel;

// Registered on first use and then reused for each message.
tol::LogCategoryId Profiles() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("profiles");
  return id;
}

struct State {
  std::mutex lock;
  // Selects which title's binary settings are signed in, and under which title new settings and
  // achievements are stored.
  u32 title = 0;
  std::vector<UserProfile> profiles;
  // The file there did not read: the next save moves it aside.
  bool damaged = false;
};

// A local static is built on first use, so the state is ready even for callers that run during
// static initialisation.
State& TheState() {
  static State state;
  return state;
}

// Clears only the memory held here; the file and the pad slots are left as they are.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.title = 0;
  s.profiles.clear();
  s.damaged = false;
}
const tol::StateResetRegistrar kReset("profiles", &Reset);

// Empty when there is no user data root. Callers test for that before touching the disk: loading
// then uses the default player, and saving reports that the path was not found.
fs::path ProfileFile() {
  const fs::path root = tol::system::UserDataRoot();
  return root.empty() ? fs::path() : root / "profiles" / "profiles.toml";
}

// Takes exactly the given number of digits in either case, without a prefix. "1F" with 2 digits
// gives 1, then 1 * 16 + 15 = 31. Up to 16 digits fit the result; more would shift the first ones
// out.
std::optional<u64> Hex(std::string_view text, size_t digits) {
  if (text.size() != digits) {
    return std::nullopt;
  }
  u64 v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) {
      return std::nullopt;
    }
    v = (v << 4) | static_cast<u64>(d);
  }
  return v;
}

// Ten digits are at most 9999999999, which fits 64 bits, so the sum cannot wrap before the range
// check: 4294967295 passes and 4294967296 is refused.
std::optional<u32> Decimal(std::string_view text) {
  if (text.empty() || text.size() > 10) {
    return std::nullopt;
  }
  u64 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    v = v * 10 + static_cast<u64>(c - '0');
  }
  if (v > 0xFFFFFFFFull) {
    return std::nullopt;
  }
  return static_cast<u32>(v);
}

// The integer check is needed beside the value: toml++ may convert another kind of node, such as
// the float 5.0, to an integer.
std::optional<u32> Word(const toml::node& node) {
  const std::optional<int64_t> v = node.value<int64_t>();
  if (!node.is_integer() || !v || *v < 0 || *v > 0xFFFFFFFFll) {
    return std::nullopt;
  }
  return static_cast<u32>(*v);
}

// Two digits make a byte, so "0aFF" gives 10 and 255 and an odd length is refused. Empty text
// gives an empty list, not a failure, so callers that need data check the size.
std::optional<std::vector<u8>> HexBytes(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<u8> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    std::optional<u64> b = Hex(text.substr(i, 2), 2);
    if (!b) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<u8>(*b));
  }
  return bytes;
}

// Fills the profile from one table and stops at the first bad value with a message in error. The
// profile may then be half filled, and the caller must discard it. Only user_id and name are
// required; other absent keys leave the profile's initial values, and unknown keys are ignored.
bool ParseOne(const toml::table& t, UserProfile* p, std::string* error) {
  const toml::node* id = t.get("user_id");
  const toml::node* name = t.get("name");
  if (id == nullptr || !id->is_string() || name == nullptr || !name->is_string()) {
    *error = "a profile needs user_id and name, as texts";
    return false;
  }
  std::optional<u64> user = Hex(*id->value<std::string>(), 16);
  if (!user || *user == 0) {
    *error = "user_id is not 16 hex digits";
    return false;
  }
  p->userId = *user;
  p->name = *name->value<std::string>();
  // The length is in bytes, so a name with multi-byte UTF-8 characters reaches the limit with
  // fewer characters. A zero byte, which a TOML escape can bring in, is refused.
  if (p->name.empty() || p->name.size() > kProfileNameBytes || p->name.find('\0') != std::string::npos) {
    *error = "name is empty or longer than 15 bytes";
    return false;
  }
  if (const toml::node* pad = t.get("pad")) {
    const std::optional<int64_t> v = pad->value<int64_t>();
    // -1 means signed into no pad; SignIn skips such a profile.
    if (!pad->is_integer() || !v || *v < -1 || *v >= static_cast<int64_t>(k::kMaxLocalUsers)) {
      *error = "pad is not -1 to 3";
      return false;
    }
    p->pad = static_cast<int>(*v);
  }
  if (const toml::node* sign_in = t.get("sign_in")) {
    const std::optional<std::string> v = sign_in->value<std::string>();
    // The kind is tested first, so the value is dereferenced only when the node is a string.
    if (!sign_in->is_string() || (*v != "local" && *v != "online")) {
      *error = "sign_in is neither \"local\" nor \"online\"";
      return false;
    }
    p->signIn = *v == "online" ? k::SigninState::kSignedInToLive : k::SigninState::kSignedInLocally;
  }
  if (const toml::node* privileges = t.get("privileges")) {
    const toml::array* list = privileges->as_array();
    if (list == nullptr) {
      *error = "privileges is not a list";
      return false;
    }
    for (const toml::node& n : *list) {
      std::optional<u32> v = Word(n);
      if (!v || *v > 255) {
        *error = "a privilege is not a number from 0 to 255";
        return false;
      }
      p->privileges.insert(*v);
    }
  }
  if (const toml::node* avatar = t.get("avatar")) {
    std::optional<std::vector<u8>> bytes = avatar->is_string() ? HexBytes(*avatar->value<std::string>()) : std::nullopt;
    // The size check also refuses an empty text, which HexBytes accepts.
    if (!bytes || bytes->size() != kProfileAvatarBytes) {
      *error = "avatar is not 1000 bytes as hex digits";
      return false;
    }
    p->avatar = std::move(*bytes);
  }
  if (const toml::node* settings = t.get("settings")) {
    const toml::table* table = settings->as_table();
    if (table == nullptr) {
      *error = "settings is not a table";
      return false;
    }
    for (const auto& [key, value] : *table) {
      std::optional<u64> sid = Hex(key.str(), 8);
      std::optional<u32> v = Word(value);
      // A data length of 0 marks a number setting. Identifiers with a length are binary settings
      // and belong in a title's table below.
      if (!sid || !v || k::ProfileSettingDataBytes(static_cast<u32>(*sid)) != 0) {
        *error = fmt::format("setting '{}' is not a hex identifier of a number setting with a 32-bit value", key.str());
        return false;
      }
      p->settings[static_cast<u32>(*sid)] = *v;
    }
  }
  if (const toml::node* titles = t.get("titles")) {
    const toml::table* table = titles->as_table();
    if (table == nullptr) {
      *error = "titles is not a table";
      return false;
    }
    for (const auto& [key, value] : *table) {
      std::optional<u64> title = Hex(key.str(), 8);
      const toml::table* tt = value.as_table();
      if (!title || tt == nullptr) {
        *error = fmt::format("title '{}' is not a table under 8 hex digits", key.str());
        return false;
      }
      // Creates the title's entry even when its table is empty.
      TitleProfile& tp = p->titles[static_cast<u32>(*title)];
      // Read before unlocked_at, because a time is accepted only for an achievement already in
      // this set.
      if (const toml::node* earned = tt->get("achievements")) {
        const toml::array* list = earned->as_array();
        if (list == nullptr) {
          *error = "achievements is not a list";
          return false;
        }
        for (const toml::node& n : *list) {
          std::optional<u32> v = Word(n);
          if (!v) {
            *error = "an achievement is not a 32-bit number";
            return false;
          }
          tp.achievements.insert(*v);
        }
      }
      if (const toml::node* times = tt->get("unlocked_at")) {
        const toml::table* table = times->as_table();
        if (table == nullptr) {
          *error = "unlocked_at is not a table";
          return false;
        }
        for (const auto& [tkey, tvalue] : *table) {
          // These keys are plain decimal, as FormatProfiles writes them, unlike the hex keys of
          // titles and settings.
          std::optional<u32> id = Decimal(tkey.str());
          std::optional<int64_t> at = tvalue.value<int64_t>();
          if (!id || !tp.achievements.contains(*id) || !tvalue.is_integer() || !at || *at < 0) {
            *error = fmt::format("unlocked_at '{}' is not an earned achievement with a time in seconds", tkey.str());
            return false;
          }
          tp.unlockedAt[*id] = static_cast<u64>(*at);
        }
      }
      if (const toml::node* binary = tt->get("settings")) {
        const toml::table* bt = binary->as_table();
        if (bt == nullptr) {
          *error = "a title's settings is not a table";
          return false;
        }
        for (const auto& [bkey, bvalue] : *bt) {
          std::optional<u64> sid = Hex(bkey.str(), 8);
          std::optional<std::vector<u8>> bytes =
              bvalue.is_string() ? HexBytes(*bvalue.value<std::string>()) : std::nullopt;
          // 0 for a bad key and for a number setting, so both are refused below. Data shorter than
          // the limit is accepted, even empty data.
          const u32 limit = sid ? k::ProfileSettingDataBytes(static_cast<u32>(*sid)) : 0;
          if (!sid || !bytes || limit == 0 || bytes->size() > limit) {
            *error =
                fmt::format("binary setting '{}' is not hex bytes of a binary setting within its length", bkey.str());
            return false;
          }
          tp.settings[static_cast<u32>(*sid)] = std::move(*bytes);
        }
      }
    }
  }
  return true;
}

// A player's gamer picture beside the profiles' file, named by the user id;
// empty when there is none. Larger files are not pictures of 64 x 64.
std::vector<u8> PictureOf(u64 user_id) {
  const fs::path file = ProfileFile();
  if (file.empty()) {
    return {};
  }
  const fs::path picture = file.parent_path() / fmt::format("{:016X}.png", user_id);
  std::error_code error;
  // The overload with an error code reports a missing picture through it instead of throwing.
  const auto size = fs::file_size(picture, error);
  // 1 << 20 is 1048576 bytes; a file of exactly that size is still read.
  constexpr std::uintmax_t kMaxPictureBytes = 1u << 20;
  if (error || size == 0 || size > kMaxPictureBytes) {
    return {};
  }
  std::ifstream in(picture, std::ios::binary);
  std::vector<u8> bytes(static_cast<size_t>(size));
  // A file that shrank after its size was taken fails the read and counts as no picture.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    return {};
  }
  return bytes;
}

// Puts the profiles' players into the pad slots.
void SignIn(const std::vector<UserProfile>& profiles) {
  // Empties the slots first, so a pad that no profile claims any more does not keep its former
  // player.
  k::ClearLocalUsers();
  u32 title;
  {
    // Takes the lock only to copy the title. The mutex is not recursive, so a caller that still
    // held it would deadlock here.
    State& s = TheState();
    std::lock_guard guard(s.lock);
    title = s.title;
  }
  for (const UserProfile& p : profiles) {
    if (p.pad < 0) {
      continue;
    }
    const u32 pad = static_cast<u32>(p.pad);
    k::SetLocalUser(pad, p.signIn, p.userId, p.name);
    k::SetLocalUserPicture(pad, PictureOf(p.userId));
    for (u32 privilege : p.privileges) {
      k::SetLocalUserPrivilege(pad, privilege, true);
    }
    for (const auto& [id, value] : p.settings) {
      k::SetLocalUserSetting(pad, id, value);
    }
    // Only the running title's binary settings go into the slot; those of other titles stay in the
    // profile.
    if (auto it = p.titles.find(title); it != p.titles.end()) {
      for (const auto& [id, bytes] : it->second.settings) {
        k::SetLocalUserBinarySetting(pad, id, bytes);
      }
    }
  }
}

// The caller holds the state's lock. Writes all profiles as one file and answers 0 or an error
// code.
u32 SaveLocked(State& s) {
  const fs::path file = ProfileFile();
  if (file.empty()) {
    return kErrorPathNotFound;
  }
  if (s.damaged) {
    // The damaged file the load refused goes aside first, never written over.
    u32 error = 0;
    // A file that is not there needs no moving, which also lets a save go on after an earlier one
    // moved the file but failed to write. Other errors end the save before anything is written.
    if (!platform_files::KeepDamagedAside(file, &error) && error != kErrorFileNotFound) {
      TOL_LOG_WARN(Profiles(), "Cannot move the damaged {} aside; the profiles are not written", file.string());
      return error;
    }
  }
  const u32 answer = platform_files::CommitWholeFile(file, FormatProfiles(s.profiles));
  if (answer == 0) {
    // Cleared only once the new file is in place, so a failed save leaves the mark for the next
    // one.
    s.damaged = false;
  } else {
    TOL_LOG_WARN(Profiles(), "Cannot write the profiles to {}", file.string());
  }
  return answer;
}

}  // namespace

// All or nothing: one bad profile refuses the whole text with a message in error. Text without a
// profile key is valid and gives an empty list, which is not the same as the null result.
std::optional<std::vector<UserProfile>> ParseProfiles(std::string_view text, std::string* error) {
  toml::table parsed;
  try {
    parsed = toml::parse(text);
  } catch (const toml::parse_error& e) {
    *error = std::string(e.description());
    return std::nullopt;
  }
  std::vector<UserProfile> profiles;
  if (const toml::node* node = parsed.get("profile")) {
    const toml::array* list = node->as_array();
    if (list == nullptr || list->size() > kMaxProfiles) {
      *error = "profile is not a list of at most 64 tables";
      return std::nullopt;
    }
    std::set<int> pads;
    for (const toml::node& n : *list) {
      const toml::table* t = n.as_table();
      UserProfile p;
      // ParseOne has already set the message when it fails, so only the entry that is no table
      // gets one here.
      if (t == nullptr || !ParseOne(*t, &p, error)) {
        if (t == nullptr) {
          *error = "profile is not a list of tables";
        }
        return std::nullopt;
      }
      // Each pad takes one profile at most. Profiles with pad -1 are not entered in the set, so
      // several may be signed out.
      if (p.pad >= 0 && !pads.insert(p.pad).second) {
        *error = fmt::format("two profiles are signed into pad {}", p.pad);
        return std::nullopt;
      }
      profiles.push_back(std::move(p));
    }
  }
  return profiles;
}

// The counterpart of ParseProfiles, and its output must pass the checks there. Identifiers are
// padded to the exact width Hex demands: setting 0x10 becomes "00000010", and a user id gets 16
// digits.
std::string FormatProfiles(const std::vector<UserProfile>& profiles) {
  toml::array list;
  for (const UserProfile& p : profiles) {
    toml::array privileges;
    for (u32 v : p.privileges) {
      // TOML integers are signed 64-bit, so the full 32-bit range is kept.
      privileges.push_back(static_cast<int64_t>(v));
    }
    toml::table settings;
    for (const auto& [id, value] : p.settings) {
      settings.insert(fmt::format("{:08X}", id), static_cast<int64_t>(value));
    }
    toml::table titles;
    for (const auto& [title, tp] : p.titles) {
      toml::array earned;
      for (u32 a : tp.achievements) {
        earned.push_back(static_cast<int64_t>(a));
      }
      toml::table binary;
      for (const auto& [id, bytes] : tp.settings) {
        std::string hex;
        for (u8 b : bytes) {
          hex += fmt::format("{:02x}", b);
        }
        binary.insert(fmt::format("{:08X}", id), hex);
      }
      toml::table times;
      for (const auto& [id, at] : tp.unlockedAt) {
        times.insert(fmt::format("{}", id), static_cast<int64_t>(at));
      }
      titles.insert(fmt::format("{:08X}", title),
                    toml::table{{"achievements", earned}, {"unlocked_at", times}, {"settings", binary}});
    }
    toml::table entry{{"user_id", fmt::format("{:016X}", p.userId)},
                      {"name", p.name},
                      {"pad", p.pad},
                      {"sign_in", p.signIn == k::SigninState::kSignedInToLive ? "online" : "local"},
                      {"privileges", privileges},
                      {"settings", settings},
                      {"titles", titles}};
    // Left out when empty, since ParseOne would refuse an avatar without its full length.
    if (!p.avatar.empty()) {
      std::string hex;
      for (u8 b : p.avatar) {
        hex += fmt::format("{:02x}", b);
      }
      entry.insert("avatar", hex);
    }
    list.push_back(std::move(entry));
  }
  std::ostringstream out;
  out << toml::table{{"profile", list}} << "\n";
  return out.str();
}

std::vector<UserProfile> DefaultProfiles() {
  UserProfile p;
  p.userId = kDefaultProfileUserId;
  p.name = "Player";
  p.pad = 0;
  p.signIn = k::SigninState::kSignedInLocally;
  return {p};
}

// A file that parses replaces the default player. A damaged one leaves the default in memory and
// is marked, so that the next save moves it aside. Without a file the default is written out at
// once, provided there is a place for it.
void PlatformLoadProfiles(u32 title_id) {
  State& s = TheState();
  const fs::path file = ProfileFile();
  std::vector<UserProfile> profiles = DefaultProfiles();
  bool damaged = false;
  bool missing = true;
  if (!file.empty()) {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      missing = false;
      std::ostringstream text;
      text << in.rdbuf();
      std::string error;
      if (std::optional<std::vector<UserProfile>> read = ParseProfiles(text.str(), &error)) {
        profiles = std::move(*read);
      } else {
        damaged = true;
        TOL_LOG_ERROR(Profiles(),
                      "The profiles in {} are damaged ({}); the default player stands in and the file "
                      "is kept until the next save",
                      file.string(), error);
      }
    }
  }
  {
    std::lock_guard guard(s.lock);
    // Set before SignIn runs, which reads the title to choose the binary settings.
    s.title = title_id;
    s.profiles = profiles;
    s.damaged = damaged;
    if (missing && !file.empty()) {
      SaveLocked(s);
    }
  }
  // Runs outside the block above because SignIn takes the same lock.
  SignIn(profiles);
}

u32 PlatformSaveProfiles() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return SaveLocked(s);
}

// Gives a copy; changes to it count only once they are handed to PlatformSetProfiles.
std::vector<UserProfile> PlatformProfiles() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.profiles;
}

// The new profiles hold in memory and in the pad slots even when the file cannot be written; the
// answer tells only how the save went.
u32 PlatformSetProfiles(std::vector<UserProfile> profiles) {
  State& s = TheState();
  u32 answer;
  {
    std::lock_guard guard(s.lock);
    s.profiles = profiles;
    answer = SaveLocked(s);
  }
  SignIn(profiles);
  return answer;
}

// Signs the profiles in again and answers a mask of the pads used: pads 0 and 2 give 1 + 4 = 5. It
// works on a copy, so a pad or default player chosen here is neither stored nor saved.
u32 PlatformSignInConfiguredProfiles() {
  std::vector<UserProfile> profiles = PlatformProfiles();
  bool any = false;
  for (const UserProfile& p : profiles) {
    any = any || p.pad >= 0;
  }
  // Only when no profile has a pad does the first one get pad 0.
  if (!any && !profiles.empty()) {
    profiles.front().pad = 0;
  }
  if (profiles.empty()) {
    profiles = DefaultProfiles();
  }
  SignIn(profiles);
  u32 mask = 0;
  for (const UserProfile& p : profiles) {
    if (p.pad >= 0) {
      mask |= 1u << p.pad;
    }
  }
  return mask;
}

namespace {

// One slot for the whole program, empty until a listener is set.
std::function<void(u32, u32)>& AchievementListener() {
  static std::function<void(u32, u32)> listener;
  return listener;
}

// The pointer leads into the state's own list, so it holds only while the lock is held and the
// list is unchanged. The sign is tested before the cast, which would turn -1 into 0xFFFFFFFF and
// let it match that argument.
UserProfile* OnPad(State& s, u32 pad) {
  for (UserProfile& p : s.profiles) {
    if (p.pad >= 0 && static_cast<u32>(p.pad) == pad) return &p;
  }
  return nullptr;
}

}  // namespace

bool PlatformStoreTitleSetting(u32 pad, u32 setting, std::vector<u8> bytes) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  UserProfile* p = OnPad(s, pad);
  if (p == nullptr) {
    return false;
  }
  // Copied here before the next line moves the bytes away; swapping the two would store an empty
  // setting.
  p->titles[s.title].settings[setting] = bytes;
  k::SetLocalUserBinarySetting(pad, setting, std::move(bytes));
  return SaveLocked(s) == 0;
}

// True only for a newly earned achievement that was also saved. One already in the set answers
// false and keeps its first time.
bool PlatformStoreAchievement(u32 pad, u32 achievement) {
  std::function<void(u32, u32)> listener;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    UserProfile* p = OnPad(s, pad);
    if (p == nullptr || !p->titles[s.title].achievements.insert(achievement).second) {
      return false;
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Clamped at 0 because a clock set before 1970 counts negative and would become a huge
    // unsigned number.
    p->titles[s.title].unlockedAt[achievement] =
        static_cast<u64>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    if (SaveLocked(s) != 0) {
      return false;
    }
    // Copied here but called after the lock is released, so the listener may itself call functions
    // that take the lock.
    listener = AchievementListener();
  }
  if (listener) listener(pad, achievement);
  return true;
}

// Replaces the former listener; an empty function turns the notice off.
void PlatformSetAchievementListener(std::function<void(u32, u32)> listener) {
  AchievementListener() = std::move(listener);
}

/*
 * Keeps the local users in a fixed table behind one lock and answers the guest's user calls from
 * it. The Set functions change a slot under the lock; the guest calls copy the whole slot through
 * FindUser and then work on the copy without it. SetLocalUser replaces a slot entirely, so it has
 * to come before the settings, privileges and picture of that user. A picture goes from its stored
 * PNG through LocalUserPictureTexels and WriteUserPicture to guest memory.
 */
#include "kit/system/xam_user.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>
#include <stb_image.h>

#include "kit/core/fences.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/call_log.h"

namespace tol::kernel {

namespace {

// One slot; as default-made it is empty. A privilege is held when its number is in the set, and a
// setting has a value when its identifier is in a map. SetLocalUser fills the fields by position,
// so their order matters there.
struct User {
  SigninState state = SigninState::kNotSignedIn;
  u64 xuid = 0;
  std::string name;
  std::set<u32> privileges;
  std::map<u32, u32> settings;
  std::map<u32, std::vector<u8>> binary;
  std::vector<u8> picture;  // PNG bytes
};

struct State {
  std::mutex lock;
  std::array<User, kMaxLocalUsers> users;
};

State& TheState() {
  static State state;
  return state;
}

const StateResetRegistrar kReset("local users", [] { ClearLocalUsers(); });

// False for an empty slot or an index past the table. The slot is copied out whole, picture
// included, so the caller can read it after the lock is released.
bool FindUser(u32 user_index, User& out) {
  if (user_index >= kMaxLocalUsers) {
    return false;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  out = s.users[user_index];
  return out.state != SigninState::kNotSignedIn;
}

}  // namespace

void SetLocalUser(u32 user_index, SigninState state, u64 xuid, std::string name) {
  if (user_index >= kMaxLocalUsers) {
    return;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.users[user_index] = {state, xuid, std::move(name), {}, {}, {}, {}};
}

void SetLocalUserPrivilege(u32 user_index, u32 privilege, bool held) {
  if (user_index >= kMaxLocalUsers) {
    return;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (held) {
    s.users[user_index].privileges.insert(privilege);
  } else {
    s.users[user_index].privileges.erase(privilege);
  }
}

void SetLocalUserSetting(u32 user_index, u32 setting_id, u32 value) {
  if (user_index >= kMaxLocalUsers) {
    return;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.users[user_index].settings[setting_id] = value;
}

void SetLocalUserBinarySetting(u32 user_index, u32 setting_id, std::vector<u8> bytes) {
  if (user_index >= kMaxLocalUsers) {
    return;
  }
  // Cuts longer data to the length in the identifier, so a profile read can't write past the room
  // it reserves. Shorter data keeps its own length; an identifier that isn't binary leaves
  // nothing.
  bytes.resize(std::min<size_t>(bytes.size(), ProfileSettingDataBytes(setting_id)));
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.users[user_index].binary[setting_id] = std::move(bytes);
}

u32 ProfileSettingDataBytes(u32 setting_id) {
  constexpr u32 kBinary = 6;
  // For 0x60100001 the top four bits are 6 and the next twelve are 0x010: 16 data bytes.
  return (setting_id >> 28) == kBinary ? (setting_id >> 16) & 0xFFF : 0;
}

void ClearLocalUsers() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.users = {};
}

u32 XamUserGetSigninState(u32 user_index) {
  User user;
  return FindUser(user_index, user) ? static_cast<u32>(user.state) : 0;
}

u32 XamUserGetXUID(u32 user_index, be<u64>* xuid) {
  User user;
  if (!FindUser(user_index, user)) {
    return kErrorNoSuchUser;
  }
  if (xuid != nullptr) {
    *xuid = user.xuid;
  }
  return 0;
}

u32 XamUserGetName(u32 user_index, u32 buffer, u32 size) {
  User user;
  if (!FindUser(user_index, user)) {
    return kErrorNoSuchUser;
  }
  if (buffer == 0 || size == 0) {
    return 87;
  }
  // Leaves a byte for the terminator: a name of 10 characters in a buffer of 8 gives 7 and a zero.
  // Size 0 was refused above, so the subtraction can't wrap.
  u32 n = std::min<u32>(static_cast<u32>(user.name.size()), size - 1);
  memory::Write(buffer, user.name.data(), n);
  memory::Store<u8>(buffer + n, 0);
  return 0;
}

u32 XamUserCheckPrivilege(u32 user_index, u32 privilege, be<u32>* held) {
  system::CallLog::Record("XamUserCheckPrivilege");
  User user;
  const bool found = FindUser(user_index, user);
  if (held != nullptr) {
    *held = found && user.privileges.contains(privilege) ? 1u : 0u;
  }
  return found ? 0u : kErrorNoSuchUser;
}

u32 XamUserReadProfileSettings(u32, u32 user_index, u32 setting_count, u32 setting_ids, be<u32>* size, u32 results,
                               XOVERLAPPED* overlapped) {
  // With the user index: whom a read names is its caller's choice.
  if (system::CallLog::recording()) {
    system::CallLog::Record(fmt::format("XamUserReadProfileSettings {}", user_index));
  }
  if (size == nullptr || setting_count == 0 || setting_count > 0x10000 || user_index >= kMaxLocalUsers ||
      setting_ids == 0) {
    return 87;
  }
  std::vector<u32> ids(setting_count);
  u64 data = 0;
  for (u32 i = 0; i < setting_count; ++i) {
    ids[i] = memory::Load<u32>(setting_ids + 4 * i);
    data += ProfileSettingDataBytes(ids[i]);
  }
  // Two settings, one of them binary with 16 bytes, need 8 + 2 * 40 + 16 = 104 bytes.
  const u64 records = sizeof(XUSER_READ_PROFILE_SETTING_RESULT) + u64{setting_count} * sizeof(XUSER_PROFILE_SETTING);
  if (records + data > 0xFFFFFFFFull) {
    return 87;
  }
  const u32 needed = static_cast<u32>(records + data);
  // Comes before the user is looked up, so a caller can learn the size for an empty slot too. This
  // answer and the 87s above go straight back and leave the request record untouched.
  if (results == 0 || *size < needed) {
    *size = needed;
    return kErrorInsufficientBuffer;
  }
  User user;
  u32 answer = kErrorNotLoggedOn;
  if (FindUser(user_index, user)) {
    // Only the `needed` bytes of the buffer are written.
    memory::Fill(results, 0, needed);
    const u32 first = results + static_cast<u32>(sizeof(XUSER_READ_PROFILE_SETTING_RESULT));
    memory::Store<u32>(results, setting_count);
    memory::Store<u32>(results + 4, first);
    // The data area starts behind the last record: with two settings the records lie at 8 and 48
    // and the data at 88.
    u32 next_data = first + setting_count * static_cast<u32>(sizeof(XUSER_PROFILE_SETTING));
    for (u32 i = 0; i < setting_count; ++i) {
      // The caller's buffer need not lie on a word boundary: each record is
      // made here and copied into it.
      XUSER_PROFILE_SETTING r{};
      r.user_index = user_index;
      r.setting_id = ids[i];
      const u32 length = ProfileSettingDataBytes(ids[i]);
      if (length != 0) {
        r.data_type = 6;
        auto it = user.binary.find(ids[i]);
        if (it != user.binary.end()) {
          // A binary setting is the title's own: its source is the title.
          r.source = 2;
          memory::Write(next_data, it->second.data(), static_cast<u32>(it->second.size()));
          // For a binary setting the value word holds the byte count and the high word the guest
          // address of the bytes.
          r.value = static_cast<u32>(it->second.size());
          r.value_high = next_data;
        }
        // Moves on by the declared length even when less or nothing was stored, so the layout
        // matches the size worked out before; the gap stays zero from the fill.
        next_data += length;
      } else {
        r.data_type = 1;
        auto it = user.settings.find(ids[i]);
        if (it != user.settings.end()) {
          r.source = 1;
          r.value = it->second;
        }
      }
      memory::Write(first + i * static_cast<u32>(sizeof(XUSER_PROFILE_SETTING)), &r, sizeof(r));
    }
    answer = 0;
  }
  if (overlapped != nullptr) {
    overlapped->internal_high = 0;
    overlapped->extended_error = answer;
    // The status must become visible last: a guest thread that polls it and sees it change may
    // read the other fields at once.
    tol::ReleaseFence();
    overlapped->internal_low = answer;
    return kErrorIoPending;
  }
  return answer;
}

u32 XamShowSigninUI(u32 panes, u32 flags) {
  system::CallLog::Record("XamShowSigninUI");
  TOL_LOG_INFO(GetKitLogCategory(), "Sign-in overlay requested ({} panes, flags {:08X}); no system interface", panes,
               flags);
  return 0;
}

u32 XamShowGamerCardUIForXUID(u32 user_index, u64 xuid) {
  system::CallLog::Record("XamShowGamerCardUIForXUID");
  if (user_index >= kMaxLocalUsers) {
    return 87;
  }
  TOL_LOG_INFO(GetKitLogCategory(), "Gamer card of {:016X} requested for pad {}; no system interface", xuid,
               user_index);
  return 0;
}

u32 XamAvatarInitialize(u32 coordinate_system, u32 flags, u32 joint_set, u32, u32) {
  system::CallLog::Record("XamAvatarInitialize");
  TOL_LOG_DEBUG(GetKitLogCategory(), "Avatar library started (coordinates {}, flags {:X}, joints {})",
                coordinate_system, flags, joint_set);
  return 0;
}

void SetLocalUserPicture(u32 user_index, std::vector<u8> png) {
  if (user_index >= kMaxLocalUsers) {
    return;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.users[user_index].picture = std::move(png);
}

std::vector<u8> LocalUserPictureTexels(u32 user_index) {
  User user;
  if (!FindUser(user_index, user)) {
    return {};
  }
  constexpr u32 kSide = kGamerPictureSide;
  std::vector<u8> out(size_t{kSide} * kSide * 4);
  int w = 0, h = 0, channels = 0;
  stbi_uc* rgba = nullptr;
  if (!user.picture.empty() && user.picture.size() <= 1u << 24) {
    rgba = stbi_load_from_memory(user.picture.data(), static_cast<int>(user.picture.size()), &w, &h, &channels, 4);
  }
  // A picture of another size isn't scaled; it takes the pattern, as one that fails to decode
  // does.
  if (rgba != nullptr && w == static_cast<int>(kSide) && h == static_cast<int>(kSide)) {
    for (size_t i = 0; i < size_t{kSide} * kSide; ++i) {
      // Moves alpha to the front: R G B A of 10 20 30 FF becomes FF 10 20 30.
      out[4 * i] = rgba[4 * i + 3];
      out[4 * i + 1] = rgba[4 * i];
      out[4 * i + 2] = rgba[4 * i + 1];
      out[4 * i + 3] = rgba[4 * i + 2];
    }
  } else {
    if (!user.picture.empty()) {
      TOL_LOG_WARN(GetKitLogCategory(), "The picture of user {} is not a 64 x 64 image; a pattern stands in",
                   user_index);
    }
    // Squares of 8 texels in two colours taken from the user id.
    const u32 a = static_cast<u32>(user.xuid) | 0xFF000000u;
    // Inverting the colour bits keeps the two colours apart when both halves of the id are equal.
    // The id 0x0009000000000001 gives 0xFF000001 and 0xFFF6FFFF.
    const u32 b = (static_cast<u32>(user.xuid >> 32) ^ 0x00FFFFFFu) | 0xFF000000u;
    for (u32 y = 0; y < kSide; ++y) {
      for (u32 x = 0; x < kSide; ++x) {
        // The square at the top left has an even sum and takes b; the squares beside and below it
        // take a.
        const u32 c = ((x / 8 + y / 8) & 1) != 0 ? a : b;
        for (u32 k = 0; k < 4; ++k) out[(size_t{y} * kSide + x) * 4 + k] = static_cast<u8>(c >> (24 - 8 * k));
      }
    }
  }
  // Outside the branches because a picture of the wrong size was decoded too and has to be freed.
  if (rgba != nullptr) {
    stbi_image_free(rgba);
  }
  return out;
}

u32 WriteUserPicture(u32 tile_kind, u32 user_index, u32 texels, u32 pitch, u32 height) {
  if (tile_kind != kTileKindGamerPicture || texels == 0) {
    return 87;
  }
  const std::vector<u8> picture = LocalUserPictureTexels(user_index);
  if (picture.empty()) {
    return 1168;
  }
  const u32 row_bytes = kGamerPictureSide * 4;
  const u32 rows = std::min(height, kGamerPictureSide);
  // A pitch below 256 cuts each row short; with a larger one, such as 512, the rest of each guest
  // row keeps its contents.
  const u32 copied = std::min(pitch, row_bytes);
  for (u32 y = 0; y < rows; ++y) {
    memory::Write(texels + y * pitch, picture.data() + size_t{y} * row_bytes, copied);
  }
  return 0;
}

u32 XamReadTileToTexture(u32 tile_kind, u32 user_index, u32 texels, u32 pitch, u32 height, XOVERLAPPED* overlapped) {
  system::CallLog::Record("XamReadTileToTexture");
  const u32 status = WriteUserPicture(tile_kind, user_index, texels, pitch, height);
  if (overlapped != nullptr) {
    overlapped->extended_error = status;
    overlapped->internal_low = status;
  }
  return status;
}

}  // namespace tol::kernel

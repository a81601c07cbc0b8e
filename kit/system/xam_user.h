#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// Local users, their sign-in state and their profile settings. The kit
// holds users only as it is told: nobody is signed in until the platform's
// profiles (or a test) sign a user in; a profile read of a slot nobody is
// signed into answers that the user has no profile.
namespace tol::kernel {

inline constexpr u32 kMaxLocalUsers = 4;

inline constexpr u32 kErrorInsufficientBuffer = 122;
inline constexpr u32 kErrorIoPending = 997;
inline constexpr u32 kErrorNotLoggedOn = 1245;
inline constexpr u32 kErrorNoSuchUser = 1317;

// 0 not signed in, 1 signed in locally, 2 signed in online.
enum class SigninState : u32 { kNotSignedIn = 0, kSignedInLocally = 1, kSignedInToLive = 2 };

// A signed-in user (tests sign users in; the kit itself never does).
void SetLocalUser(u32 user_index, SigninState state, u64 xuid, std::string name);
void ClearLocalUsers();
// Grants or withdraws a privilege of a signed-in user; a user holds none
// until a test grants it, and signing a user in again clears them.
void SetLocalUserPrivilege(u32 user_index, u32 privilege, bool held);

// A profile setting of a signed-in user: a 32-bit value, or the bytes of a
// binary setting of this title (at most the length its identifier gives).
// Signing a user in again clears them.
void SetLocalUserSetting(u32 user_index, u32 setting_id, u32 value);
void SetLocalUserBinarySetting(u32 user_index, u32 setting_id, std::vector<u8> bytes);
// The data bytes a setting identifier carries besides its record: the
// length in its bits 16 to 27 for a binary setting (type 6 in bits 28 to
// 31), else 0.
u32 ProfileSettingDataBytes(u32 setting_id);

// The platform's request record for asynchronous calls.
struct XOVERLAPPED {
  be<u32> internal_low;  // +0, the status: 997 while pending
  be<u32> internal_high;
  be<u32> internal_context;
  be<u32> event;
  be<u32> completion_routine;
  be<u32> completion_context;
  be<u32> extended_error;  // +24
};
static_assert(sizeof(XOVERLAPPED) == 28);

// One setting of a read's result: the source word (0: no value), the
// setting identifier 16 bytes in, the value 32 bytes in.
struct XUSER_PROFILE_SETTING {
  be<u32> source;  // +0
  be<u32> padding;
  be<u32> user_index;  // +8
  be<u32> user_padding;
  be<u32> setting_id;  // +16
  be<u32> data_padding;
  u8 data_type;  // +24
  u8 data_padding2[7];
  be<u32> value;  // +32
  be<u32> value_high;
};
static_assert(sizeof(XUSER_PROFILE_SETTING) == 40);
static_assert(std::is_trivially_copyable_v<XUSER_PROFILE_SETTING>);

// The result block: a count, then a pointer to the settings.
struct XUSER_READ_PROFILE_SETTING_RESULT {
  be<u32> settings_count;
  be<u32> settings;
};
static_assert(sizeof(XUSER_READ_PROFILE_SETTING_RESULT) == 8);

u32 XamUserGetSigninState(u32 user_index);
// 0 and the user's identifier, or 1317 for an empty slot.
u32 XamUserGetXUID(u32 user_index, be<u64>* xuid);
// Copies the user's name (at most `size` bytes, terminated); 1317 for an empty slot.
u32 XamUserGetName(u32 user_index, u32 buffer, u32 size);

// 0 and whether the user holds the privilege (1 or 0) in `held`; 1317 for
// an empty slot, `held` then 0.
u32 XamUserCheckPrivilege(u32 user_index, u32 privilege, be<u32>* held);

// With no result buffer, or one smaller than the result needs: stores the
// needed size and answers 122. The size is a count and a pointer, a 40-byte
// record per setting and the data of the binary settings after them: it
// depends on the identifiers alone, not on the user. A slot nobody is
// signed into answers 1245: the user has no profile. Otherwise the records
// name the settings in the order asked (source 0 for a setting the profile
// has no value for, 2 for a binary one of the title, 1 for others) and the answer is 0. With a request record the
// answer goes into it, written last, and the call answers 997, as a started request does.
u32 XamUserReadProfileSettings(u32 title_id, u32 user_index, u32 setting_count, u32 setting_ids, be<u32>* size,
                               u32 results, XOVERLAPPED* overlapped);

// The sign-in overlay. The kit has no system interface of its own: the
// request is logged and recorded, and answers success.
u32 XamShowSigninUI(u32 panes, u32 flags);

// A user's gamer card, opened for the pad's user. As with the sign-in
// overlay the request is logged and recorded; answers success, or 87 for a
// pad past the four.
u32 XamShowGamerCardUIForXUID(u32 user_index, u64 xuid);

// The avatar library's start; the kit keeps no avatars and answers success.
u32 XamAvatarInitialize(u32 coordinate_system, u32 flags, u32 joint_set, u32 reserved, u32 reserved2);

inline constexpr u32 kTileKindGamerPicture = 2;
inline constexpr u32 kGamerPictureSide = 64;
// A signed-in user's gamer picture, as the PNG file's bytes; empty gives
// the user the generated picture. Signing the user in again forgets it.
void SetLocalUserPicture(u32 user_index, std::vector<u8> png);
// The user's picture as 64 rows of 64 texels, each a 32-bit word A R G B
// in guest byte order: the PNG when it decodes to 64 x 64, else a pattern
// made from the user id. Empty when the user is not signed in.
std::vector<u8> LocalUserPictureTexels(u32 user_index);
// Writes the user's picture into at most `height` rows of `pitch` bytes at
// `texels` (never more of a row than the picture's 256 bytes). Answers 0,
// 1168 for a user not signed in (nothing written), 87 for a tile kind
// other than the gamer picture or missing texels.
u32 WriteUserPicture(u32 tile_kind, u32 user_index, u32 texels, u32 pitch, u32 height);
// The read as one call: it completes within the call, its request record
// (when given) holding WriteUserPicture's answer, never 997; answers it.
u32 XamReadTileToTexture(u32 tile_kind, u32 user_index, u32 texels, u32 pitch, u32 height, XOVERLAPPED* overlapped);

}  // namespace tol::kernel

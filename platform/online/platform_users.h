#pragma once

// The platform's online layer as the game calls it: local users and their
// profile settings. Guest records; the answers are the system's.

#include <optional>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// 0 not signed in, 1 signed in locally, 2 signed in online.
tol::u32 PlatformGetUserSigninState(tol::u32 pad);
// 0 and the user's identifier in `xuid`, or the system's error.
tol::u32 PlatformGetUserXuid(tol::u32 pad, tol::be<tol::u64>* xuid);
// The user's zero-terminated name into guest `buffer` of `size` bytes.
tol::u32 PlatformGetUserName(tol::u32 pad, tol::u32 buffer, tol::u32 size);

// 0 and whether the pad's user holds the privilege (1 or 0) in `held`, or
// the system's error.
tol::u32 PlatformCheckUserPrivilege(tol::u32 pad, tol::u32 privilege, tol::be<tol::u32>* held);
// Opens the gamer card of the user `xuid` for the pad; 0 or the system's
// error. An opened card posts system UI 1, then 0 as it is closed.
tol::u32 PlatformShowGamerCardUI(tol::u32 pad, tol::u64 xuid);
// Starts the read of the pad's gamer picture (the large one; the small
// flag is ignored) into `height` rows of `pitch` bytes of 32-bit texels at
// `texels`, through the request block; the texels are written as the
// request succeeds (request kind "user.picture"; it finishes within the
// start unless a script says otherwise), never after it is cancelled. A
// pad without a signed-in user fails the start with 1168.
tol::u32 PlatformReadGamerPicture(tol::u32 pad, tol::u32 small, tol::u32 texels, tol::u32 pitch, tol::u32 height,
                                  tol::u32 request);

// Reads `count` profile settings (guest array of identifiers) of a user.
// With no buffer, stores the size the result needs; with a request record
// starts the read and answers 997.
tol::u32 OnlineReadProfileSettings(tol::u32 title_id, tol::u32 pad, tol::u32 count, tol::u32 setting_ids,
                                   tol::be<tol::u32>* size, tol::u32 buffer, tol::u32 request);

// Reads `count` profile settings of the players `ids` (guest array of
// 64-bit ids) for the pad's user: a request of the online service
// ("profile.read.remote"), which an offline machine refuses (1245). With
// no buffer it stores the size the result needs in `size_cell` and starts
// the request; with one it fills it as the service answers: a result
// block, one setting record per id and setting, the binary values
// PlatformSetRemoteProfileSetting gave (none: a record without data).
// 997 when started, 87 for bad arguments.
tol::u32 OnlineReadProfileSettingsById(tol::u32 title_id, tol::u32 pad, tol::u32 id_count, tol::u32 ids,
                                       tol::u32 setting_count, tol::u32 setting_ids, tol::u32 size_cell,
                                       tol::u32 buffer, tol::u32 request);
// The binary value another player's profile setting holds, as the online
// service would answer it.
void PlatformSetRemoteProfileSetting(tol::u64 id, tol::u32 setting, std::vector<tol::u8> value);

// The platform's sign-in overlay with `panes` panes. There is no system
// interface: the stand-in posts system UI 1, signs the configured profiles
// in (platform_profiles.h), posts the sign-in change with the mask of
// signed-in pads, then system UI 0. Answers 0.
tol::u32 PlatformShowSigninUI(tol::u32 panes, tol::u32 flags);

// The on-screen keyboard: the stand-in posts system UI 1 and 0 and hands
// back the default text (UTF-16, at most `result_units` units with the
// terminator) as what was typed, through the request block. 997, or 87
// without a result buffer or request block.
tol::u32 PlatformShowKeyboardUI(tol::u32 pad, tol::u32 flags, tol::u32 default_text, tol::u32 title,
                                tol::u32 description, tol::u32 result, tol::u32 result_units, tol::u32 request);

// Writes a user context (such as the presence context 0x8001) of the pad's
// user through the request block ("user.context"): 997 while it runs; a
// pad of 4 or more, or no request block, fails at once with 87.
tol::u32 PlatformStartUserRequest(tol::u32 pad, tol::u32 context_id, tol::u32 value, tol::u32 request);
// Writes a user property of the pad's user ("user.property"): `size` bytes
// at `value` (at most 64). Answers as a context write does.
tol::u32 PlatformSetUserProperty(tol::u32 pad, tol::u32 property_id, tol::u32 size, tol::u32 value, tol::u32 request);
// Context and property writes as the system took them, oldest first.
struct PlatformUserWrite {
  tol::u32 pad = 0;
  bool property = false;
  tol::u32 id = 0;
  std::vector<tol::u8> value;  // a context's value as 4 big-endian bytes
  bool operator==(const PlatformUserWrite&) const = default;
};
std::vector<PlatformUserWrite> PlatformUserWrites();
// The value last written to the pad's context, or none.
std::optional<tol::u32> PlatformUserContext(tol::u32 pad, tol::u32 context_id);

// Whether the pad's user has blocked the remote user `id` (the user
// service's user-pair query): 0 and the answer (1 blocked, 0 not) in
// `refused`. No user blocks anyone unless a test says so.
tol::u32 PlatformCheckRemoteUser(tol::u32 pad, tol::u64 id, tol::be<tol::u32>* refused);
void PlatformSetRemoteUserRefused(tol::u32 pad, tol::u64 id, bool refused);
void PlatformClearRemoteUserRefusals();
// Writes achievements: `count` 8-byte entries {u32 user index, u32
// achievement id} at `list`, each recorded once in its user's profile file
// as the request ends successfully ("profile.achievements"). 997 when
// started, 87 for bad arguments.
tol::u32 PlatformWriteAchievements(tol::u32 count, tol::u32 list, tol::u32 request);
// Writes `count` 40-byte setting records (identifier +16, data type +24,
// data size +32, data address +36) of the user's profile; binary settings
// (type 6) of at most 1000 bytes are kept in this title's part of the
// profile file as the request ends successfully ("profile.write"). 997
// when started, 87 for bad arguments.
tol::u32 OnlineWriteProfileSettings(tol::u32 pad, tol::u32 count, tol::u32 records, tol::u32 request);

#pragma once

// The platform's friends lists as the game's friends query enumerates them.
// There is no online service here: each local user's friends are a list a
// test (or a scenario) gives. An enumerator reads them in batches of
// 196-byte records, at most 100 a batch; a batch past the end ends with 18.
// The enumerator of friends, like every enumerator, is a handle that
// PlatformCloseHandle ends; PlatformEnumerate reads it.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

inline constexpr tol::u32 kFriendRecordBytes = 196;
inline constexpr tol::u32 kFriendsPerBatch = 100;
inline constexpr tol::u32 kEnumerationNoMoreRecords = 18;
// The extended error of a batch past the end.
inline constexpr tol::u32 kEnumerationNoMoreItems = 0x80070012;

// One friend as the platform keeps it; the record holds the id at +0, the
// 16-byte name at +8, the state word at +24, the session id at +28 and the
// title identifier at +36.
struct PlatformFriend {
  tol::u64 id = 0;
  std::string name;  // at most 15 bytes are kept
  tol::u32 state = 0;
  std::array<tol::u8, 8> session{};
  tol::u32 title = 0;
};

// For tests: the friends of the pad's user, in the platform's order.
void PlatformSetFriendList(tol::u32 pad, std::vector<PlatformFriend> friends);
// For tests: friends by id alone (no name, no session, no title).
void PlatformSetFriends(tol::u32 pad, const std::vector<tol::u64>& ids);

// An enumerator of the friends of the pad's user (signed in online) from
// `first` on, `most` (1 to 100) a batch; the buffer size a batch needs
// goes to `size_cell` (when given), the handle to `handle_cell`. 0, or 87
// for bad arguments, 1245 for a user who is not signed in online.
tol::u32 OnlineCreateFriendsEnumerator(tol::u32 pad, tol::u32 first, tol::u32 most, tol::u32 size_cell,
                                       tol::u32 handle_cell);

// An enumerator over records of one size the online services hand out.
tol::u32 PlatformOpenRecordEnumerator(std::vector<std::vector<tol::u8>> records, tol::u32 per_batch);
// An enumerator of one batch that `build` lays out for the buffer given
// to the enumeration (so its pointers can point into it); a buffer
// smaller than the batch fails with 122; no records follow.
tol::u32 PlatformOpenReplyEnumerator(std::function<std::vector<tol::u8>(tol::u32 buffer)> build);
// The next batch of such an enumerator, as PlatformEnumerate answers; no
// answer when the handle is no record enumerator.
std::optional<tol::u32> PlatformEnumerateRecords(tol::u32 handle, tol::u32 buffer, tol::u32 size, tol::u32 count,
                                                 tol::u32 request);

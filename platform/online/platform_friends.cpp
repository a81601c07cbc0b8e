/*
 * Keeps a friends list for each pad and serves enumerators that hand out records in batches.
 * Creating a friends enumerator lays the list out as big-endian records, so later changes to the
 * list do not reach an enumerator already open. An enumerator lives as long as its object handle;
 * the table here only remembers which handles belong to enumerators. A read finds the enumerator
 * by its handle, takes the next batch and either writes it at once or passes it to the request
 * layer.
 */
#include "platform/online/platform_friends.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/xam_user.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

constexpr u32 kPadCount = tol::kernel::kMaxLocalUsers;

// Works in one of two ways: with `records`, read from `next` on, or with `build`, which makes a
// single batch. After `build` has been used the enumerator looks like one whose records are all
// read.
struct RecordEnumerator {
  std::vector<std::vector<u8>> records;
  size_t next = 0;
  u32 perBatch = 1;
  std::function<std::vector<u8>(u32)> build;
};

struct State {
  std::mutex lock;
  std::array<std::vector<PlatformFriend>, kPadCount> friends;
  // Weak, so that this table does not keep an enumerator alive once its handle is closed. Closed
  // entries stay in the map until a reset or until their handle number is used again, and lead to
  // nothing when looked up.
  std::map<u32, std::weak_ptr<RecordEnumerator>> enumerators;
};

// Built on first use, so it is ready even for a caller that runs during static initialization.
State& TheState() {
  static State state;
  return state;
}

void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.friends = {};
  s.enumerators.clear();
}
const tol::StateResetRegistrar kReset("platform friends", &Reset);

// Writes the highest byte first, as the guest reads it: 0x4D53 in 4 bytes becomes 00 00 4D 53.
// `out` must already reach to `at + bytes`; nothing is grown here.
void PutBig(std::vector<u8>& out, size_t at, u64 value, u32 bytes) {
  for (u32 i = 0; i < bytes; ++i) out[at + i] = static_cast<u8>(value >> (8 * (bytes - 1 - i)));
}

std::vector<u8> RecordOf(const PlatformFriend& f) {
  std::vector<u8> r(kFriendRecordBytes, 0);
  PutBig(r, 0, f.id, 8);
  // Copies at most 15 bytes into the 16-byte field, so the zero fill always leaves a terminator.
  std::copy_n(f.name.begin(), std::min<size_t>(f.name.size(), 15), r.begin() + 8);
  PutBig(r, 24, f.state, 4);
  std::copy(f.session.begin(), f.session.end(), r.begin() + 28);
  PutBig(r, 36, f.title, 4);
  return r;
}

// A refusal goes through the request when there is one, and is otherwise the plain return value.
u32 Refuse(u32 request, u32 code) { return request != 0 ? PlatformFailRequestStart(request, code) : code; }

}  // namespace

void PlatformSetFriendList(u32 pad, std::vector<PlatformFriend> friends) {
  if (pad >= kPadCount) {
    return;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.friends[pad] = std::move(friends);
}

void PlatformSetFriends(u32 pad, const std::vector<u64>& ids) {
  std::vector<PlatformFriend> friends;
  for (u64 id : ids) {
    PlatformFriend f;
    f.id = id;
    friends.push_back(f);
  }
  PlatformSetFriendList(pad, std::move(friends));
}

u32 OnlineCreateFriendsEnumerator(u32 pad, u32 first, u32 most, u32 size_cell, u32 handle_cell) {
  // Arguments are judged before the sign-in state, so a bad pad never reaches the user query.
  if (pad >= kPadCount || most == 0 || most > kFriendsPerBatch || handle_cell == 0) {
    return kOnlineBadArguments;
  }
  if (tol::kernel::XamUserGetSigninState(pad) != static_cast<u32>(tol::kernel::SigninState::kSignedInToLive)) {
    return kOnlineServiceUnavailable;
  }
  std::vector<std::vector<u8>> records;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const std::vector<PlatformFriend>& list = s.friends[pad];
    // A `first` at or past the end gives an enumerator without records, not an error; its first
    // batch then ends with 18.
    for (size_t i = first; i < list.size(); ++i) records.push_back(RecordOf(list[i]));
  }
  if (size_cell != 0) {
    tol::memory::Store<u32>(size_cell, most * kFriendRecordBytes);
  }
  tol::memory::Store<u32>(handle_cell, PlatformOpenRecordEnumerator(std::move(records), most));
  return 0;
}

u32 PlatformOpenRecordEnumerator(std::vector<std::vector<u8>> records, u32 per_batch) {
  auto e = std::make_shared<RecordEnumerator>();
  e->records = std::move(records);
  // A batch size of 0 is raised to 1, since with 0 no record would ever fit and the enumeration
  // could not reach its end.
  e->perBatch = std::max<u32>(per_batch, 1);
  const u32 handle = PlatformOpenObjectHandle(e);
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.enumerators[handle] = e;
  return handle;
}

u32 PlatformOpenReplyEnumerator(std::function<std::vector<u8>(u32)> build) {
  auto e = std::make_shared<RecordEnumerator>();
  e->build = std::move(build);
  const u32 handle = PlatformOpenObjectHandle(e);
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.enumerators[handle] = e;
  return handle;
}

std::optional<u32> PlatformEnumerateRecords(u32 handle, u32 buffer, u32 size, u32 count, u32 request) {
  std::shared_ptr<void> object = PlatformObjectOfHandle(handle);
  std::shared_ptr<RecordEnumerator> e;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    auto it = s.enumerators.find(handle);
    if (it != s.enumerators.end()) {
      e = it->second.lock();
    }
  }
  // The handle must still lead to the very enumerator remembered for it. This turns away a closed
  // handle, and one whose number now names some other object.
  if (e == nullptr || e.get() != object.get()) {
    return std::nullopt;
  }
  if (buffer == 0) {
    return Refuse(request, kOnlineBadArguments);
  }
  if (e->build) {
    // `build` is taken out before it runs, so it runs once, even if the size check below then
    // refuses the batch. The next read finds no records and answers 18.
    std::vector<u8> bytes = std::exchange(e->build, nullptr)(buffer);
    if (bytes.size() > size) {
      return Refuse(request, kOnlineBufferTooSmall);
    }
    if (request == 0) {
      tol::memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
      if (count != 0) tol::memory::Store<u32>(count, 1);
      return 0u;
    }
    return PlatformStartRequest(
        RequestStart{"online.enumerate", request, buffer, size, 0, RequestOutcome::Success(1, std::move(bytes))});
  }
  const size_t left = e->records.size() - e->next;
  if (left == 0) {
    // The end of the records is the batch's outcome, not a refused start.
    if (request == 0) {
      return kEnumerationNoMoreRecords;
    }
    return PlatformStartRequest(
        RequestStart{"online.enumerate", request, 0, 0, 0,
                     RequestOutcome::Error(kEnumerationNoMoreRecords, kEnumerationNoMoreItems)});
  }
  const size_t record_size = e->records[e->next].size();
  // The smaller of what the buffer holds and the batch limit: 1000 bytes hold 5 records of 196, so
  // a limit of 100 still gives 5. An empty record counts as not fitting, which avoids a division
  // by zero.
  const size_t fit = std::min<size_t>(record_size == 0 ? 0 : size / record_size, e->perBatch);
  // Nothing has been taken yet, so the same batch can be read again with a larger buffer.
  if (fit == 0) {
    return Refuse(request, kOnlineBufferTooSmall);
  }
  const size_t n = std::min(fit, left);
  std::vector<u8> bytes;
  for (size_t i = 0; i < n; ++i) {
    // The position moves on while the batch is gathered, not when its request completes, so the
    // next read continues after these records.
    const std::vector<u8>& r = e->records[e->next++];
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  if (request == 0) {
    tol::memory::Write(buffer, bytes.data(), static_cast<u32>(bytes.size()));
    if (count != 0) {
      tol::memory::Store<u32>(count, static_cast<u32>(n));
    }
    return 0u;
  }
  // With a request the `count` cell is not written; the number of records travels in the outcome
  // and is read from the request's result.
  return PlatformStartRequest(RequestStart{"online.enumerate", request, buffer, size, 0,
                                           RequestOutcome::Success(static_cast<u32>(n), std::move(bytes))});
}

/*
 * Fetches one stored item in the background and turns the outcome into a state that a script can
 * poll. UserQueryStep is the outer layer: Start passes its arguments to StorageDownload::Begin,
 * which builds the storage path and issues the platform request. Each Poll of the step first polls
 * the download, then translates its flag bits into the step's state. The overlapped record sits at
 * offset 0 of the download, so the download's own address is what the platform calls receive.
 */
#include "port/game/net/services/user_query_step.h"

#include <cstring>
#include <iterator>

#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_storage.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/user_manager.h"

namespace {

// The item name of every game clip.
constexpr u16 kGameClipName[] = {'c', 'l', 'i', 'p', 0};

UserQueryStep& At(u32 step) { return *Translate<UserQueryStep>(step); }
u32 RequestOf(u32 step) { return step + offsetof(UserQueryStep, request); }

}  // namespace

void StorageDownload::Begin(u32 d, u32 owner, u32 players, u32 item, u32 destination) {
  StorageDownload& r = At(d);
  // Matches only a download that runs and is not yet refused. A second Begin turns 0x80 into 0xC0:
  // the running bit stays, so CancelIfRunning can still reach the transfer in flight, while Poll
  // and IsBusy ignore it.
  if ((r.downloadFlags & (kRunning | kRefused)) == kRunning ||
      IsRefusedUserId(Load<u64>(LocalPlayerList::EntryAt(players, 0) + offsetof(LocalPlayerEntry, userId)))) {
    r.downloadFlags |= kRefused;
    return;
  }
  if ((r.downloadFlags & kRefused) != 0) return;
  // Nothing to fetch or nowhere to put it: refused, no platform call.
  if (item == 0 || destination == 0 || owner == 0) {
    r.downloadFlags |= kRefused;
    return;
  }
  // One guest frame holds four pieces: the path (1024 bytes), the length word behind it, the clip
  // number 4 bytes after that word, and the clip name 16 bytes after it (five 2-byte units).
  tol::cpu::GuestStackFrame frame(kPathBytes + 16 + sizeof(kGameClipName));
  const u32 path = frame.address();
  const u32 length = path + kPathBytes;
  const u32 info = length + 4;
  const u32 clip_name = length + 16;
  Store<u32>(length, kPathBytes);
  const StorageItem& it = *Translate<StorageItem>(item);
  if (it.name != 0) {
    OnlineBuildStoragePath(Load<u64>(owner), kStorageFacilityPerUserTitle, 0, 0, it.name, path, length);
  } else {
    // The clip byte is widened to a whole word because the path builder is told the info is 4
    // bytes long.
    Store<u32>(info, it.clip);
    for (u32 i = 0; i < std::size(kGameClipName); ++i) Store<u16>(clip_name + i * 2, kGameClipName[i]);
    OnlineBuildStoragePath(Load<u64>(owner), kStorageFacilityGameClip, info, 4, clip_name, path, length);
  }
  r.destination = destination;
  OnlineDownloadStorage(LocalPlayerList::At(players).entries[0].userIndex, path, kBufferBytes, destination,
                        sizeof(r.result), d + offsetof(StorageDownload, result), d);
  // Dropping the succeeded bit keeps an earlier success from being taken for this one: 0x20
  // becomes 0x80.
  r.downloadFlags = static_cast<u8>((r.downloadFlags & ~kSucceeded) | kRunning);
}

void StorageDownload::Poll(u32 d) {
  StorageDownload& r = At(d);
  if ((r.downloadFlags & kRefused) != 0 || (r.downloadFlags & kRunning) == 0) return;
  if (Load<u32>(d) == kOnlineRequestPending) return;
  // Running is cleared whatever the result, so a failed transfer ends with neither the running nor
  // the succeeded bit.
  if (PlatformGetAsyncRequestResult(d, 0, 0) == 0) r.downloadFlags |= kSucceeded;
  r.downloadFlags &= static_cast<u8>(~kRunning);
}

u32 StorageDownload::IsBusy(u32 d) { return (At(d).downloadFlags & (kRunning | kRefused)) == kRunning ? 1 : 0; }

u32 StorageDownload::GetResult(u32 d, u32 count) {
  Store<u32>(count, Load<u32>(d + offsetof(StorageDownload, result)));
  return At(d).destination;
}

void StorageDownload::CancelIfRunning(u32 d) {
  if ((At(d).downloadFlags & kRunning) != 0) PlatformCancelOverlapped(d);
}

void StorageDownload::Reset(u32 d) {
  CancelIfRunning(d);
  // Zeroed only after the cancel, which works on this same record.
  std::memset(At(d).overlapped, 0, sizeof(At(d).overlapped));
  At(d).downloadFlags &= static_cast<u8>(~kStateBits);
}

void StorageDownload::ClearFlags(u32 d) {
  CancelIfRunning(d);
  At(d).downloadFlags &= static_cast<u8>(~kStateBits);
}

void UserQueryStep::Reset(u32 step) {
  UserQueryStep& s = At(step);
  StorageDownload::Reset(RequestOf(step));
  s.state = kIdle;
  s.buffer = 0;
}

// Leaves the download alone: a refused bit set earlier survives and makes the next Start end at
// its first Poll, until Reset clears it.
void UserQueryStep::ClearState(u32 step) {
  At(step).state = kIdle;
  At(step).buffer = 0;
}

void UserQueryStep::Start(u32 step, u32 user_id, u32 players, u32 parameters, u32 buffer) {
  UserQueryStep& s = At(step);
  if (s.state == kPending || LocalPlayerList::IsMarkedUser(players, 0) != 0) {
    s.state = kEnded;
    return;
  }
  // Ended is sticky; only Reset or ClearState lets the step start again, whereas a succeeded or
  // failed step may restart directly.
  if (s.state == kEnded) {
    return;
  }
  s.buffer = buffer;
  if (buffer == 0) {
    s.state = kEnded;
    return;
  }
  StorageDownload::Begin(RequestOf(step), user_id, players, parameters, buffer);
  // Set even if Begin refused, since Begin returns nothing; the next Poll finds the refused bit
  // and ends the step.
  s.state = kPending;
}

void UserQueryStep::Poll(u32 step) {
  UserQueryStep& s = At(step);
  if (s.state != kPending) {
    return;
  }
  StorageDownload::Poll(RequestOf(step));
  const u8 f = s.request.downloadFlags;
  // Refused is tested first because 0x40 has no running bit and would otherwise count as failed.
  // So 0x40 ends the step, 0x20 succeeds, 0x00 fails and 0x80 stays pending.
  if ((f & StorageDownload::kRefused) != 0) {
    s.state = kEnded;
  } else if ((f & StorageDownload::kRunning) == 0) {
    s.state = (f & StorageDownload::kSucceeded) != 0 ? kSucceeded : kFailed;
  }
}

// Changes neither the state nor the flags, so the step stays pending until a later Poll sees the
// request finish.
void UserQueryStep::CancelIfBusy(u32 step) {
  if ((At(step).request.downloadFlags & StorageDownload::kRunning) != 0) {
    PlatformCancelOverlapped(RequestOf(step));
  }
}

u32 UserQueryStep::IsPending(u32 step) { return At(step).state == kPending ? 1 : 0; }
u32 UserQueryStep::IsSucceeded(u32 step) { return At(step).state == kSucceeded ? 1 : 0; }
u32 UserQueryStep::IsEnded(u32 step) { return At(step).state == kEnded ? 1 : 0; }
// Reads the download's bit rather than the step's state, so it can still answer 1 after ClearState
// has made the step idle.
u32 UserQueryStep::SucceededFlag(u32 step) {
  return (At(step).request.downloadFlags & StorageDownload::kSucceeded) != 0 ? 1 : 0;
}
u32 UserQueryStep::GetResult(u32 step) { return Load<u32>(RequestOf(step) + offsetof(StorageDownload, result)); }

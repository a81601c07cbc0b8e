/*
 * Builds server paths for stored items and serves downloads from an in-memory map keyed by the
 * path text. PlatformStoragePath formats the path for both the guest call and the tests, so a file
 * put under its result is found when the game downloads the path it was given. A download copies
 * the bytes at its start and hands them to the request layer as the reply of a request that by
 * default ends refused.
 */
#include "platform/online/platform_storage.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "platform/online/platform_requests.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

constexpr u32 kMaxNameChars = 255;
// Counts the terminator when a path is built, and bounds the scan when one is read.
constexpr u32 kMaxPathBytes = 1024;

struct State {
  std::mutex lock;
  std::map<std::string, std::vector<u8>> files;
};

State& TheState() {
  static State state;
  return state;
}

void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.files.clear();
}
const tol::StateResetRegistrar kReset("online storage files", &Reset);

// The name's characters, non-ASCII ones as '?'; false when it is longer
// than the service allows.
bool ReadName(u32 name, std::string* out) {
  // Reads up to 256 units, so a name of 255 characters still has its terminator seen at index 255;
  // a 256th character makes it fail.
  for (u32 i = 0; i <= kMaxNameChars; ++i) {
    const tol::u16 c = tol::memory::Load<tol::u16>(name + i * 2);
    if (c == 0) return true;
    out->push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return false;
}

}  // namespace

// The owner is 16 upper-case hex digits, the facility decimal: owner 0x10, facility 3 and item "a"
// give /storage/0000000000000010/3/a.
std::string PlatformStoragePath(u64 owner, u32 facility, const std::string& item) {
  return fmt::format("/storage/{:016X}/{}/{}", owner, facility, item);
}

void PlatformSetStorageFile(const std::string& path, std::vector<u8> bytes) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.files[path] = std::move(bytes);
}

u32 OnlineBuildStoragePath(u64 owner, u32 facility, u32 info, u32 info_size, u32 name, u32 path, u32 length_cell) {
  tol::system::CallLog::Record("OnlineBuildStoragePath");
  if (name == 0 || path == 0 || length_cell == 0) return kOnlineBadArguments;
  std::string item;
  if (!ReadName(name, &item)) return kOnlineBadArguments;
  if (facility == kStorageFacilityGameClip) {
    if (info == 0 || info_size != 4) return kOnlineBadArguments;
    // The clip's number goes in front as a folder: 7 and "run" become "7/run".
    item = fmt::format("{}/{}", tol::memory::Load<u32>(info), item);
  } else if (facility != kStorageFacilityPerUserTitle) {
    return kOnlineBadArguments;
  }
  const std::string text = PlatformStoragePath(owner, facility, item);
  const u32 needed = static_cast<u32>(text.size()) + 1;
  // The room must be read before the next line overwrites the same cell with the needed length. A
  // caller that gets 122 can then retry with that size.
  const u32 room = std::min(tol::memory::Load<u32>(length_cell), kMaxPathBytes);
  tol::memory::Store<u32>(length_cell, needed);
  if (needed > room) return kOnlineBufferTooSmall;
  tol::memory::Write(path, text.c_str(), needed);
  return 0;
}

u32 OnlineDownloadStorage(u32 user, u32 path, u32 buffer_size, u32 buffer, u32 result_size, u32 result, u32 request) {
  tol::system::CallLog::Record("OnlineDownloadStorage");
  // Without a record the error can only be returned; the later argument errors also go through the
  // record.
  if (request == 0) return kOnlineBadArguments;
  if (user >= 4 || path == 0 || buffer == 0 || buffer_size == 0 || result == 0 || result_size < kStorageResultBytes) {
    return PlatformFailRequestStart(request, kOnlineBadArguments);
  }
  std::string text;
  for (u32 i = 0; i < kMaxPathBytes; ++i) {
    const char c = static_cast<char>(tol::memory::Load<u8>(path + i));
    if (c == 0) break;
    text.push_back(c);
  }
  std::vector<u8> bytes;
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    const auto it = s.files.find(text);
    if (it != s.files.end()) bytes = it->second;
  }
  // A file larger than the buffer is cut, not refused: 100 bytes into a buffer of 40 give 40, and
  // the result reports 40. A path with no file gives 0 bytes.
  if (bytes.size() > buffer_size) bytes.resize(buffer_size);
  const u32 count = static_cast<u32>(bytes.size());
  RequestOutcome outcome = RequestOutcome::Error(kOnlineServiceUnavailable);
  outcome.reply = std::move(bytes);
  RequestStart start{"storage.download", request, buffer, buffer_size, 0, std::move(outcome)};
  // The count was taken before the bytes were moved into the outcome. The result block is written
  // only on success, so a failed download leaves it as it was.
  start.finished = [result, count](u32 status) {
    if (status != 0) return;
    tol::memory::Fill(result, 0, kStorageResultBytes);
    tol::memory::Store<u32>(result, count);
  };
  return PlatformStartRequest(std::move(start));
}

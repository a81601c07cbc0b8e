/*
 * Keeps the title's launch data and image path in one mutex-guarded state, and ends the title when
 * it asks to launch something. The title stores and fetches launch data through guest addresses,
 * while the host uses plain byte vectors; both paths share the same bytes. A launch request
 * compares the wanted path with the image path and leaves by throwing TitleExit, whose flag tells
 * a relaunch from an end.
 */
#include "kit/system/xam_loader.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/call_log.h"
#include "kit/system/runtime.h"

namespace tol::kernel {

namespace {

struct State {
  std::mutex lock;
  std::vector<u8> launch_data;
  std::string image_path;
};

State& TheState() {
  static State state;
  return state;
}

// An empty vector means no launch data. The image path is not cleared here.
const StateResetRegistrar kReset("launch data", [] { SetLaunchDataBytes({}); });

bool SameTextNoCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has. The
  // casts keep characters above 0x7F from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

u32 XamLoaderSetLaunchData(u32 data, u32 size) {
  system::CallLog::Record("XamLoaderSetLaunchData");
  // A refused call leaves the launch data stored earlier as it was.
  if (data == 0 || size == 0 || size > kMaxLaunchDataSize) {
    TOL_LOG_WARN(GetKitLogCategory(), "Launch data of {} bytes at {:08X} refused", size, data);
    return kErrorInvalidParameterCode;
  }
  std::vector<u8> bytes(size);
  memory::Read(bytes.data(), data, size);
  SetLaunchDataBytes(std::move(bytes));
  return 0;
}

u32 XamLoaderGetLaunchDataSize(be<u32>* size) {
  if (size == nullptr) {
    return kErrorInvalidParameterCode;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // Size 0 is written as well as the error, so the title never reads a stale count.
  if (s.launch_data.empty()) {
    *size = 0;
    return kErrorNotFound;
  }
  *size = static_cast<u32>(s.launch_data.size());
  return 0;
}

u32 XamLoaderGetLaunchData(u32 buffer, u32 size) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // Checked before the buffer, so a null buffer with nothing stored answers not found, not invalid
  // parameter.
  if (s.launch_data.empty()) {
    return kErrorNotFound;
  }
  if (buffer == 0) {
    return kErrorInvalidParameterCode;
  }
  // A short buffer gets the front part and still success: 64 bytes of room for 100 stored copies
  // 64.
  u32 n = std::min<u32>(size, static_cast<u32>(s.launch_data.size()));
  memory::Write(buffer, s.launch_data.data(), n);
  return 0;
}

std::vector<u8> GetLaunchData() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.launch_data;
}

void SetLaunchDataBytes(std::vector<u8> data) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.launch_data = std::move(data);
}

void SetTitleImagePath(std::string_view guest_path) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.image_path = std::string(guest_path);
}

std::string GetTitleImagePath() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.image_path;
}

bool IsTitleImagePath(std::string_view guest_path) {
  // A copy, so the lock is already released while the paths are compared.
  std::string own = GetTitleImagePath();
  if (own.empty() || guest_path.empty()) {
    return false;
  }
  // "game:\x" and "d:\x" name the same file; the console's file system
  // ignores case. A refused name names no file, not the title's.
  const std::string a = GuestPathToRelative(own);
  return !a.empty() && SameTextNoCase(a, GuestPathToRelative(guest_path));
}

// Never returns: each path throws, and the caller up the stack has to catch TitleExit. The flags
// only reach the log.
void XamLoaderLaunchTitle(std::optional<std::string> guest_path, u32 flags) {
  system::CallLog::Record("XamLoaderLaunchTitle");
  if (guest_path && IsTitleImagePath(*guest_path)) {
    TOL_LOG_INFO(GetKitLogCategory(), "Title relaunches itself ({})", *guest_path);
    throw system::TitleExit{true};
  }
  if (guest_path) {
    TOL_LOG_WARN(GetKitLogCategory(),
                 "Title asked to launch {} (flags {:08X}); only the title's own image can be "
                 "launched, so the title ends",
                 *guest_path, flags);
  } else {
    TOL_LOG_INFO(GetKitLogCategory(), "Title asked for the system shell (flags {:08X}); the title ends", flags);
  }
  throw system::TitleExit{false};
}

}  // namespace tol::kernel

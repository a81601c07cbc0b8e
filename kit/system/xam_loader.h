#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// The loader's launch data and title launches.
namespace tol::kernel {

// The loader keeps at most this many bytes of launch data.
inline constexpr u32 kMaxLaunchDataSize = 1024;

inline constexpr u32 kErrorInvalidParameterCode = 87;
inline constexpr u32 kErrorNotFound = 1168;

// Copies `size` bytes at guest `data` as the launch data handed to the next
// title (the same title when it relaunches itself). 87 when the size is 0,
// above the limit, or the data is missing.
u32 XamLoaderSetLaunchData(u32 data, u32 size);
// The size of the launch data this run received; 1168 when there is none.
u32 XamLoaderGetLaunchDataSize(be<u32>* size);
// Copies at most `size` bytes of it to guest `buffer`.
u32 XamLoaderGetLaunchData(u32 buffer, u32 size);

// Host side of the same data (the runtime carries it across a relaunch).
std::vector<u8> GetLaunchData();
void SetLaunchDataBytes(std::vector<u8> data);

// The guest path of the running title's image, as it was loaded.
void SetTitleImagePath(std::string_view guest_path);
std::string GetTitleImagePath();
// True when `guest_path` names the running title's image.
bool IsTitleImagePath(std::string_view guest_path);

// Ends the running title on the calling guest thread and never returns. A
// launch of the title's own image relaunches it through the runtime; any
// other target (another image, the system shell, no path) ends the title.
// Nothing outside the title's own image is ever started.
[[noreturn]] void XamLoaderLaunchTitle(std::optional<std::string> guest_path, u32 flags);

}  // namespace tol::kernel

namespace tol::system {

// Unwinds the title's main thread to the runtime, which ends or relaunches
// the title. Thrown only by the loader.
struct TitleExit {
  bool relaunch = false;
};

}  // namespace tol::system

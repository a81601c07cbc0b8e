#pragma once

// The one confinement rule for guest file names. The title names its files
// on the devices "game:\" and "d:\" (one device: the game data folder); a
// name without a device means the same; '\' and '/' both separate. ".",
// empty components and the device's case do not matter. "..", a rooted name
// without a device, unknown devices and characters no file name holds are
// refused, so no name reaches outside its folder. The platform layer's
// files and the kit's image loader both split names by it.

#include <string>
#include <string_view>
#include <vector>

namespace tol::system {

// Longest guest path, without its terminator.
inline constexpr size_t kMaxGuestPathLength = 259;

enum class GuestPathFault {
  kNone,
  kTooLong,
  kUnknownDevice,  // also a rooted name without a device, and ".."
  kInvalidName,
};

// The device-relative components of a guest name; on a fault, none.
GuestPathFault SplitGuestPathComponents(std::string_view guest, std::vector<std::string>& components);

}  // namespace tol::system

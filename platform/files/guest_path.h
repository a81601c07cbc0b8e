#pragma once

// Guest file names and the host files behind them. The title names its
// files on the devices "game:\" and "d:\" (one device: the game data
// folder); a name without a device means the same. Reads look in the
// user-data folder first, so a file the title wrote is read back from where
// it went; writes go to the user-data folder. Names match case-insensitively,
// as on the console's file system. "..", absolute host paths and unknown
// devices are refused, so no name reaches outside its folder: the rule of
// kit/system/guest_path_rule.h, which the kit's image loader shares.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"
#include "kit/system/guest_path_rule.h"

namespace platform_files {

// Longest guest path, without its terminator.
inline constexpr size_t kMaxGuestPath = tol::system::kMaxGuestPathLength;

enum class PathUse {
  kRead,   // an existing file or folder of either folder, the user-data one first
  kWrite,  // a file of the user-data folder, which may not exist yet
};

struct ResolvedPath {
  std::filesystem::path host;
  bool exists = false;
  // The folder that holds `host` exists (for writes: in the user-data folder).
  bool parentExists = false;
  // 0, or the platform error that refuses the name.
  tol::u32 error = 0;
  // The name is on a mounted content device: its files are written through
  // whole-file commits.
  bool committed = false;
};

// Content devices: "name:\..." names files below `host` while mounted,
// for reads and writes alike. Names match without regard to case; a second
// mount of a name replaces the first.
void MountDevice(std::string name, std::filesystem::path host);
// False when the name was not mounted.
bool UnmountDevice(std::string_view name);
// The host folder of a mounted device; empty when none.
std::filesystem::path MountedDevice(std::string_view name);

// The device-relative components of a guest name, checked; the error (as
// above) when the name is refused.
tol::u32 SplitGuestPath(std::string_view guest, std::vector<std::string>& components);

ResolvedPath ResolveGuestPath(std::string_view guest, PathUse use);

// Finds `components` below `root`, each matched case-insensitively when its
// exact spelling is absent. A missing last component gives its path as
// spelled, exists false.
ResolvedPath LocateUnder(const std::filesystem::path& root, const std::vector<std::string>& components);

// The console's wildcards: '*' any run, '?' one character; ASCII case ignored.
bool MatchWildcard(std::string_view pattern, std::string_view name);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform_files

#pragma once

// The platform layer's directory search over the game data folder: a
// search pattern of guest form ("game:\dir\*", "d:\dir\*.scn") lists the
// matching entries of that folder, one find-data record at a time. Paths
// stay inside the game data folder: absolute paths and ".." are refused.

#include <filesystem>
#include <type_traits>

#include "kit/core/guest_memory.h"

namespace platform {

// The find-data record the search fills, in the platform's layout.
struct FindData {
  tol::be<tol::u32> attributes;  // +0: 0x10 for a directory
  tol::u8 times[24];             // +4: not kept
  tol::be<tol::u32> sizeHigh;    // +28
  tol::be<tol::u32> sizeLow;     // +32
  tol::be<tol::u32> reserved[2];  // +36
  char name[260];                 // +44: NUL-terminated
  char shortName[14];             // +304
  tol::u8 padding[2];             // +318
};
static_assert(sizeof(FindData) == 320);
static_assert(offsetof(FindData, name) == 44);
static_assert(std::is_trivially_copyable_v<FindData>);

inline constexpr tol::u32 kFileAttributeDirectory = 0x10;
inline constexpr tol::u32 kInvalidFindHandle = 0xFFFFFFFF;

// The folder the searches are confined to; by default the game data
// folder flag.
void SetGameDataFolder(std::filesystem::path folder);
std::filesystem::path GameDataFolder();

}  // namespace platform

// The search handle, or -1 when nothing matches or the pattern is refused.
tol::u32 PlatformFindFirstFile(tol::u32 pattern, tol::u32 find_data);
// Nonzero while entries remain (the next one is then in the record).
tol::u32 PlatformFindNextFile(tol::u32 handle, tol::u32 find_data);
// Ends a search; nonzero when the handle was one.
tol::u32 PlatformCloseHandle(tol::u32 handle);

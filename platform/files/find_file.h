#pragma once

// Directory search over the game data folder, as the file browser uses it:
// the platform file layer's folder search (platform_files.h), whose guest
// patterns ("game:\dir\*", "d:\dir\*.scn") stay inside the game data folder.

#include <filesystem>

#include "platform/files/platform_files.h"

namespace platform {

using FindData = PlatformFindData;
using ::kFileAttributeDirectory;
inline constexpr tol::u32 kInvalidFindHandle = kInvalidHandleValue;

// The folder the searches are confined to: the kit's game data root.
void SetGameDataFolder(std::filesystem::path folder);
std::filesystem::path GameDataFolder();

}  // namespace platform

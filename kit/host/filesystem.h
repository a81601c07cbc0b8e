#pragma once

#include <filesystem>

namespace tol::filesystem {

// Folder of the running executable.
std::filesystem::path GetExecutableFolder();
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path GetUserFolder();

}  // namespace tol::filesystem

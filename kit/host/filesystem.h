#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tol::filesystem {

// Folder of the running executable.
std::filesystem::path GetExecutableFolder();
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share.
std::filesystem::path GetUserFolder();

// Replaces the file's contents so that a crash at any point leaves either
// the old contents or the new ones: a temporary file beside it is written,
// flushed to the disk and renamed over it. A symbolic link is followed, so
// its target is replaced. False, with the reason in `error`, when any step
// fails; the file is then untouched and no temporary file is left.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents, std::string& error);

}  // namespace tol::filesystem

#pragma once

// The host folders behind the title's file devices: the game data folder,
// which the title reads, and the user-data folder, which takes its writes.
// The runtime sets them when it is constructed; tests set their own. Empty
// until set, and cleared for each fresh address space.

#include <filesystem>

namespace tol::system {

void SetFileRoots(std::filesystem::path game_data_root, std::filesystem::path user_data_root);
std::filesystem::path GameDataRoot();
std::filesystem::path UserDataRoot();

}  // namespace tol::system

/*
 * Forwards the search folder to the kit's file roots and hands the user data root back as it was.
 */
#include "platform/files/find_file.h"

#include "kit/system/file_roots.h"

namespace platform {

void SetGameDataFolder(std::filesystem::path folder) {
  tol::system::SetFileRoots(std::move(folder), tol::system::UserDataRoot());
}

std::filesystem::path GameDataFolder() { return tol::system::GameDataRoot(); }

}  // namespace platform

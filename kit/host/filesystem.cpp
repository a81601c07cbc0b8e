#include "kit/host/filesystem.h"

#include <cstdlib>
#include <system_error>

namespace tol::filesystem {

std::filesystem::path GetExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::filesystem::current_path(ec);
  }
  return exe.parent_path();
}

std::filesystem::path GetUserFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return xdg;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec);
}

}  // namespace tol::filesystem

/*
 * Locates the program's folder and the user's data folder, and swaps a file's contents in one
 * step. ReplaceFileContents resolves the target, hands the open temporary file to WriteAll, syncs
 * it and only then renames it over the target. That order matters: a rename ahead of the sync
 * could leave the new name on data that a crash loses.
 */
#include "kit/host/filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace tol::filesystem {

// On Linux /proc/self/exe is a link to the running binary. When it cannot be read, the working
// directory stands in.
std::filesystem::path GetExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    return std::filesystem::current_path(ec);
  }
  return exe.parent_path();
}

std::filesystem::path GetUserFolder() {
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    return xdg;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec);
}

namespace {

std::string ErrnoText() { return std::strerror(errno); }

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    // write may take fewer bytes than asked. After 4096 of 10000 bytes, the loop goes on with the
    // remaining 5904.
    contents.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool ReplaceFileContents(const std::filesystem::path& path, std::string_view contents, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    // A rename onto the link's own path would replace the link and leave its target as it was.
    target = fs::canonical(path, ec);
    if (ec) {
      error = fmt::format("cannot follow the link {}: {}", path.string(), ec.message());
      return false;
    }
  }
  // The file keeps its permissions; a new one gets the usual ones.
  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      error = fmt::format("{} is not a regular file", target.string());
      return false;
    }
    mode = existing.st_mode & 07777;
  }
  // Beside the file, so that the rename stays on one file system.
  fs::path temporary = target;
  temporary += fmt::format(".tmp-{}", ::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = fmt::format("cannot create {}: {}", temporary.string(), ErrnoText());
    return false;
  }
  bool written = WriteAll(fd, contents) && ::fsync(fd) == 0;
  // The reason is kept before close and the later calls can change errno.
  std::string write_error = written ? std::string() : ErrnoText();
  if (::close(fd) != 0 && written) {
    written = false;
    write_error = ErrnoText();
  }
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    if (written) {
      write_error = ErrnoText();
    }
    error = fmt::format("cannot write {}: {}", target.string(), write_error);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // The new contents are already in place here, so a folder that cannot be opened or synced does
  // not turn the result into a failure.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace tol::filesystem

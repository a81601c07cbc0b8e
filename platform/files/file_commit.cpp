/*
 * Replaces files as a whole by writing a copy beside them and renaming it over the original. Open
 * hands out one shared object per path from a table of weak references, WriteFd starts the copy on
 * the first write, SyncCopy makes its bytes durable and Commit puts it in place. Commit then
 * queues the folder on a background worker, and FlushFolderSyncs waits until that worker is idle.
 * Callers hold the object's own lock around the descriptors, while the table has a separate lock.
 * CommitWholeFile runs the entire sequence for one block of bytes.
 */
#include "platform/files/file_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kit/host/logging.h"
#include "platform/files/files_log.h"
#include "platform/files/platform_files.h"

namespace platform_files {

namespace {

namespace fs = std::filesystem;
using tol::u32;

// Guards the table below. The destructor of CommittedFile takes this lock too, so the last
// reference to a file must not be released while holding it.
std::mutex g_open_lock;
// Weak references let a file close with its last handle. Keys are the paths as passed in, without
// normalisation, so sharing depends on the same spelling.
std::map<fs::path, std::weak_ptr<CommittedFile>> g_open;

u32 ErrorOf(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOSPC:
    case EIO:
      return kErrorWriteFault;
    default:
      return kErrorAccessDenied;
  }
}

fs::path WithSuffix(const fs::path& p, const char* suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

// Copies from the start to the end of the file with explicit offsets, leaving the position of both
// descriptors alone. A file of 150000 bytes takes reads of 65536, 65536 and 18928, then one of 0
// that ends the loop. The inner loop is needed because a write may take fewer bytes than asked.
bool CopyAll(int from, int to) {
  std::vector<char> buffer(64 << 10);
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(from, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    ssize_t done = 0;
    while (done < n) {
      ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<size_t>(n - done), offset + done);
      if (w < 0 && errno == EINTR) {
        continue;
      }
      if (w <= 0) {
        return false;
      }
      done += w;
    }
    offset += n;
  }
}

// Renames and new names live in the folder, so syncing the file alone does not make them durable.
bool SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Folder syncs of commits run behind the close on one worker: the copy is
// synced before its rename, so a crash before the folder sync leaves the
// file before, never a torn one. Unmounting a device waits for them.
class FolderSyncer {
 public:
  // The worker leaves its loop only when nothing is pending, so folders already queued are still
  // synced before the join returns.
  ~FolderSyncer() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
      worker_.join();
    }
  }

  void Queue(const fs::path& folder) {
    {
      std::lock_guard guard(lock_);
      pending_.insert(folder);
      // The thread starts with the first commit. It waits for the lock held here, so it sees the
      // folder just inserted.
      if (!worker_.joinable()) {
        worker_ = std::thread([this] { Run(); });
      }
    }
    wake_.notify_one();
  }

  void Flush() {
    std::unique_lock guard(lock_);
    // Both conditions are needed: the worker takes a folder out of the set before syncing it, and
    // during that time only busy_ shows that work remains.
    idle_.wait(guard, [this] { return pending_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stop_ || !pending_.empty(); });
      if (pending_.empty()) {
        return;
      }
      const fs::path folder = *pending_.begin();
      // Removed before the sync, not after, so that a commit in the same folder during the sync
      // queues it again. Commits that arrive before the worker gets here share one sync.
      pending_.erase(pending_.begin());
      busy_ = true;
      // At exit the log may be gone already.
      const bool quiet = stop_;
      // The lock is released for the slow sync so that closes can keep queueing folders.
      guard.unlock();
      const bool ok = SyncFolder(folder);
      const int error = errno;
      if (!ok && !quiet) {
        TOL_LOG_WARN(FilesLog(), "Cannot sync the folder {}: {}", folder.string(), std::strerror(error));
      }
      guard.lock();
      busy_ = false;
      if (pending_.empty()) {
        idle_.notify_all();
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::set<fs::path> pending_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread worker_;
};

FolderSyncer& Syncer() {
  static FolderSyncer syncer;
  return syncer;
}

}  // namespace

void FlushFolderSyncs() { Syncer().Flush(); }

std::shared_ptr<CommittedFile> CommittedFile::Open(const fs::path& target, bool create, u32* error) {
  std::lock_guard guard(g_open_lock);
  if (auto it = g_open.find(target); it != g_open.end()) {
    // The entry may outlive its object for a moment, between the last release and the destructor's
    // clean-up. The lock then gives null and a new object is made below.
    if (std::shared_ptr<CommittedFile> open = it->second.lock()) {
      return open;
    }
  }
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    // A new file starts empty; its content arrives with the first commit.
    int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (made >= 0) {
      ::close(made);
      // Makes the new name itself durable; the result is not checked, so a failed sync does not
      // fail the open.
      SyncFolder(target.parent_path());
      fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    }
  }
  if (fd < 0) {
    *error = ErrorOf(errno);
    return nullptr;
  }
  std::shared_ptr<CommittedFile> file(new CommittedFile(target));
  file->file_fd_ = fd;
  g_open[target] = file;
  return file;
}

CommittedFile::~CommittedFile() {
  if (copy_fd_ >= 0) {
    ::close(copy_fd_);
  }
  if (file_fd_ >= 0) {
    ::close(file_fd_);
  }
  std::lock_guard guard(g_open_lock);
  // The path may have been opened again before this destructor got the lock. The entry then
  // belongs to the new object, is not expired, and must stay.
  if (auto it = g_open.find(target_); it != g_open.end() && it->second.expired()) {
    g_open.erase(it);
  }
}

// Callers hold lock(). The copy is marked dirty before the descriptor is handed out, because the
// writes happen outside this class and would otherwise go unnoticed by SyncCopy.
int CommittedFile::WriteFd(bool truncate, u32* error) {
  if (copy_fd_ >= 0) {
    if (truncate && ::ftruncate(copy_fd_, 0) != 0) {
      *error = ErrorOf(errno);
      return -1;
    }
    dirty_ = true;
    return copy_fd_;
  }
  const fs::path copy = WithSuffix(target_, kPendingSuffix);
  // O_TRUNC discards whatever an earlier run left under the name. The copy is opened for reading
  // as well because ReadFd returns it while it is pending, and after a commit it serves as the
  // file.
  int fd = ::open(copy.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = ErrorOf(errno);
    TOL_LOG_WARN(FilesLog(), "Cannot start the copy {}: {}", copy.string(), std::strerror(errno));
    return -1;
  }
  if (!truncate && !CopyAll(file_fd_, fd)) {
    *error = ErrorOf(errno);
    TOL_LOG_WARN(FilesLog(), "Cannot copy {} to {}: {}", target_.string(), copy.string(), std::strerror(errno));
    ::close(fd);
    ::unlink(copy.c_str());
    return -1;
  }
  copy_fd_ = fd;
  dirty_ = true;
  return fd;
}

bool CommittedFile::SyncCopy() {
  if (copy_fd_ < 0 || !dirty_) {
    return true;
  }
  if (::fsync(copy_fd_) != 0) {
    return false;
  }
  // Cleared only on success, so after a failed sync the next call tries again.
  dirty_ = false;
  return true;
}

u32 CommittedFile::Commit() {
  if (copy_fd_ < 0) {
    return 0;
  }
  const fs::path copy = WithSuffix(target_, kPendingSuffix);
  const fs::path previous = WithSuffix(target_, kPreviousSuffix);
  if (!SyncCopy()) {
    const u32 error = ErrorOf(errno);
    TOL_LOG_WARN(FilesLog(), "Cannot sync {}: {}", copy.string(), std::strerror(errno));
    return error;
  }
  // The file before stays reachable as .prev; linking keeps the file itself
  // in place until the rename replaces it in one step. An empty file before
  // is what opening a new file leaves: there is nothing to go back to, and
  // a .prev from an earlier file of the name stays as it is.
  struct stat before {};
  // When the size cannot be read the file counts as having bytes, which errs on the side of
  // keeping it.
  const bool had_bytes = ::fstat(file_fd_, &before) != 0 || before.st_size > 0;
  // link refuses a name that exists, hence the unlink first. Failures in this chain are logged but
  // do not stop the commit: a missing .prev is accepted, a lost write is not.
  if (!had_bytes) {
  } else if (::unlink(previous.c_str()) != 0 && errno != ENOENT) {
    TOL_LOG_WARN(FilesLog(), "Cannot remove {}: {}", previous.string(), std::strerror(errno));
  } else if (::link(target_.c_str(), previous.c_str()) != 0 && errno != ENOENT) {
    TOL_LOG_WARN(FilesLog(), "Cannot keep {} as {}: {}", target_.string(), previous.string(), std::strerror(errno));
  }
  if (::rename(copy.c_str(), target_.c_str()) != 0) {
    const u32 error = ErrorOf(errno);
    TOL_LOG_WARN(FilesLog(), "Cannot commit {} over {}: {}", copy.string(), target_.string(), std::strerror(errno));
    return error;
  }
  Syncer().Queue(target_.parent_path());
  ::close(file_fd_);
  // The descriptor follows the file through the rename, so the former copy now is the file under
  // the target name. Other handles sharing this object read the new bytes without reopening.
  file_fd_ = copy_fd_;
  copy_fd_ = -1;
  return 0;
}

// Tries ".damaged", then ".damaged2" and so on up to ".damaged100". Only a taken name moves on to
// the next; other errors end the search. If the old name cannot be removed after linking, the new
// link is taken back, so the file does not stay under two names.
std::optional<fs::path> KeepDamagedAside(const fs::path& target, u32* error) {
  for (u32 n = 1; n <= kDamagedCopies; ++n) {
    const fs::path aside = n == 1 ? WithSuffix(target, kDamagedSuffix)
                                  : WithSuffix(target, fmt::format("{}{}", kDamagedSuffix, n).c_str());
    // A link never replaces a name that is taken, so an earlier damaged
    // copy is never lost, even to another writer racing for the name.
    if (::link(target.c_str(), aside.c_str()) == 0) {
      if (::unlink(target.c_str()) != 0) {
        const int cause = errno;
        ::unlink(aside.c_str());
        *error = ErrorOf(cause);
        return std::nullopt;
      }
      SyncFolder(target.parent_path());
      return aside;
    }
    if (errno != EEXIST) {
      *error = ErrorOf(errno);
      return std::nullopt;
    }
  }
  *error = kErrorAccessDenied;
  return std::nullopt;
}

u32 CommitWholeFile(const fs::path& target, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  u32 error = 0;
  auto file = CommittedFile::Open(target, true, &error);
  if (file == nullptr) {
    return error;
  }
  // Declared after the file so that it is destroyed first: the mutex lives inside the object and
  // must be unlocked before the last reference goes.
  std::lock_guard guard(file->lock());
  const int fd = file->WriteFd(true, &error);
  if (fd < 0) {
    return error;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return kErrorWriteFault;
    }
    done += static_cast<size_t>(n);
  }
  const u32 answer = file->Commit();
  // The host's own files are few and small: their commit is whole when it answers.
  FlushFolderSyncs();
  return answer;
}

// Removing only the last extension maps "save.dat.tmp" to "save.dat", the key to look up. The
// table lock is held from the check through the removal, so no handle can open the target in
// between. A folder that cannot be read yields 0.
u32 RemoveStaleCopies(const fs::path& folder) {
  u32 removed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == kPendingSuffix && it->is_regular_file(ec)) {
      std::lock_guard guard(g_open_lock);
      fs::path target = p;
      target.replace_extension();
      if (auto open = g_open.find(target); open != g_open.end() && !open->second.expired()) {
        continue;  // the pending copy of a file still open
      }
      if (fs::remove(p, ec)) {
        ++removed;
      }
    }
  }
  return removed;
}

}  // namespace platform_files

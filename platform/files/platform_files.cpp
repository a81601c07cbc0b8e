/*
 * Gives the guest its file calls over host descriptors. An open or a search resolves the guest
 * name and puts an object in one handle table; later calls look it up and share its ownership, so
 * a close on another thread cannot free it in mid-use. Transfers run on the caller's thread,
 * except those with a request record on an overlapped handle, which one worker serves in order.
 * Files on content devices are written to a pending copy, and the commit made at close runs on
 * that same worker. Guest calls that fail set the last error.
 */
#include "platform/files/platform_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/system/file_roots.h"
#include "platform/files/file_commit.h"
#include "platform/files/files_log.h"
#include "platform/files/guest_path.h"
#include "platform/os/last_error.h"
#include "platform/os/platform_sync.h"

namespace {

namespace fs = std::filesystem;
using platform_files::PathUse;
using platform_files::ResolvedPath;
using tol::s32;
using tol::s64;
using tol::u32;
using tol::u64;
using tol::u8;

// One open file. The descriptor closes when the last owner lets go, which may be a queued transfer
// rather than the handle table.
struct FileObject {
  ~FileObject() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  int fd = -1;
  bool readable = false;
  bool writable = false;
  bool overlapped = false;
  // Used by transfers without a request record and by seeks; a request brings its own offset.
  u64 position = 0;
  // The name as the guest gave it, for log messages.
  std::string name;
  // A file of a committed folder: its descriptors are there, not in `fd`.
  std::shared_ptr<platform_files::CommittedFile> commit;
  // The open emptied the file: the first write starts an empty copy.
  bool truncate = false;
  // Something was written through this handle, so its close commits.
  std::atomic<bool> wrote{false};
};

struct FindEntry {
  std::string name;
  bool directory = false;
  u64 size = 0;
};

// A search is a snapshot made by the first call. `next` is the index of the entry the following
// call hands out, so later changes on disk do not disturb it.
struct FindObject {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

// Files, searches, and the objects other platform layers open under a
// handle of the same table (so that PlatformCloseHandle ends them too).
using HandleObject = std::variant<std::shared_ptr<FileObject>, std::shared_ptr<FindObject>, std::shared_ptr<void>>;

// `bytes` tells what was moved even when the status is a failure.
struct Outcome {
  u32 status;
  u32 bytes;
  u32 error;  // last error for a failed status
};

// Holds what the worker needs, copied when the call is made. Its share in the file keeps the
// descriptor open if the guest closes the handle before the transfer runs.
struct Transfer {
  std::shared_ptr<FileObject> file;
  u32 buffer;
  u32 count;
  u64 offset;
  // The guest address of the record, which is also its key in the in-flight set; 0 for a job.
  u32 request;
  bool write;
  // A job of its own instead (a commit), with no request record: it runs in
  // order after the transfers queued before it.
  std::function<void()> job;
};

// The host transfer between a guest buffer and the descriptor, split where
// the guest range crosses into the shifted top range.
Outcome RunTransferOn(int fd, const FileObject& file, u32 buffer, u32 count, u64 offset, bool write) {
  // pread and pwrite may move less than asked, so the loop goes on from `done` until the count is
  // met or the file ends.
  u32 done = 0;
  while (done < count) {
    u32 address = buffer + done;
    u32 piece = count - done;
    // Host addresses do not run on across the start of the high range, so a piece must end there.
    // A buffer 0x100 bytes below it with a count of 0x300 goes in pieces of 0x100 and 0x200. The
    // sum is taken in 64 bits because it could wrap in 32.
    if (address < tol::layout::kHighRangeStart && u64{address} + piece > tol::layout::kHighRangeStart) {
      piece = tol::layout::kHighRangeStart - address;
    }
    u8* host = tol::memory::TranslateRaw(address);
    ssize_t n = write ? ::pwrite(fd, host, piece, static_cast<off_t>(offset + done))
                      : ::pread(fd, host, piece, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) {
        // A signal came before anything was moved; the same piece is tried again.
        continue;
      }
      TOL_LOG_WARN(FilesLog(), "{} of {} bytes at {} of {} failed: {}", write ? "Write" : "Read", piece, offset + done,
                   file.name, std::strerror(errno));
      return {kStatusUnsuccessful, done, write ? kErrorWriteFault : kErrorReadFault};
    }
    if (n == 0) {
      break;  // end of file
    }
    done += static_cast<u32>(n);
  }
  // Only a read that got nothing counts as end of file. With 100 bytes asked for and 40 left, the
  // result is success with 40.
  if (!write && done == 0 && count > 0) {
    return {kStatusEndOfFile, 0, kErrorHandleEof};
  }
  return {kStatusSuccess, done, 0};
}

// A file of a committed folder writes into its pending copy and syncs it
// before the write counts as done.
Outcome RunTransfer(FileObject& file, u32 buffer, u32 count, u64 offset, bool write) {
  if (file.commit == nullptr) {
    return RunTransferOn(file.fd, file, buffer, count, offset, write);
  }
  platform_files::CommittedFile& c = *file.commit;
  // Held over both the choice of descriptor and the transfer, since a commit takes the same lock
  // and must not come between them.
  std::lock_guard guard(c.lock());
  if (!write) {
    // A truncating open only sets a flag, so until the first write makes a copy this read has to
    // answer as an empty file would.
    if (file.truncate && !c.HasPendingCopy()) {
      return count > 0 ? Outcome{kStatusEndOfFile, 0, kErrorHandleEof} : Outcome{kStatusSuccess, 0, 0};
    }
    return RunTransferOn(c.ReadFd(), file, buffer, count, offset, false);
  }
  u32 error = 0;
  const int fd = c.WriteFd(file.truncate, &error);
  // The request for an empty copy is used up; later writes must go on in the same copy.
  file.truncate = false;
  if (fd < 0) {
    return {kStatusUnsuccessful, 0, error};
  }
  // Set once the copy is there, whether or not the transfer succeeds. The close reads it to decide
  // on a commit.
  file.wrote = true;
  Outcome outcome = RunTransferOn(fd, file, buffer, count, offset, true);
  if (outcome.status == kStatusSuccess && !c.SyncCopy()) {
    TOL_LOG_WARN(FilesLog(), "Cannot sync the copy of {}: {}", file.name, std::strerror(errno));
    return {kStatusUnsuccessful, outcome.bytes, kErrorWriteFault};
  }
  return outcome;
}

// The descriptor that tells the file's size now.
struct SizeFd {
  // The caller keeps this while it uses `fd`, so a commit cannot come in between. For a plain file
  // it owns no lock.
  std::unique_lock<std::mutex> guard;
  int fd;
};
SizeFd CurrentFd(FileObject& file) {
  if (file.commit == nullptr) {
    return {std::unique_lock<std::mutex>(), file.fd};
  }
  std::unique_lock guard(file.commit->lock());
  // -2 marks a file emptied by its open that has no copy yet, and stays apart from -1, the usual
  // invalid descriptor.
  const int fd = file.truncate && !file.commit->HasPendingCopy() ? -2 : file.commit->ReadFd();
  return {std::move(guard), fd};
}

// Returns 0 or an error as fstat does. For an emptied file the whole record is zero, its times as
// well as its size.
int FileSizeOf(FileObject& file, struct stat* st) {
  SizeFd current = CurrentFd(file);
  if (current.fd == -2) {
    *st = {};
    return 0;  // emptied by its open, nothing written yet
  }
  return ::fstat(current.fd, st);
}

// The guest may poll this word while the worker stores to it, so access goes through an atomic. It
// holds the guest's byte order, and callers swap it.
std::atomic_ref<u32> StatusWord(u32 request) { return std::atomic_ref<u32>(*tol::memory::Translate<u32>(request)); }

// The acquire load pairs with the release store in CompleteRequest: once a final status is seen,
// the count behind it may be read.
u32 ReadStatus(u32 request) { return tol::ByteSwap(StatusWord(request).load(std::memory_order_acquire)); }

// The count first, then the status with release order: a reader that sees
// the status complete sees the data and the count.
void CompleteRequest(u32 request, const Outcome& outcome) {
  tol::memory::Store<u32>(request + 4, outcome.bytes);
  StatusWord(request).store(tol::ByteSwap(outcome.status), std::memory_order_release);
}

// Holds the handle table and the transfer queue, each under a lock of its own. No method holds
// both locks at once, so there is no lock order to keep.
class FileState {
 public:
  FileState() = default;
  // The worker works off what is queued before it ends, unless the queue is held. The join keeps
  // the members alive until it is done with them.
  ~FileState() {
    {
      std::lock_guard guard(queue_lock_);
      stop_ = true;
    }
    queue_cv_.notify_all();
    if (worker_.joinable()) {
      worker_.join();
    }
  }

  // Handles count up in steps of 4: 0x1000, 0x1004, 0x1008. A close does not set the counter back,
  // so a stale handle is not taken for a newer file.
  u32 Add(HandleObject object) {
    std::lock_guard guard(handle_lock_);
    u32 handle = next_handle_;
    next_handle_ += 4;
    handles_.emplace(handle, std::move(object));
    return handle;
  }

  // Returns a copy of the shared pointer, so the object outlives a removal by another thread.
  std::optional<HandleObject> Get(u32 handle) {
    std::lock_guard guard(handle_lock_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
      return std::nullopt;
    }
    return it->second;
  }

  u32 Count() {
    std::lock_guard guard(handle_lock_);
    return static_cast<u32>(handles_.size());
  }

  // Drops the table's share alone; a queued transfer keeps its file open.
  bool Remove(u32 handle) {
    std::lock_guard guard(handle_lock_);
    return handles_.erase(handle) != 0;
  }

  // False when a transfer with the same record is still in flight.
  bool Queue(Transfer transfer) {
    {
      std::lock_guard guard(queue_lock_);
      // The insert is test and entry in one step under the lock, so two threads cannot both queue
      // one record. Jobs have request 0 and are not tracked.
      if (transfer.request != 0 && !in_flight_.insert(transfer.request).second) {
        return false;
      }
      // The thread starts with the first entry, so a run without queued work has none.
      if (!worker_.joinable()) {
        worker_ = std::thread([this] { Work(); });
      }
      queue_.push_back(std::move(transfer));
    }
    queue_cv_.notify_one();
    return true;
  }

  bool InFlight(u32 request) {
    std::lock_guard guard(queue_lock_);
    return in_flight_.contains(request);
  }

  // Waits until the request is no longer in flight; false when it never was.
  bool WaitFor(u32 request) {
    std::unique_lock guard(queue_lock_);
    if (!in_flight_.contains(request)) {
      return false;
    }
    // The set is the test here rather than the status word, because guest memory can hold a
    // pending status that no transfer will ever clear.
    done_cv_.wait(guard, [&] { return !in_flight_.contains(request); });
    return true;
  }

  // Looks at request records only; a close waits for its own job through a promise.
  void Drain() {
    std::unique_lock guard(queue_lock_);
    done_cv_.wait(guard, [&] { return in_flight_.empty(); });
  }

  // Keeps the worker from taking the next entry; one that is already running goes on to its end.
  void Hold(bool hold) {
    {
      std::lock_guard guard(queue_lock_);
      held_ = hold;
    }
    queue_cv_.notify_all();
  }

  void Reset() {
    // The hold must go first, as a held queue would leave Drain waiting for ever. The handles go
    // last, when no request is using their files.
    Hold(false);
    Drain();
    std::lock_guard guard(handle_lock_);
    handles_.clear();
    next_handle_ = kFirstHandle;
  }

 private:
  static constexpr u32 kFirstHandle = 0x1000;

  void Work() {
    std::unique_lock guard(queue_lock_);
    for (;;) {
      queue_cv_.wait(guard, [&] { return stop_ || (!held_ && !queue_.empty()); });
      // Waking with an empty or held queue can only mean a stop. A stop with entries left in a
      // queue that is not held works them off first.
      if (queue_.empty() || held_) {
        return;
      }
      Transfer t = std::move(queue_.front());
      queue_.pop_front();
      // The disk work runs without the lock, so other calls can queue and poll meanwhile.
      guard.unlock();
      if (t.job) {
        t.job();
        guard.lock();
        continue;
      }
      Outcome outcome = RunTransfer(*t.file, t.buffer, t.count, t.offset, t.write);
      // If the handle is closed already, this closes the descriptor before the guest can see the
      // request as done.
      t.file.reset();
      // Completed and no longer in flight in one step: a caller that sees
      // the status may reuse the record at once.
      guard.lock();
      CompleteRequest(t.request, outcome);
      in_flight_.erase(t.request);
      done_cv_.notify_all();
    }
  }

  std::mutex handle_lock_;
  std::map<u32, HandleObject> handles_;
  u32 next_handle_ = kFirstHandle;

  std::mutex queue_lock_;
  std::condition_variable queue_cv_;
  std::condition_variable done_cv_;
  std::deque<Transfer> queue_;
  // Records from the moment they are queued until their status is written.
  std::unordered_set<u32> in_flight_;
  bool stop_ = false;
  bool held_ = false;
  std::thread worker_;
};

// Built on first use, so start-up code in any file may call it.
FileState& State() {
  static FileState state;
  return state;
}

const tol::StateResetRegistrar kReset("platform files", [] { State().Reset(); });

// The default result suits calls that return 1 for success; those that return a handle, size or
// position pass their own failing value.
u32 Fail(u32 error, u32 result = 0) {
  PlatformSetLastError(error);
  return result;
}

// A zero-terminated guest text of at most `limit` characters.
std::optional<std::string> ReadGuestText(u32 address, size_t limit) {
  if (address == 0) {
    return std::nullopt;
  }
  std::string text;
  // Runs limit + 1 times, because a text of exactly `limit` characters still needs its terminator
  // read. A longer text and a null address both give nullopt, so a caller that must tell them
  // apart tests the address.
  for (size_t i = 0; i <= limit; ++i) {
    char c = static_cast<char>(tol::memory::Load<tol::u8>(address + static_cast<u32>(i)));
    if (c == 0) {
      return text;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

// The range may end at 4 GiB but not pass it: 0xFFFFFF00 with 0x100 bytes is accepted and with
// 0x101 is not. In 32 bits the first sum would wrap to 0. A count of 0 accepts even a null buffer.
bool GuestRangeValid(u32 buffer, u32 count) {
  return count == 0 || (buffer != 0 && u64{buffer} + count <= 0x100000000ull);
}

// Null for an unknown handle and also for one that names a search or another layer's object.
std::shared_ptr<FileObject> GetFile(u32 handle) {
  std::optional<HandleObject> object = State().Get(handle);
  if (!object) {
    return nullptr;
  }
  auto* file = std::get_if<std::shared_ptr<FileObject>>(&*object);
  return file ? *file : nullptr;
}

bool IsDirectory(const fs::path& p);

u32 OpenCommitted(const fs::path& host, bool create, bool truncate, const std::string& name, bool readable,
                  bool writable, bool overlapped) {
  if (IsDirectory(host)) {
    return Fail(kErrorAccessDenied, kInvalidHandleValue);
  }
  u32 error = 0;
  auto commit = platform_files::CommittedFile::Open(host, create, &error);
  if (commit == nullptr) {
    return Fail(error, kInvalidHandleValue);
  }
  auto file = std::make_shared<FileObject>();
  file->commit = std::move(commit);
  // Only noted here; RunTransfer acts on it at the first write.
  file->truncate = truncate;
  file->readable = readable;
  file->writable = writable;
  file->overlapped = overlapped;
  file->name = name;
  return State().Add(std::move(file));
}

u32 OpenHost(const fs::path& host, int flags, const std::string& name, bool readable, bool writable, bool overlapped) {
  // O_CLOEXEC keeps the descriptor out of programs the process starts. The mode matters only when
  // the flags hold O_CREAT.
  int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    u32 error = (errno == ENOENT) ? kErrorFileNotFound : kErrorAccessDenied;
    return Fail(error, kInvalidHandleValue);
  }
  struct stat st {};
  // open accepts a folder for reading, so the kind is checked on the descriptor itself. That also
  // covers a folder that appeared after the caller looked at the path.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Fail(kErrorAccessDenied, kInvalidHandleValue);
  }
  auto file = std::make_shared<FileObject>();
  file->fd = fd;
  file->readable = readable;
  file->writable = writable;
  file->overlapped = overlapped;
  file->name = name;
  return State().Add(std::move(file));
}

bool IsDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// There are three ways through. A record on an overlapped handle queues the transfer; a record on
// another handle runs it here at the record's offset; no record runs it here at the file position,
// even on an overlapped handle.
u32 DoTransfer(u32 handle, u32 buffer, u32 count, u32 bytes, u32 request, bool write) {
  std::shared_ptr<FileObject> file = GetFile(handle);
  if (!file) {
    return Fail(kErrorInvalidHandle);
  }
  if (write ? !file->writable : !file->readable) {
    return Fail(kErrorAccessDenied);
  }
  if (!GuestRangeValid(buffer, count)) {
    return Fail(kErrorInvalidParameter);
  }
  if (request != 0) {
    auto& r = *tol::memory::Translate<PlatformAsyncRequest>(request);
    // High 1 and low 0x10 make the offset 0x100000010.
    u64 offset = (u64{r.offsetHigh} << 32) | r.offsetLow;
    if (file->overlapped) {
      // One record carries one transfer at a time.
      if (State().InFlight(request)) {
        return Fail(kErrorInvalidParameter);
      }
      // The record may be changed only after the check above, since a transfer in flight still
      // owns it.
      r.detail = 0;
      // Pending has to be stored before the transfer is queued: the worker may finish at once, and
      // a later store would cover its final status.
      StatusWord(request).store(tol::ByteSwap(kStatusPending), std::memory_order_release);
      // Queue checks again under its lock, as another thread may have sent the same record since
      // the first check.
      if (!State().Queue({std::move(file), buffer, count, offset, request, write, {}})) {
        return Fail(kErrorInvalidParameter);
      }
      // A queued transfer returns 0 with its own error code and leaves `bytes` unwritten; the
      // guest asks for the count later.
      return Fail(kErrorIoPending);
    }
    Outcome outcome = RunTransfer(*file, buffer, count, offset, write);
    CompleteRequest(request, outcome);
    if (bytes != 0) {
      tol::memory::Store<u32>(bytes, outcome.bytes);
    }
    // End of file is a failure on this path, unlike the plain read below.
    if (outcome.status != kStatusSuccess) {
      return Fail(outcome.error);
    }
    return 1;
  }
  Outcome outcome = RunTransfer(*file, buffer, count, file->position, write);
  // Moves on by what got through, also when the transfer failed part of the way.
  file->position += outcome.bytes;
  if (bytes != 0) {
    tol::memory::Store<u32>(bytes, outcome.bytes);
  }
  // A plain read at the end of the file succeeds with no bytes.
  if (outcome.status == kStatusEndOfFile) {
    return 1;
  }
  if (outcome.status != kStatusSuccess) {
    return Fail(outcome.error);
  }
  return 1;
}

// The folder part and the wildcard part of a search pattern.
void SplitPattern(const std::string& pattern, std::string& folder, std::string& wildcard) {
  // The separator stays with the folder: "game:\dir\*.scn" gives "game:\dir\" and "*.scn". Without
  // one the cut falls after the colon, so "game:*" gives "game:" and "*".
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string::npos) {
    size_t colon = pattern.find(':');
    folder = colon == std::string::npos ? std::string() : pattern.substr(0, colon + 1);
    wildcard = colon == std::string::npos ? pattern : pattern.substr(colon + 1);
    return;
  }
  folder = pattern.substr(0, cut + 1);
  wildcard = pattern.substr(cut + 1);
}

void FillFindData(u32 find_data, const FindEntry& entry) {
  auto& d = *tol::memory::Translate<PlatformFindData>(find_data);
  std::memset(&d, 0, sizeof(d));
  d.attributes = entry.directory ? kFileAttributeDirectory : kFileAttributeNormal;
  d.sizeHigh = static_cast<u32>(entry.size >> 32);
  d.sizeLow = static_cast<u32>(entry.size);
  // Leaves the last byte of the cleared field as the terminator; a longer name is cut.
  size_t n = std::min(entry.name.size(), sizeof(d.name) - 1);
  std::memcpy(d.name, entry.name.data(), n);
}

}  // namespace

// A call that does not write first tries an existing file in either folder. Writing calls, and
// reads that may create their file, go on to the write target, taken first as an existing file and
// then as a new one.
u32 PlatformCreateFile(u32 path, u32 access, u32 /*share*/, u32 /*security*/, u32 disposition, u32 attributes,
                       u32 /*template_file*/) {
  std::optional<std::string> name = ReadGuestText(path, platform_files::kMaxGuestPath);
  if (!name) {
    return Fail(path == 0 ? kErrorInvalidParameter : kErrorFilenameTooLong, kInvalidHandleValue);
  }
  if (disposition < kCreateNew || disposition > kTruncateExisting) {
    return Fail(kErrorInvalidParameter, kInvalidHandleValue);
  }
  // The emptying dispositions count as writes whatever the access bits say, which keeps them away
  // from the game folder's files.
  const bool writes = (access & (kGenericWrite | kGenericAll | kFileWriteData | kFileAppendData)) != 0 ||
                      disposition == kCreateAlways || disposition == kTruncateExisting;
  const bool reads = (access & (kGenericRead | kGenericAll | 1u)) != 0;
  const bool overlapped = (attributes & kFileFlagOverlapped) != 0;
  const bool may_create = disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways;

  if (!writes) {
    ResolvedPath found = platform_files::ResolveGuestPath(*name, PathUse::kRead);
    if (found.exists) {
      if (disposition == kCreateNew) {
        return Fail(kErrorFileExists, kInvalidHandleValue);
      }
      if (IsDirectory(found.host)) {
        return Fail(kErrorAccessDenied, kInvalidHandleValue);
      }
      u32 handle = found.committed ? OpenCommitted(found.host, false, false, *name, reads, false, overlapped)
                                   : OpenHost(found.host, O_RDONLY, *name, reads, false, overlapped);
      if (handle != kInvalidHandleValue) {
        // A successful open sets the last error too: this is how the guest learns that kOpenAlways
        // found the file already there.
        PlatformSetLastError(disposition == kOpenAlways ? kErrorAlreadyExists : 0);
      }
      return handle;
    }
    if (!may_create) {
      return Fail(found.error != 0 ? found.error : kErrorFileNotFound, kInvalidHandleValue);
    }
  }

  // For names without a mounted device this looks in the user folder alone, so a writing open does
  // not see a file that exists only in the game folder.
  ResolvedPath target = platform_files::ResolveGuestPath(*name, PathUse::kWrite);
  // A missing file or folder is no refusal yet, since a creating open goes on below. Other errors,
  // such as an invalid name, end here.
  if (!target.exists && target.error != kErrorFileNotFound && target.error != kErrorPathNotFound) {
    return Fail(target.error, kInvalidHandleValue);
  }
  int flags = reads && writes ? O_RDWR : (writes ? O_WRONLY : O_RDONLY);
  if (target.exists) {
    if (IsDirectory(target.host)) {
      return Fail(kErrorAccessDenied, kInvalidHandleValue);
    }
    if (disposition == kCreateNew) {
      return Fail(kErrorFileExists, kInvalidHandleValue);
    }
    const bool truncate = disposition == kCreateAlways || disposition == kTruncateExisting;
    // Both emptying dispositions set `writes`, so O_TRUNC does not meet O_RDONLY here.
    if (truncate) {
      flags |= O_TRUNC;
    }
    u32 handle = target.committed ? OpenCommitted(target.host, false, truncate, *name, reads, writes, overlapped)
                                  : OpenHost(target.host, flags, *name, reads, writes, overlapped);
    if (handle != kInvalidHandleValue) {
      bool existed = disposition == kCreateAlways || disposition == kOpenAlways;
      PlatformSetLastError(existed ? kErrorAlreadyExists : 0);
    }
    return handle;
  }
  if (!may_create) {
    return Fail(target.error, kInvalidHandleValue);
  }
  std::error_code ec;
  // A new "a\b\c.bin" gets its folders a and b first.
  fs::create_directories(target.host.parent_path(), ec);
  if (ec) {
    TOL_LOG_WARN(FilesLog(), "Cannot create the folder of {}: {}", target.host.string(), ec.message());
    return Fail(kErrorPathNotFound, kInvalidHandleValue);
  }
  // O_EXCL makes the open fail if the file has appeared since the lookup, instead of taking it
  // over.
  u32 handle = target.committed ? OpenCommitted(target.host, true, false, *name, reads, writes, overlapped)
                                : OpenHost(target.host, flags | O_CREAT | O_EXCL, *name, reads, writes, overlapped);
  if (handle != kInvalidHandleValue) {
    PlatformSetLastError(0);
  }
  return handle;
}

u32 PlatformReadFile(u32 handle, u32 buffer, u32 count, u32 bytes, u32 request) {
  return DoTransfer(handle, buffer, count, bytes, request, false);
}

u32 PlatformWriteFile(u32 handle, u32 buffer, u32 count, u32 bytes, u32 request) {
  return DoTransfer(handle, buffer, count, bytes, request, true);
}

u32 PlatformCancelFileRequest(u32 request) {
  if (request == 0) {
    return Fail(kErrorInvalidParameter);
  }
  // The transfer is not broken off but waited for, so its buffer is free when the call returns.
  // The status is read again because the transfer may end just before WaitFor looks; a record
  // still pending then was not in flight.
  if (ReadStatus(request) == kStatusPending && !State().WaitFor(request) && ReadStatus(request) == kStatusPending) {
    return Fail(kErrorInvalidParameter);
  }
  return 1;
}

u32 PlatformGetOverlappedResult(u32 /*handle*/, u32 request, u32 bytes, u32 wait) {
  if (request == 0) {
    return Fail(kErrorInvalidParameter);
  }
  if (ReadStatus(request) == kStatusPending) {
    // A caller that does not want to wait gets an error of its own, and `bytes` stays untouched.
    if (wait == 0) {
      return Fail(kErrorIoIncomplete);
    }
    if (!State().WaitFor(request) && ReadStatus(request) == kStatusPending) {
      // Nothing was issued with this record: waiting would never end.
      return Fail(kErrorInvalidParameter);
    }
  }
  // The status is read before the count, as its acquire load is what makes the count visible.
  u32 status = ReadStatus(request);
  u32 moved = tol::memory::Load<u32>(request + 4);
  if (bytes != 0) {
    tol::memory::Store<u32>(bytes, moved);
  }
  if (status == kStatusSuccess) {
    return 1;
  }
  return Fail(status == kStatusEndOfFile ? kErrorHandleEof : kErrorReadFault);
}

// The object goes in as the table's third kind, without its type; whoever takes it out must know
// what to cast it to.
u32 PlatformOpenObjectHandle(std::shared_ptr<void> object) { return State().Add(std::move(object)); }

std::shared_ptr<void> PlatformObjectOfHandle(u32 handle) {
  std::optional<HandleObject> object = State().Get(handle);
  if (!object) {
    return nullptr;
  }
  // File and search handles are other kinds of the variant, so they give null here as unknown
  // handles do.
  auto* other = std::get_if<std::shared_ptr<void>>(&*object);
  return other != nullptr ? *other : nullptr;
}

u32 PlatformCloseHandle(u32 handle) {
  // A handle that wrote into a committed file's copy puts it in place; the
  // commit runs on the worker after the handle's queued writes.
  std::shared_ptr<FileObject> file = GetFile(handle);
  if (file != nullptr && file->commit != nullptr && file->wrote) {
    // The handle goes first, so no new call can find the file while the commit runs.
    State().Remove(handle);
    // std::function needs a callable that can be copied and a promise cannot be, so the job shares
    // it.
    auto done = std::make_shared<std::promise<u32>>();
    std::future<u32> answer = done->get_future();
    std::shared_ptr<platform_files::CommittedFile> commit = file->commit;
    Transfer job{};
    job.job = [commit, done]() mutable {
      u32 error;
      {
        std::lock_guard guard(commit->lock());
        error = commit->Commit();
      }
      // Let go of the file before the close returns, so that it counts as
      // closed (a mount's clean-up then sees no open file behind a copy).
      commit.reset();
      done->set_value(error);
    };
    // The request is 0, so Queue has no duplicate to find and takes the job.
    State().Queue(std::move(job));
    file.reset();
    // Blocks until the worker has run the job; while the queue is held, the close waits as well.
    const u32 error = answer.get();
    if (error != 0) {
      // The handle is gone even after a failed commit, so the close cannot be repeated.
      return Fail(error);
    }
    return 1;
  }
  file.reset();
  // A handle this table does not know is offered to the sync layer, so one close call serves both.
  if (!State().Remove(handle) && !PlatformCloseSyncHandle(handle)) {
    return Fail(kErrorInvalidHandle);
  }
  return 1;
}

u32 PlatformQueryFileInformation(u32 handle, u32 creation, u32 access, u32 write) {
  std::shared_ptr<FileObject> file = GetFile(handle);
  if (!file) {
    return Fail(kErrorInvalidHandle);
  }
  struct stat st {};
  if (FileSizeOf(*file, &st) != 0) {
    return Fail(kErrorReadFault);
  }
  // 100-ns intervals from 1601 to 1970.
  constexpr u64 kUnixEpoch = 116444736000000000ull;
  auto at = [](const timespec& t) {
    // A time 1 second and 500 ns after 1970 adds 10000000 + 5 units to the epoch.
    return kUnixEpoch + static_cast<u64>(t.tv_sec) * 10000000ull + static_cast<u64>(t.tv_nsec) / 100;
  };
  // POSIX stat has no creation time, so the time of the last status change is given in its place.
  const std::pair<u32, u64> times[] = {{creation, at(st.st_ctim)}, {access, at(st.st_atim)}, {write, at(st.st_mtim)}};
  for (const auto& [address, value] : times) {
    // A null address means the caller does not want that time.
    if (address != 0) {
      tol::memory::Store<u64>(address, value);
    }
  }
  return 1;
}

u32 PlatformGetFileSize(u32 handle, u32 size_high) {
  std::shared_ptr<FileObject> file = GetFile(handle);
  if (!file) {
    return Fail(kErrorInvalidHandle, kInvalidFileSize);
  }
  struct stat st {};
  if (FileSizeOf(*file, &st) != 0) {
    return Fail(kErrorReadFault, kInvalidFileSize);
  }
  u64 size = static_cast<u64>(st.st_size);
  if (size_high != 0) {
    tol::memory::Store<u32>(size_high, static_cast<u32>(size >> 32));
  }
  // The low half of a large size can equal kInvalidFileSize; a last error of 0 tells it from a
  // failure.
  PlatformSetLastError(0);
  return static_cast<u32>(size);
}

u32 PlatformSetFilePointer(u32 handle, s32 distance, u32 distance_high, u32 method) {
  std::shared_ptr<FileObject> file = GetFile(handle);
  if (!file) {
    return Fail(kErrorInvalidHandle, kInvalidSetFilePointer);
  }
  s64 move = distance;
  if (distance_high != 0) {
    // With a high word the two halves form one signed number: 0xFFFFFFFF and 0xFFFFFFF0 make -16.
    // The low half is cast to unsigned first, or its sign would spread over the high half.
    move = static_cast<s64>((u64{tol::memory::Load<u32>(distance_high)} << 32) | static_cast<u32>(distance));
  }
  s64 origin = 0;
  if (method == kFileCurrent) {
    origin = static_cast<s64>(file->position);
  } else if (method == kFileEnd) {
    struct stat st {};
    if (FileSizeOf(*file, &st) != 0) {
      return Fail(kErrorReadFault, kInvalidSetFilePointer);
    }
    origin = st.st_size;
  } else if (method != kFileBegin) {
    return Fail(kErrorInvalidParameter, kInvalidSetFilePointer);
  }
  s64 target = origin + move;
  // A target past the end is accepted, one before the start is not, and a refused seek leaves the
  // position as it was.
  if (target < 0) {
    return Fail(kErrorNegativeSeek, kInvalidSetFilePointer);
  }
  file->position = static_cast<u64>(target);
  if (distance_high != 0) {
    tol::memory::Store<u32>(distance_high, static_cast<u32>(file->position >> 32));
  }
  PlatformSetLastError(0);
  return static_cast<u32>(file->position);
}

u32 PlatformMoveFile(u32 from, u32 to) {
  std::optional<std::string> a = ReadGuestText(from, platform_files::kMaxGuestPath);
  std::optional<std::string> b = ReadGuestText(to, platform_files::kMaxGuestPath);
  if (!a || !b) {
    return Fail(kErrorFilenameTooLong);
  }
  // Resolved as a write, so a file that exists only in the game folder is not found and cannot be
  // moved.
  ResolvedPath source = platform_files::ResolveGuestPath(*a, PathUse::kWrite);
  if (!source.exists) {
    return Fail(source.error != 0 ? source.error : kErrorFileNotFound);
  }
  ResolvedPath target = platform_files::ResolveGuestPath(*b, PathUse::kWrite);
  // A move creates no folders, unlike PlatformCreateFile; the target's folder must be there.
  if (!target.exists && !target.parentExists) {
    return Fail(target.error != 0 ? target.error : kErrorPathNotFound);
  }
  if (target.exists && IsDirectory(target.host)) {
    return Fail(kErrorAccessDenied);
  }
  std::error_code ec;
  // Replaces an existing target file. A move between two host file systems fails here and is
  // reported as access denied.
  fs::rename(source.host, target.host, ec);
  if (ec) {
    return Fail(kErrorAccessDenied);
  }
  return 1;
}

std::optional<std::string> PlatformKeepDamagedFile(std::string_view path) {
  ResolvedPath source = platform_files::ResolveGuestPath(path, PathUse::kWrite);
  if (!source.exists || IsDirectory(source.host)) {
    Fail(source.error != 0 ? source.error : kErrorFileNotFound);
    return std::nullopt;
  }
  u32 error = 0;
  const std::optional<fs::path> aside = platform_files::KeepDamagedAside(source.host, &error);
  if (!aside) {
    Fail(error);
    return std::nullopt;
  }
  const std::string host = source.host.filename().string();
  // Only what was added to the host name goes onto the guest's path, which keeps its device and
  // spelling. If "Save.DAT" were set aside as "Save.DAT.x", "game:\save.dat" would become
  // "game:\save.dat.x". This relies on KeepDamagedAside adding to the end of the name.
  return std::string(path) + aside->filename().string().substr(host.size());
}

u32 PlatformDeleteFile(u32 path) {
  std::optional<std::string> name = ReadGuestText(path, platform_files::kMaxGuestPath);
  if (!name) {
    return Fail(kErrorFilenameTooLong);
  }
  // Resolved as a write, so the game folder's files stay. Once a written file is deleted, reads
  // find the game file of that name again.
  ResolvedPath target = platform_files::ResolveGuestPath(*name, PathUse::kWrite);
  if (!target.exists) {
    return Fail(target.error != 0 ? target.error : kErrorFileNotFound);
  }
  if (IsDirectory(target.host) || ::unlink(target.host.c_str()) != 0) {
    return Fail(kErrorAccessDenied);
  }
  return 1;
}

u32 PlatformFindFirstFile(u32 pattern, u32 find_data) {
  std::optional<std::string> text = ReadGuestText(pattern, platform_files::kMaxGuestPath);
  if (!text || find_data == 0) {
    return Fail(text ? kErrorInvalidParameter : kErrorFilenameTooLong, kInvalidHandleValue);
  }
  std::string folder;
  std::string wildcard;
  SplitPattern(*text, folder, wildcard);
  std::vector<std::string> components;
  // Only the folder part is split, since the split refuses a name with '*' in it.
  if (u32 error = platform_files::SplitGuestPath(folder, components); error != 0) {
    return Fail(error, kInvalidHandleValue);
  }
  // The folder may exist in both places; entries the title wrote come first
  // and hide game files of the same name.
  auto search = std::make_shared<FindObject>();
  bool any_folder = false;
  std::vector<std::string> seen;
  for (const fs::path& root : {tol::system::UserDataRoot(), tol::system::GameDataRoot()}) {
    if (root.empty()) {
      continue;
    }
    ResolvedPath dir = platform_files::LocateUnder(root, components);
    if (!dir.exists || !IsDirectory(dir.host)) {
      continue;
    }
    any_folder = true;
    std::error_code ec;
    for (fs::directory_iterator it(dir.host, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (!platform_files::MatchWildcard(wildcard, entry)) {
        continue;
      }
      // Compared without case, so a written "Save.DAT" hides the game folder's "save.dat".
      bool hidden = std::any_of(seen.begin(), seen.end(),
                                [&](const std::string& s) { return platform_files::EqualsIgnoringCase(s, entry); });
      if (hidden) {
        continue;
      }
      FindEntry e;
      e.name = entry;
      std::error_code size_ec;
      e.directory = it->is_directory(size_ec);
      e.size = e.directory ? 0 : it->file_size(size_ec);
      seen.push_back(entry);
      search->entries.push_back(std::move(e));
    }
  }
  // No folder in either place is a wrong path; a folder without a matching entry is a missing
  // file.
  if (!any_folder) {
    return Fail(kErrorPathNotFound, kInvalidHandleValue);
  }
  if (search->entries.empty()) {
    return Fail(kErrorFileNotFound, kInvalidHandleValue);
  }
  // A host folder lists its entries in no fixed order, so they are sorted to give the guest the
  // same order each time. The comparison is by bytes, which puts "Z" before "a".
  std::sort(search->entries.begin(), search->entries.end(),
            [](const FindEntry& x, const FindEntry& y) { return x.name < y.name; });
  FillFindData(find_data, search->entries[0]);
  // Entry 0 went out with this call, so PlatformFindNextFile starts at 1.
  search->next = 1;
  PlatformSetLastError(0);
  return State().Add(std::move(search));
}

u32 PlatformFindNextFile(u32 handle, u32 find_data) {
  std::optional<HandleObject> object = State().Get(handle);
  auto* search = object ? std::get_if<std::shared_ptr<FindObject>>(&*object) : nullptr;
  if (search == nullptr || find_data == 0) {
    return Fail(search == nullptr ? kErrorInvalidHandle : kErrorInvalidParameter);
  }
  FindObject& s = **search;
  // The search stays open after its last entry; its handle still has to be closed.
  if (s.next >= s.entries.size()) {
    return Fail(kErrorNoMoreFiles);
  }
  FillFindData(find_data, s.entries[s.next++]);
  return 1;
}

// Counts files, searches and other layers' objects alike.
u32 PlatformOpenHandleCount() { return State().Count(); }

void PlatformDrainFileRequests() { State().Drain(); }

// While the queue is held, issued requests stay pending, and calls that wait for them block until
// it is let go.
void PlatformHoldFileRequests(bool hold) { State().Hold(hold); }

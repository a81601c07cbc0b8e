#pragma once

// Whole-file commits of the files in the content folders: the first write
// through any handle copies the file to "<file>.tmp" beside it and every
// write goes to the copy, synced before the write completes; the close of
// a handle that wrote renames the copy over the file (the file before kept
// once as "<file>.prev") and has the folder synced behind it (unmounting
// waits for that). A crash at any moment leaves the file as it was before
// or after a close, byte for byte; the copy it may leave behind goes at the
// next mount (RemoveStaleCopies).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "kit/core/types.h"

namespace platform_files {

inline constexpr const char* kPendingSuffix = ".tmp";
inline constexpr const char* kPreviousSuffix = ".prev";

// One file of a committed folder, shared by every handle open on it, so
// that each of them sees the pending copy.
class CommittedFile {
 public:
  // The open file for the host path (one object per path while any handle
  // holds it). With `create` a missing file is made empty. Null with the
  // platform error in `error`.
  static std::shared_ptr<CommittedFile> Open(const std::filesystem::path& target, bool create, tol::u32* error);
  ~CommittedFile();
  CommittedFile(const CommittedFile&) = delete;
  CommittedFile& operator=(const CommittedFile&) = delete;

  // Held around every use of the descriptors below.
  std::mutex& lock() { return lock_; }
  // Where reads go: the pending copy once there is one, else the file.
  int ReadFd() const { return copy_fd_ >= 0 ? copy_fd_ : file_fd_; }
  // Where writes go; starts the pending copy (a copy of the file, or empty
  // with `truncate`) when there is none. -1 with the platform error.
  int WriteFd(bool truncate, tol::u32* error);
  bool HasPendingCopy() const { return copy_fd_ >= 0; }
  // Syncs the pending copy; false when the sync failed. A write counts as
  // done only after it.
  bool SyncCopy();
  // Renames the pending copy over the file and queues the folder's sync: 0, or the
  // platform error with the file left as it was. Nothing pending: 0.
  tol::u32 Commit();

  const std::filesystem::path& target() const { return target_; }

 private:
  explicit CommittedFile(std::filesystem::path target) : target_(std::move(target)) {}

  std::mutex lock_;
  std::filesystem::path target_;
  int file_fd_ = -1;
  int copy_fd_ = -1;
  // The copy holds bytes not synced yet.
  bool dirty_ = false;
};

// The host's own files (profiles, content metadata) committed the same
// way: `bytes` go to "<file>.tmp", synced, then renamed over the file with
// the file before kept as "<file>.prev" (when it held any bytes). 0, or the
// platform error with the file as it was.
tol::u32 CommitWholeFile(const std::filesystem::path& target, std::string_view bytes);

// A damaged file a reader refused, moved out of the way and never over an
// earlier one: to "<file>.damaged", or "<file>.damaged<n>" when damaged
// copies before it hold the names up to there. The name it now has; none,
// with the platform error in `error` and the file where it was, when it
// cannot be moved (or every name up to kDamagedCopies is taken).
inline constexpr const char* kDamagedSuffix = ".damaged";
inline constexpr tol::u32 kDamagedCopies = 100;
std::optional<std::filesystem::path> KeepDamagedAside(const std::filesystem::path& target, tol::u32* error);

// Waits until the folders of every commit so far are synced.
void FlushFolderSyncs();

// Deletes the pending copies a crash left below `folder`; answers how many.
tol::u32 RemoveStaleCopies(const std::filesystem::path& folder);

}  // namespace platform_files

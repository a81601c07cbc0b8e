#include "kit/core/guest_write_watch.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/host/logging.h"

namespace tol::memory {

namespace {

// The kernel's interface as its headers give it from Linux 6.7 on; older
// headers lack it, and an older kernel answers the scan with an error.
#ifndef UFFD_FEATURE_WP_UNPOPULATED
#define UFFD_FEATURE_WP_UNPOPULATED (1 << 13)
#endif
#ifndef UFFD_FEATURE_WP_ASYNC
#define UFFD_FEATURE_WP_ASYNC (1 << 15)
#endif
struct PageRegion {
  u64 start;
  u64 end;
  u64 categories;
};
struct PageScan {
  u64 size;
  u64 flags;
  u64 start;
  u64 end;
  u64 walk_end;
  u64 vec;
  u64 vec_len;
  u64 max_pages;
  u64 category_inverted;
  u64 category_mask;
  u64 category_anyof_mask;
  u64 return_mask;
};
constexpr unsigned long kPageScan = _IOWR('f', 16, PageScan);
constexpr u64 kScanProtectMatching = 1;  // protect again the pages it answers
constexpr u64 kScanCheckAsync = 2;       // fail where a page is not watched so
constexpr u64 kPageWritten = 2;

constexpr u64 kPage = 4096;
constexpr u64 kPages = layout::kReserveSize / kPage;

}  // namespace

GuestWriteWatch& GuestWriteWatch::Get() {
  static GuestWriteWatch watch;
  return watch;
}

bool GuestWriteWatch::Available() {
  std::lock_guard lock(mutex_);
  FollowSpace();
  return registered_;
}

void GuestWriteWatch::Forget() {
  if (stamps_ != nullptr && !runs_.empty()) madvise(stamps_, kPages * sizeof(u64), MADV_DONTNEED);
  runs_.clear();
}

void GuestWriteWatch::FollowSpace() {
  if (!tried_) {
    tried_ = true;
    if (sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) return;
    // Faults of the processor's own stores only; the kernel's writes are
    // the kernel's to record, which the asynchronous form does.
    uffd_ = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
    if (uffd_ < 0) return;
    uffdio_api api{};
    api.api = UFFD_API;
    api.features = UFFD_FEATURE_WP_ASYNC | UFFD_FEATURE_WP_UNPOPULATED;
    pagemap_ = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    void* stamps =
        mmap(nullptr, kPages * sizeof(u64), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (ioctl(uffd_, UFFDIO_API, &api) != 0 || pagemap_ < 0 || stamps == MAP_FAILED) {
      TOL_LOG_DEBUG(GetKitLogCategory(), "Guest writes are not told apart here: {}", std::strerror(errno));
      if (stamps != MAP_FAILED) munmap(stamps, kPages * sizeof(u64));
      return;
    }
    stamps_ = static_cast<u64*>(stamps);
    supported_ = true;
  }
  if (!supported_ || (registered_ && space_ == SpaceSerial() && remaps_ == Remaps())) return;
  Forget();
  registered_ = false;
  space_ = SpaceSerial();
  remaps_ = Remaps();
  if (space_ == 0) return;
  uffdio_register reg{};
  reg.range.start = reinterpret_cast<u64>(detail::g_base);
  reg.range.len = layout::kReserveSize;
  reg.mode = UFFDIO_REGISTER_MODE_WP;
  registered_ = ioctl(uffd_, UFFDIO_REGISTER, &reg) == 0;
}

u64 GuestWriteWatch::Seen() const { return look_; }

u64 GuestWriteWatch::Look() {
  std::lock_guard lock(mutex_);
  FollowSpace();
  ++look_;
  if (!registered_) return look_;
  std::array<PageRegion, 64> found;
  const u64 base = reinterpret_cast<u64>(detail::g_base);
  for (const auto& [first, end] : runs_) {
    PageScan scan{};
    scan.size = sizeof(scan);
    scan.flags = kScanProtectMatching | kScanCheckAsync;
    scan.start = base + u64{first} * kPage;
    scan.end = base + u64{end} * kPage;
    scan.vec = reinterpret_cast<u64>(found.data());
    scan.vec_len = found.size();
    scan.category_mask = kPageWritten;
    scan.return_mask = kPageWritten;
    while (scan.start < scan.end) {
      const long regions = ioctl(pagemap_, kPageScan, &scan);
      if (regions < 0) {
        // The range is no longer watched as the scan needs (remapped
        // behind the watch, or a kernel without the scan): nothing is
        // watched, so that every page reads as written, and the watch is
        // set up again at the next use.
        const int error = errno;
        Forget();
        registered_ = false;
        if (error == ENOTTY || error == EINVAL) supported_ = false;
        TOL_LOG_DEBUG(GetKitLogCategory(), "Guest writes no longer told apart: {}", std::strerror(error));
        return look_;
      }
      for (long i = 0; i < regions; ++i) {
        const u64 from = (found[static_cast<size_t>(i)].start - base) / kPage;
        const u64 to = (found[static_cast<size_t>(i)].end - base) / kPage;
        std::fill(stamps_ + from, stamps_ + to, look_);
        pages_found_ += to - from;
      }
      scan.start = scan.walk_end;
    }
  }
  return look_;
}

void GuestWriteWatch::Watch(u32 address, u64 size) {
  std::lock_guard lock(mutex_);
  FollowSpace();
  if (!registered_ || size == 0) return;
  const u64 begin = HostOffset(address);
  const u64 first = begin / kPage;
  const u64 end = std::min((begin + size + kPage - 1) / kPage, kPages);
  for (u64 page = first; page < end;) {
    if (stamps_[page] != 0) {
      ++page;
      continue;
    }
    u64 run_end = page;
    while (run_end < end && stamps_[run_end] == 0) ++run_end;
    uffdio_writeprotect protect{};
    protect.range.start = reinterpret_cast<u64>(detail::g_base) + page * kPage;
    protect.range.len = (run_end - page) * kPage;
    protect.mode = UFFDIO_WRITEPROTECT_MODE_WP;
    if (ioctl(uffd_, UFFDIO_WRITEPROTECT, &protect) == 0) {
      // Taken in at the next look as written: a caller that compared the
      // pages before they were protected compares them once more.
      std::fill(stamps_ + page, stamps_ + run_end, look_ + 1);
      const auto at = std::lower_bound(runs_.begin(), runs_.end(), std::pair<u32, u32>{static_cast<u32>(page), 0});
      runs_.insert(at, {static_cast<u32>(page), static_cast<u32>(run_end)});
      // Runs that now touch become one.
      std::vector<std::pair<u32, u32>> merged;
      merged.reserve(runs_.size());
      for (const auto& run : runs_) {
        if (!merged.empty() && merged.back().second >= run.first) {
          merged.back().second = std::max(merged.back().second, run.second);
        } else {
          merged.push_back(run);
        }
      }
      runs_.swap(merged);
    }
    page = run_end;
  }
}

bool GuestWriteWatch::WrittenSince(u32 address, u64 size, u64 seen) {
  std::lock_guard lock(mutex_);
  FollowSpace();
  if (!registered_) return true;
  const u64 begin = HostOffset(address);
  const u64 end = std::min((begin + size + kPage - 1) / kPage, kPages);
  for (u64 page = begin / kPage; page < end; ++page) {
    if (stamps_[page] == 0 || stamps_[page] > seen) return true;
  }
  return false;
}

}  // namespace tol::memory

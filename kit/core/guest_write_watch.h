#pragma once

// Which pages of the current address space anything wrote since a look:
// stores of translated code and of the host alike, and the kernel's on
// behalf of a system call, from the kernel's own record of written pages
// (write protection the kernel lifts by itself at the first write, and a
// scan of the page tables that reads the pages written and protects them
// again in one step). Where the kernel keeps no such record, or the watch
// cannot be set up, every page reads as written, so that a caller compares
// what it holds with the guest's bytes as it would without the watch.

#include <mutex>
#include <utility>
#include <vector>

#include "kit/core/types.h"

namespace tol::memory {

// How many times guest pages were moved or mapped afresh (guest_memory.cpp):
// what the kernel keeps by mapping, as the watch of writes, is set up again
// after one.
u64 Remaps();

class GuestWriteWatch {
 public:
  // The process's one: the kernel takes one watch of a range per process.
  static GuestWriteWatch& Get();

  // Whether writes are told apart here (the kernel has the record and the
  // current address space could be watched).
  bool Available();

  // Takes in the pages written since the last look and begins a new one;
  // once a frame. Answers the look's number, which grows by one each time.
  u64 Look();
  // The number of the look in progress: what a caller compares now it
  // compares as of this look.
  u64 Seen() const;

  // Watches the pages of [address, address + size) from now on: the watch
  // takes them in at the next look as written, then as they are.
  void Watch(u32 address, u64 size);
  // Whether a page of [address, address + size) may have been written
  // since the look `seen` (a value Seen() gave): true where a page is not
  // watched.
  bool WrittenSince(u32 address, u64 size, u64 seen);

  // Looks so far that found pages written, and pages found written, for
  // tests and the debug log.
  u64 pages_found() const { return pages_found_; }

 private:
  GuestWriteWatch() = default;
  // Sets the watch up again for the current address space, when it is not
  // the one watched: nothing is watched then.
  void FollowSpace();
  void Forget();

  std::mutex mutex_;
  int uffd_ = -1;
  int pagemap_ = -1;
  bool tried_ = false;      // the kernel was asked once
  bool supported_ = false;  // and has what the watch needs
  bool registered_ = false;
  u64 space_ = 0;   // SpaceSerial() of the space watched
  u64 remaps_ = 0;  // Remaps() when it was set up
  u64 look_ = 1;
  // By page: 0 while not watched, else the look that last found it written
  // (or that will take it in, for a page just watched). Zeroed pages cost
  // no memory until first written.
  u64* stamps_ = nullptr;
  // Runs of watched pages, [first, end), in order and apart.
  std::vector<std::pair<u32, u32>> runs_;
  u64 pages_found_ = 0;
};

}  // namespace tol::memory

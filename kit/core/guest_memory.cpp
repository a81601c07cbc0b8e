#include "kit/core/guest_memory.h"
#include "kit/core/guest_write_watch.h"

#include "kit/core/guest_globals.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tol::memory {

namespace {

constexpr int kMapFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

GuestMemory* g_current = nullptr;
// The address space whose pages are at the reservation; null while it holds
// fresh pages of none.
GuestMemory* g_resident = nullptr;
u64 g_serials = 0;
u64 g_remaps = 0;

[[noreturn]] void Fail(const char* what) {
  // Nothing can run without the address space; there is no one to report to yet.
  fmt::print(stderr, "{}: {}\n", what, std::strerror(errno));
  std::abort();
}

// A function-local static, so that an address space made while the program
// starts finds the reservation made whatever the order of start-up.
u8* Reservation() {
  static u8* const reservation = ReserveAddressSpace();
  return reservation;
}

u8* MapFresh(void* at, int protection) {
  ++g_remaps;
  void* p = mmap(at, layout::kReserveSize, protection, kMapFlags | (at != nullptr ? MAP_FIXED : 0), -1, 0);
  if (p == MAP_FAILED) {
    Fail("Cannot map guest memory");
  }
  return static_cast<u8*>(p);
}

// The host mappings over [begin, begin + kReserveSize), as offsets from
// begin, clipped to it (the kernel may join a neighbour's mapping to one of
// ours). Read whole before anything moves.
std::vector<std::pair<u64, u64>> MappingsOf(const u8* begin) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail("Cannot read the process's mappings");
  }
  std::string text;
  char chunk[8192];
  for (ssize_t n; (n = read(fd, chunk, sizeof(chunk))) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("Cannot read the process's mappings");
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t hi = lo + layout::kReserveSize;
  std::vector<std::pair<u64, u64>> out;
  for (size_t at = 0; at < text.size();) {
    uintptr_t start = 0, end = 0;
    if (std::sscanf(text.c_str() + at, "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2 && end > lo && start < hi) {
      out.emplace_back(std::max(start, lo) - lo, std::min(end, hi) - lo);
    }
    const size_t line_end = text.find('\n', at);
    at = line_end == std::string::npos ? text.size() : line_end + 1;
  }
  return out;
}

// Moves an address space's pages, with what is fenced off, from one host
// place to another, mapping by mapping (the system moves one at a time).
// With keep_source the places left behind stay mapped, empty, so that
// nothing else can be mapped into the reservation while it changes hands.
void MovePages(u8* from, u8* to, bool keep_source) {
  const int flags = MREMAP_MAYMOVE | MREMAP_FIXED | (keep_source ? MREMAP_DONTUNMAP : 0);
  ++g_remaps;
  for (auto [begin, end] : MappingsOf(from)) {
    if (mremap(from + begin, end - begin, end - begin, flags, to + begin) == MAP_FAILED) {
      Fail("Cannot move guest memory into place");
    }
  }
}

}  // namespace

u8* ReserveAddressSpace() {
  void* p = mmap(nullptr, layout::kReserveSize, PROT_READ | PROT_WRITE, kMapFlags, -1, 0);
  if (p == MAP_FAILED) {
    Fail("Cannot reserve the guest address space (4 GiB + 64 KiB of host virtual memory)");
  }
  return static_cast<u8*>(p);
}

u8* const detail::g_base = Reservation();

GuestMemory::GuestMemory() : serial_(++g_serials) {
  if (g_resident == nullptr) {
    // The reservation holds fresh pages whenever no space is resident.
    pages_ = Reservation();
    g_resident = this;
  } else {
    pages_ = MapFresh(nullptr, PROT_READ | PROT_WRITE);
  }
}

GuestMemory::~GuestMemory() {
  if (g_current == this) {
    SetCurrent(nullptr);
  }
  if (g_resident == this) {
    MapFresh(pages_, PROT_READ | PROT_WRITE);
    g_resident = nullptr;
  } else {
    munmap(pages_, layout::kReserveSize);
  }
}

void GuestMemory::Decommit(u32 address, u32 size) {
  u64 begin = HostOffset(address) & ~u64{0xFFF};
  u64 end = (HostOffset(address) + size + 0xFFF) & ~u64{0xFFF};
  madvise(pages_ + begin, end - begin, MADV_DONTNEED);
}

void GuestMemory::SetAccess(u32 address, u64 size, bool accessible) {
  u64 begin = HostOffset(address) & ~u64{0xFFF};
  u64 end = std::min<u64>((HostOffset(address) + size + 0xFFF) & ~u64{0xFFF}, layout::kReserveSize);
  if (end > begin && mprotect(pages_ + begin, end - begin, accessible ? PROT_READ | PROT_WRITE : PROT_NONE) != 0) {
    // Only tests fence ranges off; a range they cannot fence is a broken set-up.
    fmt::print(stderr, "Cannot change access of guest {:08X}+{:X}: {}\n", address, size, std::strerror(errno));
    std::abort();
  }
}

GuestMemory* Current() { return g_current; }

u64 Remaps() { return g_remaps; }

void SetCurrent(GuestMemory* memory) {
  u8* const reservation = Reservation();
  if (memory != nullptr && memory != g_resident) {
    if (g_resident != nullptr) {
      u8* parking = MapFresh(nullptr, PROT_NONE);
      MovePages(reservation, parking, true);
      g_resident->pages_ = parking;
    }
    MovePages(memory->pages_, reservation, false);
    memory->pages_ = reservation;
    g_resident = memory;
  }
  g_current = memory;
  detail::g_current_base = memory ? reservation : nullptr;
  detail::g_space_serial = memory ? memory->serial_ : 0;
  if (memory != nullptr && !memory->initialized_) {
    // A fresh address space starts with the globals' initial values, as the
    // image's data section would.
    memory->initialized_ = true;
    ApplyGlobalInitializers();
  }
}

}  // namespace tol::memory

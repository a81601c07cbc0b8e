#include "kit/core/guest_memory.h"

#include "kit/core/guest_globals.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <cstdlib>
#include <cstring>

namespace tol::memory {

namespace {
GuestMemory* g_current = nullptr;
}

GuestMemory::GuestMemory() {
  void* p = mmap(nullptr, layout::kReserveSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    // Nothing can run without the address space; there is no one to report to yet.
    fmt::print(stderr, "Failed to reserve guest memory: {}\n", std::strerror(errno));
    std::abort();
  }
  base_ = static_cast<u8*>(p);
}

GuestMemory::~GuestMemory() {
  if (g_current == this) {
    SetCurrent(nullptr);
  }
  munmap(base_, layout::kReserveSize);
}

void GuestMemory::Decommit(u32 address, u32 size) {
  u64 begin = HostOffset(address) & ~u64{0xFFF};
  u64 end = (HostOffset(address) + size + 0xFFF) & ~u64{0xFFF};
  madvise(base_ + begin, end - begin, MADV_DONTNEED);
}

void GuestMemory::SetAccess(u32 address, u64 size, bool accessible) {
  u64 begin = HostOffset(address) & ~u64{0xFFF};
  u64 end = std::min<u64>((HostOffset(address) + size + 0xFFF) & ~u64{0xFFF}, layout::kReserveSize);
  if (end > begin && mprotect(base_ + begin, end - begin, accessible ? PROT_READ | PROT_WRITE : PROT_NONE) != 0) {
    // Only tests fence ranges off; a range they cannot fence is a broken set-up.
    fmt::print(stderr, "Cannot change access of guest {:08X}+{:X}: {}\n", address, size, std::strerror(errno));
    std::abort();
  }
}

GuestMemory* Current() { return g_current; }

void SetCurrent(GuestMemory* memory) {
  g_current = memory;
  detail::g_base = memory ? memory->base() : nullptr;
  if (memory != nullptr && !memory->initialized_) {
    // A fresh address space starts with the globals' initial values, as the
    // image's data section would.
    memory->initialized_ = true;
    ApplyGlobalInitializers();
  }
}

}  // namespace tol::memory

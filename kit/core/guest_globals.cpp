#include "kit/core/guest_globals.h"

#include <cstdlib>

#include <fmt/format.h>

#include "kit/core/guest_layout.h"

namespace tol::memory {

namespace {
u32& NextGlobal() {
  static u32 next = layout::kGlobalsStart;
  return next;
}
}  // namespace

u32 ReserveGlobal(u32 size, u32 alignment, const char* name) {
  u32& next = NextGlobal();
  u32 address = (next + alignment - 1) & ~(alignment - 1);
  if (u64{address} + size > layout::kGlobalsEnd) {
    fmt::print(stderr, "The port's globals block is full (placing {})\n", name);
    std::abort();
  }
  next = address + size;
  return address;
}

u32 GlobalsBlockUsed() { return NextGlobal() - layout::kGlobalsStart; }

}  // namespace tol::memory

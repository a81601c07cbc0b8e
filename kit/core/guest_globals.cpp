/*
 * Places globals by moving a cursor up one guest range, so addresses follow the order of
 * reservation. Initial bytes are kept in a host-side list, which is replayed into each address
 * space or copied into an image buffer.
 */
#include "kit/core/guest_globals.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "kit/core/guest_layout.h"

namespace tol::memory {

namespace {
u32& NextGlobal() {
  // Function-local, so it is ready whichever translation unit's globals are constructed first.
  static u32 next = layout::kGlobalsStart;
  return next;
}
}  // namespace

u32 ReserveGlobal(u32 size, u32 alignment, const char* name) {
  u32& next = NextGlobal();
  // Rounds up, for powers of two only: 0x7F000006 aligned to 4 gives 0x7F000008.
  u32 address = (next + alignment - 1) & ~(alignment - 1);
  if (u64{address} + size > layout::kGlobalsEnd) {
    fmt::print(stderr, "The port's globals block is full (placing {})\n", name);
    std::abort();
  }
  next = address + size;
  return address;
}

u32 GlobalsBlockUsed() { return NextGlobal() - layout::kGlobalsStart; }

namespace {
struct Initializer {
  u32 address;
  std::vector<u8> bytes;
};
std::vector<Initializer>& Initializers() {
  static std::vector<Initializer> list;
  return list;
}
}  // namespace

void RegisterGlobalInitializer(u32 address, const void* bytes, u32 size) {
  const u8* p = static_cast<const u8*>(bytes);
  Initializers().push_back({address, std::vector<u8>(p, p + size)});
}

void ApplyGlobalInitializers() {
  for (const auto& init : Initializers()) {
    std::memcpy(TranslateRaw(init.address), init.bytes.data(), init.bytes.size());
  }
}

void WriteGlobalInitializersInto(u32 begin, u8* image, u32 size) {
  for (const auto& init : Initializers()) {
    u64 offset = u64{init.address} - begin;
    // An address below begin wraps the offset, hence the first test; a global only partly inside
    // is skipped whole.
    if (init.address >= begin && offset + init.bytes.size() <= size) {
      std::memcpy(image + offset, init.bytes.data(), init.bytes.size());
    }
  }
}

}  // namespace tol::memory

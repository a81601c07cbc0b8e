/*
 * Closes guest ranges that tests should not reach and opens small windows in them.
 * GuardUnusedRanges works out the ranges from the installed image and makes them no-access. A
 * GuardedInput then opens just the pages its bytes need and poisons the slack in sanitizer builds,
 * while an UnguardedRange opens a range for its lifetime. The inputs share one downward-moving
 * top, which ties their release to reverse order.
 */
#include "testing/guest_guards.h"

#include <cstdio>
#include <cstdlib>

#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through the macro tested below; either
// one turns poisoning on.
#define ORV_GUEST_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORV_GUEST_POISON 1
#endif
#if defined(ORV_GUEST_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace orv::testing {

namespace {

using tol::u32;
using tol::u64;

constexpr u32 kPage = 0x1000;

// Scratch range of the image builder (image_builder.h) and the range the
// guarded inputs come from lie inside or beside these.
constexpr u32 kScratchStart = 0x90000000;

u32 PageDown(u32 a) { return a & ~(kPage - 1); }
// Works in 64 bits so that an address in the last page rounds up to 0x100000000 instead of
// wrapping to 0.
u64 PageUp(u64 a) { return (a + kPage - 1) & ~u64{kPage - 1}; }

void Poison(u32 address, u32 size) {
#if defined(ORV_GUEST_POISON)
  if (size != 0) {
    ASAN_POISON_MEMORY_REGION(tol::memory::Translate(address), size);
  }
#else
  (void)address;
  (void)size;
#endif
}

void Unpoison(u32 address, u32 size) {
#if defined(ORV_GUEST_POISON)
  if (size != 0) {
    ASAN_UNPOISON_MEMORY_REGION(tol::memory::Translate(address), size);
  }
#else
  (void)address;
  (void)size;
#endif
}

// The top of the next guarded input; inputs stack downwards.
u32& NextTop() {
  // One value for the whole process: each constructor lowers it and each destructor puts its own
  // top back.
  static u32 top = kGuardedInputEnd;
  return top;
}

}  // namespace

std::vector<GuestRange> UnusedGuestRanges(const tol::runtime::ImageRanges& image) {
  namespace layout = tol::layout;
  std::vector<GuestRange> ranges;
  auto add = [&ranges](u64 begin, u64 end) {
    // Drops empty and inverted ranges, as when the image's table ends beyond the scratch start.
    if (end > begin) {
      ranges.push_back({static_cast<u32>(begin), end - begin});
    }
  };
  // Rounded up so that the page holding the table's last bytes stays accessible.
  const u64 image_end = PageUp(u64{image.IndirectTableAddress()} + image.IndirectTableSize());
  add(0, layout::kVirtualStart);
  add(layout::kDeviceEnd, PageDown(image.image_base));
  add(image_end, kScratchStart);
  return ranges;
}

void GuardUnusedRanges(const tol::runtime::ImageRanges& image) {
  tol::memory::GuestMemory* memory = tol::memory::Current();
  if (memory == nullptr) {
    return;
  }
  for (const GuestRange& r : UnusedGuestRanges(image)) {
    memory->SetAccess(r.address, r.size, false);
  }
}

bool GuestAccessesPoisonable() {
#if defined(ORV_GUEST_POISON)
  return true;
#else
  return false;
#endif
}

UnguardedRange::UnguardedRange(u32 address, u32 size) : address_(address), size_(size) {
  tol::memory::Current()->SetAccess(address_, size_, true);
}

// Closes the range whatever its access was before, so the class suits only ranges that were
// already no-access.
UnguardedRange::~UnguardedRange() {
  if (tol::memory::GuestMemory* memory = tol::memory::Current()) {
    memory->SetAccess(address_, size_, false);
  }
}

GuardedInput::GuardedInput(std::span<const tol::u8> bytes, u32 alignment) {
  u32& next = NextTop();
  const u64 size = bytes.size();
  // The mask below needs a power of two as alignment. The extra kPage leaves room for the gap page
  // under the input.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0 || size > next - kGuardedInputStart - kPage) {
    std::fprintf(stderr, "GuardedInput: %llu bytes do not fit the guarded input range\n",
                 static_cast<unsigned long long>(size));
    std::abort();
  }
  top_ = next;
  size_ = static_cast<u32>(size);
  // Ten bytes at alignment 16 below top 0x3FFFF000 start at 0x3FFFEFF0. The page from 0x3FFFE000
  // is opened, the last 6 bytes are poisoned, and the next top is 0x3FFFD000.
  address_ = static_cast<u32>((u64{top_} - size) & ~u64{alignment - 1});
  first_page_ = PageDown(address_);
  tol::memory::GuestMemory* memory = tol::memory::Current();
  // The pages have to be open before the copy. An empty input at the default alignment has
  // address_ equal to top_, so no page is opened.
  memory->SetAccess(first_page_, top_ - first_page_, true);
  if (size_ != 0) tol::memory::Write(address_, bytes.data(), size_);
  Poison(first_page_, address_ - first_page_);
  Poison(address_ + size_, top_ - (address_ + size_));
  // One no-access page apart from the next input.
  next = first_page_ - kPage;
}

GuardedInput::~GuardedInput() {
  // Poison belongs to the addresses, not to this object, and would otherwise hit a later input
  // placed on the same pages.
  Unpoison(first_page_, top_ - first_page_);
  tol::memory::GuestMemory* memory = tol::memory::Current();
  if (memory != nullptr && top_ > first_page_) {
    memory->Decommit(first_page_, top_ - first_page_);
    memory->SetAccess(first_page_, top_ - first_page_, false);
  }
  // Releasing out of order would raise the top above an input that is still alive, and the next
  // one could land on it.
  NextTop() = top_;
}

}  // namespace orv::testing

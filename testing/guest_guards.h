#pragma once

// Guest memory that faults where nothing may reach. Guest memory is one flat
// mapping, so a wild or past-the-end guest access inside it would read or
// write something unnoticed. Tests and fuzz targets therefore map the unused
// guest ranges no-access and place the inputs under test with no-access
// pages and poisoned bytes around them. The program keeps its whole mapping.

#include <span>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/types.h"

namespace orv::testing {

struct GuestRange {
  tol::u32 address;
  tol::u64 size;
};

// The ranges no test reaches: below the kit's first range, between the
// device registers and the image, and between the image's indirect-call
// table and the test scratch range. The range above the physical one is
// part of the address model (it lies 4 KiB further on the host) and stays.
std::vector<GuestRange> UnusedGuestRanges(const tol::runtime::ImageRanges& image);

// Maps those ranges no-access in the current guest memory.
void GuardUnusedRanges(const tol::runtime::ImageRanges& image);

// Where guarded inputs go: inside the lowest unused range, so that every
// page around them is no-access.
inline constexpr tol::u32 kGuardedInputStart = 0x30000000;
inline constexpr tol::u32 kGuardedInputEnd = 0x3FFFF000;  // a no-access page follows

// A copy of an input in guest memory whose surroundings fault: it starts on
// `alignment` and ends as close to a no-access page as the alignment lets
// it; the few bytes between its end and that page, and those between the
// page start and its first byte, are poisoned for the address sanitizer.
// Inputs are placed top down, one no-access page apart, and must be
// released in the reverse order.
class GuardedInput {
 public:
  explicit GuardedInput(std::span<const tol::u8> bytes, tol::u32 alignment = 16);
  ~GuardedInput();
  GuardedInput(const GuardedInput&) = delete;
  GuardedInput& operator=(const GuardedInput&) = delete;

  tol::u32 address() const { return address_; }
  tol::u32 size() const { return size_; }

 private:
  tol::u32 address_ = 0;
  tol::u32 size_ = 0;
  tol::u32 first_page_ = 0;
  tol::u32 top_ = 0;  // page end after the input
};

// Lifts the guard from the pages of [address, address + size) for as long as
// it lives: for tests that check that nothing is written near address 0, or
// that keep records there on purpose.
class UnguardedRange {
 public:
  UnguardedRange(tol::u32 address, tol::u32 size);
  ~UnguardedRange();
  UnguardedRange(const UnguardedRange&) = delete;
  UnguardedRange& operator=(const UnguardedRange&) = delete;

 private:
  tol::u32 address_;
  tol::u32 size_;
};

// Whether the address sanitizer watches this build's guest accesses.
bool GuestAccessesPoisonable();

}  // namespace orv::testing

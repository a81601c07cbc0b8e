#pragma once

// What the fuzz targets share. Each target is one LLVMFuzzerTestOneInput
// over one loader; it runs on guest memory set up as the tests have it (the
// title's image ranges, the unused ranges no-access, the calling thread a
// guest thread), made once per process. A fresh 4 GiB mapping per input
// would cost more than most inputs take to load, so after each input the
// pages it touched are put back instead: pages that were not in use before
// go back to the host, pages that were get their old bytes, and the kit's
// registered state is reset. The next input then starts from exactly the
// state the first one saw.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::fuzz {

// A target's set-up: what every input starts from (allocators, registries,
// handlers). It runs once; its pages and the kit's state it leaves are what
// each reset puts back.
using SetUp = void (*)();

// The guest environment of the process, made on first use with logging
// quiet (errors are formatted, so their arguments are exercised, but go
// nowhere; ORV_FUZZ_LOG=level prints them).
void EnsureGuest(SetUp setup);

// One input's run: its destructor puts the guest environment back.
class InputScope {
 public:
  explicit InputScope(SetUp setup = nullptr);
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;
};

// Pages and bytes the last reset put back, for the targets' own checks.
struct ResetFigures {
  size_t pagesCompared = 0;
  size_t pagesRestored = 0;
};
ResetFigures LastReset();

// Reads an input as a sequence of fields; past its end every read answers
// zero or empty.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  tol::u8 U8();
  tol::u16 U16();
  tol::u32 U32();  // big-endian
  // The next `count` bytes, fewer at the end.
  std::span<const tol::u8> Bytes(size_t count);
  std::span<const tol::u8> Rest() { return Bytes(size_ - at_); }
  size_t left() const { return size_ - at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A copy of `bytes` in a fresh block of allocator A of exactly that size
// (at least 1 byte), its bounds ending with the bytes, as the file layer
// leaves a loaded file; 0 when the allocator has no room.
tol::u32 InAllocatorA(std::span<const tol::u8> bytes);

// What a global allocator has in use. Targets compare it around an input:
// whatever the input's teardown left behind shows as a difference.
struct HeapUsage {
  tol::u32 bytes = 0;
  tol::u32 blocks = 0;
  bool operator==(const HeapUsage&) const = default;
};
HeapUsage UsageOfAllocatorA();
HeapUsage UsageOfAllocatorB();

// Ends the process with a message: a target's own check of the loader
// failed (a leak of guest memory, a state the loader must not leave).
[[noreturn]] void Fail(std::string_view what);

}  // namespace orv::fuzz

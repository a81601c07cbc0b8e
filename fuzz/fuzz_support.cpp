#include "fuzz/fuzz_support.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "kit/core/function_table.h"
#include "kit/core/guest_layout.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/core/memory/loaded_block.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"

namespace orv::fuzz {

namespace {

using tol::u32;
using tol::u64;
using tol::u8;

constexpr u64 kPage = 0x1000;

// The guest pages that were resident once the set-up had run, with their
// bytes, and the runs between them, which inputs may bring in and which go
// back to the host after each input (cheap where nothing was brought in).
struct KeptPages {
  std::vector<u64> pages;                 // host offsets
  std::vector<std::vector<u8>> bytes;     // their contents, in the same order
  std::vector<std::pair<u64, u64>> gaps;  // host offsets [begin, end)
};

struct Guest {
  std::unique_ptr<orv::testing::GuestEnvironment> environment;
  KeptPages kept;
  std::function<void()> restoreState;
  std::function<void()> restoreFunctions;
  tol::PPCContext context{};
  ResetFigures last;
};

Guest* g_guest = nullptr;

// Every range an input can reach, in host offsets: what the guards leave
// open, but the guarded inputs' own range, whose pages their owners give
// back.
std::vector<std::pair<u64, u64>> OpenRanges() {
  const tol::runtime::ImageRanges& image = tol::runtime::CurrentImage();
  std::vector<orv::testing::GuestRange> closed = orv::testing::UnusedGuestRanges(image);
  std::sort(closed.begin(), closed.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
  std::vector<std::pair<u64, u64>> open;
  u64 at = 0;
  for (const auto& c : closed) {
    if (c.address > at) {
      open.emplace_back(at, c.address);
    }
    at = std::max<u64>(at, u64{c.address} + c.size);
  }
  open.emplace_back(at, 0x100000000ull);
  // The top range lies 4 KiB further on the host.
  std::vector<std::pair<u64, u64>> host;
  const u64 high = tol::layout::kHighRangeStart;
  for (auto [b, e] : open) {
    if (b < high && e > high) {
      host.emplace_back(b, high);
      host.emplace_back(high + tol::layout::kHighRangeShift, tol::layout::kReserveSize);
    } else if (b >= high) {
      host.emplace_back(b + tol::layout::kHighRangeShift,
                        std::min<u64>(e + tol::layout::kHighRangeShift, tol::layout::kReserveSize));
    } else {
      host.emplace_back(b, e);
    }
  }
  return host;
}

KeptPages Keep() {
  KeptPages kept;
  u8* base = tol::memory::Base();
  std::vector<unsigned char> resident;
  for (auto [begin, end] : OpenRanges()) {
    resident.resize((end - begin) / kPage);
    if (mincore(base + begin, end - begin, resident.data()) != 0) {
      std::perror("mincore");
      std::abort();
    }
    u64 gap = begin;
    for (size_t i = 0; i < resident.size(); ++i) {
      if ((resident[i] & 1) == 0) {
        continue;
      }
      const u64 page = begin + i * kPage;
      if (page > gap) {
        kept.gaps.emplace_back(gap, page);
      }
      gap = page + kPage;
      kept.pages.push_back(page);
      kept.bytes.emplace_back(base + page, base + page + kPage);
    }
    if (end > gap) {
      kept.gaps.emplace_back(gap, end);
    }
  }
  return kept;
}

void PutBack(const KeptPages& kept, ResetFigures& figures) {
  u8* base = tol::memory::Base();
  for (size_t k = 0; k < kept.pages.size(); ++k) {
    u8* page = base + kept.pages[k];
    ++figures.pagesCompared;
    if (std::memcmp(page, kept.bytes[k].data(), kPage) != 0) {
      std::memcpy(page, kept.bytes[k].data(), kPage);
      ++figures.pagesRestored;
    }
  }
  for (auto [begin, end] : kept.gaps) {
    madvise(base + begin, end - begin, MADV_DONTNEED);
  }
}

void QuietLogging() {
  tol::LogConfig config;
  const char* level = std::getenv("ORV_FUZZ_LOG");
  config.level = level != nullptr ? level : "err";
  config.console = level != nullptr;
  tol::InitLogging(config);
}

}  // namespace

void EnsureGuest(SetUp setup) {
  if (g_guest != nullptr) {
    return;
  }
  QuietLogging();
  g_guest = new Guest;
  g_guest->environment = std::make_unique<orv::testing::GuestEnvironment>();
  if (setup != nullptr) {
    setup();
  }
  g_guest->context = g_guest->environment->context();
  g_guest->restoreState = tol::KeepRegisteredState();
  g_guest->restoreFunctions = tol::runtime::KeepHostFunctions();
  g_guest->kept = Keep();
  if (std::getenv("ORV_FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "fuzz guest: %zu pages kept, %zu runs between them\n", g_guest->kept.pages.size(),
                 g_guest->kept.gaps.size());
  }
}

InputScope::InputScope(SetUp setup) { EnsureGuest(setup); }

InputScope::~InputScope() {
  Guest& g = *g_guest;
  g.last = ResetFigures{};
  // The host-side state first: its resets may still look at guest memory.
  g.restoreState();
  g.restoreFunctions();
  PutBack(g.kept, g.last);
  g.environment->context() = g.context;
}

ResetFigures LastReset() { return g_guest != nullptr ? g_guest->last : ResetFigures{}; }

u8 InputReader::U8() { return at_ < size_ ? data_[at_++] : 0; }

tol::u16 InputReader::U16() {
  tol::u16 hi = U8();
  return static_cast<tol::u16>((hi << 8) | U8());
}

u32 InputReader::U32() {
  u32 hi = U16();
  return (hi << 16) | U16();
}

std::span<const u8> InputReader::Bytes(size_t count) {
  count = std::min(count, size_ - at_);
  std::span<const u8> out(data_ + at_, count);
  at_ += count;
  return out;
}

namespace {
template <typename Allocator>
HeapUsage UsageOf(Allocator& allocator) {
  HeapStatistics s{};
  allocator.GetStatistics(&s);
  return HeapUsage{s.usedBytes, s.usedBlocks};
}
}  // namespace

HeapUsage UsageOfAllocatorA() { return UsageOf(AllocatorA()); }
HeapUsage UsageOfAllocatorB() { return UsageOf(AllocatorB()); }

u32 InAllocatorA(std::span<const u8> bytes) {
  const u32 size = static_cast<u32>(std::max<size_t>(bytes.size(), 1));
  const u32 block = AllocatorA().Allocate(size, 0);
  if (block != 0) {
    tol::memory::Fill(block, 0, size);
    tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
    // The allocation may round past the input, as a read's block rounds
    // past its file: the loader's bounds end with the input all the same.
    NoteLoadedFile(block, static_cast<u32>(bytes.size()));
  }
  return block;
}

void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz target check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace orv::fuzz

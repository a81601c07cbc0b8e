#include "kit/core/guest_memory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <bit>
#include <cstdio>
#include <vector>

#include "kit/core/guest_globals.h"
#include "testing/guest_test.h"

namespace {

using tol::be;
using tol::GuestPtr;
using tol::u16;
using tol::u32;
using tol::u64;
using tol::u8;
namespace mem = tol::memory;

class GuestMemoryTest : public orv::testing::GuestTest {};

TEST_F(GuestMemoryTest, AddressesAtAndAboveTheHighRangeAreShiftedBy4096) {
  struct Row {
    u32 address;
    u64 offset;
  };
  const Row rows[] = {
      {0x00000000, 0x00000000}, {0x82000000, 0x82000000},     {0xDFFFFFFF, 0xDFFFFFFF},
      {0xE0000000, 0xE0001000}, {0xFFFFFFFC, 0x100000FFCull},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mem::TranslateRaw(row.address), mem::Base() + row.offset) << std::hex << row.address;
    EXPECT_EQ(mem::HostToGuest(mem::TranslateRaw(row.address)), row.address) << std::hex << row.address;
  }
}

// A range is one host run when a pointer to its first byte, walked on,
// reaches its last: never across the shift at the high range, nor past 2^32.
TEST_F(GuestMemoryTest, ARangeIsOneHostRunOnlyOnOneSideOfTheHighRangeAndBelow4GiB) {
  struct Row {
    u32 address;
    u64 size;
    bool one_run;
  };
  const Row rows[] = {
      {0x00001000, 0, true},           {0xDFFFFFFF, 0, true},   {0x00000000, 0xE0000000, true},
      {0x00000000, 0xE0000001, false}, {0xDFFFFFF0, 16, true},  {0xDFFFFFF0, 17, false},
      {0xDFFFFFFF, 2, false},          {0xE0000000, 16, true},  {0xE0000000, 0x20000000, true},
      {0xFFFFFFF0, 16, true},          {0xFFFFFFF0, 17, false}, {0xFFFFFFFF, 0x100000000ull, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(mem::InOneHostRun(row.address, row.size), row.one_run) << std::hex << row.address << " " << row.size;
    if (row.one_run && row.size != 0) {
      // Where it says so, the last byte is where the first byte's pointer reaches.
      EXPECT_EQ(mem::TranslateRaw(row.address) + (row.size - 1),
                mem::TranslateRaw(static_cast<u32>(row.address + row.size - 1)))
          << std::hex << row.address;
    }
  }
}

TEST_F(GuestMemoryTest, StoresAreBigEndianInMemory) {
  mem::Store<u32>(0x40000000, 0x11223344);
  mem::Store<u16>(0x40000004, 0xA1B2);
  mem::Store<float>(0x40000008, 1.0f);
  const u8* bytes = mem::Translate<u8>(0x40000000);
  const u8 expected[] = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0, 0, 0x3F, 0x80, 0x00, 0x00};
  for (size_t i = 0; i < sizeof(expected); ++i) {
    EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  }
  EXPECT_EQ(mem::Load<u32>(0x40000000), 0x11223344u);
  EXPECT_EQ(mem::Load<u16>(0x40000004), 0xA1B2u);
  EXPECT_EQ(mem::Load<float>(0x40000008), 1.0f);
}

TEST_F(GuestMemoryTest, UnalignedLoadsAndStoresWork) {
  mem::Store<u32>(0x40000001, 0xCAFEBABE);
  EXPECT_EQ(mem::Load<u32>(0x40000001), 0xCAFEBABEu);
  EXPECT_EQ(mem::Load<u8>(0x40000001), 0xCAu);
}

// LoadLikelyLow reads the bytes Load reads: below the high range, at and
// above its start, across it, at the top of the space, at any alignment.
TEST_F(GuestMemoryTest, TheLikelyLowLoadReadsWhatLoadReads) {
  // Distinct bytes on both host sides of the start of the high range (a
  // load across it reads the unshifted host bytes after its first one) and
  // at the top.
  for (u64 offset : {0x40000000ull, 0xDFFFFFF0ull, 0xE0000000ull, 0xE0001000ull, 0x100000FF0ull}) {
    for (u32 i = 0; i < 16; ++i) {
      mem::Base()[offset + i] = static_cast<u8>((offset >> 8) + i * 17 + 1);
    }
  }
  const u32 addresses[] = {0x40000000, 0x40000003, 0xDFFFFFF0, 0xDFFFFFF8, 0xDFFFFFFD,
                           0xDFFFFFFF, 0xE0000000, 0xE0000005, 0xFFFFFFF0, 0xFFFFFFF8};
  for (u32 address : addresses) {
    EXPECT_EQ(mem::LoadLikelyLow<u8>(address), mem::Load<u8>(address)) << std::hex << address;
    if (address > 0xFFFFFFFEu) {
      continue;
    }
    EXPECT_EQ(mem::LoadLikelyLow<u16>(address), mem::Load<u16>(address)) << std::hex << address;
    if (address > 0xFFFFFFFCu) {
      continue;
    }
    EXPECT_EQ(mem::LoadLikelyLow<u32>(address), mem::Load<u32>(address)) << std::hex << address;
    EXPECT_EQ(std::bit_cast<u32>(mem::LoadLikelyLow<float>(address)), std::bit_cast<u32>(mem::Load<float>(address)))
        << std::hex << address;
    if (address > 0xFFFFFFF8u) {
      continue;
    }
    EXPECT_EQ(mem::LoadLikelyLow<u64>(address), mem::Load<u64>(address)) << std::hex << address;
  }
}

// LoadInLowRecord reads Load's bytes for a read that ends at or below the
// start of the high range, the last one included.
TEST_F(GuestMemoryTest, TheLowRecordLoadReadsWhatLoadReads) {
  for (u64 offset : {0x40000000ull, 0xDFFFFFC0ull}) {
    for (u32 i = 0; i < 64; ++i) {
      mem::Base()[offset + i] = static_cast<u8>((offset >> 4) + i * 29 + 3);
    }
  }
  struct Row {
    u32 record;
    u32 offset;
  };
  const Row rows[] = {{0x40000000, 0}, {0x40000000, 40}, {0x40000003, 9}, {0xDFFFFFC0, 40}, {0xDFFFFFC0, 56}};
  for (const Row& r : rows) {
    EXPECT_EQ(mem::LoadInLowRecord<u32>(r.record, r.offset), mem::Load<u32>(r.record + r.offset))
        << std::hex << r.record << "+" << r.offset;
    EXPECT_EQ(mem::LoadInLowRecord<u64>(r.record, r.offset), mem::Load<u64>(r.record + r.offset))
        << std::hex << r.record << "+" << r.offset;
  }
}

struct Record {
  be<u32> flags;          // +0
  be<u16> count;          // +4
  be<tol::s16> delta;     // +6
  be<float> scale;        // +8
  GuestPtr<Record> next;  // +12
};

TEST_F(GuestMemoryTest, GuestRecordsReadAsPlainArithmetic) {
  auto* r = mem::Translate<Record>(0x40001000);
  r->flags = 0x80000001;
  r->count = 3;
  r->count = r->count - 1;
  r->count += 5;
  r->delta = -2;
  r->scale = 0.5f;
  r->next.set(0x40002000);
  EXPECT_EQ(mem::Load<u32>(0x40001000), 0x80000001u);
  EXPECT_EQ(mem::Load<u16>(0x40001004), 7u);
  EXPECT_EQ(static_cast<tol::s16>(mem::Load<u16>(0x40001006)), -2);
  EXPECT_EQ(mem::Load<float>(0x40001008), 0.5f);
  EXPECT_EQ(mem::Load<u32>(0x4000100C), 0x40002000u);
  EXPECT_EQ(r->next.get(), mem::Translate<Record>(0x40002000));
  EXPECT_EQ((r->next + 2).address(), 0x40002000u + 2 * sizeof(Record));
  EXPECT_EQ(fmt::format("{:08X}", r->flags), "80000001");
}

// Callers pass empty spans (a null data pointer) and addresses past a
// buffer's end when there is nothing to move.
TEST_F(GuestMemoryTest, HelpersOfNoBytesTouchNothing) {
  mem::Store<u32>(0x40002000, 0x11223344);
  const u32 unused = orv::testing::UnusedGuestRanges(tol::runtime::CurrentImage()).front().address;
  for (u32 address : {0u, 0x40002000u, 0x40002004u, unused}) {
    mem::Write(address, nullptr, 0);
    mem::Read(nullptr, address, 0);
    mem::Copy(address, 0x40002000, 0);
    mem::Copy(0x40002000, address, 0);
    mem::Fill(address, 0xFF, 0);
  }
  EXPECT_EQ(mem::Load<u32>(0x40002000), 0x11223344u);
}

TEST_F(GuestMemoryTest, NullGuestPointerGivesNoHostPointer) {
  GuestPtr<Record> p;
  p.reset();
  EXPECT_FALSE(p);
  EXPECT_EQ(p.get(), nullptr);
  EXPECT_EQ(GuestPtr<Record>::FromHost(nullptr).address(), 0u);
}

TEST_F(GuestMemoryTest, EachTestStartsWithZeroedMemory) {
  // Written by the test above in its own address space.
  EXPECT_EQ(mem::Load<u32>(0x40001000), 0u);
}

TEST_F(GuestMemoryTest, GlobalsGetDistinctAlignedPlacesInTheGlobalsBlock) {
  static const tol::GuestGlobal<be<u32>> a("test.a");
  static const tol::GuestGlobal<be<u64>> b("test.b");
  EXPECT_GE(a.address(), tol::layout::kGlobalsStart);
  EXPECT_LT(b.address(), tol::layout::kGlobalsEnd);
  EXPECT_NE(a.address(), b.address());
  EXPECT_EQ(b.address() % 8, 0u);
  *a = 5;
  EXPECT_EQ(mem::Load<u32>(a.address()), 5u);
  EXPECT_EQ(a.get(), 5u);
}

}  // namespace

namespace {

// A guarded guest access ends the process: run it in a death test's child.
void Touch(u32 address) { std::printf("%u\n", tol::memory::Load<u8>(address)); }

TEST_F(GuestMemoryTest, TestsFenceOffTheUnusedRangesAndTheBordersOfAnInput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const orv::testing::GuestRange& r : orv::testing::UnusedGuestRanges(tol::runtime::CurrentImage())) {
    EXPECT_DEATH(Touch(r.address), "") << std::hex << r.address;
    EXPECT_DEATH(Touch(static_cast<u32>(r.address + r.size - 1)), "") << std::hex << r.address;
  }
  EXPECT_EQ(mem::Load<u8>(orv::testing::kTitleImageBase), 0) << "the image stays open";

  const std::vector<u8> bytes = {1, 2, 3, 4, 5};
  orv::testing::GuardedInput input(bytes);
  EXPECT_EQ(input.address() % 16, 0u);
  EXPECT_EQ(input.size(), 5u);
  EXPECT_EQ(mem::Load<u8>(input.address() + 4), 5);
  // The next page, and the page before the input's first one.
  const u32 first_page = input.address() & ~0xFFFu;
  EXPECT_DEATH(Touch(input.address() + input.size() + 0x1000), "");
  EXPECT_DEATH(Touch(first_page - 1), "");
  if (orv::testing::GuestAccessesPoisonable()) {
    EXPECT_DEATH(Touch(input.address() + input.size()), "") << "the byte after the input is poisoned";
  }
  {
    orv::testing::UnguardedRange null_page(0, 0x1000);
    EXPECT_EQ(mem::Load<u8>(0x10), 0);
  }
  EXPECT_DEATH(Touch(0x10), "") << "fenced off again";
}

// Every address space sits at the one reservation, so the base is a constant
// of the process; a space that is not current keeps its bytes and what is
// fenced off apart until it is made current again.
class AddressSpaceTest : public orv::testing::GuestTest {
 protected:
  mem::GuestMemory& own() { return env_->memory(); }
};

TEST_F(AddressSpaceTest, EverySpaceMadeCurrentSitsAtTheOneBaseAndKeepsItsOwnBytes) {
  u8* const base = mem::Base();
  ASSERT_NE(base, nullptr);
  u8* const first_place = mem::Translate<u8>(0x40000000);
  mem::Store<u32>(0x40000000, 0x11111111);
  mem::Store<u32>(0xE0000010, 0x11111111 ^ 0xFFu);
  const u64 own_serial = mem::SpaceSerial();
  {
    mem::GuestMemory second;
    mem::GuestMemory third;
    EXPECT_NE(second.base(), base) << "made while another is current: kept apart";
    EXPECT_EQ(mem::Load<u32>(0x40000000), 0x11111111u) << "making others leaves the current one";
    struct Row {
      mem::GuestMemory* space;
      u32 expected;  // what the space holds when made current
      u32 written;
    };
    const Row rows[] = {{&second, 0, 0x22222222},         {&third, 0, 0x33333333},
                        {&own(), 0x11111111, 0x11111112}, {&second, 0x22222222, 0x22222223},
                        {&third, 0x33333333, 0x33333334}, {&own(), 0x11111112, 0x11111113}};
    std::vector<u64> serials;
    for (const Row& row : rows) {
      mem::SetCurrent(row.space);
      EXPECT_EQ(mem::Base(), base);
      EXPECT_EQ(row.space->base(), base);
      EXPECT_EQ(mem::Translate<u8>(0x40000000), first_place);
      EXPECT_EQ(mem::Load<u32>(0x40000000), row.expected) << std::hex << row.written;
      mem::Store<u32>(0x40000000, row.written);
      // Above the high range's start too, where the host place is shifted.
      EXPECT_EQ(mem::Load<u32>(0xE0000010), row.expected == 0 ? 0u : row.expected ^ 0xFFu);
      mem::Store<u32>(0xE0000010, row.written ^ 0xFFu);
      serials.push_back(mem::SpaceSerial());
    }
    EXPECT_EQ(serials[0], serials[3]);
    EXPECT_EQ(serials[2], own_serial);
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(serials[0], own_serial);
    EXPECT_NE(serials[1], own_serial);
    mem::SetCurrent(&second);
  }
  // The current space went with its object: none is current, and the next
  // one made takes the reservation with fresh pages.
  EXPECT_EQ(mem::Current(), nullptr);
  EXPECT_EQ(mem::Base(), nullptr);
  EXPECT_EQ(mem::SpaceSerial(), 0u);
  EXPECT_FALSE(mem::IsInAddressSpace(first_place));
  {
    mem::GuestMemory fresh;
    mem::SetCurrent(&fresh);
    EXPECT_EQ(mem::Base(), base);
    EXPECT_EQ(mem::Load<u32>(0x40000000), 0u);
    EXPECT_EQ(mem::Load<u32>(0xE0000010), 0u);
    EXPECT_NE(mem::SpaceSerial(), own_serial);
    mem::SetCurrent(&own());
    EXPECT_EQ(mem::Load<u32>(0x40000000), 0x11111113u);
    EXPECT_EQ(mem::Load<u32>(0xE0000010), 0x11111113u ^ 0xFFu);
    EXPECT_TRUE(mem::IsInAddressSpace(first_place));
  }
  EXPECT_EQ(mem::Current(), &own());
  EXPECT_EQ(mem::Load<u32>(0x40000000), 0x11111113u) << "the other one's end leaves the current one";
}

void TouchSpace(u32 address) { std::printf("%u\n", mem::Load<u8>(address)); }

TEST_F(AddressSpaceTest, FencedRangesAndGivenBackPagesGoWithTheirSpace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr u32 kFenced = 0x50000000;
  constexpr u32 kGiven = 0x50100000;
  mem::Store<u32>(kGiven, 7);
  mem::GuestMemory other;
  // Changed while it is not current: its own pages, not the current ones.
  mem::Write(kGiven + 4, "abcd", 4);
  other.SetAccess(kFenced, 0x1000, false);
  other.Decommit(kGiven, 0x1000);
  EXPECT_EQ(mem::Load<u8>(kFenced), 0);
  EXPECT_EQ(mem::Load<u32>(kGiven), 7u);
  mem::SetCurrent(&other);
  EXPECT_DEATH(TouchSpace(kFenced), "");
  EXPECT_EQ(mem::Load<u8>(kFenced + 0x1000), 0) << "only the fenced page";
  EXPECT_EQ(mem::Load<u32>(kGiven), 0u);
  EXPECT_EQ(mem::Load<u8>(0x10), 0) << "made fresh: the other space's fences stay with it";
  mem::SetCurrent(&own());
  EXPECT_EQ(mem::Load<u8>(kFenced), 0);
  EXPECT_EQ(mem::Load<u32>(kGiven), 7u);
  EXPECT_EQ(mem::Load<u32>(kGiven + 4), 0x61626364u);
  EXPECT_DEATH(TouchSpace(0x10), "") << "this space's fences came back with it";
}

// The reservation is made as the program starts; where the system cannot
// give it, the program ends saying so, before anything else runs.
TEST(AddressSpaceReservationTest, AReservationThatCannotBeHadEndsTheProgramSayingWhy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto reserve_within_limit = [] {
    // What the process has mapped now, and a little more: too little for
    // another 4 GiB.
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::abort();
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t{256} << 20);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) std::abort();
    mem::ReserveAddressSpace();
    std::fprintf(stderr, "reserved\n");
  };
  EXPECT_DEATH(reserve_within_limit(),
               "Cannot reserve the guest address space \\(4 GiB \\+ 64 KiB of host virtual memory\\): ");
}

}  // namespace

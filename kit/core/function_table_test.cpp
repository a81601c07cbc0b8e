#include "kit/core/function_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/core/guest_call_inline.h"
#include "testing/guest_test.h"

namespace {

using tol::PPCContext;
using tol::u32;
using tol::u8;
namespace rt = tol::runtime;

void MarkA(PPCContext& ctx, u8*) { ctx.r[3].u64 = 0xA; }
void MarkB(PPCContext& ctx, u8*) { ctx.r[3].u64 = 0xB; }
void MarkC(PPCContext& ctx, u8*) { ctx.r[3].u64 = 0xC; }

// Registered out of order on purpose: the table must come out sorted.
const rt::GuestFunctionRegistrar kRegB(0x82110010, &MarkB, "MarkB");
const rt::GuestFunctionRegistrar kRegA(0x82110000, &MarkA, "MarkA");
const rt::GuestFunctionRegistrar kRegOutside(0x8F400000, &MarkC, "MarkC");

class FunctionTableTest : public orv::testing::GuestTest {};

TEST_F(FunctionTableTest, MappingsAreSortedAndEndWithAZeroRow) {
  const tol::PPCFuncMapping* rows = rt::BuildFunctionMappings(0x82110000, 0x3E2B70);
  size_t n = 0;
  for (; rows[n].guest != 0; ++n) {
    if (n > 0) {
      EXPECT_LT(rows[n - 1].guest, rows[n].guest);
    }
    EXPECT_GE(rows[n].guest, 0x82110000u);
    EXPECT_LT(rows[n].guest, 0x82110000u + 0x3E2B70u);
  }
  EXPECT_EQ(rows[n].host, nullptr);
  ASSERT_GE(n, 2u);
  EXPECT_EQ(rows[0].guest, 0x82110000u);
  EXPECT_EQ(rows[0].host, &MarkA);
}

TEST_F(FunctionTableTest, IndirectTableSlotsFollowTheImage) {
  // One 8-byte slot per 4-byte code address, directly after the image.
  const auto& image = rt::CurrentImage();
  EXPECT_EQ(image.IndirectTableAddress(), 0x831A0000u);
  u32 slot = image.IndirectTableAddress() + (0x82110010 - image.code_base) * 2;
  tol::PPCFunc* stored;
  std::memcpy(&stored, tol::memory::TranslateRaw(slot), sizeof(stored));
  EXPECT_EQ(stored, &MarkB);
  EXPECT_EQ(rt::LookupFunction(0x82110010), &MarkB);
}

TEST_F(FunctionTableTest, AddressesOutsideTheCodeRangeResolveThroughTheResolver) {
  EXPECT_EQ(rt::LookupFunction(0x8F400000), &MarkC);
  EXPECT_EQ(rt::ResolveIndirectFunction(0x8F400000), &MarkC);
  EXPECT_EQ(rt::LookupFunction(0x82110004), nullptr);  // a code address nothing registered
  EXPECT_EQ(rt::LookupFunction(0x12345678), nullptr);
  EXPECT_EQ(rt::FunctionName(0x82110000), "MarkA");
}

TEST_F(FunctionTableTest, HostFunctionsGetAssignedAddressesAndGoAway) {
  u32 a = rt::RegisterHostFunction(&MarkA);
  u32 b = rt::RegisterHostFunction(&MarkB);
  EXPECT_GE(a, tol::layout::kAssignedFunctionStart);
  EXPECT_NE(a, b);
  EXPECT_EQ(rt::LookupFunction(a), &MarkA);
  rt::UnregisterHostFunction(a);
  EXPECT_EQ(rt::LookupFunction(a), nullptr);
}

TEST_F(FunctionTableTest, RegisteringInsideTheCodeRangeFillsTheSlot) {
  rt::RegisterHostFunction(&MarkC, 0x82200000, "test");
  EXPECT_EQ(rt::LookupFunction(0x82200000), &MarkC);
  rt::UnregisterHostFunction(0x82200000);
  EXPECT_EQ(rt::LookupFunction(0x82200000), nullptr);
}

// The lock-free table must give what a search of the registrations gives.
void ExpectPathsAgree(u32 address, tol::PPCFunc* expected, const char* what) {
  EXPECT_EQ(rt::ResolveIndirectFunction(address), expected) << what << fmt::format(" at 0x{:08X}", address);
  EXPECT_EQ(rt::SearchRegisteredFunction(address), expected) << what << fmt::format(" at 0x{:08X}", address);
  // The hot callers' inline look-up answers what the indirect call does.
  EXPECT_EQ(rt::LookupFunctionInline(address), rt::LookupFunction(address))
      << what << fmt::format(" at 0x{:08X}", address);
}

TEST_F(FunctionTableTest, DirectTableAgreesWithTheRegistrations) {
  struct Row {
    u32 address;
    tol::PPCFunc* expected;
    const char* what;
  };
  const Row rows[] = {
      {0x82110000, &MarkA, "static game function"},         {0x82110010, &MarkB, "static game function"},
      {0x8F400000, &MarkC, "static port function"},         {0x82110004, nullptr, "unregistered code address"},
      {0x82110002, nullptr, "unaligned code address"},      {0x8F400004, nullptr, "unregistered port address"},
      {0x12345678, nullptr, "address outside every range"}, {0xFFFFFFFC, nullptr, "last guest word"},
  };
  for (const Row& row : rows) {
    ExpectPathsAgree(row.address, row.expected, row.what);
  }
}

// A walk's look-ups answer what the inline look-up answers for every
// target in turn: repeats of one target, a change back and forth, and a
// target nothing resolves, which stays unresolved and does not stand for
// the next one.
TEST_F(FunctionTableTest, AWalksLookUpsAnswerAsTheInlineLookUp) {
  struct Row {
    u32 address;
    tol::PPCFunc* expected;
    const char* what;
  };
  const Row rows[] = {
      {0x82110000, &MarkA, "first target"},
      {0x82110000, &MarkA, "the same target again"},
      {0x82110010, &MarkB, "another target"},
      {0x82110000, &MarkA, "back to the first"},
      {0x82110004, nullptr, "a target nothing resolves"},
      {0x82110004, nullptr, "the unresolved target again"},
      {0x8F400000, &MarkC, "a port function after the unresolved one"},
      {0x12345678, nullptr, "an address outside every range"},
      {0x82110010, &MarkB, "a game function after it"},
  };
  rt::WalkLookups lookups;
  for (const Row& row : rows) {
    EXPECT_EQ(lookups.Resolve(row.address), row.expected) << row.what;
    EXPECT_EQ(lookups.Resolve(row.address), rt::LookupFunctionInline(row.address)) << row.what;
  }
}

TEST_F(FunctionTableTest, DirectTableFollowsRunTimeRegistrations) {
  // Looked up before anything is there, then registered: a stale empty
  // answer would call nothing.
  const u32 late = tol::layout::kAssignedFunctionEnd - 0x100;
  ExpectPathsAgree(late, nullptr, "before registration");
  rt::RegisterHostFunction(&MarkB, late, "late");
  ExpectPathsAgree(late, &MarkB, "registered after the first lookup");

  // A run-time registration covers a static one and uncovers it on removal.
  rt::RegisterHostFunction(&MarkC, 0x82110000, "cover");
  ExpectPathsAgree(0x82110000, &MarkC, "run-time over static");
  rt::UnregisterHostFunction(0x82110000);
  ExpectPathsAgree(0x82110000, &MarkA, "static after removal");

  // Putting kept registrations back drops the later ones and restores the kept.
  auto restore = rt::KeepHostFunctions();
  const u32 assigned = rt::RegisterHostFunction(&MarkA);
  rt::UnregisterHostFunction(late);
  ExpectPathsAgree(late, nullptr, "removed");
  restore();
  ExpectPathsAgree(assigned, nullptr, "registered after keeping");
  ExpectPathsAgree(late, &MarkB, "kept");

  // A reset forgets every run-time registration but no static one.
  rt::RegisterHostFunction(&MarkC, 0x82110010, "cover");
  rt::ResetImage();
  ExpectPathsAgree(late, nullptr, "after reset");
  ExpectPathsAgree(0x82110010, &MarkB, "static after reset");
}

// The inline calls reach what GuestCall and GuestVirtualCall reach, with the
// same registers.
TEST_F(FunctionTableTest, InlineCallsReachWhatTheOutOfLineCallsReach) {
  const u32 object = 0x40000000;
  const u32 table = 0x40000100;
  tol::memory::Store<u32>(object, table);
  tol::memory::Store<u32>(table + 4, 0x82110010);
  tol::memory::Store<u32>(table + 8, 0x8F400000);
  for (u32 slot : {4u, 8u}) {
    const u32 inline_answer = tol::abi::GuestVirtualCallInline<u32>(object, slot, 7u);
    const u32 inline_r4 = tol::cpu::CurrentContext().r[4].u32;
    EXPECT_EQ(inline_answer, tol::abi::GuestVirtualCall<u32>(object, slot, 7u)) << slot;
    EXPECT_EQ(inline_r4, tol::cpu::CurrentContext().r[4].u32);
    EXPECT_EQ(inline_r4, 7u);
  }
  EXPECT_EQ(tol::abi::GuestCallInline<u32>(0x82110000), 0xAu);
  EXPECT_EQ(tol::abi::GuestCall<u32>(0x82110000), 0xAu);
}

// A walk's calls reach what GuestVirtualCall reaches, object after object,
// with the same registers: neighbours of one class, a slot rewritten
// between two calls, objects and class tables on both sides of the high
// range.
TEST_F(FunctionTableTest, AWalksCallsReachWhatTheVirtualCallReaches) {
  struct Row {
    u32 object;
    u32 table;
    u32 target;
    u32 answer;
    const char* what;
  };
  const Row rows[] = {
      {0x40000000, 0x40000100, 0x82110000, 0xA, "object and table below the high range"},
      {0x40000010, 0x40000100, 0x82110000, 0xA, "a neighbour of the same class"},
      {0x40000010, 0x40000100, 0x82110010, 0xB, "its slot rewritten"},
      {0xE0000100, 0x40000100, 0x82110010, 0xB, "an object in the high range"},
      {0xDFFFFFFC, 0xFFFFFF00, 0x8F400000, 0xC, "the last word below the high range, its table at the top"},
      {0x40000020, 0xE0000000, 0x82110000, 0xA, "a table at the start of the high range"},
  };
  rt::WalkLookups lookups;
  for (const Row& row : rows) {
    tol::memory::Store<u32>(row.object, row.table);
    tol::memory::Store<u32>(row.table + 8, row.target);
    tol::cpu::CurrentContext().r[4].u64 = 0;
    EXPECT_EQ(tol::abi::GuestVirtualCallInWalk<u32>(lookups, row.object, 8, 7u), row.answer) << row.what;
    EXPECT_EQ(tol::cpu::CurrentContext().r[4].u32, 7u) << row.what;
    EXPECT_EQ(tol::abi::GuestVirtualCall<u32>(row.object, 8, 7u), row.answer) << row.what;
  }
}

}  // namespace

#include "port/game/render/renderer/resource_fixups.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/resources/relocation_types.h"
#include "testing/fixup_table_builder.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"

namespace {

using orv::testing::FixupTableBuilder;
using orv::testing::GuardedInput;
using orv::testing::ScopedLogCapture;

constexpr u32 kTypeA = 0xD9A5B2BB;
constexpr u32 kTypeB = 0x7796EBEA;
constexpr u32 kTypeC = 0x907E8832;
constexpr u32 kContext = 0xA0100000;  // a physical base: handed on, never read

std::vector<u8> Read(u32 address, u32 size) {
  std::vector<u8> out(size);
  tol::memory::Read(out.data(), address, size);
  return out;
}

class ResourceFixupsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    recorder_ = std::make_unique<orv::testing::RecordingClass>(image_);
  }
  void TearDown() override {
    recorder_.reset();
    GuestTest::TearDown();
  }

  // The routine of recorder slot k (byte offset 4k).
  u32 Routine(u32 k) const { return Load<u32>(recorder_->table() + 4 * k); }

  // A zeroed block of allocator A and the allocation that holds it.
  u32 Block(u32 size, HoldingAllocation* holding) {
    const u32 block = AllocatorA().Allocate(size, 0);
    EXPECT_NE(block, 0u);
    tol::memory::Fill(block, 0, size);
    EXPECT_TRUE(FindHoldingAllocation(block, holding));
    EXPECT_EQ(holding->start, block);
    return block;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::RecordingClass> recorder_;
};

// Every valid table in a block of its own with the table at its start:
// each target word becomes base + offset, nothing else in the block
// changes, and only the first record of a registered type with a routine
// is called, with (target, base, context).
TEST_F(ResourceFixupsTest, ValidTablesRelocateEveryEntryAndCallTheFirstRecordsRoutine) {
  struct Record {
    u32 type;
    int slot;  // recorder slot, -1 for routine 0
  };
  struct Case {
    const char* name;
    u32 baseOffset;  // base = block + baseOffset
    std::vector<Record> registry;
    std::vector<FixupTableBuilder::Entry> entries;  // {type, offset, word0}
    std::vector<int> calledEntries;                 // entry indices, in call order
    std::vector<u32> calledSlots;
  };
  const std::vector<Case> cases = {
      {"an empty table", 0, {{kTypeA, 0}}, {}, {}, {}},
      {"an unregistered type", 0, {{kTypeA, 0}}, {{kTypeB, 0x100, 7}}, {}, {}},
      {"a type with routine 0", 0, {{kTypeA, -1}}, {{kTypeA, 0x100, 7}}, {}, {}},
      {"entries in order, mixed types",
       0,
       {{kTypeA, 0}, {kTypeB, 1}},
       {{kTypeB, 0x200, 1}, {kTypeC, 0x204, 2}, {kTypeA, 0x208, 3}, {kTypeB, 0x3FC, 4}},
       {0, 2, 3},
       {4, 0, 4}},
      // Registration keeps a type once; a table written with two records of
      // one type uses the first, here one without a routine.
      {"two records of one type", 0, {{kTypeA, -1}, {kTypeA, 0}}, {{kTypeA, 0x100, 0}}, {}, {}},
      {"two records of one type, the first with a routine",
       0,
       {{kTypeA, 1}, {kTypeA, 0}},
       {{kTypeA, 0x100, 0}},
       {0},
       {4}},
      // base + offset wraps at 32 bits back into the block.
      {"an offset that wraps", 0x300, {{kTypeA, 0}}, {{kTypeA, 0xFFFFFF10, 0}}, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_->Clear();
    auto& registry = *Translate<RelocationTypeTable>(RelocationTypes::TableAddress());
    registry = RelocationTypeTable{};
    for (size_t i = 0; i < c.registry.size(); ++i) {
      registry.records[i].type = c.registry[i].type;
      registry.records[i].routine = c.registry[i].slot < 0 ? 0u : Routine(static_cast<u32>(c.registry[i].slot));
    }
    registry.count = static_cast<u32>(c.registry.size());

    FixupTableBuilder builder;
    for (const auto& e : c.entries) {
      builder.Add(e.type, e.offset, e.word0);
    }
    HoldingAllocation holding;
    const u32 block = Block(0x400, &holding);
    const std::vector<u8> table_bytes = builder.Bytes();
    tol::memory::Write(block, table_bytes.data(), static_cast<u32>(table_bytes.size()));
    const u32 base = block + c.baseOffset;
    std::vector<u8> expected = Read(block, holding.size);
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const u32 target = base + c.entries[i].offset;
      tol::StoreBigEndian32(&expected[FixupTableBuilder::TargetWord(static_cast<u32>(i))], target);
    }

    ScopedLogCapture log;
    EXPECT_EQ(ResourceFixups::Apply(block, base, kContext), block);
    EXPECT_EQ(Read(block, holding.size), expected);
    ASSERT_EQ(recorder_->calls().size(), c.calledEntries.size());
    for (size_t k = 0; k < c.calledEntries.size(); ++k) {
      const auto& call = recorder_->calls()[k];
      EXPECT_EQ(call.slot, c.calledSlots[k]);
      EXPECT_EQ(call.object, base + c.entries[c.calledEntries[k]].offset) << "call " << k;
      EXPECT_EQ(call.r[0], base);
      EXPECT_EQ(call.r[1], kContext);
    }
    EXPECT_TRUE(log.Messages().empty());
    AllocatorA().Free(block);
  }
}

// A routine that registers a type serves the entries after it, not the
// ones before.
TEST_F(ResourceFixupsTest, ATypeRegisteredByARoutineServesTheFollowingEntriesOnly) {
  RelocationTypes::Register(kTypeA, Routine(0));
  recorder_->OnCall(0, [this](tol::PPCContext&) { RelocationTypes::Register(kTypeB, Routine(1)); });
  FixupTableBuilder builder;
  builder.Add(kTypeB, 0x100).Add(kTypeA, 0x104).Add(kTypeB, 0x108).Add(kTypeA, 0x10C);
  HoldingAllocation holding;
  const u32 block = Block(0x200, &holding);
  const auto bytes = builder.Bytes();
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));

  EXPECT_EQ(ResourceFixups::Apply(block, block, kContext), block);
  EXPECT_EQ(recorder_->Slots(), (std::vector<u32>{0, 4, 0}));
  std::vector<u32> targets;
  for (const auto& call : recorder_->calls()) {
    targets.push_back(call.object - block);
  }
  EXPECT_EQ(targets, (std::vector<u32>{0x104, 0x108, 0x10C}));
}

// A routine address nothing is registered at is reported once; its entries
// are still relocated and the walk goes on to the entries after them.
TEST_F(ResourceFixupsTest, ARoutineThatLeadsNowhereIsLoggedOnceAndTheWalkGoesOn) {
  constexpr u32 kNowhere = orv::testing::kTitleImageBase + 0x100;  // image data, no code
  RelocationTypes::Register(kTypeA, kNowhere);
  RelocationTypes::Register(kTypeB, Routine(0));
  FixupTableBuilder builder;
  builder.Add(kTypeA, 0x100).Add(kTypeA, 0x104).Add(kTypeB, 0x108);
  HoldingAllocation holding;
  const u32 block = Block(0x200, &holding);
  const auto bytes = builder.Bytes();
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));

  ScopedLogCapture log;
  EXPECT_EQ(ResourceFixups::Apply(block, block, kContext), block);
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_NE(log.Messages()[0].find(fmt::format("{:08X}", kNowhere)), std::string::npos) << log.Messages()[0];
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(Load<u32>(block + FixupTableBuilder::TargetWord(i)), block + 0x100 + 4 * i);
  }
  ASSERT_EQ(recorder_->calls().size(), 1u);
  EXPECT_EQ(recorder_->calls()[0].object, block + 0x108);

  // A second load reports it no more.
  const u32 again = Block(0x200, &holding);
  tol::memory::Write(again, bytes.data(), static_cast<u32>(bytes.size()));
  EXPECT_EQ(ResourceFixups::Apply(again, again, kContext), again);
  EXPECT_EQ(log.Messages().size(), 1u);
}

// Damaged tables, placed where reading past them faults: in guarded inputs
// (the table and the block each ending at a no-access page) and in blocks
// of allocator A found by Apply itself. Each is refused with one line
// naming it, before anything is written or called.
TEST_F(ResourceFixupsTest, DamagedTablesAreRefusedWholeBeforeAnythingIsWritten) {
  RelocationTypes::Register(kTypeA, Routine(0));
  constexpr u32 kBlockSize = 0x100;
  FixupTableBuilder two;
  two.Add(kTypeA, 0x10).Add(kTypeA, 0x20);
  struct Case {
    const char* name;
    std::vector<u8> table;
    std::string line;  // what the log line says
  };
  const std::vector<Case> cases = {
      {"a count one past the table", two.Bytes(3), "entry 2 of 3 lies past its allocation"},
      {"a count whose size wraps in 32 bits", two.Bytes(0x40000000),
       "needs 12884901892 bytes, the allocation has 28 from there"},
      {"a target straddling the block's end", FixupTableBuilder(two).Add(kTypeA, kBlockSize - 2).Bytes(),
       "entry 2 targets offset 000000FE"},
      {"a target past the block", FixupTableBuilder(two).Add(kTypeA, 0x7FFFFFF0).Add(kTypeA, 0x30).Bytes(),
       "entry 2 targets offset 7FFFFFF0"},
      {"a target below the block", FixupTableBuilder().Add(kTypeA, 0xFFFFFFFC).Bytes(),
       "entry 0 targets offset FFFFFFFC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SCOPED_TRACE("guarded inputs");
      const std::vector<u8> block_bytes(kBlockSize, 0x5A);
      const GuardedInput block(block_bytes);
      const GuardedInput table(c.table);
      ScopedLogCapture log;
      EXPECT_EQ(ResourceFixups::ApplyWithin(table.address(), block.address(), kContext, {table.address(), table.size()},
                                            {block.address(), block.size()}),
                0u);
      EXPECT_EQ(Read(table.address(), table.size()), c.table);
      EXPECT_EQ(Read(block.address(), block.size()), block_bytes);
      ASSERT_EQ(log.Messages().size(), 1u);
      EXPECT_NE(log.Messages()[0].find(c.line), std::string::npos) << log.Messages()[0];
      EXPECT_NE(log.Messages()[0].find(fmt::format("{:08X}", table.address())), std::string::npos);
    }
    {
      SCOPED_TRACE("a block of allocator A with the table at its end");
      HoldingAllocation holding;
      const u32 block = Block(kBlockSize, &holding);
      ASSERT_EQ(holding.size, kBlockSize) << "the cases' offsets take the block as exact";
      // The table's last bytes are the allocation's last.
      const u32 table = holding.end() - static_cast<u32>(c.table.size());
      tol::memory::Write(table, c.table.data(), static_cast<u32>(c.table.size()));
      const std::vector<u8> before = Read(block, holding.size);
      ScopedLogCapture log;
      EXPECT_EQ(ResourceFixups::Apply(table, block, kContext), 0u);
      EXPECT_EQ(Read(block, holding.size), before);
      ASSERT_EQ(log.Messages().size(), 1u);
      EXPECT_NE(log.Messages()[0].find(c.line), std::string::npos) << log.Messages()[0];
      AllocatorA().Free(block);
    }
    EXPECT_TRUE(recorder_->calls().empty());
  }
}

TEST_F(ResourceFixupsTest, TablesNoAllocationHoldsOrOffTheWordBoundaryAreRefused) {
  FixupTableBuilder one;
  one.Add(kTypeA, 0x10);
  HoldingAllocation holding;
  const u32 block = Block(0x100, &holding);
  const auto bytes = one.Bytes();
  tol::memory::Write(block + 0x40, bytes.data(), static_cast<u32>(bytes.size()));
  tol::memory::Write(block + 0x81, bytes.data(), static_cast<u32>(bytes.size()));
  const GuardedInput loose(bytes);
  struct Case {
    const char* name;
    u32 table;
    u32 base;
    const char* line;
  };
  const Case cases[] = {
      {"a table outside the allocators", loose.address(), block, "no allocation holds it"},
      {"a base outside the allocators", block + 0x40, loose.address(), "no allocation holds its base"},
      {"a table off the word boundary", block + 0x81, block, "does not lie aligned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> before = Read(block, holding.size);
    ScopedLogCapture log;
    EXPECT_EQ(ResourceFixups::Apply(c.table, c.base, kContext), 0u);
    EXPECT_EQ(Read(block, holding.size), before);
    EXPECT_EQ(Read(loose.address(), loose.size()), bytes);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find(c.line), std::string::npos) << log.Messages()[0];
  }
}

// A routine that rewrites a later entry of its own table to point out of the
// block stops the walk there: no routine is handed a target outside it.
TEST_F(ResourceFixupsTest, AnEntryRewrittenOutOfTheBlockDuringTheWalkStopsIt) {
  FixupTableBuilder builder;
  builder.Add(kTypeA, 0x100).Add(kTypeA, 0x104).Add(kTypeA, 0x108);
  HoldingAllocation holding;
  const u32 block = Block(0x200, &holding);
  const auto bytes = builder.Bytes();
  tol::memory::Write(block, bytes.data(), static_cast<u32>(bytes.size()));
  RelocationTypes::Register(kTypeA, Routine(0));
  recorder_->OnCall(0, [block](tol::PPCContext&) { Store<u32>(block + FixupTableBuilder::TargetWord(1), 0x10000); });

  ScopedLogCapture log;
  EXPECT_EQ(ResourceFixups::Apply(block, block, kContext), 0u);
  ASSERT_EQ(recorder_->calls().size(), 1u);
  EXPECT_EQ(Load<u32>(block + FixupTableBuilder::TargetWord(1)), 0x10000u) << "left as the routine wrote it";
  EXPECT_EQ(Load<u32>(block + FixupTableBuilder::TargetWord(2)), 0x108u) << "not reached";
  ASSERT_EQ(log.Messages().size(), 1u);
  EXPECT_NE(log.Messages()[0].find("entry 1 was rewritten"), std::string::npos) << log.Messages()[0];
}

}  // namespace

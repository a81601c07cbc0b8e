// Fix-up tables of loaded resources: a table and the block its offsets lead
// into, each in a guarded block of its own, applied with a base inside or
// beside the block over a registry holding types without a routine, types
// whose routine records its calls and one whose routine leads nowhere. A
// refused table leaves both blocks byte for byte as they were and calls
// nothing; an applied one changes only its target words, each now base +
// offset, and every routine was handed a target inside the block with the
// base and context as given.
//
// Input: a big-endian u32 table size, a u32 base offset from the block's
// start, the table, then the block.

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/render/renderer/resource_fixups.h"
#include "port/game/world/resources/relocation_types.h"
#include "testing/guest_guards.h"

namespace {

// The types the seeds use: none, recorded, leading nowhere.
constexpr u32 kNoRoutine = 0x11111111;
constexpr u32 kRecorded = 0xD9A5B2BB;
constexpr u32 kRecordedToo = 0x7796EBEA;
constexpr u32 kNowhere = 0x907E8832;
constexpr u32 kNowhereRoutine = 0x82000100;  // image data, no code
constexpr u32 kContext = 0xA0100000;

struct Call {
  u32 target;
  u32 base;
  u32 context;
};
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

void Record(u32 target, u32 base, u32 context) { Calls().push_back({target, base, context}); }

void SetUp() {
  const u32 recorder = tol::runtime::RegisterHostFunction(GuestEntry<&Record>, 0, "fix-up recorder");
  RelocationTypes::Register(kNoRoutine, 0);
  RelocationTypes::Register(kRecorded, recorder);
  RelocationTypes::Register(kNowhere, kNowhereRoutine);
  RelocationTypes::Register(kRecordedToo, recorder);
}

std::vector<u8> Read(const orv::testing::GuardedInput& in) {
  std::vector<u8> out(in.size());
  tol::memory::Read(out.data(), in.address(), in.size());
  return out;
}

u32 Word(const std::vector<u8>& bytes, size_t at) {
  return (u32{bytes[at]} << 24) | (u32{bytes[at + 1]} << 16) | (u32{bytes[at + 2]} << 8) | u32{bytes[at + 3]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u32 table_size = in.U32();
  const u32 base_offset = in.U32();
  orv::testing::GuardedInput table(in.Bytes(table_size));
  orv::testing::GuardedInput block(in.Rest());
  const std::vector<u8> table_before = Read(table);
  const std::vector<u8> block_before = Read(block);
  const u32 base = block.address() + base_offset;
  Calls().clear();

  const u32 answer = ResourceFixups::ApplyWithin(table.address(), base, kContext, {table.address(), table.size()},
                                                 {block.address(), block.size()});
  if (Read(block) != block_before) {
    orv::fuzz::Fail("the walk wrote into the block");
  }
  const std::vector<u8> table_after = Read(table);
  if (answer == 0) {
    if (table_after != table_before || !Calls().empty()) {
      orv::fuzz::Fail("a refused table was written or called a routine");
    }
    return 0;
  }
  if (answer != table.address() || table.size() < 4) {
    orv::fuzz::Fail("an applied table answered something else than itself");
  }
  const u32 n = Word(table_before, 0);
  std::vector<u8> expected = table_before;
  size_t recorded = 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 type = Word(table_before, 4 + 12 * size_t{i} + 4);
    recorded += type == kRecorded || type == kRecordedToo ? 1 : 0;
    const size_t at = 4 + 12 * size_t{i} + 8;
    const u32 target = Word(table_before, at) + base;
    expected[at] = static_cast<u8>(target >> 24);
    expected[at + 1] = static_cast<u8>(target >> 16);
    expected[at + 2] = static_cast<u8>(target >> 8);
    expected[at + 3] = static_cast<u8>(target);
  }
  if (table_after != expected) {
    orv::fuzz::Fail("an applied table changed more than its target words, or not to base + offset");
  }
  if (Calls().size() != recorded) {
    orv::fuzz::Fail("the recording routines were not called once per entry of their types");
  }
  const HoldingAllocation bounds{block.address(), block.size()};
  for (const Call& c : Calls()) {
    if (!bounds.Holds(c.target, 4) || c.base != base || c.context != kContext) {
      orv::fuzz::Fail("a routine was handed a target outside the block, or other arguments");
    }
  }
  return 0;
}

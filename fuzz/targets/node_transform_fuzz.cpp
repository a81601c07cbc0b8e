// Board node transforms: the input is a piece definition's block, held in a
// block of allocator A of exactly its size as a loaded model is, with the
// definition's item at its start: its node count (+8) and the offsets, from
// the block start, of its node record addresses (+12), whose words are
// offsets too, node offsets (+16) and rotations (+20). Loading leaves them
// addresses: the target adds the block's address to each that is not 0, and
// to the record words, refusing (as the fix-up does) an input whose record
// word leads outside the block. The item's root node (its
// first record) is its named record: the target writes the kind's
// definition identifier there when the record lies in the block, as the
// scene binds it. The scene's list holds the one item. Every node's name (and one no node has) is
// looked up into a matrix on four bytes; a lookup writes only the x, y and
// z lanes, and only when the node table lies in the block on its
// alignments.

#include <fmt/format.h>

#include <vector>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/board/node_transform.h"

namespace {

namespace n = node_transform_list;

constexpr u32 kKind = 0;
constexpr u32 kMaxLookups = 64;
constexpr u32 kUnusedName = 0xFEEDFACE;

void SetUp() {
  InitGlobalAllocators();
  board_constants::PieceDefinitionHashes()[kKind] = 0x0DEF0001;
}

// The matrix the lookups write, with a pattern in every lane.
struct Matrix {
  u32 address = 0;
  void Fill() const {
    for (u32 i = 0; i < 16; ++i) {
      Store<u32>(address + 4 * i, 0xA5A50000 + i);
    }
  }
  bool Untouched() const {
    for (u32 i = 0; i < 16; ++i) {
      if (Load<u32>(address + 4 * i) != 0xA5A50000 + i) {
        return false;
      }
    }
    return true;
  }
  bool LanesWKept() const {
    for (u32 row = 0; row < 4; ++row) {
      if (Load<u32>(address + 16 * row + 12) != 0xA5A50000 + 4 * row + 3) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  const u32 block = orv::fuzz::InAllocatorA({data, size});
  HoldingAllocation held;
  if (block == 0 || size < n::kNodeRotations + 4 || !FindHoldingAllocation(block, &held)) {
    return 0;
  }
  const u64 end = held.end();
  for (u32 field : {n::kNodeOffsets, n::kNodeRotations, n::kNodeRecords}) {
    if (const u32 offset = Load<u32>(block + field); offset != 0) {
      // The node table is the item's binding, which the scene's look-up
      // follows before the transform's own checks: the fix-up refuses one
      // outside the block.
      if (field == n::kNodeRecords && u64{offset} + 4 > size) {
        return 0;
      }
      Store<u32>(block + field, block + offset);
    }
  }
  const u32 count = Load<u32>(block + n::kNodeCount);
  const u32 records = Load<u32>(block + n::kNodeRecords);
  for (u32 i = 0; i < count && i < kMaxLookups; ++i) {
    const u32 word = records + 4 * i;
    if (word < block || word + 4 > end) {
      break;
    }
    if (const u32 offset = Load<u32>(word); offset != 0) {
      // The loader (the resource fix-up) refuses a node record word that
      // leads outside the block: the lookups read the records it names.
      if (u64{offset} + n::kRecordSize > size) {
        return 0;
      }
      Store<u32>(word, block + offset);
    }
  }
  const u32 list = AllocateMemory(8);
  const u32 items = AllocateMemory(4);
  const u32 matrix_block = AllocateMemory(80);
  if (list == 0 || items == 0 || matrix_block == 0) {
    return 0;
  }
  if (count != 0 && records >= block && u64{records} + 4 <= end) {
    if (const u32 root = Load<u32>(records); root % 4 == 0 && root >= block && u64{root} + n::kRecordSize <= end) {
      Store<u32>(root + NodeList::kRecordNameOffset, board_constants::PieceDefinitionHashes()[kKind]);
    }
  }
  Store<u32>(items, block);
  Store<u32>(list, 1);
  Store<u32>(list + 4, items);
  const Matrix matrix{((matrix_block + 15) & ~15u) + 4};

  // The names come from the records as they are now; a record outside the
  // block or off its word is not read by the target either.
  std::vector<u32> names = {kUnusedName};
  for (u32 i = 0; i < count && i < kMaxLookups; ++i) {
    const u32 word = records + 4 * i;
    if (word < block || word + 4 > end) {
      break;
    }
    const u32 record = Load<u32>(word);
    if (record >= block && u64{record} + n::kRecordSize <= end) {
      names.push_back(Load<u32>(record + n::kRecordName));
    }
  }
  for (u32 name : names) {
    matrix.Fill();
    FindNodeTransform(list, name, matrix.address, kKind);
    if (matrix.Untouched()) {
      continue;
    }
    if (!matrix.LanesWKept()) {
      orv::fuzz::Fail("a lookup wrote a w lane of the matrix");
    }
    // Written: the table was found inside the block, on its alignments.
    const u32 offsets = Load<u32>(block + n::kNodeOffsets);
    const u32 rotations = Load<u32>(block + n::kNodeRotations);
    auto inside = [&](u32 at, u64 length, u32 alignment) {
      return at >= block && at + length <= end && at % alignment == 0;
    };
    if (!inside(records, 4 * u64{count}, 4) || !inside(offsets, 16 * u64{count}, 16) ||
        !inside(rotations, 16 * u64{count}, 16)) {
      orv::fuzz::Fail(fmt::format("a node table of {} nodes outside the block or off its alignment was read", count));
    }
  }
  return 0;
}

// Mesh nodes of loaded scene data relocated in place with their batches:
// the input is a main block size, a count of nodes (at most 16) and their
// offsets in the main block, then the main block and the data block, each
// placed right before a no-access page. In every node the relocation took
// (a node outside the block or over another record of the load is left as
// it was and answered 0), every table word lies inside the main block or is
// 0 and every batch entry holds a whole batch record inside it on its
// 16-byte boundary; index data lies in the data block.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "testing/guest_guards.h"

namespace {

constexpr u32 kMaxNodes = 16;

void SetUp() { InitGlobalAllocators(); }

u32 Word(const uint8_t* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

void Check(bool ok, const char* what) {
  if (!ok) {
    orv::fuzz::Fail(fmt::format("after the relocation {}", what));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size < 8) {
    return 0;
  }
  const u32 count = std::min(Word(data + 4), kMaxNodes);
  const size_t head = 8 + 4 * size_t{count};
  if (size < head) {
    return 0;
  }
  const size_t main_size = std::min<size_t>(Word(data), size - head);
  if (main_size < sizeof(MeshNode)) {
    return 0;
  }
  const std::span<const u8> main_bytes(data + head, main_size);
  const std::span<const u8> data_bytes(data + head + main_size, size - head - main_size);
  // The data block is placed first: guarded inputs are released top down.
  std::optional<orv::testing::GuardedInput> data_block;
  if (!data_bytes.empty()) {
    data_block.emplace(data_bytes, 16);
  }
  orv::testing::GuardedInput main_block(main_bytes, 16);
  const HoldingAllocation block{main_block.address(), main_block.size()};
  const HoldingAllocation index_block =
      data_block ? HoldingAllocation{data_block->address(), data_block->size()} : HoldingAllocation{};
  const u32 base = block.start;
  const u32 data_base = data_block ? index_block.start : 0;
  u32 answers[kMaxNodes] = {};
  {
    MeshBatchSetupScope load;
    for (u32 i = 0; i < count; ++i) {
      answers[i] = MeshNode::RelocateWithin(base + Word(data + 8 + 4 * i), base, data_base, block, index_block);
    }
  }
  for (u32 i = 0; i < count; ++i) {
    // A refused node (outside the block, or over another record of the
    // load) is left as it was and answered 0.
    const u32 node = answers[i];
    if (node == 0) {
      continue;
    }
    Check(node == base + Word(data + 8 + 4 * i) && block.Holds(node, sizeof(MeshNode)),
          "a node answered something else or lies outside the block");
    const MeshNode& n = *Translate<MeshNode>(node);
    for (const u32 table : {u32{n.batchTable}, u32{n.boneNodeIndices}, u32{n.boneOffsetMatrices}}) {
      Check(table == 0 || block.Holds(table, 1), "a table word points outside the block");
    }
    if (n.batchCount == 0) {
      continue;
    }
    Check(block.Holds(n.batchTable, 4 * n.batchCount), "the batch table reaches past the block");
    for (u32 k = 0; k < n.batchCount; ++k) {
      const u32 batch = Load<u32>(n.batchTable + 4 * k);
      Check(batch == 0 || (block.Holds(batch, sizeof(MeshBatch)) && batch % alignof(MeshBatch) == 0),
            "a batch lies outside the block or off its boundary");
    }
  }
  return 0;
}

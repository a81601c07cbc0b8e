// Mesh nodes of loaded scene data relocated in place within one load (as
// the mesh_node target has them), then walked as the engine walks them:
// every batch, every batch's material part and every item of each part
// visited by visitors that read what the lighting and material visitors
// read there, and every batch's bindings given up. A node the relocation
// refused is not walked. Every batch, part and item a visit is handed is 0
// or a whole record inside the main block, and no walk hands out more than
// its node's batches (and their parts' items).
//
// Input: as the mesh_node target's: a main block size, a node count (at
// most 16) and the nodes' offsets, the main block, the data block.

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "fuzz/fuzz_support.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/resources/mesh.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

constexpr u32 kMaxNodes = 16;

HoldingAllocation g_block;
u32 g_visits = 0;
u32 g_batch_visitor = 0;
u32 g_part_visitor = 0;
u32 g_item_visitor = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    orv::fuzz::Fail(fmt::format("a walk handed out {}", what));
  }
}

// What the lighting visitors read of a batch: its mesh's parameter count
// and its flags.
u8 VisitBatch(u32 /*visitor*/, u32 batch) {
  ++g_visits;
  if (batch != 0) {
    Check(g_block.Holds(batch, sizeof(MeshBatch)) && batch % alignof(MeshBatch) == 0, "a batch outside the block");
    const MeshBatch& b = *Translate<MeshBatch>(batch);
    Check(g_block.Holds(b.mesh, sizeof(Mesh)), "a batch whose mesh lies outside the block");
    static_cast<void>(Load<u32>(b.mesh + kMeshParameterCountOffset) + b.flags);
  }
  return 1;
}

// What the material visitors read of a part: its blend mode and stages.
u8 VisitPart(u32 /*visitor*/, u32 part) {
  ++g_visits;
  if (part != 0) {
    Check(g_block.Holds(part, kMeshPartSize), "a material part outside the block");
    static_cast<void>(Load<u32>(part + kMeshPartBlendModeOffset) + Load<u32>(part + kMeshPartStageCountOffset));
  }
  return 1;
}

// What the texture visitors read of an item: its stage's texture word.
u8 VisitItem(u32 /*visitor*/, u32 item) {
  ++g_visits;
  if (item != 0) {
    Check(g_block.Holds(item, sizeof(MaterialTextureStage)), "a texture stage outside the block");
    static_cast<void>(Load<u32>(item + offsetof(MaterialTextureStage, texture)));
  }
  return 1;
}

void SetUp() {
  InitGlobalAllocators();
  orv::testing::ImageBuilder image;
  using orv::testing::ImageBuilder;
  g_batch_visitor =
      image.Object(image.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&VisitBatch>, "VisitBatch")}), 8);
  g_part_visitor = image.Object(image.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&VisitPart>, "VisitPart")}), 8);
  g_item_visitor = image.Object(image.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&VisitItem>, "VisitItem")}), 8);
}

u32 Word(const uint8_t* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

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
  std::optional<orv::testing::GuardedInput> data_block;
  if (!data_bytes.empty()) {
    data_block.emplace(data_bytes, 16);
  }
  orv::testing::GuardedInput main_block(main_bytes, 16);
  g_block = HoldingAllocation{main_block.address(), main_block.size()};
  const HoldingAllocation index_block =
      data_block ? HoldingAllocation{data_block->address(), data_block->size()} : HoldingAllocation{};
  const u32 base = g_block.start;
  const u32 data_base = data_block ? index_block.start : 0;
  u32 nodes[kMaxNodes] = {};
  {
    MeshBatchSetupScope load;
    for (u32 i = 0; i < count; ++i) {
      nodes[i] = MeshNode::RelocateWithin(base + Word(data + 8 + 4 * i), base, data_base, g_block, index_block);
    }
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 node = nodes[i];
    if (node == 0) {
      continue;
    }
    const MeshNode& n = *Translate<MeshNode>(node);
    const u32 batches = n.batchCount;
    g_visits = 0;
    MeshNode::VisitBatches(node, g_batch_visitor);
    Check(g_visits == batches, "more or fewer batches than the node has");
    g_visits = 0;
    MeshNode::VisitMaterials(node, g_part_visitor);
    Check(g_visits == batches, "more or fewer parts than the node has batches");
    // Items only of parts the relocation set up: their stage lists lie in
    // the block.
    u64 items = 0;
    for (u32 k = 0; k < batches; ++k) {
      const u32 batch = Load<u32>(n.batchTable + 4 * k);
      const u32 part = batch != 0 ? u32{Translate<MeshBatch>(batch)->materialPart} : 0u;
      if (part != 0 && Load<u32>(part + kMeshPartItemTableOffset) != 0) {
        items += Load<u32>(part + kMeshPartItemCountOffset);
      }
    }
    g_visits = 0;
    MeshNode::VisitMaterialItems(node, g_item_visitor);
    Check(g_visits == items, "more or fewer items than the parts hold");
    MeshNode::ReleaseBatchBindings(node);
  }
  return 0;
}

#pragma once

// Builders of small node hierarchies for the walks' tests: batches with a
// bounding sphere, flags and an optional named material, mesh nodes holding
// them, and chains of nodes each holding one object.

#include <vector>

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

struct BatchShape {
  f32 sphere[4] = {0, 0, 0, 0};
  u32 flags = 0;
  const char* material_name = nullptr;  // nullptr: no material
  bool unnamed_material = false;        // a material whose name word is 0
};

class HierarchyBatchTest : public orv::testing::GuestTest {
 protected:
  u32 Batch(const BatchShape& shape) {
    u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
    MeshBatch& b = *Translate<MeshBatch>(batch);
    for (int k = 0; k < 4; ++k) {
      b.sphere[k] = shape.sphere[k];
    }
    b.flags = shape.flags;
    if (shape.material_name != nullptr || shape.unnamed_material) {
      u32 material = image_.Reserve(128, 4);
      Store<u32>(material + kMeshPartNameOffset, shape.material_name ? image_.Text(shape.material_name) : 0);
      b.materialPart = material;
    }
    return batch;
  }

  // A mesh node holding the given batches.
  u32 Mesh(const std::vector<u32>& batches, u32 bones = 0) {
    u32 mesh = image_.Reserve(sizeof(MeshNode), 16);
    u32 table = image_.Reserve(static_cast<u32>(batches.size() * 4) + 4, 4);
    for (size_t i = 0; i < batches.size(); ++i) {
      Store<u32>(table + static_cast<u32>(i * 4), batches[i]);
    }
    Translate<MeshNode>(mesh)->batchCount = static_cast<u32>(batches.size());
    Translate<MeshNode>(mesh)->batchTable = table;
    Translate<MeshNode>(mesh)->boneCount = bones;
    return mesh;
  }

  // A chain of nodes, node i holding objects[i] and node i + 1 as its child.
  u32 Chain(const std::vector<u32>& objects) {
    u32 table = image_.Reserve(static_cast<u32>(objects.size() * 4), 4);
    for (size_t i = 0; i < objects.size(); ++i) {
      u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
      HierarchyNode& n = *Translate<HierarchyNode>(node);
      n.firstChild = i + 1 < objects.size() ? static_cast<u16>(i + 1) : kNoHierarchyNode;
      n.nextSibling = kNoHierarchyNode;
      n.flags = kHierarchyNodeSingleObject;
      n.objectOrCount = objects[i];
      Store<u32>(table + static_cast<u32>(i * 4), node);
    }
    node_count_ = static_cast<u32>(objects.size());
    return table;
  }

  u32 Stack() {
    u32 stack = image_.Reserve(HierarchyWalkStack::SizeFor(16), 4);
    Translate<HierarchyWalkStack>(stack)->capacity = 16;
    Translate<HierarchyWalkStack>(stack)->nodeCount = node_count_;
    return stack;
  }

  // Runs walk B (batches) or D (the attached objects themselves).
  void WalkBatches(u32 table, u32 visitor) { WalkItemTreeB(Stack(), table, image_.Words({visitor})); }
  void WalkObjects(u32 table, u32 visitor) { WalkItemTreeD(Stack(), table, image_.Words({visitor})); }

  orv::testing::ImageBuilder image_;
  u32 node_count_ = 0;
};

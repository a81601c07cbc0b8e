#pragma once

// Builds a render resource's main block as its file stores it (every
// address an offset from the block's start, the resource at offset 0) and
// the same block as the load fix-up leaves it, for a given main base: each
// address word the resource's layout names plus the base. Nodes, levels,
// bind pose, UV entries, collision meshes, drawables, camera and emitter
// definitions, controllers and parameter defaults; a fix-up table of its own
// whose types have no routine.

#include <array>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

class RenderResourceBuilder {
 public:
  struct Level {
    float threshold = 0.0f;
    bool batch = true;
    tol::u16 node = 0xFFFF;
  };
  struct Node {
    tol::u16 parent = 0;
    tol::u16 firstChild = 0xFFFF;
    tol::u16 nextSibling = 0xFFFF;
    tol::u16 flags = 0;  // 0x0008 mesh node, 0x0010 level-of-detail node (links); bits 0-1 the kind
    tol::u32 id = 0;
    std::vector<Level> levels = {};
    std::array<float, 16> box{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> halfExtents{1, 1, 1};
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
    bool fixupTable = false;  // a table of its own with one entry
  };
  struct Triangle {
    std::array<float, 9> corners{};
  };
  struct CollisionMesh {
    tol::u16 node = 0;
    tol::u16 kind = 0;
    std::vector<Triangle> triangles = {};
  };
  struct UvEntry {
    float a = 0, b = 0, angle = 0, u = 1, v = 1;
  };

  // The type identifier of every fix-up table entry the builder writes.
  static constexpr tol::u32 kFixupType = 0x5EED0001;
  static constexpr tol::u32 kEmitterSize = 244;
  static constexpr tol::u32 kBatchSize = 40;

  RenderResourceBuilder& AddNode(const Node& node);
  RenderResourceBuilder& AddUv(const UvEntry& entry);
  RenderResourceBuilder& AddCollisionMesh(const CollisionMesh& mesh);
  RenderResourceBuilder& Drawables(tol::u32 count);
  RenderResourceBuilder& Cameras(tol::u32 count);
  // Camera definitions with these identifiers (word +4).
  RenderResourceBuilder& CameraIds(const std::vector<tol::u32>& ids);
  RenderResourceBuilder& Emitters(tol::u32 count);
  // Controllers {id}: each a 24-byte controller of type code 5, which the
  // class fix-up leaves as stored.
  RenderResourceBuilder& Controller(tol::u32 id);
  RenderResourceBuilder& Parameters(const std::vector<tol::u32>& defaults);
  RenderResourceBuilder& ResourceFixupTable(bool present);

  // The block as stored, and as relocated by `main_base`.
  std::vector<tol::u8> Stored() const;
  std::vector<tol::u8> Relocated(tol::u32 main_base) const;

  // Offsets of records in the stored block (after Stored()).
  tol::u32 NodeOffset(tol::u32 index) const { return node_offsets_.at(index); }
  tol::u32 ControllerTableOffset() const { return controller_table_; }
  tol::u32 FixupTableOffset() const { return fixup_table_; }
  tol::u32 CollisionListOffset() const { return collision_list_; }

 private:
  struct Image {
    std::vector<tol::u8> bytes;
    std::vector<tol::u32> words;  // the address words, as offsets
    tol::u32 Reserve(tol::u32 size, tol::u32 alignment = 16);
    void U32(tol::u32 at, tol::u32 v);
    void U16(tol::u32 at, tol::u16 v);
    void F32(tol::u32 at, float v);
    void Address(tol::u32 at, tol::u32 offset) {
      U32(at, offset);
      words.push_back(at);
    }
    tol::u32 Table(const std::vector<tol::u32>& offsets);
    // An empty mesh node record.
    tol::u32 MeshNode();
    tol::u32 FixupTable(tol::u32 target);
  };
  Image Build() const;

  std::vector<Node> nodes_;
  std::vector<UvEntry> uvs_;
  std::vector<CollisionMesh> meshes_;
  tol::u32 drawables_ = 0;
  tol::u32 cameras_ = 0;
  std::vector<tol::u32> camera_ids_;
  tol::u32 emitters_ = 0;
  std::vector<tol::u32> controllers_;
  std::vector<tol::u32> parameters_;
  bool fixup_ = false;
  mutable std::vector<tol::u32> node_offsets_;
  mutable tol::u32 controller_table_ = 0;
  mutable tol::u32 fixup_table_ = 0;
  mutable tol::u32 collision_list_ = 0;
};

}  // namespace orv::testing

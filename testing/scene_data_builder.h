#pragma once

// Builds loaded scene data for tests of the mesh-node relocation: mesh
// nodes with their batch tables (null entries allowed) and bone tables,
// batches with material parts and meshes, all in one main block, and the
// batches' 16- and 32-bit index data in a separate data block. Gives the
// blocks as stored and the words the relocation rebases as it leaves them.
//
// Also a visitor and a draw filter whose operations are registered at fixed
// guest addresses, so that guest objects made by a test can name them in
// their class tables: the visitor records every item and answers 0 for the
// items it is told to stop at; the filter records every batch it is asked
// about and answers from a script.

#include <set>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class SceneDataBuilder {
 public:
  static constexpr tol::u32 kNodeSize = 40;
  static constexpr tol::u32 kBatchSize = 176;
  static constexpr tol::u32 kPartSize = 128;
  static constexpr tol::u32 kMeshSize = 80;
  static constexpr tol::u32 kBoneMatrixSize = 64;
  static constexpr tol::u32 kBatchFlagIndex32 = 0x10;

  struct Batch {
    int part = -1;  // index of AddPart's, -1 none
    int mesh = 0;   // index of AddMesh's
    tol::u32 indexCount = 3;
    bool wide = false;  // 32-bit indices
  };
  struct Node {
    std::vector<int> batches;  // indices of AddBatch's, -1 a null entry
    std::vector<tol::u32> boneNodes;
  };

  // A part with no items; `options` is its option word (+76).
  int AddPart(tol::u32 options = 0);
  // A mesh with an empty element list and no vertex data.
  int AddMesh();
  int AddBatch(const Batch& batch);
  int AddNode(const Node& node);

  // The main block as stored for `main_base` (a null entry is the word
  // that relocation turns into 0, so it depends on the base) and the data
  // block.
  std::vector<tol::u8> Stored(tol::u32 main_base) const;
  std::vector<tol::u8> Data() const;
  // The main block after the relocation: the node words, batch entries and
  // each batch's part, mesh and index-data words rebased and its index
  // count made a triangle count. What the batches' and meshes' set-up
  // adds beside (index header, render flags, the parts' and meshes' own
  // words) is not in it.
  std::vector<tol::u8> Relocated(tol::u32 main_base, tol::u32 data_base) const;

  tol::u32 NodeOffset(int i) const { return Layout().nodes.at(i); }
  tol::u32 BatchOffset(int i) const { return Layout().batches.at(i); }
  tol::u32 PartOffset(int i) const { return Layout().parts.at(i); }
  tol::u32 MeshOffset(int i) const { return Layout().meshes.at(i); }
  tol::u32 IndexDataOffset(int batch) const { return Layout().indexData.at(batch); }

 private:
  struct Offsets {
    std::vector<tol::u32> nodes, tables, boneNodes, boneMatrices, batches, parts, meshes, elements, indexData;
    tol::u32 mainSize = 0, dataSize = 0;
  };
  Offsets Layout() const;

  std::vector<tol::u32> parts_;
  int meshes_ = 0;
  std::vector<Batch> batches_;
  std::vector<Node> nodes_;
};

// The visitor: an object {class table} whose second slot is
// kSceneVisitorVisit.
class SceneVisitor {
 public:
  explicit SceneVisitor(ImageBuilder& image);
  ~SceneVisitor();
  SceneVisitor(const SceneVisitor&) = delete;
  SceneVisitor& operator=(const SceneVisitor&) = delete;

  tol::u32 object() const { return object_; }
  const std::vector<tol::u32>& items() const { return items_; }
  void StopAt(tol::u32 item) { stops_.insert(item); }
  void Clear() { items_.clear(); }

  static tol::u32 Visit(tol::u32 visitor, tol::u32 item);

 private:
  tol::u32 object_ = 0;
  std::vector<tol::u32> items_;
  std::set<tol::u32> stops_;
};

// A draw filter: an object {class table, next filter} whose third slot is
// kSceneFilterVeto (batch, world matrix); answers are taken in order, 1
// once they run out.
class SceneFilter {
 public:
  SceneFilter(ImageBuilder& image, std::vector<tol::u8> answers, tol::u32 next = 0);
  ~SceneFilter();
  SceneFilter(const SceneFilter&) = delete;
  SceneFilter& operator=(const SceneFilter&) = delete;

  tol::u32 object() const { return object_; }
  const std::vector<tol::u32>& batches() const { return batches_; }

  static tol::u32 Veto(tol::u32 filter, tol::u32 batch, tol::u32 world);

 private:
  tol::u32 object_ = 0;
  std::vector<tol::u8> answers_;
  std::vector<tol::u32> batches_;
};

}  // namespace orv::testing

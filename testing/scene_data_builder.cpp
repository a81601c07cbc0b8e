/*
 * Lays scene records out in one main block and index data in another, as big-endian bytes, and
 * gives the main block before and after its addresses are rebased. The Add calls only collect
 * descriptions and return indices; each image then recomputes the same layout from them, so
 * offsets agree between images as long as nothing is added in between. A batch's part and mesh
 * indices are looked up only when the main block is written, so they may be added after it. The
 * visitor and filter work apart from this: static functions receive a guest object address and
 * find the host object through a map, which holds it from constructor to destructor.
 */
#include "testing/scene_data_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <utility>

#include "port/generated/default/orvendrake_pch.h"
#include "port/generated/default/port_addresses.h"

namespace orv::testing {

using tol::u32;
using tol::u8;

namespace {

// The record words the relocation reads (a mesh node's, a batch's, a
// mesh's and a vertex element's).
constexpr u32 kNodeBatchCount = 16, kNodeBatchTable = 20, kNodeBoneCount = 24, kNodeBoneNodes = 28,
              kNodeBoneMatrices = 32, kNodeExtra = 36;
constexpr u32 kBatchPart = 136, kBatchIndexCount = 140, kBatchIndexData = 144, kBatchMesh = 152, kBatchFlags = 160,
              kBatchInstance = 164;
constexpr u32 kPartOptions = 76;
constexpr u32 kMeshElements = 0;
constexpr u32 kElementSize = 12;

// Rounds up by integer division, so the alignment need not be a power of two but must not be 0:
// Align(20, 16) is 35 / 16 * 16 = 32.
u32 Align(u32 at, u32 alignment) { return (at + alignment - 1) / alignment * alignment; }

// Writes the high byte first whatever the host's byte order: 0x01020304 becomes 01 02 03 04. The
// four bytes must already exist in the vector.
void Put(std::vector<u8>& bytes, u32 at, u32 v) {
  for (u32 i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}
u32 Get(const std::vector<u8>& bytes, u32 at) {
  u32 v = 0;
  for (u32 i = 0; i < 4; ++i) v = (v << 8) | bytes[at + i];
  return v;
}
// The sum wraps modulo 2^32, which the null batch entries depend on.
void AddTo(std::vector<u8>& bytes, u32 at, u32 base) { Put(bytes, at, Get(bytes, at) + base); }

// Keyed by guest object address, since a guest call passes only that address and not the host
// object.
std::map<u32, SceneVisitor*>& Visitors() {
  static std::map<u32, SceneVisitor*> visitors;
  return visitors;
}
std::map<u32, SceneFilter*>& Filters() {
  static std::map<u32, SceneFilter*> filters;
  return filters;
}

}  // namespace

int SceneDataBuilder::AddPart(u32 options) {
  parts_.push_back(options);
  return static_cast<int>(parts_.size()) - 1;
}
int SceneDataBuilder::AddMesh() { return meshes_++; }
int SceneDataBuilder::AddBatch(const Batch& batch) {
  batches_.push_back(batch);
  return static_cast<int>(batches_.size()) - 1;
}
int SceneDataBuilder::AddNode(const Node& node) {
  nodes_.push_back(node);
  return static_cast<int>(nodes_.size()) - 1;
}

// Every list gets one entry per record, so a node's index also finds its tables. An empty table
// takes no space and has offset 0, which no real table can have because its node comes before it.
// A first node with one batch takes 0 to 39 and its table 40 to 43, so the next node starts at 48.
SceneDataBuilder::Offsets SceneDataBuilder::Layout() const {
  Offsets o;
  u32 at = 0;
  const auto take = [&at](u32 size, u32 alignment) {
    at = Align(at, alignment);
    const u32 start = at;
    at += size;
    return start;
  };
  for (const Node& n : nodes_) {
    o.nodes.push_back(take(kNodeSize, 16));
    o.tables.push_back(n.batches.empty() ? 0 : take(4 * static_cast<u32>(n.batches.size()), 4));
    o.boneNodes.push_back(n.boneNodes.empty() ? 0 : take(4 * static_cast<u32>(n.boneNodes.size()), 4));
    o.boneMatrices.push_back(n.boneNodes.empty() ? 0
                                                 : take(kBoneMatrixSize * static_cast<u32>(n.boneNodes.size()), 16));
  }
  for (size_t i = 0; i < batches_.size(); ++i) o.batches.push_back(take(kBatchSize, 16));
  for (size_t i = 0; i < parts_.size(); ++i) o.parts.push_back(take(kPartSize, 16));
  for (int i = 0; i < meshes_; ++i) {
    o.meshes.push_back(take(kMeshSize, 16));
    o.elements.push_back(take(kElementSize, 4));
  }
  o.mainSize = Align(at, 16);
  u32 data = 0;
  // Offsets here count from the data block's start. Three 16-bit indices take 6 bytes, so the
  // following batch's data begins at 16.
  for (const Batch& b : batches_) {
    data = Align(data, 16);
    o.indexData.push_back(data);
    data += b.indexCount * (b.wide ? 4 : 2);
  }
  o.dataSize = Align(data, 16);
  return o;
}

std::vector<u8> SceneDataBuilder::Stored(u32 main_base) const {
  const Offsets o = Layout();
  std::vector<u8> bytes(o.mainSize, 0);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    const u32 at = o.nodes[i];
    Put(bytes, at + kNodeBatchCount, static_cast<u32>(n.batches.size()));
    Put(bytes, at + kNodeBatchTable, o.tables[i]);
    Put(bytes, at + kNodeBoneCount, static_cast<u32>(n.boneNodes.size()));
    Put(bytes, at + kNodeBoneNodes, o.boneNodes[i]);
    Put(bytes, at + kNodeBoneMatrices, o.boneMatrices[i]);
    for (size_t k = 0; k < n.batches.size(); ++k) {
      const int b = n.batches[k];
      // A null entry is stored as the negated base, because relocation adds the base to every
      // entry: with base 0x1000, 0xFFFFF000 + 0x1000 wraps to 0.
      Put(bytes, o.tables[i] + 4 * static_cast<u32>(k), b < 0 ? 0u - main_base : o.batches.at(b));
    }
    for (size_t k = 0; k < n.boneNodes.size(); ++k) {
      Put(bytes, o.boneNodes[i] + 4 * static_cast<u32>(k), n.boneNodes[k]);
      // An identity moved by the bone's number, so that each matrix differs.
      const u32 m = o.boneMatrices[i] + kBoneMatrixSize * static_cast<u32>(k);
      // A step of 20 bytes is one row of four floats plus one column, so the ones land at 0, 20,
      // 40 and 60, the diagonal.
      for (u32 d = 0; d < 4; ++d) Put(bytes, m + 20 * d, std::bit_cast<u32>(1.0f));
      Put(bytes, m + 48, std::bit_cast<u32>(static_cast<float>(k + 1)));
    }
  }
  for (size_t i = 0; i < batches_.size(); ++i) {
    const Batch& b = batches_[i];
    const u32 at = o.batches[i];
    Put(bytes, at + kBatchPart, b.part < 0 ? 0 : o.parts.at(b.part));
    Put(bytes, at + kBatchIndexCount, b.indexCount);
    Put(bytes, at + kBatchIndexData, o.indexData[i]);
    // A batch must name an added mesh, as `at` throws otherwise; only the part may be absent.
    Put(bytes, at + kBatchMesh, o.meshes.at(b.mesh));
    Put(bytes, at + kBatchFlags, b.wide ? kBatchFlagIndex32 : 0);
    Put(bytes, at + kBatchInstance, 0xFFFFFFFFu);
  }
  for (size_t i = 0; i < parts_.size(); ++i) Put(bytes, o.parts[i] + kPartOptions, parts_[i]);
  for (int i = 0; i < meshes_; ++i) {
    Put(bytes, o.meshes[i] + kMeshElements, o.elements[i]);
    // The element list's end: stream 0x00FF, type 0xFFFFFFFF.
    bytes[o.elements[i] + 1] = 0xFF;
    Put(bytes, o.elements[i] + 4, 0xFFFFFFFFu);
  }
  return bytes;
}

std::vector<u8> SceneDataBuilder::Data() const {
  const Offsets o = Layout();
  std::vector<u8> bytes(o.dataSize, 0);
  for (size_t i = 0; i < batches_.size(); ++i) {
    const Batch& b = batches_[i];
    for (u32 k = 0; k < b.indexCount; ++k) {
      // Indices that differ from batch to batch, the wide ones above 16 bits.
      const u32 v = static_cast<u32>(i) * 100 + k + (b.wide ? 0x10000u : 0u);
      if (b.wide) {
        Put(bytes, o.indexData[i] + 4 * k, v);
      } else {
        bytes[o.indexData[i] + 2 * k] = static_cast<u8>(v >> 8);
        bytes[o.indexData[i] + 2 * k + 1] = static_cast<u8>(v);
      }
    }
  }
  return bytes;
}

std::vector<u8> SceneDataBuilder::Relocated(u32 main_base, u32 data_base) const {
  const Offsets o = Layout();
  std::vector<u8> bytes = Stored(main_base);
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const u32 at = o.nodes[i];
    // These words are rebased even when stored as 0, so an empty table's word ends up equal to the
    // base. The bone node entries themselves stay as stored.
    for (const u32 word : {kNodeBatchTable, kNodeBoneNodes, kNodeBoneMatrices, kNodeExtra})
      AddTo(bytes, at + word, main_base);
    for (size_t k = 0; k < nodes_[i].batches.size(); ++k)
      AddTo(bytes, o.tables[i] + 4 * static_cast<u32>(k), main_base);
  }
  for (size_t i = 0; i < batches_.size(); ++i) {
    const u32 at = o.batches[i];
    // A missing part is skipped so that its word stays 0, unlike the null entries in a node's
    // table.
    if (batches_[i].part >= 0) AddTo(bytes, at + kBatchPart, main_base);
    AddTo(bytes, at + kBatchMesh, main_base);
    AddTo(bytes, at + kBatchIndexData, data_base);
    // The count is replaced, not rebased, and the division drops a remainder: 7 indices give 2
    // triangles.
    Put(bytes, at + kBatchIndexCount, batches_[i].indexCount / 3);
  }
  return bytes;
}

SceneVisitor::SceneVisitor(ImageBuilder& image) {
  object_ = image.Object(image.DispatchTable({0, orv::addr::kSceneVisitorVisit}), 4);
  Visitors()[object_] = this;
}
SceneVisitor::~SceneVisitor() { Visitors().erase(object_); }

u32 SceneVisitor::Visit(u32 visitor, u32 item) {
  const auto it = Visitors().find(visitor);
  if (it == Visitors().end()) {
    ADD_FAILURE() << "no scene visitor at " << visitor;
    return 1;
  }
  // The item is recorded before the stop check, so the one that ends a walk is in the list too.
  it->second->items_.push_back(item);
  return it->second->stops_.count(item) != 0 ? 0 : 1;
}

SceneFilter::SceneFilter(ImageBuilder& image, std::vector<u8> answers, u32 next) : answers_(std::move(answers)) {
  // The veto goes in the third slot, with the two before it left 0; the second word of the 8-byte
  // object links to the next filter.
  object_ = image.Object(image.DispatchTable({0, 0, orv::addr::kSceneFilterVeto}), 8);
  Store<u32>(object_ + 4, next);
  Filters()[object_] = this;
}
SceneFilter::~SceneFilter() { Filters().erase(object_); }

u32 SceneFilter::Veto(u32 filter, u32 batch, u32 /*world*/) {
  const auto it = Filters().find(filter);
  if (it == Filters().end()) {
    ADD_FAILURE() << "no scene filter at " << filter;
    return 1;
  }
  SceneFilter& f = *it->second;
  // Taken before the batch is added, so it is this question's index: with answers {0, 1}, the
  // first batch gets 0, the second 1, and later ones the default 1.
  const size_t asked = f.batches_.size();
  f.batches_.push_back(batch);
  return asked < f.answers_.size() ? f.answers_[asked] : 1;
}

GUEST_FUNCTION(orv::addr::kSceneVisitorVisit, SceneVisitor::Visit);
GUEST_FUNCTION(orv::addr::kSceneFilterVeto, SceneFilter::Veto);

}  // namespace orv::testing

/*
 * Lays out a small render model in the image and makes names that hash to a wanted identifier. The
 * model is built from the bottom up: the address one method answers is the input of the next, from
 * texture through stage, material, batch, mesh node and resource to the list. NameWithId stands
 * apart and runs the lookup2 hash backwards from its result.
 */
#include "testing/material_model_builder.h"

#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/mesh/mesh_batch.h"

namespace orv::testing {

namespace {

using tol::u32;

// The hash's starting values, kGolden for a and b and kSeed for c; NameWithId subtracts them to
// get from state to key.
constexpr u32 kGolden = 0x9E3779B9;
constexpr u32 kSeed = 0x04C11DB7;

// lookup2's mixing step run backwards: each line of the forward mix changes
// one word from the other two, so undoing the lines in reverse order gives
// the words before it.
void Unmix(u32& a, u32& b, u32& c) {
  // Undoes the forward mix's last line, c = (c - a - b) ^ (b >> 15): first the exclusive or, then
  // the additions. Unsigned arithmetic wraps, so the inverse is exact.
  c = (c ^ (b >> 15)) + a + b;
  b = (b ^ (a << 10)) + c + a;
  a = (a ^ (c >> 3)) + b + c;
  c = (c ^ (b >> 5)) + a + b;
  b = (b ^ (a << 16)) + c + a;
  a = (a ^ (c >> 12)) + b + c;
  c = (c ^ (b >> 13)) + a + b;
  b = (b ^ (a << 8)) + c + a;
  a = (a ^ (c >> 13)) + b + c;
}

void AppendWord(std::string& text, u32 word) {
  // Low byte first, the order in which lookup2 puts its key words together: 0x64636261 becomes
  // "abcd".
  for (int i = 0; i < 4; ++i) {
    text.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
  }
}

}  // namespace

// A 12-byte key is one block and one final mix with the length added, so
// any final state with c = id leads back to a key; states are tried until
// the key has no zero byte.
std::string NameWithId(u32 id) {
  for (u32 attempt = 1;; ++attempt) {
    // a and b are free choices that only vary the key; c is fixed, since the hash answers c. The
    // same id always gives the same name.
    u32 a = attempt * 0x01000193u;
    u32 b = ~attempt;
    u32 c = id;
    Unmix(a, b, c);
    // The length, 12, is added between the two mixes, so it comes off between the two inverses.
    c -= 12;
    Unmix(a, b, c);
    std::string name;
    AppendWord(name, a - kGolden);
    AppendWord(name, b - kGolden);
    AppendWord(name, c - kSeed);
    // A zero byte would end the name early where it is read as a C string. The other bytes need
    // not be printable.
    if (name.find('\0') == std::string::npos) {
      return name;
    }
  }
}

u32 MaterialModelBuilder::Texture(std::string_view name) {
  const u32 record = image_.Reserve(60, 4);
  image_.WordAt(record, image_.Text(name));
  return record;
}

// The same record size as Texture, but the name word is not written.
u32 MaterialModelBuilder::UnnamedTexture() { return image_.Reserve(60, 4); }

u32 MaterialModelBuilder::Stage(u32 texture) { return image_.Words({0, texture, 0}); }

u32 MaterialModelBuilder::Material(const std::vector<u32>& stages, u32 blend_mode) {
  const u32 part = image_.Reserve(128, 4);
  image_.WordAt(part + kMeshPartBlendModeOffset, blend_mode);
  image_.WordAt(part + kMeshPartStageCountOffset, static_cast<u32>(stages.size()));
  // The count and the table come from the same vector and so agree; no stages gives a count of 0.
  image_.WordAt(part + kMeshPartStageListOffset, image_.DispatchTable(stages));
  return part;
}

u32 MaterialModelBuilder::Batch(u32 material) {
  const u32 batch = image_.Reserve(sizeof(MeshBatch), 16);
  image_.WordAt(batch + offsetof(MeshBatch, materialPart), material);
  return batch;
}

u32 MaterialModelBuilder::MeshNode(const std::vector<u32>& batches) {
  // Qualified because inside the class MeshNode names this method, not the record type.
  const u32 node = image_.Reserve(sizeof(::MeshNode), 4);
  image_.WordAt(node + offsetof(::MeshNode, batchCount), static_cast<u32>(batches.size()));
  image_.WordAt(node + offsetof(::MeshNode, batchTable), image_.DispatchTable(batches));
  return node;
}

// Makes a tree two levels deep: node 0 is the root and the rest are its children, chained as
// siblings. For three mesh nodes, node 0 has first child 1, node 1 has next sibling 2 and node 2
// ends the chain. A single mesh node gives a root without children.
u32 MaterialModelBuilder::Resource(const std::vector<u32>& mesh_nodes) {
  const u32 count = static_cast<u32>(mesh_nodes.size());
  std::vector<u32> nodes;
  for (u32 i = 0; i < count; ++i) {
    const u32 node = image_.Reserve(sizeof(HierarchyNode), 4);
    image_.HalfAt(node + offsetof(HierarchyNode, owner), i == 0 ? kNoHierarchyNode : 0);
    image_.HalfAt(node + offsetof(HierarchyNode, firstChild), i == 0 && count > 1 ? tol::u16{1} : kNoHierarchyNode);
    image_.HalfAt(node + offsetof(HierarchyNode, nextSibling),
                  i >= 1 && i + 1 < count ? static_cast<tol::u16>(i + 1) : kNoHierarchyNode);
    // Goes with the next write: the word holds one mesh node's address, not a count.
    image_.HalfAt(node + offsetof(HierarchyNode, flags), kHierarchyNodeSingleObject);
    image_.WordAt(node + offsetof(HierarchyNode, objectOrCount), mesh_nodes[i]);
    nodes.push_back(node);
  }
  const u32 resource = image_.Reserve(sizeof(RenderResource), 4);
  image_.WordAt(resource + offsetof(RenderResource, nodeCount), count);
  image_.WordAt(resource + offsetof(RenderResource, nodeTable), image_.DispatchTable(nodes));
  return resource;
}

u32 MaterialModelBuilder::List(const std::vector<u32>& resources) {
  // Two words, the count and then the table's address.
  return image_.Words({static_cast<u32>(resources.size()), image_.DispatchTable(resources)});
}

}  // namespace orv::testing

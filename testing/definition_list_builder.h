#pragma once

// Builds the scene's list of model definitions that board pieces are made
// from and whose nodes their constructors look up: a {count, items} node
// list whose items are render resources: node count +8, node table +12
// (node record addresses), node offsets +16, node rotations +20, node
// scales +24 (all 1), the table of animations (count +0x4C, 12-byte entries
// {pointer, word, id} at +0x50) and the collision meshes (count +0x20, mesh
// list +0x24: one 0x80-byte mesh on its node, with 48-byte triangles of
// three 16-byte corners and one attribute word each). The node records
// follow in the item's own block: parent +0, first child +2 and next
// sibling +4 (from the parents; 0xFFFF none), identifier +8. The root node
// is the item's named record: its identifier is the definition's (the
// name the list is searched by). A definition without nodes, or whose
// first node has a name of its own, gets an unnamed root in front: the
// given nodes follow it, their indices and parents one up, the parentless
// ones its children. Every block comes from the allocation function the
// test passes (the game's allocator), since the readers keep inside the
// allocation that holds a block.
//
// The list is also a scene container: a definition may be marked a model
// (the item's model field +4 set; else it becomes a bare render instance),
// may carry a name text (its root node's +12 holds the text's address),
// and Build() adds the group table (count +16, 12-byte entries {group
// identifier, member count, member identifiers} from the address at +20).

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

// Binds a hand-built node-list item to its named record as a loaded render
// resource of one node does: node count 1 (+8) and, as its node table
// (+12), the first word of the 64-byte `block` (16-byte aligned), which
// holds `record` (the root node, whose +8 is the name identifier; it is
// given no child and no sibling). The block's other 48 bytes are the bind
// pose (+16/+20/+24): no offset, no rotation, unit scale.
inline constexpr tol::u32 kBindBlockSize = 64;
void BindItem(tol::u32 item, tol::u32 block, tol::u32 record);

class DefinitionListBuilder {
 public:
  static constexpr tol::u16 kNoParent = 0xFFFF;

  struct Node {
    tol::u32 name = 0;
    tol::u16 parent = kNoParent;
    std::array<float, 4> offset{};
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};
  };
  struct Definition {
    tol::u32 id = 0;
    std::vector<Node> nodes;
    std::vector<tol::u32> animations;
    bool model = false;
    const char* name = nullptr;
  };
  // Three corners x, y, z.
  using Triangle = std::array<std::array<float, 3>, 3>;

  explicit DefinitionListBuilder(std::function<tol::u32(tol::u32)> allocate) : allocate_(std::move(allocate)) {}

  // Adds a definition; answers its item.
  tol::u32 Add(const Definition& definition);
  // Gives the item's definition a collision mesh of the triangles on the
  // node; triangle i's attribute word is i.
  void AddCollisionMesh(tol::u32 item, const std::vector<Triangle>& triangles, tol::u16 node);
  // A model definition of one node for each identifier.
  void AddModels(const std::vector<tol::u32>& ids) {
    for (const tol::u32 id : ids) {
      Add({.id = id, .nodes = {Node{}}, .animations = {}, .model = true, .name = nullptr});
    }
  }
  // A group of member identifiers for the container's group table.
  void AddGroup(tol::u32 id, const std::vector<tol::u32>& members);
  // The node list of every definition added so far, in order, with the
  // groups added so far.
  tol::u32 Build();

  // Offsets of an item (a render resource) and of its node records.
  static constexpr tol::u32 kItemSize = 0x70;
  static constexpr tol::u32 kItemModel = 4;
  static constexpr tol::u32 kListSize = 24;
  static constexpr tol::u32 kListGroupCount = 16;
  static constexpr tol::u32 kListGroups = 20;
  static constexpr tol::u32 kItemNodeCount = 8;
  static constexpr tol::u32 kItemNodeRecords = 12;
  static constexpr tol::u32 kItemOffsets = 16;
  static constexpr tol::u32 kItemRotations = 20;
  static constexpr tol::u32 kItemScales = 24;
  static constexpr tol::u32 kItemMeshCount = 0x20;
  static constexpr tol::u32 kItemMeshes = 0x24;
  static constexpr tol::u32 kItemAnimationCount = 0x4C;
  static constexpr tol::u32 kItemAnimations = 0x50;
  static constexpr tol::u32 kNodeRecordSize = 32;
  static constexpr tol::u32 kNodeName = 8;
  static constexpr tol::u32 kNodeNameText = 12;
  static constexpr tol::u32 kMeshSize = 0x80;
  static constexpr tol::u32 kMeshNode = 0x66;
  static constexpr tol::u32 kMeshTriangleCount = 0x68;
  static constexpr tol::u32 kMeshAttributes = 0x6C;
  static constexpr tol::u32 kMeshTriangles = 0x70;
  static constexpr tol::u32 kTriangleSize = 48;
  // The root node of an item: its named record.
  static tol::u32 RootOf(tol::u32 item);
  // The identifier the list finds an item by: its root node's.
  static tol::u32 IdOf(tol::u32 item);

 private:
  tol::u32 Zeroed(tol::u32 size);

  std::function<tol::u32(tol::u32)> allocate_;
  std::vector<tol::u32> items_;
  std::vector<std::pair<tol::u32, std::vector<tol::u32>>> groups_;
};

}  // namespace orv::testing

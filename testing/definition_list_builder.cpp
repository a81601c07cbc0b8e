/*
 * Lays out model definitions in the game's memory as a loaded scene would hold them. Add() builds
 * an item with its node table, links the nodes into a tree and keeps the item's address;
 * AddCollisionMesh() then hangs a mesh on such an item. AddGroup() only stores its members on the
 * host side. Build() comes last and writes the list and group table from what has been gathered,
 * so later additions do not reach a list already built.
 */
#include "testing/definition_list_builder.h"

#include "testing/mesh_geometry_builder.h"

#include "port/generated/default/orvendrake_pch.h"

#include <cstring>

namespace orv::testing {

void BindItem(tol::u32 item, tol::u32 block, tol::u32 record) {
  Store<tol::u32>(item + 8, 1);
  Store<tol::u32>(item + 12, block);
  // The block's first word serves as a node table of one entry, which is why item +12 points at
  // the block and not at the record.
  Store<tol::u32>(block, record);
  for (tol::u32 i = 0; i < 3; ++i) {
    const tol::u32 vector = block + 16 + 16 * i;
    Store<tol::u32>(item + 16 + 4 * i, vector);
    for (tol::u32 lane = 0; lane < 4; ++lane) {
      // Vector 0 is the offset and stays zero, vector 1 is the rotation (0, 0, 0, 1), and vector 2
      // is the scale, with ones in its first three lanes and 0 in the last.
      const bool one = (i == 1 && lane == 3) || (i == 2 && lane < 3);
      Store<float>(vector + 4 * lane, one ? 1.0f : 0.0f);
    }
  }
  Store<tol::u16>(record + 2, 0xFFFF);
  Store<tol::u16>(record + 4, 0xFFFF);
}

tol::u32 DefinitionListBuilder::Zeroed(tol::u32 size) {
  // An empty request still takes 4 bytes, so a group without members or a list without items gets
  // a block of its own.
  const tol::u32 block = allocate_(size < 4 ? 4 : size);
  for (tol::u32 b = 0; b < size; ++b) {
    Store<tol::u8>(block + b, 0);
  }
  return block;
}

tol::u32 DefinitionListBuilder::RootOf(tol::u32 item) {
  // The first load gives the table of record addresses, the second its entry 0. An item without
  // nodes has no such entry, so it must not be asked for its root.
  return Load<tol::u32>(Load<tol::u32>(item + kItemNodeRecords));
}

tol::u32 DefinitionListBuilder::IdOf(tol::u32 item) { return Load<tol::u32>(RootOf(item) + kNodeName); }

tol::u32 DefinitionListBuilder::Add(const Definition& given) {
  // A definition is found by its root node's identifier: one without nodes,
  // or whose first node has a name of its own, gets a root in front to
  // carry it, the given nodes below it.
  Definition definition = given;
  // The first node can serve as the root if it is unnamed or already bears the definition's
  // identifier. With identifier 0 no root is put in front, whatever the first node's name.
  const bool own_root = !given.nodes.empty() && (given.nodes[0].name == 0 || given.nodes[0].name == given.id);
  if (given.id != 0 && !own_root) {
    definition.nodes = {Node{}};
    for (Node node : given.nodes) {
      // With the new root at index 0, a parent of 2 becomes 3 and a parentless node gets parent 0.
      // The copy in `node` is changed, so the caller's definition stays as given.
      node.parent = node.parent == kNoParent ? tol::u16{0} : static_cast<tol::u16>(node.parent + 1);
      definition.nodes.push_back(node);
    }
  }
  const auto count = static_cast<tol::u32>(definition.nodes.size());
  // The item and its node table in one block, as a loaded definition holds
  // them: the item, the offsets, rotations and scales on 16 bytes, the
  // record addresses, the node records. 15 spare bytes put the vectors on 16.
  const tol::u32 vectors = kItemSize;
  // For 2 nodes the vectors start at 112, the record addresses at 208 and the node records at 216,
  // which makes 280 bytes before the spare ones.
  const tol::u32 records_at = vectors + 48 * count;
  const tol::u32 node_records_at = records_at + 4 * count;
  const tol::u32 size = node_records_at + kNodeRecordSize * count;
  const tol::u32 block = Zeroed(size + 15);
  // Only the rounded address is kept and handed out; the block's own start may lie up to 15 bytes
  // before it.
  const tol::u32 item = (block + 15) & ~tol::u32{15};
  if (!definition.animations.empty()) {
    const auto animations = static_cast<tol::u32>(definition.animations.size());
    const tol::u32 table = Zeroed(12 * animations);
    for (tol::u32 i = 0; i < animations; ++i) {
      Store<tol::u32>(table + 12 * i, item);  // any non-zero pointer: the animation's data
      Store<tol::u32>(table + 12 * i + 8, definition.animations[i]);
    }
    Store<tol::u32>(item + kItemAnimationCount, animations);
    Store<tol::u32>(item + kItemAnimations, table);
  }
  const tol::u32 offsets = item + vectors;
  const tol::u32 rotations = offsets + 16 * count;
  const tol::u32 scales = rotations + 16 * count;
  const tol::u32 records = item + records_at;
  auto node_record = [&](tol::u32 i) { return item + node_records_at + kNodeRecordSize * i; };
  for (tol::u32 i = 0; i < count; ++i) {
    const Node& node = definition.nodes[i];
    const tol::u32 at = node_record(i);
    Store<tol::u16>(at, node.parent);
    Store<tol::u16>(at + 2, 0xFFFF);
    Store<tol::u16>(at + 4, 0xFFFF);
    // The root takes the definition's identifier even when its node was unnamed, since IdOf()
    // reads it from there.
    Store<tol::u32>(at + kNodeName, i == 0 && definition.id != 0 ? definition.id : node.name);
    Store<tol::u32>(records + 4 * i, at);
    for (tol::u32 lane = 0; lane < 4; ++lane) {
      Store<float>(offsets + 16 * i + 4 * lane, node.offset[lane]);
      Store<float>(rotations + 16 * i + 4 * lane, node.rotation[lane]);
      Store<float>(scales + 16 * i + 4 * lane, 1.0f);
    }
  }
  // Children in node order below their parent: each new child goes at the
  // end of its parent's chain. Only parents that precede their children
  // are linked, as a loaded hierarchy has them.
  for (tol::u32 i = 1; i < count; ++i) {
    const tol::u16 parent = definition.nodes[i].parent;
    // This also passes over parentless nodes, as 0xFFFF is not below their index.
    if (parent >= i) {
      continue;
    }
    // The link starts at the parent's first-child field and moves along the next-sibling fields to
    // the one still 0xFFFF. With nodes 1 and 2 under node 0, node 1 goes into node 0's +2, then
    // node 2 into node 1's +4.
    tol::u32 link = node_record(parent) + 2;
    while (Load<tol::u16>(link) != 0xFFFF) {
      link = node_record(Load<tol::u16>(link)) + 4;
    }
    Store<tol::u16>(link, static_cast<tol::u16>(i));
  }
  Store<tol::u32>(item + kItemModel, definition.model ? 1u : 0u);
  // The text hangs on the root's record, so a definition without nodes has nowhere to keep a name.
  // Zeroed() supplies the terminating zero.
  if (definition.name != nullptr && count > 0) {
    const auto length = static_cast<tol::u32>(std::strlen(definition.name));
    const tol::u32 text = Zeroed(length + 1);
    for (tol::u32 i = 0; i < length; ++i) {
      Store<tol::u8>(text + i, static_cast<tol::u8>(definition.name[i]));
    }
    Store<tol::u32>(node_record(0) + kNodeNameText, text);
  }
  Store<tol::u32>(item + kItemNodeCount, count);
  Store<tol::u32>(item + kItemNodeRecords, records);
  Store<tol::u32>(item + kItemOffsets, offsets);
  Store<tol::u32>(item + kItemRotations, rotations);
  Store<tol::u32>(item + kItemScales, scales);
  items_.push_back(item);
  return item;
}

void DefinitionListBuilder::AddCollisionMesh(tol::u32 item, const std::vector<Triangle>& triangles, tol::u16 node) {
  MeshGeometryBuilder b;
  b.Node(node);
  for (tol::u32 t = 0; t < triangles.size(); ++t) {
    const Triangle& tri = triangles[t];
    b.Add({{tri[0][0], tri[0][1], tri[0][2]}, {tri[1][0], tri[1][1], tri[1][2]}, {tri[2][0], tri[2][1], tri[2][2]}, t});
  }
  // The record, its values and triangles in one block, as loaded.
  const tol::u32 mesh = b.Place([this](tol::u32 size) {
    const tol::u32 block = Zeroed(size + 15);
    return (block + 15) & ~15u;
  });
  const tol::u32 meshes = Zeroed(4);
  Store<tol::u32>(meshes, mesh);
  // The count is set to 1 and not raised, so a second call for the same item replaces its mesh.
  Store<tol::u32>(item + kItemMeshCount, 1);
  Store<tol::u32>(item + kItemMeshes, meshes);
}

void DefinitionListBuilder::AddGroup(tol::u32 id, const std::vector<tol::u32>& members) {
  groups_.emplace_back(id, members);
}

tol::u32 DefinitionListBuilder::Build() {
  const auto count = static_cast<tol::u32>(items_.size());
  const tol::u32 list = Zeroed(kListSize);
  if (!groups_.empty()) {
    const auto group_count = static_cast<tol::u32>(groups_.size());
    const tol::u32 table = Zeroed(12 * group_count);
    for (tol::u32 g = 0; g < group_count; ++g) {
      const auto& [id, members] = groups_[g];
      const auto member_count = static_cast<tol::u32>(members.size());
      // Each group's members get an array of their own, and the 12-byte entry holds its address.
      const tol::u32 array = Zeroed(4 * member_count);
      for (tol::u32 m = 0; m < member_count; ++m) {
        Store<tol::u32>(array + 4 * m, members[m]);
      }
      Store<tol::u32>(table + 12 * g, id);
      Store<tol::u32>(table + 12 * g + 4, member_count);
      Store<tol::u32>(table + 12 * g + 8, array);
    }
    Store<tol::u32>(list + kListGroupCount, group_count);
    Store<tol::u32>(list + kListGroups, table);
  }
  const tol::u32 items = Zeroed(4 * count);
  for (tol::u32 i = 0; i < count; ++i) {
    Store<tol::u32>(items + 4 * i, items_[i]);
  }
  Store<tol::u32>(list, count);
  Store<tol::u32>(list + 4, items);
  return list;
}

}  // namespace orv::testing

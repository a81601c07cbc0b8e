#include "testing/definition_list_builder.h"

#include "testing/mesh_geometry_builder.h"

#include "port/generated/default/orvendrake_pch.h"

#include <cstring>

namespace orv::testing {

tol::u32 DefinitionListBuilder::Zeroed(tol::u32 size) {
  const tol::u32 block = allocate_(size < 4 ? 4 : size);
  for (tol::u32 b = 0; b < size; ++b) {
    Store<tol::u8>(block + b, 0);
  }
  return block;
}

tol::u32 DefinitionListBuilder::Add(const Definition& definition) {
  const auto count = static_cast<tol::u32>(definition.nodes.size());
  // The item and its node table in one block, as a loaded definition holds
  // them: the item, the offsets and rotations on 16 bytes, the record
  // addresses, the node records. 15 spare bytes put the vectors on 16.
  const tol::u32 vectors = kItemSize;
  const tol::u32 records_at = vectors + 32 * count;
  const tol::u32 node_records_at = records_at + 4 * count;
  const tol::u32 size = node_records_at + kNodeRecordSize * count;
  const tol::u32 block = Zeroed(size + 15);
  const tol::u32 item = (block + 15) & ~tol::u32{15};
  const tol::u32 record = Zeroed(kRecordSize);
  Store<tol::u32>(record + kRecordName, definition.id);
  if (!definition.animations.empty()) {
    const auto animations = static_cast<tol::u32>(definition.animations.size());
    const tol::u32 table = Zeroed(12 * animations);
    for (tol::u32 i = 0; i < animations; ++i) {
      Store<tol::u32>(table + 12 * i, record);  // any non-zero pointer: the animation's data
      Store<tol::u32>(table + 12 * i + 8, definition.animations[i]);
    }
    Store<tol::u32>(record + kRecordAnimationCount, animations);
    Store<tol::u32>(record + kRecordAnimations, table);
  }
  const tol::u32 offsets = item + vectors;
  const tol::u32 rotations = offsets + 16 * count;
  const tol::u32 records = item + records_at;
  for (tol::u32 i = 0; i < count; ++i) {
    const Node& node = definition.nodes[i];
    const tol::u32 node_record = item + node_records_at + kNodeRecordSize * i;
    Store<tol::u16>(node_record, node.parent);
    Store<tol::u32>(node_record + 8, node.name);
    Store<tol::u32>(records + 4 * i, node_record);
    for (tol::u32 lane = 0; lane < 4; ++lane) {
      Store<float>(offsets + 16 * i + 4 * lane, node.offset[lane]);
      Store<float>(rotations + 16 * i + 4 * lane, node.rotation[lane]);
    }
  }
  Store<tol::u32>(item + kItemModel, definition.model ? 1u : 0u);
  if (definition.name != nullptr) {
    const auto length = static_cast<tol::u32>(std::strlen(definition.name));
    const tol::u32 text = Zeroed(length + 1);
    for (tol::u32 i = 0; i < length; ++i) {
      Store<tol::u8>(text + i, static_cast<tol::u8>(definition.name[i]));
    }
    Store<tol::u32>(record + kRecordNameText, text);
  }
  Store<tol::u32>(item + kItemNodeCount, count);
  Store<tol::u32>(item + kItemRecord, record);
  Store<tol::u32>(item + kItemOffsets, offsets);
  Store<tol::u32>(item + kItemRotations, rotations);
  Store<tol::u32>(item + kItemNodeRecords, records);
  items_.push_back(item);
  return item;
}

void DefinitionListBuilder::AddCollisionMesh(tol::u32 item, const std::vector<Triangle>& triangles, tol::u16 node) {
  const tol::u32 record = Load<tol::u32>(item + kItemRecord);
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
  Store<tol::u32>(record + kRecordMeshCount, 1);
  Store<tol::u32>(record + kRecordMeshes, meshes);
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

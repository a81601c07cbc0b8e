/*
 * Looks up a named node in the definition of a piece kind and turns it into a rotation and a
 * translation in the caller's matrix. The kind selects a name hash, the hash selects an item in
 * the scene's node list, and the item's table is then searched for the node and walked from it up
 * to the root. Addresses taken from the table are tested against the allocation that holds the
 * item before they are read. The first store comes after the last test, so an early return changes
 * nothing.
 */
#include "port/game/world/board/node_transform.h"

#include <array>

#include "port/game/core/maths/quaternion.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/world/board/board_constants.h"

namespace {

namespace n = node_transform_list;

// The definition's block: the allocation that holds its item. Its node
// table lies inside it, each array on the alignment of what is read there
// (the vectors are read in place as 16-byte vectors).
struct DefinitionBlock {
  HoldingAllocation block;

  bool Holds(u32 address, u64 length, u32 alignment) const {
    // The sum is made in 64 bits so that an address near the top of the u32 range cannot wrap
    // round and pass. A range may end exactly at the block's end.
    return address != 0 && address % alignment == 0 && address >= block.start && u64{address} + length <= block.end();
  }
};

}  // namespace

void FindNodeTransform(u32 scene, u32 node_id, u32 matrix, u32 kind) {
  if (kind >= board_constants::kPieceDefinitionCount) {
    return;
  }
  const u32 definition = board_constants::PieceDefinitionHashes()[kind];
  const u32 list = NodeList::FindByNameHash(scene, definition);
  if (list == 0) {
    return;
  }
  DefinitionBlock own;
  // The header fields run up to the word at 20, so 24 bytes must lie in the block before one of
  // them is loaded.
  if (!FindHoldingAllocation(list, &own.block) || !own.Holds(list, n::kNodeRotations + 4, 4)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: its item {:08X} lies in no allocation or off its word",
                 definition, list);
    return;
  }
  const u32 count = Load<u32>(list + n::kNodeCount);
  if (count == 0) {
    return;
  }
  const u32 records = Load<u32>(list + n::kNodeRecords);
  const u32 offsets = Load<u32>(list + n::kNodeOffsets);
  const u32 rotations = Load<u32>(list + n::kNodeRotations);
  // The count comes from the data, so the sizes are widened first: 0x10000000 nodes of 16 bytes
  // would come to 0 in 32 bits and pass.
  if (!own.Holds(records, 4 * u64{count}, 4) || !own.Holds(offsets, 16 * u64{count}, alignof(GuestVector4)) ||
      !own.Holds(rotations, 16 * u64{count}, alignof(GuestVector4))) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "definition {:08X}: the node table of {} nodes reaches outside its block {:08X} or off its alignment",
                 definition, count, own.block.start);
    return;
  }
  auto record_of = [records](u32 index) { return Load<u32>(records + 4 * index); };
  u32 found = count;
  for (u32 i = 0; i < count; ++i) {
    const u32 record = record_of(i);
    if (!own.Holds(record, n::kRecordSize, 4)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {} lies outside its block or off its word",
                   definition, i);
      return;
    }
    if (Load<u32>(record + n::kRecordName) == node_id) {
      found = i;
      break;
    }
  }
  if (found == count) {
    return;
  }

  std::array<f32, 4> sum{};
  u32 steps = 0;
  // A chain without repeats visits at most count nodes, so one step more proves a cycle: two nodes
  // that are each other's parent stop at step 3. The index is tested before it is used to read an
  // offset.
  for (u32 k = found; k != n::kNoParent;) {
    if (k >= count || ++steps > count) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {:08X} has a broken parent chain (at index {})",
                   definition, node_id, k);
      return;
    }
    const GuestVector4& offset = *Translate<GuestVector4>(offsets + 16 * k);
    sum = {sum[0] + offset.x, sum[1] + offset.y, sum[2] + offset.z, sum[3] + offset.w};
    const u32 record = record_of(k);
    // An ancestor may stand later in the table than the node itself, where the search above
    // stopped short of testing its record.
    if (!own.Holds(record, n::kRecordSize, 4)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {} lies outside its block or off its word",
                   definition, k);
      return;
    }
    k = Load<u16>(record + n::kRecordParent);
  }

  std::array<GuestVector4, 4> rotation{};
  // Just the found node's quaternion is used; the offsets above were added without turning them by
  // an ancestor's rotation.
  MatrixFromQuaternion(rotation.data(), Translate<GuestVector4>(rotations + 16 * found));
  // The matrix is a field of the caller's record, which need not sit on 16 bytes.
  for (u32 row = 0; row < 3; ++row) {
    Store<f32>(matrix + 16 * row, rotation[row].x);
    Store<f32>(matrix + 16 * row + 4, rotation[row].y);
    Store<f32>(matrix + 16 * row + 8, rotation[row].z);
  }
  Store<f32>(matrix + 48, sum[0]);
  Store<f32>(matrix + 52, sum[1]);
  Store<f32>(matrix + 56, sum[2]);
}

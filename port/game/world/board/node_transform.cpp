#include "port/game/world/board/node_transform.h"

#include <array>

#include "port/game/core/containers/loaded_block.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/system/engine/quaternion.h"
#include "port/game/world/board/board_constants.h"

namespace {

namespace n = node_transform_list;

bool Inside(u32 address, u64 length) {
  HoldingAllocation block;
  return address != 0 && FindHoldingAllocation(address, &block) && length <= block.end() - address &&
         address >= block.start;
}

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
  const u32 count = Load<u32>(list + n::kNodeCount);
  if (count == 0) {
    return;
  }
  const u32 records = Load<u32>(list + n::kNodeRecords);
  const u32 offsets = Load<u32>(list + n::kNodeOffsets);
  const u32 rotations = Load<u32>(list + n::kNodeRotations);
  if (!Inside(records, 4 * u64{count}) || !Inside(offsets, 16 * u64{count}) || !Inside(rotations, 16 * u64{count})) {
    TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: the node table of {} nodes reaches outside its allocation",
                 definition, count);
    return;
  }
  auto record_of = [records](u32 index) { return Load<u32>(records + 4 * index); };
  u32 found = count;
  for (u32 i = 0; i < count; ++i) {
    const u32 record = record_of(i);
    if (!Inside(record, n::kRecordSize)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {} lies outside its allocation", definition, i);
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
  for (u32 k = found; k != n::kNoParent;) {
    if (k >= count || ++steps > count) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {:08X} has a broken parent chain (at index {})",
                   definition, node_id, k);
      return;
    }
    const GuestVector4& offset = *Translate<GuestVector4>(offsets + 16 * k);
    sum = {sum[0] + offset.x, sum[1] + offset.y, sum[2] + offset.z, sum[3] + offset.w};
    const u32 record = record_of(k);
    if (!Inside(record, n::kRecordSize)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "definition {:08X}: node {} lies outside its allocation", definition, k);
      return;
    }
    k = Load<u16>(record + n::kRecordParent);
  }

  std::array<GuestVector4, 4> rotation{};
  MatrixFromQuaternion(rotation.data(), Translate<GuestVector4>(rotations + 16 * found));
  GuestVector4* out = Translate<GuestVector4>(matrix);
  for (u32 row = 0; row < 3; ++row) {
    out[row].x = rotation[row].x;
    out[row].y = rotation[row].y;
    out[row].z = rotation[row].z;
  }
  out[3].x = sum[0];
  out[3].y = sum[1];
  out[3].z = sum[2];
}

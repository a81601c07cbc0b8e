#include "port/game/render/mesh/render_item.h"

#include "port/game/core/memory/allocation_wrappers.h"

namespace {

// The mesh record's vertex stride, vertex data size and parameter count.
constexpr u32 kStrideOffset = 8;
constexpr u32 kDataSizeOffset = 12;
constexpr u32 kParameterCountOffset = 20;

}  // namespace

// guest 0x82408350
u32 RenderItem::AllocateData(u32 record) {
  const u32 stride = Load<u32>(record + kStrideOffset);
  const u64 vertices = stride != 0 ? Load<u32>(record + kDataSizeOffset) / stride : 0;
  const u64 slots = u64{Load<u32>(record + kParameterCountOffset)} + 1;
  const u64 bytes = vertices * slots * 8;
  // The game multiplies in 32 bits, so a large record wraps to a small
  // block that its users then overrun; such a record gets no block.
  if (bytes > kMaxItemDataBytes) {
    TOL_LOG_WARN(GetCoreLogCategory(), "mesh record {:08X} asks for an item data block of {} bytes; none made", record,
                 bytes);
    return 0;
  }
  return AllocateMemory(static_cast<u32>(bytes));
}
GUEST_FUNCTION(0x82408350, RenderItem::AllocateData);

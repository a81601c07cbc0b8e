/*
 * Walks render items in two passes: a counting visitor raises a counter through the visitor's
 * second word, then the builder fills one entry for each item that passes the same test. Both
 * passes must agree on that test, because the entry array is sized by the count. For each entry
 * the builder allocates the item's data, creates a zeroed GPU buffer and makes a vertex layout
 * from the elements stored in the entry.
 */
#include "port/game/render/mesh/item_buffers.h"

#include "kit/system/kernel_memory.h"
#include "platform/gpu/gpu_runtime.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/mesh/gpu_resource_range.h"
#include "port/game/render/mesh/render_item.h"

// guest 0x82144A68
u32 ItemCounter::Visit(u32 visitor) {
  const u32 counter = Load<u32>(visitor + 4);
  Store<u32>(counter, Load<u32>(counter) + 1);
  return 1;
}
GUEST_FUNCTION(0x82144A68, ItemCounter::Visit);

// guest 0x82144A38
u32 BufferedItemCounter::Visit(u32 visitor, u32 item) {
  const u32 record = Load<u32>(item + kItemRecordOffset);
  if (record != 0 && Load<u32>(record + kItemRecordBufferWord) != 0) {
    const u32 counter = Load<u32>(visitor + 4);
    Store<u32>(counter, Load<u32>(counter) + 1);
  }
  return 1;
}
GUEST_FUNCTION(0x82144A38, BufferedItemCounter::Visit);

namespace {

void FillElements(ItemBufferEntry& entry) {
  GpuVertexElement& element = entry.elements[0];
  element.stream = 0;
  element.offset = 0;
  element.type = ItemBufferBuilder::kElementType;
  element.method = 0;
  element.usage = kGpuUsageTexcoord;
  element.usageIndex = 0;
  element.zero = 0;
  GpuVertexElement& end = entry.elements[1];
  end.stream = kGpuVertexElementEndStream;
  end.offset = 0;
  end.type = kGpuVertexElementEndType;
  end.method = 0;
  end.usage = 0;
  end.usageIndex = 0;
  end.zero = 0;
}

}  // namespace

// guest 0x82144A80
u32 ItemBufferBuilder::Visit(u32 visitor, u32 item) {
  const u32 record = Load<u32>(item + kItemRecordOffset);
  if (record == 0 || Load<u32>(record + kItemRecordBufferWord) == 0) {
    return 1;
  }
  ItemBufferBuilder& builder = *Translate<ItemBufferBuilder>(visitor);
  // `count` is the index of the next free entry: with 2 filled, the new one starts 96 bytes into
  // the array.
  const u32 at = builder.entries + u32{sizeof(ItemBufferEntry)} * builder.count;
  // The array was sized by a count of the same items; an entry past the
  // block that holds it would be another object's memory.
  if (HoldingAllocation block;
      FindHoldingAllocation(builder.entries, &block) && !GuestCheck(block.Holds(at, sizeof(ItemBufferEntry)))) {
    return 1;
  }
  // Clearing first is what leaves the buffer, address and layout words 0 when no buffer is
  // created.
  tol::memory::Fill(at, 0, sizeof(ItemBufferEntry));
  ItemBufferEntry& entry = *Translate<ItemBufferEntry>(at);
  entry.item = item;
  entry.data = RenderItem::AllocateData(record);

  const u32 stride = Load<u32>(record + 8);
  // A stride of 0 gives no vertices instead of a division by zero; 24000 bytes at stride 24 give
  // 1000 vertices, so 12000 bytes below.
  const u64 vertices = stride != 0 ? Load<u32>(record + 12) / stride : 0;
  const u64 bytes = vertices * kBytesPerVertex;
  if (!GlobalAllocatorsReady()) {
    InitGlobalAllocators();
  }
  // The product is kept in 64 bits, so a size past 32 bits is seen here and treated as a failed
  // creation.
  const u32 buffer = bytes <= 0xFFFFFFFFu ? GpuCreateBuffer(static_cast<u32>(bytes), 0, 0) : 0u;
  if (buffer != 0) {
    const u32 data = GpuResourceApplyRange(buffer, 0, 0, 0);
    tol::memory::Fill(data, 0, static_cast<u32>(bytes));
    GpuResourceReleaseData(buffer);
    entry.buffer = buffer;
    entry.gpuAddress = tol::kernel::MmGetPhysicalAddress(data) + kGpuAddressBase;
    FillElements(entry);
    entry.formatWord = kFormatWord;
    // The layout is made from the entry's own elements, so FillElements has to run before it.
    entry.vertexLayout = GpuCreateVertexLayout(at + offsetof(ItemBufferEntry, elements));
  }
  builder.count = builder.count + 1;
  return 1;
}
GUEST_FUNCTION(0x82144A80, ItemBufferBuilder::Visit);

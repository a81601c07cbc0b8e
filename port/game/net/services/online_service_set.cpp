#include "port/game/net/services/online_service_set.h"

#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/global_allocator.h"

namespace {

u32 ZeroedBlock(u32 bytes) {
  const u32 block = AllocatorA().Allocate(bytes, 0);
  if (block != 0) {
    tol::memory::Fill(block, 0, bytes);
  }
  return block;
}

void CancelAndFree(u32 block, u32 flag_byte, u8 running, u32 request) {
  if (block == 0) {
    return;
  }
  if ((Load<u8>(block + flag_byte) & running) != 0) {
    PlatformCancelOverlapped(block + request);
  }
  AllocatorA().Free(block);
}

}  // namespace

// guest 0x8248F310
void OnlineServiceSet::CreateBuffers(u32 set) {
  Store<u32>(set + 4, ZeroedBlock(kStatisticsBytes));
  Store<u32>(set + 8, ZeroedBlock(kRequestRecordBytes));
}
GUEST_FUNCTION(0x8248F310, OnlineServiceSet::CreateBuffers);

// guest 0x8248F248
void OnlineServiceSet::Release(u32 set) {
  if (const u32 array = Load<u32>(set + 28); array != 0) {
    AllocatorA().Free(array);
    Store<u32>(set + 28, 0);
  }
  CancelAndFree(Load<u32>(set + 4), kStatisticsFlagByte, kStatisticsRunning, kStatisticsRequest);
  Store<u32>(set + 4, 0);
  CancelAndFree(Load<u32>(set + 8), kRecordFlagByte, kRecordRunning, kRecordRequest);
  Store<u32>(set + 8, 0);
}
GUEST_FUNCTION(0x8248F248, OnlineServiceSet::Release);

#include "port/game/anim/controllers/key_search.h"

s32 FindKeySegmentU16(s32 time, u32 keyList, u32 times, u32 previousEndOut) {
  s32 count = Load<u16>(keyList + 2);
  s32 index = FindKeyIndexU16(time, count, times);
  // An empty list answers -1; it has no end time before it to read.
  u32 previous = index > 0 ? Load<u16>(times + static_cast<u32>(index - 1) * 2) : 0;
  Store<u32>(previousEndOut, previous);
  return index;
}

s32 LocateKeyU8(s32 t, u32 header, u32 keyTimes, u32 startOut) {
  s32 count = Load<u8>(header + 1);
  s32 index = FindKeyIndexU8(t, count, keyTimes);
  u32 start = index > 0 ? Load<u8>(keyTimes + static_cast<u32>(index - 1)) : 0;
  Store<u32>(startOut, start);
  return index;
}

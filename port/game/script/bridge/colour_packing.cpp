#include "port/game/script/bridge/colour_packing.h"

#include "port/game/core/maths/ppc_arith.h"

namespace {

u32 ChannelByte(f32 scale, f32 channel) {
  // The product is formed in double precision and rounded once to single.
  const f32 product = static_cast<f32>(static_cast<f64>(scale) * static_cast<f64>(channel));
  const u32 value = static_cast<u32>(static_cast<u64>(TruncateToS64(product)));
  return value <= 255u ? value : 255u;
}

// Tables of the image reach these two; they do nothing.
void EmptyRoutineA() {}
void EmptyRoutineB() {}

}  // namespace

// guest 0x824CD518
u32 PackColorFromFloats(f32 c1, f32 c2, f32 c3, f32 c4) {
  const f32 scale = Load<f32>(kColorChannelScale);
  return (ChannelByte(scale, c1) << 24) | (ChannelByte(scale, c2) << 16) | (ChannelByte(scale, c3) << 8) |
         ChannelByte(scale, c4);
}
GUEST_FUNCTION(0x824CD518, PackColorFromFloats);

// guest 0x824CDD60
void ClearU16Pair(u32 record) {
  Store<u16>(record, 0);
  Store<u16>(record + 2, 0);
}
GUEST_FUNCTION(0x824CDD60, ClearU16Pair);

// guest 0x824CDD70
void ClearU16PairB(u32 record) { ClearU16Pair(record); }
GUEST_FUNCTION(0x824CDD70, ClearU16PairB);

// guest 0x824CDD80
void ClearU16Table(u32 record) {
  for (u32 i = 0; i < 16; ++i) {
    Store<u16>(record + 4 + 2 * i, 0);
  }
  ClearU16Pair(record);
}
GUEST_FUNCTION(0x824CDD80, ClearU16Table);

// guest 0x824CDDA8
s32 U16QuarterDifference(u32 a, u32 b) {
  return static_cast<s32>(Load<u16>(a) & 0xFFFCu) - static_cast<s32>(Load<u16>(b) & 0xFFFCu);
}
GUEST_FUNCTION(0x824CDDA8, U16QuarterDifference);

// guest 0x824CE4D0
u32 CopyRingState(u32 record, u32 out) {
  for (u32 i = 0; i < 4; ++i) {
    Store<u32>(out + 4 * i, Load<u32>(record + 16 + 4 * i));
  }
  return Load<u32>(record + 20) != Load<u32>(record + 24) ? 1u : 0u;
}
GUEST_FUNCTION(0x824CE4D0, CopyRingState);

// guest 0x824CE510
void LatchWord(u32 record) { Store<u32>(record + 8, Load<u32>(record + 4)); }
GUEST_FUNCTION(0x824CE510, LatchWord);

GUEST_FUNCTION(0x824CCD88, EmptyRoutineA);
GUEST_FUNCTION(0x824CE530, EmptyRoutineB);

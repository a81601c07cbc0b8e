/*
 * Reads a float through a holder's current record, and computes a 16-bit value between two bounds,
 * both from guest addresses.
 */
#include "port/game/core/maths/parameter_readers.h"

#include <cmath>

#include "port/game/core/maths/float_constants.h"
#include "port/game/core/maths/float_to_int.h"

f32 GetCurrentParamFloatAt(u32 holder, u32 index_offset, u32 parameter) {
  u32 current = Load<u32>(holder + index_offset);
  u32 record = Load<u32>(holder + kParameterHolderTableOffset + current * 4);
  // The null test comes first, so no flag byte is read through a missing record.
  if (record == 0 || (Load<u8>(record + ParameterRecord::kFlagsOffset + parameter) & 1) == 0) {
    return kImageZeroConstant;
  }
  u32 slot = Load<u32>(record + ParameterRecord::kSlotsOffset + parameter * 4);
  return Load<f32>(Load<u32>(record + ParameterRecord::kFloatTableOffset) + slot * 4);
}

u16 InterpolateRange16(u32 range_address, u8 direction) {
  const Range16& range = *Translate<Range16>(range_address);
  // The span needs more than 16 bits: from -32768 to 32767 it is 65535.
  s32 first = range.first;
  s32 second = range.second;
  f32 value;
  if (range.divisor == 0) {
    value = static_cast<f32>(direction == 0 ? second : first);
  } else {
    f32 progress = static_cast<f32>(range.numerator) / static_cast<f32>(range.divisor);
    f32 span = static_cast<f32>(second - first);
    value = direction == 0 ? std::fmaf(span, progress, static_cast<f32>(first))
                           : std::fmaf(-span, progress, static_cast<f32>(second));
  }
  // Going through s32 keeps a negative value's two's-complement low half: -5 gives 0xFFFB.
  return static_cast<u16>(static_cast<u32>(TruncateToS32(value)) & 0xFFFF);
}

u32 ReadNumericField(u32 field, u8 direction) { return InterpolateRange16(field, direction); }
GUEST_FUNCTION(0x82148810, ReadNumericField);

/*
 * Writes starting values into guest memory: the fill value for five-float records, the rest pose
 * for transforms, and one shared four-word pattern for two vectors. A count of 0 writes nothing.
 */
#include "port/game/world/blend/record_arrays.h"

#include <array>

#include "port/game/core/maths/float_array_kernels.h"
#include "port/game/core/system/vector_masks.h"

namespace {
constexpr std::array<u32, 4> kVectorConstant = {0x00000000, 0x3F800000, 0xFFFFFFFF, 0x7FFFFFFF};

u32 StoreVectorConstant(GuestGlobal<std::array<be<u32>, 4>>& vector) {
  for (u32 i = 0; i < 4; ++i) {
    vector.get()[i] = kVectorConstant[i];
  }
  // The last of four 4-byte words starts 12 bytes in.
  return vector.address() + 12;
}
}  // namespace

void FillFloat5Records(u32 records, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    for (auto& v : Translate<FiveFloatRecord>(records + i * sizeof(FiveFloatRecord))->values) {
      v = kFiveFloatFill;
    }
  }
}

void FillVectorTripleRecords(u32 records, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    // An element is three four-float vectors, 48 bytes in all, so one loop over k covers it
    // completely.
    auto& e = *Translate<TransformElement>(records + i * sizeof(TransformElement));
    for (u32 k = 0; k < 4; ++k) {
      e.first[k] = 0.0f;
      e.rotation[k] = kRestRotation[k];
      e.third[k] = 0.0f;
    }
  }
}

u32 InitVectorConstantA() { return StoreVectorConstant(VectorMaskA()); }
u32 InitVectorConstantB() { return StoreVectorConstant(VectorMaskB()); }

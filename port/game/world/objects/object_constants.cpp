#include "port/game/world/objects/object_constants.h"

#include <array>

namespace {

GuestGlobal<be<f32>> g_pool_zero("PoolZero", be<f32>{0.0f});
GuestGlobal<be<f32>> g_pool_one("PoolOne", be<f32>{1.0f});
GuestGlobal<be<f32>> g_part_length_ceiling("PartLengthCeiling", be<f32>{1.0f});

struct ImageIdentityMatrix {
  ImageIdentityMatrix() {
    std::array<be<f32>, 16> m{};
    for (u32 i = 0; i < 4; ++i) {
      m[5 * i] = 1.0f;
    }
    tol::memory::RegisterGlobalInitializer(kIdentityMatrix, m.data(), sizeof(m));
  }
};
const ImageIdentityMatrix g_identity_matrix;

}  // namespace

u32 PoolZeroAddress() { return g_pool_zero.address(); }
u32 PoolOneAddress() { return g_pool_one.address(); }
u32 PartLengthCeilingAddress() { return g_part_length_ceiling.address(); }

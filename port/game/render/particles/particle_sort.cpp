// The depth sort of one emitter's particles for drawing: depth along the
// drawing camera's axis, a four-pass radix sort of the depths' bit
// patterns, all on the guest stack.

#include <array>
#include <bit>
#include <cmath>

#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/particles/particle_constants.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_math.h"
#include "port/generated/default/port_addresses.h"

namespace pm = particle_math;
using pm::Vec4;

namespace {

// One kept particle: its pool index and the bits of its depth. The frame below reserves room by
// this size.
struct SortRecord {
  be<u32> index;
  be<u32> key;
};
static_assert(sizeof(SortRecord) == 8);

}  // namespace

// Writes the kept particles' pool indices to `out` as u16 and returns how many. Keys compare as
// unsigned bits: 1.0 (0x3F800000) comes before 2.0 (0x40000000), and negative depths, kept when
// `cull` is 0, follow all positive ones.
u16 SortParticlesByDepth(u32 emitter, u32 first, u32 count, u32 out, u8 cull) {
  if (count == 0) {
    return 0;
  }
  const ParticleEmitter& e = ParticleEmitter::At(emitter);
  const ParticleEmitterDef& d = ParticleEmitterDef::At(e.definition);
  const u32 camera = GetDrawingCamera();
  Vec4 axis;
  Camera::GetViewColumnY(camera, axis.data());
  Camera::UpdateMatrices(camera);
  const CameraBase& base = *Translate<CameraBase>(camera);
  Vec4 eye = {base.eye[0], base.eye[1], base.eye[2], base.eye[3]};
  // Spawning stores these particles in the reference node's frame, so the eye and axis are brought
  // there once instead of moving each particle out. Node -1 means the identity, which needs no
  // change.
  if ((d.options & particle_option::kReferenceSpace) != 0u && d.referenceNode != -1) {
    const u32 node = RenderInstance::At(e.renderInstance).worldMatrices + 64 * static_cast<u32>(s32{d.referenceNode});
    const pm::Mat4 inverse = pm::AffineInverse(pm::LoadMat(node));
    eye = pm::Transform({eye[0], eye[1], eye[2], 1.0f}, inverse);
    axis = pm::Transform({axis[0], axis[1], axis[2], 0.0f}, inverse);
    // A scaled node changes the axis length; scale 2 would leave it at 0.5.
    axis = pm::Scale(axis, pm::RsqrtRefined(pm::Dot3(axis, axis)));
  }

  const ParticlePool& pool = GlobalParticlePool();
  const u32 capacity = static_cast<u32>(s32{pool.capacity});
  struct Range {
    u32 from;
    u32 to;
  };
  // The run may wrap past the pool's end: with capacity 100, first 90 and count 20 it covers 90 to
  // 99, then 0 to 9.
  Range ranges[2] = {{first, first + count}, {0, 0}};
  if (first + count > capacity) {
    ranges[0].to = capacity;
    ranges[1].to = first + count - capacity;
  }

  // Two buffers back to back, each sized for the whole run because culling is not known yet.
  GuestStackFrame frame(2 * sizeof(SortRecord) * count);
  SortRecord* a = frame.as<SortRecord>();
  SortRecord* b = a + count;
  u32 n = 0;
  const u32 records = pool.base;
  for (const Range& range : ranges) {
    for (u32 i = range.from; i < range.to; ++i) {
      const ParticleRecord& r = *Translate<ParticleRecord>(records + ParticlePool::kRecordSize * i);
      const f32 dx = r.position[0] - eye[0];
      const f32 dy = r.position[1] - eye[1];
      const f32 dz = r.position[2] - eye[2];
      const f32 depth = std::fmaf(dx, axis[0], std::fmaf(dz, axis[2], dy * axis[1]));
      if (cull != 0 && depth < particle_constants::kFloatZero) {
        continue;  // a NaN depth is kept
      }
      a[n].index = i;
      a[n].key = std::bit_cast<u32>(depth);
      ++n;
    }
  }
  if (n == 0) {
    return 0;
  }

  // One pass can count all four bytes, since reordering the records does not change how often a
  // byte value occurs.
  std::array<std::array<u32, 256>, 4> counts{};
  for (u32 i = 0; i < n; ++i) {
    const u32 key = a[i].key;
    for (u32 byte = 0; byte < 4; ++byte) ++counts[byte][(key >> (8 * byte)) & 0xFF];
  }
  std::array<std::array<u32, 256>, 4> offsets;
  for (u32 byte = 0; byte < 4; ++byte) {
    u32 sum = 0;
    for (u32 v = 0; v < 256; ++v) {
      offsets[byte][v] = sum;
      sum += counts[byte][v];
    }
  }
  // Reading in order and advancing the slot keeps equal bytes in their earlier order, which the
  // next pass depends on. It uses up that byte's offsets, so each byte can be scattered once.
  auto scatter = [&](const SortRecord* from, SortRecord* to, u32 byte) {
    for (u32 i = 0; i < n; ++i) {
      to[offsets[byte][(u32{from[i].key} >> (8 * byte)) & 0xFF]++] = from[i];
    }
  };
  scatter(a, b, 0);
  scatter(b, a, 1);
  scatter(a, b, 2);
  // The fourth pass, on the top byte, reads `b`, where the third pass left the records, and writes
  // bare indices. Equal depths stay in run order.
  auto* list = Translate<be<u16>>(out);
  for (u32 i = 0; i < n; ++i) {
    list[offsets[3][u32{b[i].key} >> 24]++] = static_cast<u16>(u32{b[i].index});
  }
  return static_cast<u16>(n);
}

u32 ParticleEmitter::SortVisible(u32 emitter, u32 out, u8 cull) {
  return SortParticlesByDepth(emitter, At(emitter).particleStart, At(emitter).particleCount, out, cull);
}
GUEST_FUNCTION(orv::addr::kParticleEmitterSortVisible, ParticleEmitter::SortVisible);

#include "port/game/world/board/rotated_frame.h"

#include <cstring>

#include "kit/core/kept_results.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/beam_math.h"
#include "port/game/world/objects/object_constants.h"

namespace {

constexpr u32 kMatrixSize = 64;
constexpr u32 kRowSize = 16;

// The inputs' bytes as they lie: the quaternion, the identity's fourth
// row and the node matrix.
struct Key {
  u8 bytes[kRowSize + kRowSize + kMatrixSize];
};
struct Kept {
  Key key;
  u8 rotation[kMatrixSize];
  u8 product[kMatrixSize];
  bool filled;
};
// One product per node address, by its 16-byte slot.
constexpr u32 kKeptCount = 32;
thread_local Kept t_kept[kKeptCount];
tol::debug::KeptResultCounter g_kept_frames_count("rotated node frames");

// Row by row: a row on a 16-byte boundary never straddles the shifted
// high range.
void ReadMatrix(u8* out, u32 matrix) {
  for (u32 i = 0; i < 4; ++i) {
    std::memcpy(out + kRowSize * i, Translate<u8>(matrix + kRowSize * i), kRowSize);
  }
}
void WriteMatrix(u32 matrix, const u8* in) {
  for (u32 i = 0; i < 4; ++i) {
    std::memcpy(Translate<u8>(matrix + kRowSize * i), in + kRowSize * i, kRowSize);
  }
}

bool Overlap(u32 a, u32 b) { return a - b < kMatrixSize || b - a < kMatrixSize; }

// Whether two byte runs of a multiple of eight are the same, without a
// library call.
template <u32 N>
bool SameBytes(const u8* a, const u8* b) {
  static_assert(N % 8 == 0);
  u64 differ = 0;
  for (u32 i = 0; i < N; i += 8) {
    u64 x;
    u64 y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    differ |= x ^ y;
  }
  return differ == 0;
}

}  // namespace

void RotatedNodeFramePlain(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node) {
  MatrixFromQuaternion(Translate<GuestVector4>(rotation_out), &rotation);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(rotation_out + 48 + 4 * i, Load<f32>(kIdentityMatrix + 48 + 4 * i));
  }
  Matrix4x4Multiply(out, node, rotation_out);
}

void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node) {
  if (((out | rotation_out | node) & (kRowSize - 1)) != 0 || Overlap(out, rotation_out) || Overlap(out, node) ||
      Overlap(rotation_out, node)) [[unlikely]] {
    RotatedNodeFramePlain(out, rotation_out, rotation, node);
    return;
  }
  Key key;
  std::memcpy(key.bytes, &rotation, kRowSize);
  std::memcpy(key.bytes + kRowSize, Translate<u8>(kIdentityMatrix + 48), kRowSize);
  ReadMatrix(key.bytes + 2 * kRowSize, node);
  Kept& kept = t_kept[(node / kRowSize) % kKeptCount];
  const bool hit = kept.filled && SameBytes<sizeof(key.bytes)>(kept.key.bytes, key.bytes);
  g_kept_frames_count.Count(hit);
  if (hit) {
    WriteMatrix(rotation_out, kept.rotation);
    WriteMatrix(out, kept.product);
    return;
  }
  RotatedNodeFramePlain(out, rotation_out, rotation, node);
  kept.key = key;
  ReadMatrix(kept.rotation, rotation_out);
  ReadMatrix(kept.product, out);
  kept.filled = true;
}

namespace {

struct KeptRows {
  u8 key[16];
  GuestVector4 rows[3];
  bool ok;
  bool filled;
};
// By the place the rows go to: each segment's matrix keeps its own.
constexpr u32 kKeptRowsCount = 64;
thread_local KeptRows t_kept_rows[kKeptRowsCount];
tol::debug::KeptResultCounter g_kept_segment_rows_count("beam segment rows");

}  // namespace

bool BeamSegmentRowsPlain(const GuestVector4& direction, GuestVector4 rows[3]) {
  using namespace beam_math;
  Vec f, s, u;
  if (Normalise3(Read(direction), &f) && Normalise3({-f.y, f.x, 0.0f, 0.0f}, &s) && Normalise3(Cross(s, f), &u)) {
    s = Sub(s, Scale(f, Dot3(s, f)));
    const bool side_ok = Normalise3(s, &s);
    u = Sub(u, Scale(f, Dot3(u, f)));
    u = Sub(u, Scale(s, Dot3(u, s)));
    if (side_ok && Normalise3(u, &u)) {
      rows[0] = ToGuest({s.x, s.y, s.z, 0.0f});
      rows[1] = ToGuest({f.x, f.y, f.z, 0.0f});
      rows[2] = ToGuest({u.x, u.y, u.z, 0.0f});
      return true;
    }
  }
  return false;
}

namespace {

// The rows kept for the place, or worked out by Plain when the vector's
// bytes differ from those they were kept for.
template <bool (*Plain)(const GuestVector4&, GuestVector4*)>
bool KeptRowsAt(KeptRows* table, tol::debug::KeptResultCounter& count, u32 place, const GuestVector4& v,
                GuestVector4 rows[3]) {
  u8 key[16];
  std::memcpy(key, &v, sizeof(key));
  KeptRows& kept = table[(place / kMatrixSize) % kKeptRowsCount];
  const bool hit = kept.filled && SameBytes<sizeof(key)>(kept.key, key);
  count.Count(hit);
  if (!hit) {
    std::memcpy(kept.key, key, sizeof(key));
    kept.ok = Plain(v, kept.rows);
    kept.filled = true;
  }
  if (kept.ok) {
    rows[0] = kept.rows[0];
    rows[1] = kept.rows[1];
    rows[2] = kept.rows[2];
  }
  return kept.ok;
}

thread_local KeptRows t_kept_end_rows[kKeptRowsCount];
tol::debug::KeptResultCounter g_kept_end_rows_count("beam end effect rows");

// Gram-Schmidt over the rows in order; answers false when a row has no
// length left.
bool Orthonormalise(beam_math::Vec rows[3]) {
  for (u32 i = 0; i < 3; ++i) {
    beam_math::Vec v = rows[i];
    for (u32 j = 0; j < i; ++j) {
      v = beam_math::Sub(v, beam_math::Scale(rows[j], beam_math::Dot3(v, rows[j])));
    }
    if (!beam_math::Normalise3(v, &rows[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool BeamSegmentRows(u32 place, const GuestVector4& direction, GuestVector4 rows[3]) {
  return KeptRowsAt<BeamSegmentRowsPlain>(t_kept_rows, g_kept_segment_rows_count, place, direction, rows);
}

bool EndEffectRowsPlain(const GuestVector4& normal, GuestVector4 rows[3]) {
  using namespace beam_math;
  Vec r[3];
  if (!Normalise3(Read(normal), &r[1])) {
    return false;
  }
  const Vec& n = r[1];
  // A normal along z makes n x z vanish; the frame then takes x as its
  // first axis.
  if (!Normalise3({n.y, -n.x, 0.0f, 0.0f}, &r[0])) {
    r[0] = {1.0f, 0.0f, 0.0f, 0.0f};
  }
  if (!Normalise3(Cross(n, r[0]), &r[2])) {
    return false;
  }
  // The frame's rows in order a, n, b.
  Vec ordered[3] = {r[0], r[1], r[2]};
  if (!Orthonormalise(ordered)) {
    return false;
  }
  for (u32 i = 0; i < 3; ++i) {
    rows[i] = ToGuest({ordered[i].x, ordered[i].y, ordered[i].z, 0.0f});
  }
  return true;
}

bool EndEffectRows(u32 place, const GuestVector4& normal, GuestVector4 rows[3]) {
  return KeptRowsAt<EndEffectRowsPlain>(t_kept_end_rows, g_kept_end_rows_count, place, normal, rows);
}

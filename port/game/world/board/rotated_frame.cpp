#include "port/game/world/board/rotated_frame.h"

#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/beam_math.h"
#include "port/game/world/objects/object_constants.h"

void RotatedNodeFrame(u32 out, u32 rotation_out, const GuestVector4& rotation, u32 node) {
  MatrixFromQuaternion(Translate<GuestVector4>(rotation_out), &rotation);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(rotation_out + 48 + 4 * i, Load<f32>(kIdentityMatrix + 48 + 4 * i));
  }
  Matrix4x4Multiply(out, node, rotation_out);
}

bool BeamSegmentRows(const GuestVector4& direction, GuestVector4 rows[3]) {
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

bool EndEffectRows(const GuestVector4& normal, GuestVector4 rows[3]) {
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

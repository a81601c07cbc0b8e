/*
 * Measures sounds against the listener. UpdateDistanceFactor turns the change in distance since
 * its last call into a smoothed pitch factor, keeping the squared distance and the factor in the
 * object between calls. PointAngles takes a point through a matrix and stores its direction,
 * distance and angle.
 */
#include "port/game/sound/framework/listener_geometry.h"

#include <cmath>

#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/service_object.h"

namespace {

f32 F(u32 address) { return Load<f32>(address); }

}  // namespace

u32 NamedObject::UpdateDistanceFactor(u32 object) {
  CommonParameters& p = Translate<CommonObject>(object)->params;
  const u32 owner = p.owner;
  // An object without an owner has no listener to measure against.
  if (p.optionB == 0 || (p.positioningMode != 1 && p.positioningMode != 2) || owner == 0u) {
    p.pitchBase = F(kFrameworkUnit);
    return 0;
  }
  // The copy still holds the squared distance of the previous call; it must be read and passed on
  // before the new one replaces it.
  const f32 old = std::sqrt(f32{p.listenerDistanceCopy});
  p.listenerDistance = f32{p.listenerDistanceCopy};
  const ServiceObject& s = *Translate<ServiceObject>(owner);
  const f32 dx = p.position[0] - s.listenerPosition[0];
  const f32 dy = p.position[1] - s.listenerPosition[1];
  const f32 dz = p.position[2] - s.listenerPosition[2];
  const f32 d2 = std::fma(dx, dx, std::fma(dz, dz, dy * dy));
  p.listenerDistanceCopy = d2;
  p.pitchChanged = 1;
  const f32 change = (std::sqrt(d2) - old) * F(kDistanceChangeScale);
  // Equals the base minus change times rate, so an unchanged distance gives the base itself.
  const f32 target = -std::fma(change, f32{s.rate}, -F(kDistanceFactorBase));
  const f32 f = p.pitchBase;
  // Moves the factor from its old value towards the scaled target by the smoothing share.
  p.pitchBase = std::fma(std::fma(target, F(kDistanceFactorTargetScale), -f), F(kDistanceFactorSmoothing), f);
  return 0;
}
GUEST_FUNCTION(0x823EA838, NamedObject::UpdateDistanceFactor);

u32 SoundGeometry::PointAngles(u32 /*unused*/, u32 matrix, u32 point, u32 horizontal, u32 depth, u32 distance,
                               u32 angle) {
  // mN is the float at byte N of the matrix.
  auto m = [matrix](u32 byte) { return F(matrix + byte); };
  const f32 x = F(point);
  const f32 y = F(point + 4);
  const f32 z = F(point + 8);
  // The point is multiplied as a row vector; bytes 48, 52 and 56 hold the translation.
  const f32 xl = std::fma(x, m(0), std::fma(y, m(16), z * m(32))) + m(48);
  const f32 yl = std::fma(z, m(36), std::fma(x, m(4), y * m(20))) + m(52);
  const f32 zl = std::fma(z, m(40), std::fma(x, m(8), y * m(24))) + m(56);
  const f32 x2 = xl * xl;
  const f32 h2 = std::fma(zl, zl, x2);
  const f32 d2 = std::fma(yl, yl, x2) + zl * zl;
  const f32 dist = std::sqrt(d2);
  Store<f32>(distance, dist);
  const f32 zero = F(kFrameworkZero);
  f32 h = zero;
  f32 d = zero;
  // A point straight above, below or at the origin keeps both zeros, which avoids dividing by
  // zero.
  if (h2 != zero) {
    h = (F(kFrameworkUnit) / std::sqrt(h2)) * xl;
    d = zl / dist;
  }
  Store<f32>(horizontal, h);
  Store<f32>(depth, d);
  const f32 a = static_cast<f32>(std::acos(static_cast<double>(d))) / F(kPointAngleScale);
  // acos gives the same angle for both sides, so a negative horizontal value takes the mirrored
  // one.
  Store<f32>(angle, h < zero ? F(kPointAngleMirror) - a : a);
  return 0;
}
GUEST_FUNCTION(0x823E9208, SoundGeometry::PointAngles);

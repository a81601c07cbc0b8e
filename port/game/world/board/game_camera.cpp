/*
 * Runs a camera in guest memory through two steps: Update keeps the current vectors as the
 * previous ones and then renews the shake or walks the angles back, and UpdateView turns the
 * result into view and projection matrices. The blend in UpdateView spans whatever eye movement
 * happened since the last Update, so the order of the two matters. SteerAngles changes the same
 * angles that Update recentres, and the hold byte decides which of them may act. Guest code
 * reaches these operations through the class table that Construct installs.
 */
#include "port/game/world/board/game_camera.h"

#include <array>
#include <cmath>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/random/random.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/board/board_constants.h"
#include "port/game/world/objects/object_constants.h"
#include "port/generated/default/port_addresses.h"

namespace a = orv::addr;

namespace {

constexpr u32 kMatrixSize = 64;
constexpr u32 kVectorSize = 16;

GuestGlobal<be<f32>> g_shake_spread("GameCameraShakeSpread", be<f32>{2.0f});
GuestGlobal<be<f32>> g_default_near("GameCameraDefaultNear", be<f32>{1.0f});

GameCamera& G(u32 camera) { return GameCamera::At(camera); }

void CopyVector(be<f32> (&to)[4], const be<f32> (&from)[4]) {
  for (u32 i = 0; i < 4; ++i) {
    to[i] = from[i].value();
  }
}

// keep x current + (One - keep) x wanted, with one rounding of the sum.
f32 Ease(f32 current, f32 wanted, f32 keep, f32 rest) {
  // A product of two floats is exact in double, so only the sum and the narrowing round. Current
  // 1, wanted 3 and keep 0.75 give 0.75 + 0.75 = 1.5.
  return static_cast<f32>(static_cast<f64>(current) * keep + static_cast<f64>(wanted) * rest);
}

// One shake draw: the u32 scaled, spread and moved to -1 .. 1.
f32 ShakeDraw() {
  // With a spread of 2, a draw of 0 gives -1 and a draw of 2^31 gives 0.5 * 2 - 1 = 0. The largest
  // draws round up to 2^32 as floats, so 1 itself can be reached.
  const f32 draw = static_cast<f32>(RandomNext());
  const f32 scaled = draw * game_camera::kShakeRandomScale;
  return std::fmaf(scaled, game_camera::ShakeSpread(), -PoolOne());
}

// Walks an angle one step toward zero without passing it.
void Recentre(be<f32>& angle) {
  const f32 zero = PoolZero();
  // An angle of 0.03 goes to 0.01 and then to exactly 0, because a step past zero is clamped. Zero
  // enters neither branch, so a finished walk stays put instead of swinging around it.
  if (angle > zero) {
    angle = angle - game_camera::kRecentreStep;
    if (angle < zero) {
      angle = zero;
    }
  }
  if (angle < zero) {
    angle = angle + game_camera::kRecentreStep;
    if (angle > zero) {
      angle = zero;
    }
  }
}

f32 Dot(const f32 a[3], const f32 b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The vector scaled to length one: a reciprocal square root refined by one
// Newton step.
void Normalise(const f32 in[3], f32 out[3]) {
  const f32 d = Dot(in, in);
  // The input must have a length above zero: with d = 0 the reciprocal is infinite and the
  // refinement turns it into NaN.
  f32 n = 1.0f / std::sqrt(d);
  n = n * (1.5f - 0.5f * d * n * n);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = in[i] * n;
  }
}

// 1 / (v . v), refined by one Newton step.
f32 InverseSquare(const f32 v[3]) {
  const f32 d = Dot(v, v);
  const f32 p = 1.0f / d;
  return p - p * (d * p - 1.0f);
}

// The order of the columns matters: column 0 keeps its direction, column 1 loses its part along
// column 0, and column 2 loses its parts along both. The three must be linearly independent, or a
// remainder of no length reaches Normalise.
void OrthonormaliseColumns(be<f32> (&view)[4][4]) {
  f32 c[3][3];
  for (u32 col = 0; col < 3; ++col) {
    for (u32 row = 0; row < 3; ++row) {
      c[col][row] = view[row][col];
    }
  }
  f32 u0[3];
  f32 u1[3];
  f32 u2[3];
  Normalise(c[0], u0);
  // u0 has length one only up to rounding, so the projection is divided by its actual squared
  // length.
  const f32 p = InverseSquare(u0);
  f32 c1[3];
  const f32 k10 = Dot(c[1], u0) * p;
  for (u32 i = 0; i < 3; ++i) {
    c1[i] = c[1][i] - k10 * u0[i];
  }
  Normalise(c1, u1);
  const f32 q = InverseSquare(u1);
  f32 c2[3];
  const f32 k20 = Dot(c[2], u0) * p;
  const f32 k21 = Dot(c[2], u1) * q;
  for (u32 i = 0; i < 3; ++i) {
    c2[i] = (c[2][i] - k20 * u0[i]) - k21 * u1[i];
  }
  Normalise(c2, u2);
  for (u32 row = 0; row < 3; ++row) {
    view[row][0] = u0[row];
    view[row][1] = u1[row];
    view[row][2] = u2[row];
  }
}

#define ENTRY(address, function) GUEST_CLASS_ADDRESS(a::address, #function)

// The port's order; the view rebuild at byte 20 is the first empty one.
// The seventh entry prepares the camera for a view slot's draw: its view and
// projection become the transform cache's.
std::array<GuestClassEntry, GameCamera::kSlotCount> Entries() {
  // An entry's position times four is its byte offset, which must agree with the slot constants in
  // the header: UpdateView is entry 7, at byte 28. The empty operation A fills two entries, bytes
  // 8 and 20.
  return {ENTRY(kGameCameraDeletingDestructor, GameCamera::DeletingDestructor),
          ENTRY(kGameCameraSteerAngles, GameCamera::SteerAngles),
          ENTRY(kGameCameraEmptyOperationA, GameCamera::EmptyOperationA),
          ENTRY(kGameCameraEmptyOperationB, GameCamera::EmptyOperationB),
          ENTRY(kGameCameraOwnUpdate, GameCamera::Update),
          ENTRY(kGameCameraEmptyOperationA, GameCamera::EmptyOperationA),
          ENTRY(kCameraLoadIntoTransformCache, Camera::LoadIntoTransformCache),
          ENTRY(kGameCameraUpdateView, GameCamera::UpdateView)};
}

#undef ENTRY

const GuestClassTable<GameCamera::kSlotCount> g_class_table("GameCamera class", Entries());

}  // namespace

f32 game_camera::ShakeSpread() { return g_shake_spread.get(); }

void game_camera::TurnRows(be<f32> (&view)[4][4], const f32 (&m)[4][4]) {
  for (u32 row = 0; row < 3; ++row) {
    be<f32>(&r)[4] = view[row];
    r[0] = r[0] * m[0][0] + r[1] * m[1][0] + r[2] * m[2][0];
    // This reads the r[0] written just above. For the row (1, 2, 0) and a quarter turn with
    // m[1][0] = 1 and m[0][1] = -1, r[0] becomes 2 and r[1] becomes -2, where the old r[0] would
    // give -1. The rows therefore need Orthonormalise afterwards.
    r[1] = r[0] * m[0][1] + r[1] * m[1][1] + r[2] * m[2][1];
    r[2] = r[0] * m[0][2] + r[1] * m[1][2] + r[2] * m[2][2];
  }
}

void game_camera::Orthonormalise(be<f32> (&view)[4][4]) { OrthonormaliseColumns(view); }
f32 game_camera::DefaultNear() { return g_default_near.get(); }

u32 GameCamera::Identifier() {
  // The length leaves out the terminating zero, so 19 characters are hashed.
  return HashNameLookup2Bytes(reinterpret_cast<const u8*>(game_camera::kClassName), sizeof(game_camera::kClassName) - 1,
                              kNameSeed);
}

u32 GameCamera::ClassTable() { return g_class_table.address(); }

u32 GameCamera::Construct(u32 camera) {
  // The base is set up first; the class table written after it is the one that stays, and the
  // base's projection settings are there to be copied further down.
  Camera::SetPerspective(camera, Identifier());
  GameCamera& c = G(camera);
  c.base.classTable = ClassTable();
  c.panY = PoolZero();
  c.panHold = 0;
  c.trackValueDivisor = board_constants::TrackValueDivisor().value();
  c.viewMode = 0;
  c.panX = PoolZero();
  c.targetShakeY = PoolZero();
  c.targetShakeX = PoolZero();
  c.pitchShake = PoolZero();
  c.yawShake = PoolZero();
  c.viewFloats[0] = PoolZero();
  c.viewFloats[1] = PoolOne();
  c.viewFloats[2] = PoolZero();
  c.nearPlane = game_camera::DefaultNear();
  c.farPlane = game_camera::kDefaultFar;
  c.word288 = 0;
  c.up[0] = 0.0f;
  c.up[1] = 1.0f;
  c.up[2] = 0.0f;
  c.up[3] = 0.0f;
  // Left as allocated in the original: a creator that copies no view would
  // build its first view and projection from stale bytes. The camera's own
  // settings start as the base's and the previous vectors as the current.
  c.fieldOfView = c.base.fieldOfView.value();
  c.aspectRatio = c.base.aspectRatio.value();
  CopyVector(c.previousEye, c.base.eye);
  CopyVector(c.previousTarget, c.base.viewVectorB);
  CopyVector(c.previousUp, c.up);
  return camera;
}

void GameCamera::CopyView(u32 camera, u32 source) {
  if (source == 0) {
    return;
  }
  const CameraBase& from = *Translate<CameraBase>(source);
  GameCamera& c = G(camera);
  // The source is brought up to date before each of its vectors is read, so this call can change
  // the source as well as the camera.
  Camera::UpdateMatrices(source);
  CopyVector(c.base.eye, from.eye);
  Camera::UpdateMatrices(source);
  CopyVector(c.base.viewVectorB, from.viewVectorB);
  c.base.fieldOfView = from.fieldOfView.value();
  // Each setting is stored twice: in the base and in the camera's own field, which is the one
  // UpdateView reads.
  c.fieldOfView = c.base.fieldOfView.value();
  c.base.aspectRatio = from.aspectRatio.value();
  c.aspectRatio = c.base.aspectRatio.value();
  c.base.nearPlane = from.nearPlane.value();
  c.nearPlane = c.base.nearPlane.value();
  c.base.farPlane = from.farPlane.value();
  c.farPlane = c.base.farPlane.value();
  c.base.projectionDirty = 1;
}

void GameCamera::SteerAngles(u32 camera, f32 yaw, f32 pitch, f32 keep) {
  GameCamera& c = G(camera);
  if (c.panHold != 0) {
    return;
  }
  // The distance left shrinks by the factor keep on each call, so the speed of the easing depends
  // on how often this is called. With keep 0.5 a distance of 1 becomes 0.5, then 0.25.
  const f32 rest = PoolOne() - keep;
  c.panX = Ease(c.panX, yaw, keep, rest);
  c.panY = Ease(c.panY, pitch, keep, rest);
}
GUEST_FUNCTION(a::kGameCameraSteerAngles, GameCamera::SteerAngles);

void GameCamera::Update(u32 camera) {
  GameCamera& c = G(camera);
  // This has to run before the eye is moved for the new frame; afterwards previous and current
  // would be equal and the blend would have nothing to span.
  CopyVector(c.previousEye, c.base.eye);
  CopyVector(c.previousTarget, c.base.viewVectorB);
  CopyVector(c.previousUp, c.up);
  if (c.panHold == 0) {
    // A count of zero or below means no shake; it is left as it is.
    if (c.viewMode <= 0) {
      // Clearing the offsets here ends the shake: a count of 1 gives one shaken frame, and the
      // next call removes what it left.
      c.yawShake = PoolZero();
      c.pitchShake = PoolZero();
      c.targetShakeX = PoolZero();
      c.targetShakeY = PoolZero();
      return;
    }
    c.viewMode = c.viewMode - 1;
    const f32 amplitude = c.viewFloats[0];
    // Each draw is its own statement, which fixes the order yaw, pitch, target x, target y.
    // Another order would give other values from the same generator state.
    const f32 r1 = ShakeDraw();
    c.yawShake = r1 * amplitude;
    const f32 r2 = ShakeDraw();
    c.pitchShake = r2 * (amplitude * c.viewFloats[1]);
    const f32 r3 = ShakeDraw();
    c.targetShakeX = r3 * (c.viewFloats[2] * amplitude);
    const f32 r4 = ShakeDraw();
    c.targetShakeY = r4 * (c.viewFloats[2] * amplitude);
    return;
  }
  // The hold clears the offsets but leaves the shake count alone, so a shake that was running goes
  // on with its remaining frames once the hold is released.
  c.yawShake = PoolZero();
  c.pitchShake = PoolZero();
  c.targetShakeX = PoolZero();
  c.targetShakeY = PoolZero();
  // The hold byte is not cleared when both angles arrive at zero; steering waits until it is reset
  // from outside.
  Recentre(c.panX);
  Recentre(c.panY);
}
GUEST_FUNCTION(a::kGameCameraOwnUpdate, GameCamera::Update);

void GameCamera::UpdateView(u32 camera, u32 blend) {
  GameCamera& c = G(camera);
  const f32 offset[4] = {c.targetShakeX, c.targetShakeY, PoolZero(), PoolZero()};
  // Only the eye is blended between frames, so the previous target simply follows the current one.
  CopyVector(c.previousTarget, c.base.viewVectorB);

  GuestStackFrame frame(5 * kMatrixSize + 4 * kVectorSize);
  // Rounding up to 16 bytes costs at most 15. Three vectors and three matrices take 240 bytes, so
  // the 384 reserved are enough.
  const u32 eye = (frame.address() + 15) & ~15u;
  const u32 target = eye + kVectorSize;
  const u32 up = target + kVectorSize;
  const u32 rx = up + kVectorSize;
  const u32 ry = rx + kMatrixSize;
  const u32 m = ry + kMatrixSize;
  for (u32 i = 0; i < 4; ++i) {
    const f32 b = Load<f32>(blend + 4 * i);
    const f32 previous = c.previousEye[i];
    const f32 current = c.base.eye[i];
    // Each axis has its own factor: from -3 to 1 with a blend of 0.25 gives -2.
    Store<f32>(eye + 4 * i, previous + (current - previous) * b);
    // The target is not moved by the blend: its difference is zero.
    const f32 g = c.base.viewVectorB[i];
    Store<f32>(target + 4 * i, (g + offset[i]) + (g - g) * b);
  }
  // The look-at gets a fixed y axis here; the camera's own up vector is not read.
  Store<f32>(up, PoolZero());
  Store<f32>(up + 4, PoolOne());
  Store<f32>(up + 8, PoolZero());
  Store<f32>(up + 12, PoolZero());
  const u32 view = camera + static_cast<u32>(offsetof(CameraBase, view));
  MatrixLookAt(view, eye, target, up);

  // The shake is added to a local sum only, so it never builds up in the steering angles.
  const f32 a = c.panY + c.pitchShake;
  const f32 b = c.panX + c.yawShake;
  const f32 sa = static_cast<f32>(std::sin(static_cast<f64>(a)));
  const f32 ca = static_cast<f32>(std::cos(static_cast<f64>(a)));
  const f32 sb = static_cast<f32>(std::sin(static_cast<f64>(b)));
  const f32 cb = static_cast<f32>(std::cos(static_cast<f64>(b)));
  // Both start as the identity and only the two rows that a rotation changes are overwritten: rows
  // 1 and 2 for x, rows 0 and 2 for y.
  tol::memory::Copy(rx, kIdentityMatrix, kMatrixSize);
  tol::memory::Copy(ry, kIdentityMatrix, kMatrixSize);
  const f32 rx_rows[2][4] = {{0.0f, ca, sa, 0.0f}, {0.0f, -sa, ca, 0.0f}};
  const f32 ry_rows[2][4] = {{cb, 0.0f, -sb, 0.0f}, {sb, 0.0f, cb, 0.0f}};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(rx + 16 + 4 * i, rx_rows[0][i]);
    Store<f32>(rx + 32 + 4 * i, rx_rows[1][i]);
    Store<f32>(ry + 4 * i, ry_rows[0][i]);
    Store<f32>(ry + 32 + 4 * i, ry_rows[1][i]);
  }
  // Pitch is the left factor and yaw the right one; swapping them gives another turn whenever both
  // angles are non-zero.
  Matrix4x4Multiply(m, rx, ry);
  f32 turn[4][4];
  for (u32 row = 0; row < 4; ++row) {
    for (u32 col = 0; col < 4; ++col) {
      turn[row][col] = Load<f32>(m + 16 * row + 4 * col);
    }
  }
  // Both steps leave row 3 alone, so the translation stays as the look-at wrote it.
  game_camera::TurnRows(c.base.view, turn);
  game_camera::Orthonormalise(c.base.view);

  // The projection is rebuilt on every call from the camera's own settings, without looking at the
  // base's dirty byte.
  MatrixPerspectiveFov(camera + static_cast<u32>(offsetof(CameraBase, projection)), c.fieldOfView, c.aspectRatio,
                       c.nearPlane, c.farPlane);
}
GUEST_FUNCTION(a::kGameCameraUpdateView, GameCamera::UpdateView);

void GameCamera::Destruct(u32 camera) { G(camera).base.classTable = CameraBaseTable(); }

u32 GameCamera::DeletingDestructor(u32 camera, u32 flags) {
  Destruct(camera);
  if ((flags & 1) != 0) {
    FreeMemory(camera);
  }
  // The address is returned even when the block has just been freed, so after bit 0 it may serve
  // as a value but not be read through.
  return camera;
}
GUEST_FUNCTION(a::kGameCameraDeletingDestructor, GameCamera::DeletingDestructor);

void GameCamera::EmptyOperationA(u32 /*camera*/) {}
GUEST_FUNCTION(a::kGameCameraEmptyOperationA, GameCamera::EmptyOperationA);
void GameCamera::EmptyOperationB(u32 /*camera*/) {}
GUEST_FUNCTION(a::kGameCameraEmptyOperationB, GameCamera::EmptyOperationB);

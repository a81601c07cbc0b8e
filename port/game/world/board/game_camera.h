#pragma once

// The game camera: a camera of the game objects. It shares the camera base
// (view and projection behind their dirty bytes, eye, target, projection
// settings) and adds its own up vector, the previous frame's vectors, its
// own projection settings, two steering angles (yaw about y, pitch about x)
// eased toward requests or walked back to zero while recentring, and a
// shake drawn from the shared random generator while its frame count runs.
// Its view is built by UpdateView from the current and previous eye and a
// per-axis blend, turned by the steering angles and made orthonormal again.

#include <cstddef>
#include <type_traits>

#include "port/game/render/instance/camera.h"
#include "port/generated/default/orvendrake_pch.h"

struct GameCamera {
  CameraBase base;            // +0
  be<f32> up[4];              // +224: (0, 1, 0, 0) from construction on
  be<f32> previousEye[4];     // +240: the eye, target and up of the last Update
  be<f32> previousTarget[4];  // +256
  be<f32> previousUp[4];      // +272
  be<u32> word288;            // +288
  be<f32> trackValueDivisor;  // +292
  be<f32> fieldOfView;        // +296: the camera's own projection settings
  be<f32> aspectRatio;        // +300
  be<f32> farPlane;           // +304
  be<f32> nearPlane;          // +308
  be<f32> panX;               // +312: yaw, about the y axis
  be<f32> panY;               // +316: pitch, about the x axis
  be<f32> yawShake;           // +320
  be<f32> pitchShake;         // +324
  be<f32> targetShakeX;       // +328
  be<f32> targetShakeY;       // +332
  be<f32> viewFloats[3];      // +336: shake amplitude, pitch factor, target factor
  be<s32> viewMode;           // +348: shake frames left
  u8 panHold;                 // +352: recentring; while set the angles go back to zero and steering waits
  u8 unused353[15];           // +353

  static GameCamera& At(u32 camera) { return *Translate<GameCamera>(camera); }

  // Byte offsets of the class table's operations, in the port's order. The
  // view rebuild of the camera family (byte 20) does nothing: the game
  // camera's view is built by UpdateView, which its owners call with their
  // blend vector.
  static constexpr u32 kDeletingDestructorSlot = 0;
  static constexpr u32 kSteerAnglesSlot = 4;
  static constexpr u32 kUpdateSlot = 16;
  static constexpr u32 kUpdateViewSlot = 28;
  static constexpr u32 kSlotCount = 8;

  // The camera id: the identifier of the class name.
  static u32 Identifier();
  static u32 ClassTable();

  // Builds the camera in the caller's 368-byte block; answers it.
  static u32 Construct(u32 camera);
  // Eye, target and projection settings from the source (target first); a
  // null source changes nothing.
  static void CopyView(u32 camera, u32 source);
  // Eases the angles toward (yaw, pitch): keep 1 keeps them, keep 0 jumps.
  static void SteerAngles(u32 camera, f32 yaw, f32 pitch, f32 keep);
  // Once per frame: the previous vectors, then the shake or the recentring.
  static void Update(u32 camera);
  // The view and projection matrices from the vectors and the blend vector
  // (16 bytes) between the previous eye (0) and the current one (1).
  static void UpdateView(u32 camera, u32 blend);
  // The camera family's root table back; nothing is released.
  static void Destruct(u32 camera);
  // Class slot 0: bit 0 of the flags frees the block.
  static u32 DeletingDestructor(u32 camera, u32 flags);
  static void EmptyOperationA(u32 camera);
  static void EmptyOperationB(u32 camera);
};
inline constexpr u32 kGameCameraSize = 368;
static_assert(sizeof(GameCamera) == kGameCameraSize);
static_assert(offsetof(GameCamera, up) == 224 && offsetof(GameCamera, previousEye) == 240);
static_assert(offsetof(GameCamera, previousTarget) == 256 && offsetof(GameCamera, previousUp) == 272);
static_assert(offsetof(GameCamera, word288) == 288 && offsetof(GameCamera, trackValueDivisor) == 292);
static_assert(offsetof(GameCamera, fieldOfView) == 296 && offsetof(GameCamera, aspectRatio) == 300);
static_assert(offsetof(GameCamera, farPlane) == 304 && offsetof(GameCamera, nearPlane) == 308);
static_assert(offsetof(GameCamera, panX) == 312 && offsetof(GameCamera, panY) == 316);
static_assert(offsetof(GameCamera, yawShake) == 320 && offsetof(GameCamera, pitchShake) == 324);
static_assert(offsetof(GameCamera, targetShakeX) == 328 && offsetof(GameCamera, targetShakeY) == 332);
static_assert(offsetof(GameCamera, viewFloats) == 336 && offsetof(GameCamera, viewMode) == 348);
static_assert(offsetof(GameCamera, panHold) == 352);
static_assert(std::is_trivially_copyable_v<GameCamera>);

// Values of the game image the camera reads; the port's image carries
// placeholders.
namespace game_camera {
inline constexpr char kClassName[] = "GameCameraBoardView";  // 19 characters
static_assert(sizeof(kClassName) == 20);
// A u32 draw times the scale, times the spread, less one: -1 to 1.
inline constexpr f32 kShakeRandomScale = 2.3283064e-10f;  // 2^-32
f32 ShakeSpread();
inline constexpr f32 kRecentreStep = 0.02f;
f32 DefaultNear();
inline constexpr f32 kDefaultFar = 10000.0f;

// The steps of the view rebuild after the look-at: rows 0 to 2 of the view
// turned in place by the upper 3 x 3 of m, one component after the other
// (y from the new x, z from the new x and y); then the columns of the upper
// 3 x 3 made orthonormal again (Gram-Schmidt). The fourth components stay.
void TurnRows(be<f32> (&view)[4][4], const f32 (&m)[4][4]);
void Orthonormalise(be<f32> (&view)[4][4]);
}  // namespace game_camera

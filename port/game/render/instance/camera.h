#pragma once

// Cameras: the record every camera class shares (view matrix and
// projection rebuilt lazily behind their dirty bytes), the free camera that
// the frame loop keeps as its default, and the instance camera that
// follows a node of its render instance; the current render view chosen by
// identifier; and the projected view matrix of a light or similar view.

#include <type_traits>

#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/orvendrake_pch.h"

// What every camera class shares, up to byte 224.
struct CameraBase {
  be<u32> classTable;        // +0
  be<u32> baseWords[3];      // +4
  be<u32> next;              // +16: next camera of its list
  be<u32> previous;          // +20
  u8 padding24[8];           // +24
  be<f32> view[4][4];        // +32: rows at +32, +48, +64, +80
  be<f32> projection[4][4];  // +96
  be<f32> eye[4];            // +160: view vector A, the eye position
  be<f32> viewVectorB[4];    // +176
  be<u32> identifier;        // +192
  u8 viewDirty;              // +196
  u8 padding197[3];          // +197
  be<f32> aspectRatio;       // +200
  be<f32> fieldOfView;       // +204: vertical
  be<f32> nearPlane;         // +208
  be<f32> farPlane;          // +212
  u8 projectionDirty;        // +216
  u8 padding217[7];          // +217
};
static_assert(sizeof(CameraBase) == 224);
static_assert(offsetof(CameraBase, next) == 16 && offsetof(CameraBase, previous) == 20);
static_assert(offsetof(CameraBase, view) == 32 && offsetof(CameraBase, projection) == 96);
static_assert(offsetof(CameraBase, eye) == 0xA0 && offsetof(CameraBase, viewVectorB) == 176);
static_assert(offsetof(CameraBase, identifier) == 192 && offsetof(CameraBase, viewDirty) == 196);
static_assert(offsetof(CameraBase, aspectRatio) == 200 && offsetof(CameraBase, fieldOfView) == 204);
static_assert(offsetof(CameraBase, nearPlane) == 208 && offsetof(CameraBase, farPlane) == 212);
static_assert(offsetof(CameraBase, projectionDirty) == 216);
static_assert(std::is_trivially_copyable_v<CameraBase>);

// The free camera (304 bytes), flown by the control inputs of one frame:
// view vector A is its position, B the position one step ahead.
struct Camera {
  CameraBase base;            // +0
  be<u32> controlBits;        // +224: FreeCameraBits, consumed by the next rebuild
  be<f32> controlValues[5];   // +228: move x, y, z, yaw input, pitch input
  be<u32> words[2];           // +248
  be<f32> controlVectorA[4];  // +256: angles: pitch, yaw, roll
  be<f32> controlVectorB[4];  // +272: move speed
  be<f32> controlVectorC[4];  // +288: turn speed

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The class table's view rebuild: byte 20.
  static constexpr u32 kRebuildViewSlot = 20;
  // The fifth entry, which CallEntry4 forwards to.
  static constexpr u32 kEntry4Slot = 16;
  // The eighth entry, which takes a four-float vector's address.
  static constexpr u32 kVectorSlot = 28;

  // guest 0x824054B0: the base settings under the class name's
  // identifier, then the free camera's table and control defaults (K0 to
  // K3) on a 304-byte block; answers the camera. The camera is not linked.
  static u32 Construct(u32 camera);
  // The free camera's view: applies the pending inputs and bits, wraps the
  // angles, moves the position in the camera's own axes and builds the
  // view from yaw, pitch and position; raises the far plane to render
  // setting 1.
  static void RebuildView(u32 camera);
  // ORs bits into the control bits (the word at +224).
  static void OrControlFlags(u32 camera, u32 bits);
  // The camera's fifth entry with -1; a camera without a class table is
  // left alone.
  static void Update(u32 camera);
  // guest 0x8211D4C0: the view (through the class table) when its byte is
  // set, the projection when its byte is set.
  static void UpdateMatrices(u32 camera);
  // The camera's eighth entry with the vector; as Update without a table.
  static void UpdateWithVector(u32 camera, u32 vector);
  // The projection from the parameters, without the test.
  static void RebuildProjection(u32 camera);
  // The camera's matrices become the transform cache's view and
  // projection; the world becomes the identity.
  static void LoadIntoTransformCache(u32 camera);
  // The camera's up and right axes in world space after bringing the
  // matrices up to date: the second (first) elements of the view's first
  // three rows, the fourth lane repeating the first, into the vector at
  // `out`.
  static void GetUpAxis(u32 out, u32 camera);
  static void GetRightAxis(u32 out, u32 camera);
  // The up axis into a host vector, by the name the frame code uses.
  static void GetUpAxis(u32 camera, f32 out[4]);
  static void GetViewColumnY(u32 camera, f32 out[4]) { GetUpAxis(camera, out); }
  // The third components of the three view rows (the fourth lane 0).
  static void GetViewColumnZ(u32 camera, f32 out[4]);
  // guest 0x82119F48: -(row0[2], row1[2], row2[2], row0[2]) into the vector
  // at `out`, after bringing the matrices up to date.
  static void GetNegatedColumnZ(u32 out, u32 camera);
  // The same without the negation: (row0[2], row1[2], row2[2], row0[2]),
  // the view's third column; answers out.
  static u32 GetViewAxisZ(u32 out, u32 camera);
  // The base settings of every camera class: the base table, no list
  // links, the identifier, the default projection (built once, still
  // marked out of date; the wide aspect while the display flag is set), an
  // identity view marked out of date and zero view vectors.
  static void SetPerspective(u32 camera, u32 identifier);
  // The base class's destructor body (its table back) and its deleting
  // destructor (bit 0 of the flags frees); both answer the camera.
  static u32 DestructBase(u32 camera);
  static u32 DeleteBase(u32 camera, u32 flags);
  // The free camera's destructor body: its own table, out of the camera
  // list (which also clears the active-camera table's references), the
  // base table; answers the camera.
  static u32 Destruct(u32 camera);
  // The body, then bit 0 of the flags frees.
  static u32 DeleteThis(u32 camera, u32 flags);
  // The free camera's class table (0x820F0478), filled on first use.
  static u32 ClassTable();

  // The free camera's operations, reached through its class table.
  static void ResetControls(u32 camera);
  static void Reset(u32 camera);
  static f32 SetControlValue0(u32 camera, f32 value);
  static f32 SetMoveX(u32 camera, f32 value) { return SetControlValue0(camera, value); }
  static void ClearViewDirty(u32 camera);
  // The view from the eye looking along +x with +y up, the square camera's
  // rebuild (which also clears the eye; the view-dirty byte is kept).
  static void RebuildLookAlongX(u32 camera);
  // The port's entries for the view slots' questions: the identifier of
  // the base record and kind 0.
  static u32 AnswerIdentifier(u32 camera);
  static u32 AnswerKindZero(u32 camera);
  static void SetMoveY(u32 camera, f32 value);
  static void SetMoveZ(u32 camera, f32 value);
  static void SetYawInput(u32 camera, f32 value);
  static void SetPitchInput(u32 camera, f32 value);
  static void CallEntry4(u32 camera);
};
using FreeCamera = Camera;
inline constexpr u32 kCameraSize = 304;
inline constexpr u32 kCameraClassTable = 0x820F0478;
// The base class's table, which every camera's destructor ends with.
inline constexpr u32 kCameraBaseClassTable = 0x820F0134;
static_assert(sizeof(Camera) == kCameraSize);
static_assert(offsetof(Camera, controlBits) == 224 && offsetof(Camera, controlValues) == 228);
static_assert(offsetof(Camera, words) == 248 && offsetof(Camera, controlVectorA) == 0x100);
static_assert(offsetof(Camera, controlVectorB) == 272 && offsetof(Camera, controlVectorC) == 288);
static_assert(std::is_trivially_copyable_v<Camera>);

// The free camera's digital controls.
namespace FreeCameraBits {
inline constexpr u32 kBackward = 0x0001;  // local z by QuadCornerLow x move speed
inline constexpr u32 kForward = 0x0002;   // local z by + move speed
inline constexpr u32 kLeft = 0x0004;      // local x by QuadCornerLow x move speed
inline constexpr u32 kRight = 0x0008;     // local x by + move speed
inline constexpr u32 kPitchA = 0x0010;    // pitch += turn factor A x turn speed
inline constexpr u32 kPitchB = 0x0020;    // pitch += HalfFactor x turn speed
inline constexpr u32 kYawA = 0x0040;      // yaw += turn factor A x turn speed
inline constexpr u32 kYawB = 0x0080;      // yaw += HalfFactor x turn speed
inline constexpr u32 kSpeedMode1 = 0x0100;
inline constexpr u32 kSpeedMode2 = 0x0200;  // unless mode 1
inline constexpr u32 kSpeedMode3 = 0x0400;  // unless mode 1 or 2
inline constexpr u32 kUp = 0x0800;          // local y by + move speed
inline constexpr u32 kDown = 0x1000;        // local y by QuadCornerLow x move speed
}  // namespace FreeCameraBits

// The camera of an instanced object (allocated as 288 bytes).
struct InstanceCamera {
  CameraBase base;       // +0
  be<u32> definition;    // +224
  be<u32> owner;         // +228
  be<u32> hookFunction;  // +232
  be<u32> hookData;      // +236
  u8 flag;               // +240
  u8 padding241[47];     // +241

  // The base settings, then the definition, the owner, the class table
  // and the definition's identifier (its second word).
  static void Init(u32 camera, u32 definition, u32 owner);
  // Its own table, out of the camera list, the base table.
  static u32 Destruct(u32 camera);
  // Destruct; bit 0 frees.
  static u32 DeleteThis(u32 camera, u32 flags);
  static u32 ClassTable();

  // The view rebuild (class slot 5): the hook, then the view as the inverse
  // of the followed node's world matrix with its rotation orthonormalised,
  // the eye and the point ahead, the field of view (fixed or from an
  // instance parameter, clamped) and the far distance, marking the
  // projection when either changed; clears view dirty. A node or parameter
  // index the instance does not hold keeps the view and the settings
  // (logged once per camera); a hook nothing is registered for is logged
  // and skipped.
  static void RebuildView(u32 camera, u32 argument);
  // The camera's fifth entry with -1, answering what it answers.
  static u32 Invalidate(u32 camera);
  // The owning render instance's identifier.
  static u32 GetOwnerIdentifier(u32 camera);
  static void EmptyEntry(u32 camera);
};
inline constexpr u32 kInstanceCameraSize = 288;
static_assert(sizeof(InstanceCamera) == kInstanceCameraSize);
static_assert(offsetof(InstanceCamera, definition) == 224 && offsetof(InstanceCamera, owner) == 228);
static_assert(offsetof(InstanceCamera, hookFunction) == 232 && offsetof(InstanceCamera, hookData) == 236);
static_assert(offsetof(InstanceCamera, flag) == 240);
static_assert(std::is_trivially_copyable_v<InstanceCamera>);

// A loaded camera definition, used in place.
struct CameraDefinition {
  be<u32> node;           // +0: the followed node of the instance
  be<u32> identifier;     // +4
  be<u32> word8;          // +8
  be<u32> fromParameter;  // +12: 0: the field of view is fixed
  be<u32> fieldOfView;    // +16: the f32 value, or the parameter's index
};
static_assert(sizeof(CameraDefinition) == 20);

// The instance camera's values of the game image, as port data.
struct InstanceCameraConstants {
  be<f32> lowerFieldOfView;  // +0: lo
  be<f32> upperFieldOfView;  // +4: hi
  be<f32> factorA;           // +8: Ka
  be<f32> factorB;           // +12: Kb
  be<f32> ahead[4];          // +16: c, the point ahead in node space
  be<f32> fourthRow[4];      // +32: h, the row before the transpose
  be<f32> zero;              // +48
  be<f32> one;               // +52
  be<f32> farDistance;       // +56: G, a float of the game's data
  be<u32> padding60;
};
static_assert(sizeof(InstanceCameraConstants) == 64);
InstanceCameraConstants& InstanceCameraImage();

// A render resource's camera definitions: the count and the list of
// definition addresses (relocated at load).
inline constexpr u32 kResourceCameraDefinitionCountOffset = 0x30;
inline constexpr u32 kResourceCameraDefinitionListOffset = 0x34;

// RenderResource::CreateCamera (render_instance.h) makes instance cameras.

// The one global camera with a square aspect that looks along world x from
// its eye (view vector A).
namespace SquareRenderCamera {
// Built before main by its static initialiser.
void Init();
void SetEye(u32 camera, u32 point);
// The view from the eye looking along +x with +y up; the eye is cleared
// and the view-dirty byte left as it is.
void RebuildViewFromEye(u32 camera);
void EmptySlot(u32 camera);
// Its own table, out of the camera list, the base table; answers the camera.
u32 Destruct(u32 camera);
u32 DeleteThis(u32 camera, u32 flags);
u32 ClassTable();
u32 Global();
}  // namespace SquareRenderCamera
// The names the camera classes' other code gives these: the twelve-character
// class's object is the square-render camera, and its look along x is this
// class's rebuild (which also clears the eye).
namespace StaticCamera = SquareRenderCamera;
namespace SquareRenderCamera {
inline void RebuildLookAlongX(u32 camera) { RebuildViewFromEye(camera); }
}  // namespace SquareRenderCamera
inline void InitSquareRenderCamera() { SquareRenderCamera::Init(); }
inline u32 GlobalSquareRenderCamera() { return SquareRenderCamera::Global(); }

// Brings an angle into [lower, upper] by whole periods; a value that
// subtracting or adding a period no longer changes (an infinity, a huge
// value) is taken modulo the period instead, so the loop ends.
f32 WrapPeriodic(f32 value);

// The camera classes' values of the game image, as port data: the base
// projection, the square camera, the free camera's speeds and turn factor
// and the angle wrap.
struct CameraImageConstants {
  be<f32> defaultAspectRatio;  // +0
  be<f32> wideAspectRatio;     // +4: while the display flag is set
  be<f32> defaultFieldOfView;  // +8
  be<f32> defaultFarDistance;  // +12
  be<f32> squareFieldOfView;   // +16
  be<f32> quadCornerLow;       // +20: the backward digital steps' factor
  be<f32> halfFactor;          // +24
  be<f32> turnFactorA;         // +28
  be<f32> defaultMoveSpeed;    // +32
  be<f32> defaultTurnSpeed;    // +36
  be<f32> modeMoveSpeeds[3];   // +40: modes 1, 2, 3
  be<f32> modeTurnSpeeds[2];   // +52: mode 1; modes 2 and 3
  be<f32> wrapUpper;           // +60
  be<f32> wrapLower;           // +64
  be<f32> wrapPeriod;          // +68
  be<f32> controlDefaults[4];  // +72: K0 to K3 of the free camera's construction
};
static_assert(sizeof(CameraImageConstants) == 88);
CameraImageConstants& CameraImage();
// The class names whose identifiers the free, square and instance cameras
// get.
inline constexpr u32 kCameraNameLength = 9;
u32 CameraName();
inline constexpr u32 kSquareRenderCameraNameLength = 12;
inline constexpr u32 kInstanceCameraNameLength = 16;
u32 SquareRenderCameraName();
u32 InstanceCameraName();

// The camera base's class table: slot 0 the deleting destructor, the
// others do nothing.
u32 CameraBaseTable();

// Render views: a list headed at 0x8267D6D8, the identifier at +0 of a
// view and the next view at +0xC40.
inline constexpr u32 kRenderViewListHead = 0x8267D6D8;
inline constexpr u32 kCurrentRenderView = 0x8267D6D4;
inline constexpr u32 kSecondRenderView = 0x8267D14C;
// Bit 0: the current view changed.
inline constexpr u32 kRenderViewStateWord = kMatrixChangeFlagsAddress;
inline constexpr u32 kRenderViewNextOffset = 0xC40;

// guest 0x82126D80: the first view with the identifier (0 when none) becomes
// the current one, and the change is marked.
void SetCurrentViewById(u32 identifier);

// Image constants of the projected view.
inline constexpr u32 kProjectedViewAspect = 0x820BF7A4;  // also its far plane
inline constexpr u32 kProjectedViewNear = 0x8252BD24;
inline constexpr u32 kProjectedViewWorldMatrix = 0x8315D840;
inline constexpr u32 kProjectedViewIndexOffset = 0x57C;

// guest 0x82144FF8: (object, output matrices, caller's vector block,
// caller's matrix): the caller's matrix x (view x projection x the world
// matrix) into output matrix n, n the object's word +0x57C. The view looks
// from the block's row +32 along the normalised direction at +16 of the
// object's record +40, with the block's row +48 as up.
void BuildProjectedViewMatrix(u32 object, u32 outputs, u32 vectors, u32 matrix);
// Its work from the vectors themselves: the field of view the larger of
// the floats at parameters +4 and +8, the view from `eye` along the
// normalised `direction` with `up`, then the caller's matrix (0: none)
// times view x projection x the world matrix, into `output`.
void BuildProjectedView(u32 parameters, u32 eye, u32 direction, u32 up, u32 matrix, u32 output);

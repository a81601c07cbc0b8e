#pragma once

// Cameras: the record every camera class shares (view matrix and
// projection rebuilt lazily behind their dirty bytes), the free camera that
// the frame loop keeps as its default, and the instance camera's layout;
// the current render view chosen by identifier; and the projected view
// matrix of a light or similar view.
//
// Least forms: the view rebuild, Camera::Update and
// Camera::UpdateWithVector, and RenderView::UpdateCameraData record their
// names in the kit's call log; the camera classes give them their bodies.

#include <type_traits>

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

// The free camera (304 bytes).
struct Camera {
  CameraBase base;            // +0
  be<u32> controlBits;        // +224
  be<f32> controlValues[5];   // +228: move x, y, z, yaw input, pitch input
  be<u32> words[2];           // +248
  be<f32> controlVectorA[4];  // +256: angles
  be<f32> controlVectorB[4];  // +272: move speed
  be<f32> controlVectorC[4];  // +288: turn speed

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The class table's view rebuild: byte 20.
  static constexpr u32 kRebuildViewSlot = 20;

  // guest 0x824054B0: the free camera's defaults on a 304-byte block.
  static void Construct(u32 camera);
  static void RebuildView(u32 camera);
  static void Update(u32 camera);
  // guest 0x8211D4C0: the view (through the class table) when its byte is
  // set, the projection when its byte is set.
  static void UpdateMatrices(u32 camera);
  static void UpdateWithVector(u32 camera, u32 vector);
  // The third and second components of the three view rows, as vectors.
  static void GetViewColumnZ(u32 camera, f32 out[4]);
  static void GetViewColumnY(u32 camera, f32 out[4]);
  // guest 0x82119F48: -(row0[2], row1[2], row2[2], row0[2]) into the vector
  // at `out`, after bringing the matrices up to date.
  static void GetNegatedColumnZ(u32 out, u32 camera);
  // The base settings of every camera class: the root table, no list
  // links, the identifier, the default projection (built once, still
  // marked out of date), an identity view marked out of date and zero view
  // vectors. Least form: the wide aspect of the display flag is not read;
  // records its call.
  static void SetPerspective(u32 camera, u32 identifier);
};
inline constexpr u32 kCameraSize = 304;
inline constexpr u32 kCameraClassTable = 0x820F0478;
static_assert(sizeof(Camera) == kCameraSize);
static_assert(offsetof(Camera, controlBits) == 224 && offsetof(Camera, controlValues) == 228);
static_assert(offsetof(Camera, words) == 248 && offsetof(Camera, controlVectorA) == 0x100);
static_assert(offsetof(Camera, controlVectorB) == 272 && offsetof(Camera, controlVectorC) == 288);
static_assert(std::is_trivially_copyable_v<Camera>);

// The camera of an instanced object (allocated as 288 bytes).
struct InstanceCamera {
  CameraBase base;       // +0
  be<u32> definition;    // +224
  be<u32> owner;         // +228
  be<u32> hookFunction;  // +232
  be<u32> hookData;      // +236
  u8 flag;               // +240
  u8 padding241[47];     // +241
};
inline constexpr u32 kInstanceCameraSize = 288;
static_assert(sizeof(InstanceCamera) == kInstanceCameraSize);
static_assert(offsetof(InstanceCamera, definition) == 224 && offsetof(InstanceCamera, owner) == 228);
static_assert(offsetof(InstanceCamera, hookFunction) == 232 && offsetof(InstanceCamera, hookData) == 236);
static_assert(offsetof(InstanceCamera, flag) == 240);
static_assert(std::is_trivially_copyable_v<InstanceCamera>);

// The defaults of the base settings, constants of the game image (their
// default aspect, field of view and far distance); the port's values.
namespace camera_defaults {
inline constexpr f32 kAspectRatio = 1.7777778f;
inline constexpr f32 kFieldOfView = 0.78539819f;
inline constexpr f32 kFarPlane = 10000.0f;
}  // namespace camera_defaults

// The camera family's root class table: slot 0 is the base's deleting
// destructor, the others do nothing. Least form: the camera classes give
// the family its table.
u32 CameraRootTable();

// Render views: a list headed at 0x8267D6D8, the identifier at +0 of a
// view and the next view at +0xC40.
inline constexpr u32 kRenderViewListHead = 0x8267D6D8;
inline constexpr u32 kCurrentRenderView = 0x8267D6D4;
inline constexpr u32 kSecondRenderView = 0x8267D14C;
// Bit 0: the current view changed.
inline constexpr u32 kRenderViewStateWord = 0x82527118;
inline constexpr u32 kRenderViewNextOffset = 0xC40;

namespace RenderView {
// guest 0x82405BC8: the view's derived camera data (view 0 when none).
void UpdateCameraData(u32 view);
}  // namespace RenderView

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

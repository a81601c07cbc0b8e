#include "port/game/render/instance/camera.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/generated/default/port_addresses.h"

namespace {

void Note(const char* name) { tol::system::CallLog::Record(name); }

CameraBase& Base(u32 camera) { return *Translate<CameraBase>(camera); }

constexpr u32 kMatrixSize = 64;
constexpr u32 kChangedBit = 1;

}  // namespace

// guest 0x824054B0
void Camera::Construct(u32 camera) {
  Note("Camera::Construct");
  tol::memory::Fill(camera, 0, kCameraSize);
  CameraBase& c = Base(camera);
  c.classTable = kCameraClassTable;
  c.viewDirty = 1;
  c.projectionDirty = 1;
}
GUEST_FUNCTION(0x824054B0, Camera::Construct);

void Camera::RebuildView(u32 camera) {
  Note("Camera::RebuildView");
  if (camera != 0) {
    Base(camera).viewDirty = 0;
  }
}
void Camera::Update(u32) { Note("Camera::Update"); }
void Camera::UpdateWithVector(u32, u32) { Note("Camera::UpdateWithVector"); }

// guest 0x8211D4C0
void Camera::UpdateMatrices(u32 camera) {
  CameraBase& c = Base(camera);
  if (c.viewDirty != 0) {
    // A camera no class constructor has made (the frame loop's default
    // camera while the camera classes are least forms) rebuilds through the
    // base operation.
    if (c.classTable != 0u) {
      GuestVirtualCall<void>(camera, kRebuildViewSlot);
    } else {
      RebuildView(camera);
    }
  }
  if (c.projectionDirty != 0) {
    MatrixPerspectiveFov(camera + offsetof(CameraBase, projection), c.fieldOfView, c.aspectRatio, c.nearPlane,
                         c.farPlane);
    c.projectionDirty = 0;
  }
}
GUEST_FUNCTION(0x8211D4C0, Camera::UpdateMatrices);

void Camera::GetViewColumnZ(u32 camera, f32 out[4]) {
  const CameraBase& c = Base(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.view[i][2];
  }
  out[3] = 0.0f;
}

void Camera::GetViewColumnY(u32 camera, f32 out[4]) {
  const CameraBase& c = Base(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.view[i][1];
  }
  out[3] = 0.0f;
}

// guest 0x82119F48
void Camera::GetNegatedColumnZ(u32 out, u32 camera) {
  UpdateMatrices(camera);
  const CameraBase& c = Base(camera);
  const f32 v[4] = {-c.view[0][2], -c.view[1][2], -c.view[2][2], -c.view[0][2]};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(out + i * 4, v[i]);
  }
}
GUEST_FUNCTION(0x82119F48, Camera::GetNegatedColumnZ);

void Camera::SetPerspective(u32 camera, u32 identifier) {
  Note("Camera::SetPerspective");
  CameraBase& c = Base(camera);
  c.classTable = CameraRootTable();
  c.next = 0;
  c.previous = 0;
  c.identifier = identifier;
  c.aspectRatio = camera_defaults::kAspectRatio;
  c.viewDirty = 1;
  c.fieldOfView = camera_defaults::kFieldOfView;
  c.projectionDirty = 1;
  c.nearPlane = 1.0f;
  c.farPlane = camera_defaults::kFarPlane;
  for (u32 i = 0; i < 4; ++i) {
    c.eye[i] = 0.0f;
    c.viewVectorB[i] = 0.0f;
  }
  MatrixPerspectiveFov(camera + static_cast<u32>(offsetof(CameraBase, projection)), c.fieldOfView, c.aspectRatio,
                       c.nearPlane, c.farPlane);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 col = 0; col < 4; ++col) {
      c.view[row][col] = row == col ? 1.0f : 0.0f;
    }
  }
}

namespace {

u32 CameraRootDeletingDestructor(u32 camera, u32 flags) {
  Base(camera).classTable = CameraRootTable();
  if ((flags & 1) != 0) {
    FreeMemory(camera);
  }
  return camera;
}
GUEST_FUNCTION(orv::addr::kCameraRootDeletingDestructor, CameraRootDeletingDestructor);

void CameraRootNoOperation(u32) {}
GUEST_FUNCTION(orv::addr::kCameraRootNoOperation, CameraRootNoOperation);

constexpr GuestClassEntry kRootNothing =
    GUEST_CLASS_ADDRESS(orv::addr::kCameraRootNoOperation, "CameraRootNoOperation");
const GuestClassTable<8> g_camera_root_table(
    "Camera root class",
    {GUEST_CLASS_ADDRESS(orv::addr::kCameraRootDeletingDestructor, "CameraRootDeletingDestructor"), kRootNothing,
     kRootNothing, kRootNothing, kRootNothing, kRootNothing, kRootNothing, kRootNothing});

}  // namespace

u32 CameraRootTable() { return g_camera_root_table.address(); }

// guest 0x82405BC8
void RenderView::UpdateCameraData(u32) { Note("RenderView::UpdateCameraData"); }
GUEST_FUNCTION(0x82405BC8, RenderView::UpdateCameraData);

// guest 0x82126D80
void SetCurrentViewById(u32 identifier) {
  u32 view = Load<u32>(kRenderViewListHead);
  // A list that loops back on itself ends where it started.
  const u32 first = view;
  while (view != 0 && Load<u32>(view) != identifier) {
    view = Load<u32>(view + kRenderViewNextOffset);
    if (view == first) {
      view = 0;
    }
  }
  Store<u32>(kCurrentRenderView, view);
  RenderView::UpdateCameraData(view);
  Store<u32>(kSecondRenderView, view);
  Store<u32>(kRenderViewStateWord, Load<u32>(kRenderViewStateWord) | kChangedBit);
}
GUEST_FUNCTION(0x82126D80, SetCurrentViewById);

// guest 0x82144FF8
void BuildProjectedViewMatrix(u32 object, u32 outputs, u32 vectors, u32 matrix) {
  const u32 parameters = Load<u32>(object + 36);
  const f32 a = Load<f32>(parameters + 4);
  const f32 b = Load<f32>(parameters + 8);
  const f32 fov = b > a ? b : a;
  GuestStackFrame frame(6 * kMatrixSize + 16);
  const u32 locals = (frame.address() + 15) & ~15u;
  const u32 projection = locals;
  const u32 view = locals + kMatrixSize;
  const u32 product = locals + 2 * kMatrixSize;
  const u32 eye = locals + 3 * kMatrixSize;
  const u32 target = eye + 16;
  const u32 up = eye + 32;
  MatrixPerspectiveFov(projection, fov, Load<f32>(kProjectedViewAspect), Load<f32>(kProjectedViewNear),
                       Load<f32>(kProjectedViewAspect));

  // Eye at the block's row +32, looking along the normalised direction,
  // with the block's row +48 as up.
  const u32 direction = Load<u32>(object + 40) + 16;
  const f32 dx = Load<f32>(direction);
  const f32 dy = Load<f32>(direction + 4);
  const f32 dz = Load<f32>(direction + 8);
  const f32 length = std::sqrt((dx * dx + dy * dy) + dz * dz);
  const f32 inverse = 1.0f / length;
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(eye + i * 4, Load<f32>(vectors + 32 + i * 4));
    Store<f32>(up + i * 4, Load<f32>(vectors + 48 + i * 4));
  }
  const f32 d[3] = {dx * inverse, dy * inverse, dz * inverse};
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(target + i * 4, Load<f32>(eye + i * 4) + d[i]);
  }
  Store<f32>(target + 12, Load<f32>(eye + 12));
  MatrixLookAt(view, eye, target, up);

  // Each product is formed in a local matrix and copied back.
  Matrix4x4Multiply(product, view, projection);
  tol::memory::Copy(view, product, kMatrixSize);
  Matrix4x4Multiply(product, view, kProjectedViewWorldMatrix);
  tol::memory::Copy(view, product, kMatrixSize);
  Matrix4x4Multiply(product, matrix, view);
  const u32 n = Load<u32>(object + kProjectedViewIndexOffset);
  tol::memory::Copy(outputs + kMatrixSize * n, product, kMatrixSize);
}
GUEST_FUNCTION(0x82144FF8, BuildProjectedViewMatrix);

#include "port/game/render/instance/camera.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/generated/default/port_addresses.h"

namespace {

void Note(const char* name) { tol::system::CallLog::Record(name); }

CameraBase& Base(u32 camera) { return *Translate<CameraBase>(camera); }
Camera& Free(u32 camera) { return *Translate<Camera>(camera); }

namespace a = orv::addr;

// Placeholders for the image's values.
constexpr f32 kTwoPi = 6.28318548f;
constexpr CameraImageConstants kPlaceholderImage = {
    1.33333337f,  // default aspect
    1.77777779f,  // wide aspect
    0.78539819f,  // field of view
    10000.0f,     // far distance
    1.57079637f,  // square camera's field of view
    -1.0f,        // QuadCornerLow
    0.5f,         // HalfFactor
    -0.5f,        // turn factor A
    0.5f,         // default move speed (HalfFactor's value)
    0.02f,        // default turn speed
    {2.0f, 0.1f, 8.0f},
    {0.05f, 0.01f},
    kTwoPi,  // wrap upper bound
    0.0f,    // wrap lower bound
    kTwoPi,  // wrap period
};
const GuestGlobal<CameraImageConstants> g_image("CameraImageConstants", kPlaceholderImage);

template <size_t N>
struct NameText {
  char text[N];
};
const GuestGlobal<NameText<16>> g_square_name("SquareRenderCameraName", NameText<16>{"SquareCamera"});
const GuestGlobal<NameText<20>> g_instance_name("InstanceCameraName", NameText<20>{"RenderInstCamera"});

// The one square-render camera, in static storage, its matrices 16-byte
// aligned as the vector unit reads them.
struct alignas(16) SquareCameraStorage {
  Camera camera;
};
const GuestGlobal<SquareCameraStorage> g_square_camera("GlobalSquareRenderCamera");

void StoreVector(u32 at, const f32 v[4]) {
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(at + i * 4, v[i]);
  }
}

// Every derived camera's destructor body: its own table, out of the camera
// list (which also clears the active-camera table's references), the base
// table; bit 0 of the flags frees.
u32 DestroyDerived(u32 camera, u32 own_table, u32 flags) {
  Base(camera).classTable = own_table;
  ObjectList::Unlink(camera);
  Base(camera).classTable = CameraBaseTable();
  if ((flags & 1) != 0) {
    FreeMemory(camera);
  }
  return camera;
}

constexpr u32 kMatrixSize = 64;
constexpr u32 kChangedBit = 1;

}  // namespace

// guest 0x824054B0
void Camera::Construct(u32 camera) {
  Note("Camera::Construct");
  tol::memory::Fill(camera, 0, kCameraSize);
  CameraBase& c = Base(camera);
  c.classTable = Camera::ClassTable();
  c.viewDirty = 1;
  c.projectionDirty = 1;
}
GUEST_FUNCTION(0x824054B0, Camera::Construct);

CameraImageConstants& CameraImage() { return g_image.get(); }
u32 SquareRenderCameraName() { return g_square_name.address(); }
u32 InstanceCameraName() { return g_instance_name.address(); }

f32 WrapPeriodic(f32 value) {
  const CameraImageConstants& k = CameraImage();
  const f32 upper = k.wrapUpper;
  const f32 lower = k.wrapLower;
  const f32 period = k.wrapPeriod;
  while (value > upper) {
    const f32 next = value - period;
    if (next == value) {
      // Too large for a period to matter (or infinite): the remainder.
      value = std::fmod(value, period);
      continue;
    }
    value = next;
  }
  while (lower > value) {
    const f32 next = value + period;
    if (next == value) {
      value = std::fmod(value, period);
      continue;
    }
    value = next;
  }
  return value;
}

void Camera::RebuildView(u32 camera) {
  Camera& c = Free(camera);
  const CameraImageConstants& k = CameraImage();
  const u32 bits = c.controlBits;

  // 1. Speeds of the mode.
  f32 move = k.defaultMoveSpeed;
  f32 turn = k.defaultTurnSpeed;
  if ((bits & FreeCameraBits::kSpeedMode1) != 0) {
    move = k.modeMoveSpeeds[0];
    turn = k.modeTurnSpeeds[0];
  } else if ((bits & FreeCameraBits::kSpeedMode2) != 0) {
    move = k.modeMoveSpeeds[1];
    turn = k.modeTurnSpeeds[1];
  } else if ((bits & FreeCameraBits::kSpeedMode3) != 0) {
    move = k.modeMoveSpeeds[2];
    turn = k.modeTurnSpeeds[1];
  }
  for (u32 i = 0; i < 3; ++i) {
    c.controlVectorB[i] = move;
    c.controlVectorC[i] = turn;
  }

  // 2. Turning.
  f32 pitch = c.controlVectorA[0];
  f32 yaw = c.controlVectorA[1];
  yaw = yaw + f32{c.controlValues[3]} * turn;
  pitch = pitch - f32{c.controlValues[4]} * turn;
  const f32 low = k.quadCornerLow;
  const f32 half = k.halfFactor;
  const f32 factor_a = k.turnFactorA;
  if ((bits & FreeCameraBits::kPitchA) != 0) pitch = pitch + factor_a * turn;
  if ((bits & FreeCameraBits::kPitchB) != 0) pitch = pitch + half * turn;
  if ((bits & FreeCameraBits::kYawA) != 0) yaw = yaw + factor_a * turn;
  if ((bits & FreeCameraBits::kYawB) != 0) yaw = yaw + half * turn;

  // 3. Wrapping.
  pitch = WrapPeriodic(pitch);
  yaw = WrapPeriodic(yaw);
  c.controlVectorA[0] = pitch;
  c.controlVectorA[1] = yaw;
  c.controlVectorA[2] = 0.0f;

  // 4. V = Ry(yaw) x Rx(pitch).
  GuestStackFrame frame(3 * kMatrixSize + 16);
  const u32 locals = (frame.address() + 15) & ~15u;
  const u32 rx = locals;
  const u32 ry = locals + kMatrixSize;
  const u32 v = locals + 2 * kMatrixSize;
  const f32 cp = std::cos(pitch), sp = std::sin(pitch);
  const f32 cy = std::cos(yaw), sy = std::sin(yaw);
  const f32 x_rows[16] = {1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1};
  const f32 y_rows[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
  for (u32 i = 0; i < 16; ++i) {
    Store<f32>(rx + i * 4, x_rows[i]);
    Store<f32>(ry + i * 4, y_rows[i]);
  }
  Matrix4x4Multiply(v, ry, rx);
  f32 m[4][4];
  for (u32 i = 0; i < 16; ++i) {
    m[i / 4][i % 4] = Load<f32>(v + i * 4);
  }

  // 5. The local displacement.
  f32 lx = f32{c.controlValues[0]} * move;
  f32 ly = f32{c.controlValues[1]} * move;
  f32 lz = 0.0f - f32{c.controlValues[2]} * move;
  if ((bits & FreeCameraBits::kLeft) != 0) lx = lx + low * move;
  if ((bits & FreeCameraBits::kRight) != 0) lx = lx + move;
  if ((bits & FreeCameraBits::kUp) != 0) ly = ly + move;
  if ((bits & FreeCameraBits::kDown) != 0) ly = ly + low * move;
  if ((bits & FreeCameraBits::kBackward) != 0) lz = lz + low * move;
  if ((bits & FreeCameraBits::kForward) != 0) lz = lz + move;

  // 6. Into world space: the camera's axes are the columns of V.
  f32 position[3];
  for (u32 j = 0; j < 3; ++j) {
    const f32 d = (lx * m[j][0] + ly * m[j][1]) + lz * m[j][2];
    position[j] = f32{c.base.eye[j]} + d;
    c.base.eye[j] = position[j];
    c.base.viewVectorB[j] = position[j] + d;
  }

  // 7. The view: V's rows, then -position x V.
  for (u32 i = 0; i < 3; ++i) {
    for (u32 j = 0; j < 3; ++j) {
      c.base.view[i][j] = m[i][j];
    }
    c.base.view[i][3] = 0.0f;
  }
  for (u32 j = 0; j < 3; ++j) {
    const f32 p = (position[0] * m[0][j] + position[1] * m[1][j]) + position[2] * m[2][j];
    c.base.view[3][j] = 0.0f - p;
  }
  c.base.view[3][3] = 1.0f;

  // 8. The far plane reaches at least render setting 1.
  const f32 setting = RenderSettings::SettingValue1();
  if (f32{c.base.farPlane} < setting) {
    c.base.farPlane = setting;
    c.base.projectionDirty = 1;
  }

  // 9. The inputs are consumed.
  c.controlBits = 0;
  for (auto& value : c.controlValues) {
    value = 0.0f;
  }
  c.base.viewDirty = 0;
}

void Camera::ResetControls(u32 camera) {
  Camera& c = Free(camera);
  c.controlBits = 0;
  for (auto& value : c.controlValues) {
    value = 0.0f;
  }
}

void Camera::Reset(u32 camera) {
  ResetControls(camera);
  Camera& c = Free(camera);
  for (u32 i = 0; i < 3; ++i) {
    c.base.eye[i] = 0.0f;
    c.controlVectorA[i] = 0.0f;
  }
}

f32 Camera::SetControlValue0(u32 camera, f32 value) {
  Free(camera).controlValues[0] = value;
  return value;
}
void Camera::SetMoveY(u32 camera, f32 value) { Free(camera).controlValues[1] = value; }
void Camera::SetMoveZ(u32 camera, f32 value) { Free(camera).controlValues[2] = value; }
void Camera::SetYawInput(u32 camera, f32 value) { Free(camera).controlValues[3] = value; }
void Camera::SetPitchInput(u32 camera, f32 value) { Free(camera).controlValues[4] = value; }

void Camera::CallEntry4(u32 camera) { GuestVirtualCall<void>(camera, kEntry4Slot, 0xFFFFFFFFu); }
void Camera::Update(u32) { Note("Camera::Update"); }
void Camera::UpdateWithVector(u32, u32) { Note("Camera::UpdateWithVector"); }

// guest 0x8211D4C0
void Camera::UpdateMatrices(u32 camera) {
  CameraBase& c = Base(camera);
  if (c.viewDirty != 0) {
    // A camera no class constructor has made rebuilds as a free camera.
    if (c.classTable != 0u) {
      GuestVirtualCall<void>(camera, kRebuildViewSlot);
    } else {
      RebuildView(camera);
    }
  }
  if (c.projectionDirty != 0) {
    RebuildProjection(camera);
  }
}
GUEST_FUNCTION(0x8211D4C0, Camera::UpdateMatrices);

void Camera::RebuildProjection(u32 camera) {
  CameraBase& c = Base(camera);
  MatrixPerspectiveFov(camera + static_cast<u32>(offsetof(CameraBase, projection)), c.fieldOfView, c.aspectRatio,
                       c.nearPlane, c.farPlane);
  c.projectionDirty = 0;
}

void Camera::LoadIntoTransformCache(u32 camera) {
  UpdateMatrices(camera);
  TransformCache::SetView(camera + static_cast<u32>(offsetof(CameraBase, view)));
  TransformCache::SetProjection(camera + static_cast<u32>(offsetof(CameraBase, projection)));
  MatrixChangeFlags() = MatrixChangeFlags() | 2u;
  TransformCache::SetWorld(IdentityMatrix());
}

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

u32 Camera::GetViewAxisZ(u32 out, u32 camera) {
  UpdateMatrices(camera);
  const CameraBase& c = Base(camera);
  const f32 v[4] = {c.view[0][2], c.view[1][2], c.view[2][2], c.view[0][2]};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(out + i * 4, v[i]);
  }
  return out;
}

void Camera::SetPerspective(u32 camera, u32 identifier) {
  const CameraImageConstants& k = CameraImage();
  CameraBase& c = Base(camera);
  c.classTable = CameraBaseTable();
  c.next = 0;
  c.previous = 0;
  c.identifier = identifier;
  c.aspectRatio = k.defaultAspectRatio;
  c.viewDirty = 1;
  c.fieldOfView = k.defaultFieldOfView;
  c.projectionDirty = 1;
  c.nearPlane = 1.0f;
  c.farPlane = k.defaultFarDistance;
  for (u32 i = 0; i < 4; ++i) {
    c.eye[i] = 0.0f;
    c.viewVectorB[i] = 0.0f;
  }
  if (RenderSettings::DisplayFlagValue() != 0) {
    c.aspectRatio = k.wideAspectRatio;
  }
  MatrixPerspectiveFov(camera + static_cast<u32>(offsetof(CameraBase, projection)), c.fieldOfView, c.aspectRatio,
                       c.nearPlane, c.farPlane);
  for (u32 row = 0; row < 4; ++row) {
    for (u32 col = 0; col < 4; ++col) {
      c.view[row][col] = row == col ? 1.0f : 0.0f;
    }
  }
}

u32 Camera::DestructBase(u32 camera) {
  Base(camera).classTable = CameraBaseTable();
  return camera;
}

u32 Camera::DeleteBase(u32 camera, u32 flags) {
  DestructBase(camera);
  if ((flags & 1) != 0) {
    FreeMemory(camera);
  }
  return camera;
}

u32 Camera::DeleteThis(u32 camera, u32 flags) { return DestroyDerived(camera, ClassTable(), flags); }

void InstanceCamera::Init(u32 camera, u32 definition, u32 owner) {
  Camera::SetPerspective(camera, HashNameLookup2(InstanceCameraName(), kInstanceCameraNameLength, kNameSeed));
  InstanceCamera& c = *Translate<InstanceCamera>(camera);
  c.definition = definition;
  c.owner = owner;
  c.hookFunction = 0;
  c.hookData = 0;
  c.base.classTable = ClassTable();
  c.flag = 0;
  c.base.identifier = Load<u32>(definition + 4);
}

u32 InstanceCamera::DeleteThis(u32 camera, u32 flags) { return DestroyDerived(camera, ClassTable(), flags); }

u32 RenderResource::CreateCamera(u32 resource, u32 index, u32 owner) {
  const u32 count = Load<u32>(resource + kResourceCameraDefinitionCountOffset);
  if (index >= count) {
    TOL_LOG_WARN(GetCoreLogCategory(), "RenderResource::CreateCamera: definition {} of the resource at {:08X}, which has {}",
                 index, resource, count);
    return 0;
  }
  const u32 camera = AllocateAligned(16, kInstanceCameraSize);
  if (camera == 0) {
    return 0;
  }
  const u32 list = Load<u32>(resource + kResourceCameraDefinitionListOffset);
  InstanceCamera::Init(camera, Load<u32>(list + index * 4), owner);
  return camera;
}

void SquareRenderCamera::Init() {
  const u32 camera = Global();
  const u32 identifier = HashNameLookup2(SquareRenderCameraName(), kSquareRenderCameraNameLength, kNameSeed);
  Camera::SetPerspective(camera, identifier);
  CameraBase& c = Base(camera);
  c.classTable = ClassTable();
  c.aspectRatio = 1.0f;
  c.fieldOfView = CameraImage().squareFieldOfView;
  c.projectionDirty = 1;
}

void SquareRenderCamera::SetEye(u32 camera, u32 point) {
  CameraBase& c = Base(camera);
  for (u32 i = 0; i < 4; ++i) {
    c.eye[i] = Load<f32>(point + i * 4);
  }
}

void SquareRenderCamera::RebuildViewFromEye(u32 camera) {
  CameraBase& c = Base(camera);
  GuestStackFrame frame(3 * 16 + 16);
  const u32 eye = (frame.address() + 15) & ~15u;
  const u32 target = eye + 16;
  const u32 up = eye + 32;
  const f32 e[4] = {c.eye[0], c.eye[1], c.eye[2], c.eye[3]};
  const f32 t[4] = {e[0] + 1.0f, e[1] + 0.0f, e[2] + 0.0f, e[3] + 0.0f};
  const f32 u[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  StoreVector(eye, e);
  StoreVector(target, t);
  StoreVector(up, u);
  MatrixLookAt(camera + static_cast<u32>(offsetof(CameraBase, view)), eye, target, up);
  for (auto& lane : c.eye) {
    lane = 0.0f;
  }
}

void SquareRenderCamera::EmptySlot(u32) {}

u32 SquareRenderCamera::DeleteThis(u32 camera, u32 flags) { return DestroyDerived(camera, ClassTable(), flags); }

u32 SquareRenderCamera::Global() { return g_square_camera.address(); }

namespace {

void CameraEmptySlot(u32) {}
void CameraEmptyEntry4(u32, u32) {}

GUEST_FUNCTION(a::kCameraBaseDeletingDestructor, Camera::DeleteBase);
GUEST_FUNCTION(a::kCameraEmptySlot, CameraEmptySlot);
GUEST_FUNCTION(a::kFreeCameraDeletingDestructor, Camera::DeleteThis);
GUEST_FUNCTION(a::kFreeCameraResetControls, Camera::ResetControls);
GUEST_FUNCTION(a::kFreeCameraReset, Camera::Reset);
GUEST_FUNCTION(a::kFreeCameraCallEntry4, Camera::CallEntry4);
GUEST_FUNCTION(a::kFreeCameraEntry4, CameraEmptyEntry4);
GUEST_FUNCTION(a::kFreeCameraRebuildView, Camera::RebuildView);
GUEST_FUNCTION(a::kFreeCameraSetMoveX, Camera::SetControlValue0);
GUEST_FUNCTION(a::kFreeCameraSetMoveY, Camera::SetMoveY);
GUEST_FUNCTION(a::kFreeCameraSetMoveZ, Camera::SetMoveZ);
GUEST_FUNCTION(a::kFreeCameraSetYawInput, Camera::SetYawInput);
GUEST_FUNCTION(a::kFreeCameraSetPitchInput, Camera::SetPitchInput);
GUEST_FUNCTION(a::kSquareRenderCameraDeletingDestructor, SquareRenderCamera::DeleteThis);
GUEST_FUNCTION(a::kSquareRenderCameraSetEye, SquareRenderCamera::SetEye);
GUEST_FUNCTION(a::kSquareRenderCameraRebuildViewFromEye, SquareRenderCamera::RebuildViewFromEye);
GUEST_FUNCTION(a::kSquareRenderCameraEmptySlot, SquareRenderCamera::EmptySlot);
GUEST_FUNCTION(a::kInstanceCameraDeletingDestructor, InstanceCamera::DeleteThis);
GUEST_FUNCTION(a::kInstanceCameraCreate, RenderResource::CreateCamera);
GUEST_FUNCTION(a::kInstanceCameraInit, InstanceCamera::Init);

constexpr GuestClassEntry kEmpty = GUEST_CLASS_ADDRESS(a::kCameraEmptySlot, "Camera::EmptySlot");

// The port's order of the slots the image's tables hold; only the view
// rebuild's place (slot 5) is known.
const GuestClassTable<8> g_base_table(
    "Camera base class",
    {GUEST_CLASS_ADDRESS(a::kCameraBaseDeletingDestructor, "Camera::DeleteBase"), kEmpty, kEmpty, kEmpty, kEmpty,
     kEmpty, kEmpty, kEmpty});

const GuestClassTable<12> g_free_table(
    kCameraClassTable,
    {GUEST_CLASS_ADDRESS(a::kFreeCameraDeletingDestructor, "Camera::DeleteThis"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraResetControls, "FreeCamera::ResetControls"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraReset, "FreeCamera::Reset"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraCallEntry4, "FreeCamera::CallEntry4"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraEntry4, "FreeCamera::Entry4"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraRebuildView, "FreeCamera::RebuildView"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveX, "FreeCamera::SetMoveX"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveY, "FreeCamera::SetMoveY"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveZ, "FreeCamera::SetMoveZ"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraSetYawInput, "FreeCamera::SetYawInput"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraSetPitchInput, "FreeCamera::SetPitchInput"), kEmpty});

const GuestClassTable<8> g_square_table(
    "Square-render camera class",
    {GUEST_CLASS_ADDRESS(a::kSquareRenderCameraDeletingDestructor, "SquareRenderCamera::DeleteThis"),
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraSetEye, "SquareRenderCamera::SetEye"),
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraEmptySlot, "SquareRenderCamera::EmptySlot"), kEmpty, kEmpty,
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraRebuildViewFromEye, "SquareRenderCamera::RebuildViewFromEye"), kEmpty,
     kEmpty});

// The instance camera's view rebuild comes with the render instances'
// camera code; until then its slot does nothing.
const GuestClassTable<8> g_instance_table(
    "Instance camera class",
    {GUEST_CLASS_ADDRESS(a::kInstanceCameraDeletingDestructor, "InstanceCamera::DeleteThis"), kEmpty, kEmpty, kEmpty,
     kEmpty, kEmpty, kEmpty, kEmpty});

}  // namespace

u32 CameraBaseTable() { return g_base_table.address(); }
u32 Camera::ClassTable() { return g_free_table.address(); }
u32 SquareRenderCamera::ClassTable() { return g_square_table.address(); }
u32 InstanceCamera::ClassTable() { return g_instance_table.address(); }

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

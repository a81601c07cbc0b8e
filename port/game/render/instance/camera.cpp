/*
 * Runs three kinds of camera: a free camera steered by collected inputs, a square-render camera in
 * static storage, and an instance camera that follows a node of a render instance. All share the
 * CameraBase fields, whose two dirty flags tell UpdateMatrices what to recompute; it reaches the
 * class's view rebuild through the class table. SetPerspective comes first in each set-up, because
 * it fills the base and writes the base table, which the derived class then replaces. Views keep
 * the translation in the fourth row, so the camera's axes are read from columns. The last
 * functions select the current render view and compose a projected view matrix.
 */
#include "port/game/render/instance/camera.h"

#include <array>
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "port/game/core/classes/guest_code_call.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/render/renderer/transform_cache.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Base fits each camera class here, because the base fields sit at the start of the object. Free
// also reaches the control words behind them, so it needs a real free camera.
CameraBase& Base(u32 camera) { return *Translate<CameraBase>(camera); }
Camera& Free(u32 camera) { return *Translate<Camera>(camera); }

namespace a = orv::addr;

// Placeholders for the image's values.
constexpr f32 kTwoPi = 6.28318548f;
// Angles are in radians: 0.78539819 is 45 degrees and 1.57079637 is 90 degrees.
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
    // K0 to K3: zero pose and inputs, the default move and turn speeds, the
    // default field of view.
    {0.0f, 0.5f, 0.02f, 0.78539819f},
};
const GuestGlobal<CameraImageConstants> g_image("CameraImageConstants", kPlaceholderImage);

// Camera names live in guest memory because the name hash takes a guest address. Their lengths
// reach the hash as separate constants, so a text and its constant have to change together.
template <size_t N>
struct NameText {
  char text[N];
};
const GuestGlobal<NameText<12>> g_camera_name("CameraName", NameText<12>{"FlyCamera"});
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
// table.
u32 DestructDerived(u32 camera, u32 own_table) {
  Base(camera).classTable = own_table;
  ObjectList::Unlink(camera);
  Base(camera).classTable = CameraBaseTable();
  return camera;
}

// Meant to run after a destructor body, which still writes the object's table word. Flags 1 or 3
// free the memory, 0 or 2 leave it with the caller.
u32 FreeOnBitZero(u32 object, u32 flags) {
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}

// The instance camera's image values: degrees to radians, the point one
// unit along the node's -z, the far distance of the base settings.
constexpr InstanceCameraConstants kPlaceholderInstanceImage = {
    1.0f, 170.0f, 0.0174532924f, 1.0f, {0.0f, 0.0f, -1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 1.0f, 10000.0f, 0,
};
const GuestGlobal<InstanceCameraConstants> g_instance_image("InstanceCameraConstants", kPlaceholderInstanceImage);

constexpr u32 kChangedBit = 1;

// The render instance's words the instance camera reads (its record is
// the render objects').
constexpr u32 kInstanceDefinition = 36;
constexpr u32 kInstanceWorldMatrices = 48;
constexpr u32 kInstanceParameterValues = 72;
constexpr u32 kInstanceIdentifier = 92;
// This offset and the next are into the definition that the instance's word at 36 points to, not
// into the instance itself.
constexpr u32 kDefinitionNodeCount = 8;
constexpr u32 kDefinitionParameterCount = 84;

}  // namespace

// guest 0x824054B0
u32 Camera::Construct(u32 camera) {
  const CameraImageConstants& k = CameraImage();
  // This has to come first: it writes the base table and the default field of view, and both are
  // replaced further down.
  SetPerspective(camera, HashNameLookup2(CameraName(), kCameraNameLength, kNameSeed));
  Camera& c = Free(camera);
  c.base.classTable = ClassTable();
  // The field of view is set below, after SetPerspective has already built a projection from its
  // own default, so the flag must be 1 for UpdateMatrices to build the matching one.
  c.base.projectionDirty = 1;
  const f32 k0 = k.controlDefaults[0];
  const f32 k1 = k.controlDefaults[1];
  const f32 k2 = k.controlDefaults[2];
  c.controlBits = 0;
  for (auto& value : c.controlValues) {
    value = k0;
  }
  // With the placeholder values the angles and the eye start at 0, the move speed at 0.5 and the
  // turn speed at 0.02.
  for (u32 i = 0; i < 3; ++i) {
    c.controlVectorA[i] = k0;
    c.controlVectorB[i] = k1;
    c.controlVectorC[i] = k2;
    c.base.eye[i] = k0;
  }
  // The fourth lanes are not the construction's: 0.
  c.controlVectorA[3] = 0.0f;
  c.controlVectorB[3] = 0.0f;
  c.controlVectorC[3] = 0.0f;
  c.base.fieldOfView = k.controlDefaults[3];
  return camera;
}
GUEST_FUNCTION(0x824054B0, Camera::Construct);

CameraImageConstants& CameraImage() { return g_image.get(); }
InstanceCameraConstants& InstanceCameraImage() { return g_instance_image.get(); }
u32 CameraName() { return g_camera_name.address(); }
u32 SquareRenderCameraName() { return g_square_name.address(); }
u32 InstanceCameraName() { return g_instance_name.address(); }

// Brings an angle between the two bounds by whole periods. With bounds 0 and 6.2832, 7.0 becomes
// about 0.7168 and -1.0 about 5.2832. A value equal to a bound stays as it is, and so does a NaN,
// for which both loop conditions are false.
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
    // Without this test the loop would never end for a value so large that adding a period rounds
    // back to it. The remainder keeps its sign, so a huge negative value lands between -period and
    // 0 and the next pass adds one period. An infinity turns into a NaN, which ends the loop.
    if (next == value) {
      value = std::fmod(value, period);
      continue;
    }
    value = next;
  }
  return value;
}

// Turns the inputs collected since the last rebuild into new angles, a new eye and a new view.
// Each input is scaled by a speed once per call and no elapsed time enters, so the distance
// covered depends on how often this runs.
void Camera::RebuildView(u32 camera) {
  Camera& c = Free(camera);
  const CameraImageConstants& k = CameraImage();
  const u32 bits = c.controlBits;

  // 1. Speeds of the mode.
  f32 move = k.defaultMoveSpeed;
  f32 turn = k.defaultTurnSpeed;
  // The first mode bit found wins: with modes 1 and 2 both set, mode 1's speeds apply. Without a
  // mode bit the defaults stay. There are three move speeds but two turn speeds, so modes 2 and 3
  // share the second.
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
  // The chosen speeds are kept in the camera for reading; this function picks them anew from the
  // bits at each call and does not read them back.
  for (u32 i = 0; i < 3; ++i) {
    c.controlVectorB[i] = move;
    c.controlVectorC[i] = turn;
  }

  // 2. Turning.
  f32 pitch = c.controlVectorA[0];
  f32 yaw = c.controlVectorA[1];
  // The two inputs act with opposite signs: at a turn speed of 0.02, an input of 1 adds 0.02 to
  // the yaw, while the same input takes 0.02 from the pitch.
  yaw = yaw + f32{c.controlValues[3]} * turn;
  pitch = pitch - f32{c.controlValues[4]} * turn;
  const f32 low = k.quadCornerLow;
  const f32 half = k.halfFactor;
  const f32 factor_a = k.turnFactorA;
  // A turn bit counts as half an input. With factors -0.5 and 0.5 and a turn speed of 0.02 it
  // shifts its angle by 0.01, and the A and B bits of one angle cancel each other when both are
  // set.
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
  // Rows are written out in storage order. With both angles 0 the two matrices are identities, and
  // so is V.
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
  // The third input is negated but the forward bit is not: at a speed of 0.5 an input of 1 gives
  // -0.5 and kForward gives +0.5, so the two together cancel.
  f32 lz = 0.0f - f32{c.controlValues[2]} * move;
  // low is -1 in the placeholder values, so this is a full step of -move. Opposite bits cancel,
  // and the bits add to the analog inputs.
  if ((bits & FreeCameraBits::kLeft) != 0) lx = lx + low * move;
  if ((bits & FreeCameraBits::kRight) != 0) lx = lx + move;
  if ((bits & FreeCameraBits::kUp) != 0) ly = ly + move;
  if ((bits & FreeCameraBits::kDown) != 0) ly = ly + low * move;
  if ((bits & FreeCameraBits::kBackward) != 0) lz = lz + low * move;
  if ((bits & FreeCameraBits::kForward) != 0) lz = lz + move;

  // 6. Into world space: the camera's axes are the columns of V.
  f32 position[3];
  for (u32 j = 0; j < 3; ++j) {
    // Each world component takes row j of V, which weights the axis columns by the local steps. At
    // yaw 90 degrees and pitch 0, a local step of (0, 0, 0.5) moves the eye by -0.5 along x.
    const f32 d = (lx * m[j][0] + ly * m[j][1]) + lz * m[j][2];
    position[j] = f32{c.base.eye[j]} + d;
    c.base.eye[j] = position[j];
    // One more step of the same displacement beyond the new eye, so with no movement this equals
    // the eye.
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
    // The fourth row makes the eye map to the origin: with no rotation and an eye of (1, 2, 3) it
    // becomes (-1, -2, -3). Subtracting from 0.0f also gives +0 where a plain negation would give
    // -0.
    const f32 p = (position[0] * m[0][j] + position[1] * m[1][j]) + position[2] * m[2][j];
    c.base.view[3][j] = 0.0f - p;
  }
  c.base.view[3][3] = 1.0f;

  // 8. The far plane reaches at least render setting 1.
  const f32 setting = RenderSettings::SettingValue1();
  // The far plane can only grow here: a setting of 5000 leaves 10000 alone, and 20000 replaces it.
  // UpdateMatrices looks at projectionDirty after the view rebuild, so the new plane counts in the
  // same refresh.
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

// Puts the eye and the angles back to 0 but leaves the view matrix, the speeds and the dirty flags
// alone, so the stored view shows the new pose only after the next rebuild.
void Camera::Reset(u32 camera) {
  ResetControls(camera);
  Camera& c = Free(camera);
  for (u32 i = 0; i < 3; ++i) {
    c.base.eye[i] = 0.0f;
    c.controlVectorA[i] = 0.0f;
  }
}

// Inputs are replaced, not added up: a second call before the rebuild overrides the first. This
// setter also answers the value, unlike the four that follow.
f32 Camera::SetControlValue0(u32 camera, f32 value) {
  Free(camera).controlValues[0] = value;
  return value;
}
void Camera::SetMoveY(u32 camera, f32 value) { Free(camera).controlValues[1] = value; }
void Camera::SetMoveZ(u32 camera, f32 value) { Free(camera).controlValues[2] = value; }
void Camera::SetYawInput(u32 camera, f32 value) { Free(camera).controlValues[3] = value; }
void Camera::SetPitchInput(u32 camera, f32 value) { Free(camera).controlValues[4] = value; }

void Camera::ClearViewDirty(u32 camera) { Base(camera).viewDirty = 0; }
// Takes the square-render camera's path, so control inputs and angles play no part, and the eye is
// left at 0 afterwards.
void Camera::RebuildLookAlongX(u32 camera) { SquareRenderCamera::RebuildViewFromEye(camera); }
u32 Camera::AnswerIdentifier(u32 camera) { return Base(camera).identifier; }
u32 Camera::AnswerKindZero(u32) { return 0; }

// Goes through the camera's own table, so the table word must not be 0. Update makes that test
// before it calls this.
void Camera::CallEntry4(u32 camera) { GuestVirtualCall<void>(camera, kEntry4Slot, 0xFFFFFFFFu); }

void Camera::Update(u32 camera) {
  if (Base(camera).classTable != 0u) {
    CallEntry4(camera);
  }
}

void Camera::UpdateWithVector(u32 camera, u32 vector) {
  if (Base(camera).classTable != 0u) {
    GuestVirtualCall<void>(camera, kVectorSlot, vector);
  }
}

// guest 0x8211D4C0
void Camera::UpdateMatrices(u32 camera) {
  CameraBase& c = Base(camera);
  // The flag is not cleared here but left to the rebuild. The free and instance cameras' rebuilds
  // clear it; the square-render camera's does not, and its table offers ClearViewDirty as an entry
  // of its own.
  if (c.viewDirty != 0) {
    // A camera no class constructor has made rebuilds as a free camera.
    if (c.classTable != 0u) {
      GuestVirtualCall<void>(camera, kRebuildViewSlot);
    } else {
      RebuildView(camera);
    }
  }
  // Tested after the view on purpose: a view rebuild may change the far plane or the field of view
  // and raise this flag, and the projection then follows in the same call.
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
  // The refresh must come first, because the cache is given the addresses of the camera's own
  // matrices and would otherwise get stale ones.
  UpdateMatrices(camera);
  TransformCache::SetView(camera + static_cast<u32>(offsetof(CameraBase, view)));
  TransformCache::SetProjection(camera + static_cast<u32>(offsetof(CameraBase, projection)));
  // Bit 1 is added and the flags already pending are kept.
  MatrixChangeFlags() = MatrixChangeFlags() | 2u;
  TransformCache::SetWorld(IdentityMatrix());
}

// Reads the view as it stands, without the refresh the other axis readers do, and sets the fourth
// lane to 0 where they repeat the first.
void Camera::GetViewColumnZ(u32 camera, f32 out[4]) {
  const CameraBase& c = Base(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.view[i][2];
  }
  out[3] = 0.0f;
}

namespace {
// Element `n` of the first three view rows, the fourth lane repeating the
// first, after the refresh.
void ReadAxis(u32 camera, u32 n, f32 out[4]) {
  // The refresh can run a full rebuild, so even reading an axis may consume a free camera's
  // pending inputs and move its eye.
  Camera::UpdateMatrices(camera);
  const CameraBase& c = Base(camera);
  for (u32 i = 0; i < 3; ++i) {
    out[i] = c.view[i][n];
  }
  out[3] = out[0];
}
}  // namespace

void Camera::GetUpAxis(u32 camera, f32 out[4]) { ReadAxis(camera, 1, out); }

void Camera::GetUpAxis(u32 out, u32 camera) {
  f32 v[4];
  ReadAxis(camera, 1, v);
  StoreVector(out, v);
}

void Camera::GetRightAxis(u32 out, u32 camera) {
  f32 v[4];
  ReadAxis(camera, 0, v);
  StoreVector(out, v);
}

// guest 0x82119F48
void Camera::GetNegatedColumnZ(u32 out, u32 camera) {
  UpdateMatrices(camera);
  const CameraBase& c = Base(camera);
  // The signs are turned on all lanes, the repeated first one included: a column of (0, 0, 1) is
  // stored as (-0, -0, -1, -0).
  const f32 v[4] = {-c.view[0][2], -c.view[1][2], -c.view[2][2], -c.view[0][2]};
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(out + i * 4, v[i]);
  }
}
GUEST_FUNCTION(0x82119F48, Camera::GetNegatedColumnZ);

// The same column as GetNegatedColumnZ with its signs kept, and it answers the output address.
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
  // The links are simply zeroed, with no unlinking, so a camera that is still in a list has to be
  // taken out before it is set up again.
  c.next = 0;
  c.previous = 0;
  c.identifier = identifier;
  c.aspectRatio = k.defaultAspectRatio;
  // Both flags stay 1 although matrices are written below. Those are only starting values, and the
  // first UpdateMatrices replaces them.
  c.viewDirty = 1;
  c.fieldOfView = k.defaultFieldOfView;
  c.projectionDirty = 1;
  c.nearPlane = 1.0f;
  c.farPlane = k.defaultFarDistance;
  for (u32 i = 0; i < 4; ++i) {
    c.eye[i] = 0.0f;
    c.viewVectorB[i] = 0.0f;
  }
  // This has to happen before the projection is built, since that reads aspectRatio. Any display
  // flag other than 0 turns 1.3333 into 1.7778.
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

// Writes the table only. Unlike the derived destructors it does not touch the camera list.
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

u32 Camera::Destruct(u32 camera) { return DestructDerived(camera, ClassTable()); }
// Destruct takes the camera out of the list before the memory can go; the other way round the list
// would still point at freed memory.
u32 Camera::DeleteThis(u32 camera, u32 flags) { return FreeOnBitZero(Destruct(camera), flags); }

// The definition must be a real address, because its identifier is read here. The owner may be 0:
// RebuildView then keeps the view it finds.
void InstanceCamera::Init(u32 camera, u32 definition, u32 owner) {
  Camera::SetPerspective(camera, HashNameLookup2(InstanceCameraName(), kInstanceCameraNameLength, kNameSeed));
  InstanceCamera& c = *Translate<InstanceCamera>(camera);
  c.definition = definition;
  c.owner = owner;
  c.hookFunction = 0;
  c.hookData = 0;
  c.base.classTable = ClassTable();
  c.flag = 0;
  // The name hash passed to SetPerspective lasts only until here; the definition's word at +4
  // becomes the identifier.
  c.base.identifier = Load<u32>(definition + 4);
}

u32 InstanceCamera::Destruct(u32 camera) { return DestructDerived(camera, ClassTable()); }

u32 InstanceCamera::DeleteThis(u32 camera, u32 flags) { return FreeOnBitZero(Destruct(camera), flags); }

namespace {

// Adds one Newton step to the plain quotient, which shrinks its error: for d = 4 an estimate of
// 0.3 would become 0.3 - 0.2 * 0.3 = 0.24, nearer to 0.25. A d of 0 ends in a NaN.
f32 RefinedReciprocal(f32 d) {
  const f32 e = 1.0f / d;
  return e - (d * e - 1.0f) * e;
}

f32 Dot3(const f32 a[3], const f32 b[3]) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

// Scales v by a reciprocal square root with one Newton step. For (3, 4, 0), d is 25, e is 0.2 and
// the bracket is 1, so the result is (0.6, 0.8, 0). A zero vector gives NaNs, so v must have a
// length.
void Normalise3(const f32 v[3], f32 out[3]) {
  const f32 d = Dot3(v, v);
  const f32 e = 1.0f / std::sqrt(d);
  const f32 s = e * (1.5f - (0.5f * d) * (e * e));
  for (u32 i = 0; i < 3; ++i) {
    out[i] = v[i] * s;
  }
}

// A definition's index the instance does not hold is reported once, not
// at every refresh: again only after another camera's was.
const GuestGlobal<be<u32>> g_last_bad_camera("InstanceCameraLastBadIndex");
bool FirstBadIndexOf(u32 camera) {
  if (g_last_bad_camera.get() == camera) {
    return false;
  }
  g_last_bad_camera.get() = camera;
  return true;
}

}  // namespace

void InstanceCamera::RebuildView(u32 camera, u32 argument) {
  InstanceCamera& c = *Translate<InstanceCamera>(camera);
  const InstanceCameraConstants& k = InstanceCameraImage();
  // The hook runs before the definition and the owner are read, so a change it makes to them
  // already counts in this rebuild.
  if (c.hookFunction != 0u) {
    CallGuestCodeIfKnown(c.hookFunction, argument, u32{c.hookData});
  }
  const CameraDefinition& d = *Translate<CameraDefinition>(c.definition);
  // Each load depends on the address before it. An owner or definition of 0 gives counts and
  // addresses of 0, and the tests below then refuse the rebuild without anything being read
  // through 0.
  const u32 owner = c.owner;
  const u32 model = owner != 0 ? Load<u32>(owner + kInstanceDefinition) : 0u;
  const u32 node_count = model != 0 ? Load<u32>(model + kDefinitionNodeCount) : 0u;
  const u32 parameter_count = model != 0 ? Load<u32>(model + kDefinitionParameterCount) : 0u;
  const u32 worlds = owner != 0 ? Load<u32>(owner + kInstanceWorldMatrices) : 0u;
  const u32 parameters = owner != 0 ? Load<u32>(owner + kInstanceParameterValues) : 0u;
  const u32 node = d.node;
  const bool from_parameter = d.fromParameter != 0u;
  // Indexes must lie below their counts: of 3 nodes, node 2 passes and node 3 does not. The
  // definition's field-of-view word is checked as an index only when fromParameter is set, as
  // otherwise it holds the value itself.
  const bool node_ok = worlds != 0 && node < node_count;
  const bool parameter_ok = !from_parameter || (parameters != 0 && u32{d.fieldOfView} < parameter_count);
  if (!node_ok || !parameter_ok) {
    if (FirstBadIndexOf(camera)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "InstanceCamera::RebuildView: camera {:08X} follows node {} of {} (parameter {} of {}); the view is "
                   "kept",
                   camera, node, node_count, from_parameter ? u32{d.fieldOfView} : 0u, parameter_count);
    }
    // Cleared although nothing was rebuilt, or each refresh would come back here. The field of
    // view and far plane keep their values as well.
    c.base.viewDirty = 0;
    return;
  }

  {
    // The node's world matrix into the view; R0..R3 its rows.
    const u32 view = camera + static_cast<u32>(offsetof(CameraBase, view));
    // The view field serves as a landing place for the node's matrix; the finished inverse
    // overwrites it further down.
    tol::memory::Copy(view, worlds + node * kMatrixSize, kMatrixSize);
    f32 r[4][4];
    for (u32 i = 0; i < 16; ++i) {
      r[i / 4][i % 4] = c.base.view[i / 4][i % 4];
    }
    // Classical Gram-Schmidt over the columns of the rotation part.
    f32 col[3][3];
    for (u32 j = 0; j < 3; ++j) {
      for (u32 i = 0; i < 3; ++i) {
        col[j][i] = r[i][j];
      }
    }
    f32 u0[3], u1[3], u2[3], t[3];
    // Column 0 keeps its direction, column 1 loses its part along u0, and column 2 its parts along
    // u0 and u1. This strips the node's scale and shear, and the transpose used below as an
    // inverse is only right for such unit, perpendicular columns.
    Normalise3(col[0], u0);
    const f32 q0 = RefinedReciprocal(Dot3(u0, u0));
    const f32 d01 = Dot3(u0, col[1]);
    for (u32 i = 0; i < 3; ++i) {
      // With u0 = (1, 0, 0) and a column 1 of (0.5, 2, 0), d01 is 0.5 and t becomes (0, 2, 0),
      // which normalises to (0, 1, 0). q0 makes up for u0 not being exactly of length 1.
      t[i] = col[1][i] - (q0 * u0[i]) * d01;
    }
    Normalise3(t, u1);
    const f32 q1 = RefinedReciprocal(Dot3(u1, u1));
    // Both products use the original column 2, not one already reduced by u0.
    const f32 d02 = Dot3(u0, col[2]);
    const f32 d12 = Dot3(u1, col[2]);
    for (u32 i = 0; i < 3; ++i) {
      t[i] = (col[2][i] - (q0 * u0[i]) * d02) - (q1 * u1[i]) * d12;
    }
    Normalise3(t, u2);
    for (u32 i = 0; i < 3; ++i) {
      r[i][0] = u0[i];
      r[i][1] = u1[i];
      r[i][2] = u2[i];
    }
    // The eye and the point ahead.
    for (u32 j = 0; j < 4; ++j) {
      // Row 3 still holds the node's position here. With the placeholder (0, 0, -1, 1), the second
      // point is the eye minus row 2: an unrotated node at (1, 2, 3) looks towards (1, 2, 2).
      c.base.eye[j] = r[3][j];
      const f32 ahead = (k.ahead[0] * r[0][j] + k.ahead[1] * r[1][j]) + k.ahead[2] * r[2][j];
      c.base.viewVectorB[j] = f32{k.ahead[3]} * r[3][j] + ahead;
    }
    // The fourth row replaced, then transposed: the rotation's inverse.
    const f32 eye[4] = {r[3][0], r[3][1], r[3][2], k.zero};
    for (u32 j = 0; j < 4; ++j) {
      r[3][j] = k.fourthRow[j];
    }
    f32 m[4][4];
    for (u32 i = 0; i < 4; ++i) {
      for (u32 j = 0; j < 4; ++j) {
        m[i][j] = r[j][i];
      }
    }
    for (u32 j = 0; j < 3; ++j) {
      // m[3][j] is read and then replaced in one pass. That works because column j uses no other
      // element of row 3.
      const f32 p = ((eye[0] * m[0][j] + eye[1] * m[1][j]) + eye[2] * m[2][j]) + eye[3] * m[3][j];
      m[3][j] = -p;
    }
    m[3][3] = k.one;
    for (u32 i = 0; i < 16; ++i) {
      c.base.view[i / 4][i % 4] = m[i / 4][i % 4];
    }
  }

  {
    // One word has two readings: an index into the 4-byte parameter values, or the bits of a
    // float, as 0x42340000 is 45.0.
    f32 f = from_parameter ? Load<f32>(parameters + u32{d.fieldOfView} * 4) : std::bit_cast<f32>(u32{d.fieldOfView});
    const f32 lo = k.lowerFieldOfView;
    const f32 hi = k.upperFieldOfView;
    // Held between the two limits: with 1 and 170, a value of 0.5 becomes 1 and 200 becomes 170.
    if (lo > f) {
      f = lo;
    } else if (f > hi) {
      f = hi;
    }
    // Stored in radians, so 45 degrees becomes about 0.7854.
    const f32 v = (f * f32{k.factorA}) * f32{k.factorB};
    // An unchanged value leaves the projection alone. Written as a negated equality, the test also
    // counts a NaN as a change.
    if (!(v == f32{c.base.fieldOfView})) {
      c.base.fieldOfView = v;
      c.base.projectionDirty = 1;
    }
  }
  const f32 far_distance = k.farDistance;
  // Set to the image's distance whether it was larger or smaller, where the free camera only ever
  // raises it.
  if (!(f32{c.base.farPlane} == far_distance)) {
    c.base.farPlane = far_distance;
    c.base.projectionDirty = 1;
  }
  c.base.viewDirty = 0;
}

// Touches no dirty flag itself; the effect and the answer are those of the table's entry.
u32 InstanceCamera::Invalidate(u32 camera) { return GuestVirtualCall<u32>(camera, Camera::kEntry4Slot, 0xFFFFFFFFu); }

// A camera without an owner answers 0.
u32 InstanceCamera::GetOwnerIdentifier(u32 camera) {
  const u32 owner = Translate<InstanceCamera>(camera)->owner;
  return owner != 0 ? Load<u32>(owner + kInstanceIdentifier) : 0u;
}

void InstanceCamera::EmptyEntry(u32) {}

// Definitions are read in place from guest memory, so the struct's size has to match the guest
// record.
static_assert(sizeof(CameraDefinition) == kCameraDefinitionSize);

// Answers 0 for a refused resource, an index out of range or a failed allocation, so callers must
// test the result. A new camera is in no list yet, since Init zeroes its links.
u32 RenderResource::CreateCamera(u32 resource, u32 index, u32 owner) {
  // A refused resource's list still holds offsets.
  if (RenderResource::Failed(resource)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "RenderResource::CreateCamera: the resource at {:08X} was refused", resource);
    return 0;
  }
  const u32 count = Load<u32>(resource + kResourceCameraDefinitionCountOffset);
  if (index >= count) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "RenderResource::CreateCamera: definition {} of the resource at {:08X}, which has {}", index, resource,
                 count);
    return 0;
  }
  // Aligned to 16 bytes like the static square-render camera, whose matrices the vector unit
  // reads.
  const u32 camera = AllocateAligned(16, kInstanceCameraSize);
  if (camera == 0) {
    return 0;
  }
  const u32 list = Load<u32>(resource + kResourceCameraDefinitionListOffset);
  // The list holds addresses of definitions, 4 bytes each: index 2 is read at byte 8.
  InstanceCamera::Init(camera, Load<u32>(list + index * 4), owner);
  return camera;
}

// Sets the one static camera to an aspect of 1 and a 90-degree field. SetPerspective has already
// built a projection from the defaults, so projectionDirty has to be 1 for these values to count.
// Calling it again starts the camera over.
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

// Raises no dirty flag; the point takes effect when RebuildViewFromEye next runs.
void SquareRenderCamera::SetEye(u32 camera, u32 point) {
  CameraBase& c = Base(camera);
  for (u32 i = 0; i < 4; ++i) {
    c.eye[i] = Load<f32>(point + i * 4);
  }
}

// Looks along +x with +y as up: an eye of (1, 2, 3) gets the target (2, 2, 3). The vectors are
// copied to an aligned guest frame because MatrixLookAt takes guest addresses.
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
  // The eye is used up by the rebuild. Without a new SetEye, the next one looks from the origin.
  for (auto& lane : c.eye) {
    lane = 0.0f;
  }
}

void SquareRenderCamera::EmptySlot(u32) {}

u32 SquareRenderCamera::Destruct(u32 camera) { return DestructDerived(camera, ClassTable()); }
// The camera from Global lies in static storage, so it has to be destroyed with bit 0 of the flags
// clear.
u32 SquareRenderCamera::DeleteThis(u32 camera, u32 flags) { return FreeOnBitZero(Destruct(camera), flags); }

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
GUEST_FUNCTION(a::kFreeCameraAnswerIdentifier, Camera::AnswerIdentifier);
GUEST_FUNCTION(a::kFreeCameraAnswerKindZero, Camera::AnswerKindZero);
GUEST_FUNCTION(a::kFreeCameraClearViewDirty, Camera::ClearViewDirty);
// Shares its function with entry 4: both take a camera and one more word, and do nothing.
GUEST_FUNCTION(a::kFreeCameraEmptyVectorEntry, CameraEmptyEntry4);
GUEST_FUNCTION(a::kInstanceCameraRebuildView, InstanceCamera::RebuildView);
GUEST_FUNCTION(a::kInstanceCameraInvalidate, InstanceCamera::Invalidate);
GUEST_FUNCTION(a::kInstanceCameraGetOwnerIdentifier, InstanceCamera::GetOwnerIdentifier);
GUEST_FUNCTION(a::kInstanceCameraEmptyEntry, InstanceCamera::EmptyEntry);
GUEST_FUNCTION(a::kCameraLoadIntoTransformCache, Camera::LoadIntoTransformCache);

// Fills table slots that have no work, so a virtual call on one lands in a function that simply
// returns.
constexpr GuestClassEntry kEmpty = GUEST_CLASS_ADDRESS(a::kCameraEmptySlot, "Camera::EmptySlot");

// The port's order of the slots the image's tables hold; only the view
// rebuild's place (slot 5) is known.
const GuestClassTable<8> g_base_table(kCameraBaseClassTable,
                                      {GUEST_CLASS_ADDRESS(a::kCameraBaseDeletingDestructor, "Camera::DeleteBase"),
                                       kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty});

// The table ends where the block holder's begins (0x820F04AC): 13 slots.
// Those the view slots call (identifier, kind, slot update, rebuild,
// prepare, vector: bytes 8 to 28) hold the answers and harmless entries the
// frame expects; the free camera's setters follow. Reset is not in it.
const GuestClassTable<13> g_free_table(kCameraClassTable,
                                       {GUEST_CLASS_ADDRESS(a::kFreeCameraDeletingDestructor, "Camera::DeleteThis"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraResetControls, "FreeCamera::ResetControls"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraAnswerIdentifier, "Camera::AnswerIdentifier"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraAnswerKindZero, "Camera::AnswerKindZero"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraEntry4, "FreeCamera::Entry4"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraRebuildView, "FreeCamera::RebuildView"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraCallEntry4, "FreeCamera::CallEntry4"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraEmptyVectorEntry, "Camera::EmptyVectorEntry"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveX, "FreeCamera::SetMoveX"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveY, "FreeCamera::SetMoveY"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraSetMoveZ, "FreeCamera::SetMoveZ"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraSetYawInput, "FreeCamera::SetYawInput"),
                                        GUEST_CLASS_ADDRESS(a::kFreeCameraSetPitchInput, "FreeCamera::SetPitchInput")});

// Slot 5 holds the view rebuild, as in the free and instance tables, so UpdateMatrices can reach
// each class through one index.
const GuestClassTable<9> g_square_table(
    "Square-render camera class",
    {GUEST_CLASS_ADDRESS(a::kSquareRenderCameraDeletingDestructor, "SquareRenderCamera::DeleteThis"),
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraSetEye, "SquareRenderCamera::SetEye"),
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraEmptySlot, "SquareRenderCamera::EmptySlot"), kEmpty, kEmpty,
     GUEST_CLASS_ADDRESS(a::kSquareRenderCameraRebuildViewFromEye, "SquareRenderCamera::RebuildViewFromEye"), kEmpty,
     kEmpty, GUEST_CLASS_ADDRESS(a::kFreeCameraClearViewDirty, "Camera::ClearViewDirty")});

constexpr GuestClassEntry kInstanceEmpty =
    GUEST_CLASS_ADDRESS(a::kInstanceCameraEmptyEntry, "InstanceCamera::EmptyEntry");
// Instance cameras are listed, so they answer the camera list's identifier
// and kind questions (bytes 8 and 12) as the free camera does. A view slot
// prepares its camera for drawing through the seventh entry (byte 24): the
// instance camera's view and projection become the transform cache's, so a
// slot drawn after the shadow pass sees through it.
const GuestClassTable<9> g_instance_table(
    "Instance camera class",
    {GUEST_CLASS_ADDRESS(a::kInstanceCameraDeletingDestructor, "InstanceCamera::DeleteThis"), kInstanceEmpty,
     GUEST_CLASS_ADDRESS(a::kFreeCameraAnswerIdentifier, "Camera::AnswerIdentifier"),
     GUEST_CLASS_ADDRESS(a::kFreeCameraAnswerKindZero, "Camera::AnswerKindZero"), kInstanceEmpty,
     GUEST_CLASS_ADDRESS(a::kInstanceCameraRebuildView, "InstanceCamera::RebuildView"),
     GUEST_CLASS_ADDRESS(a::kCameraLoadIntoTransformCache, "Camera::LoadIntoTransformCache"),
     GUEST_CLASS_ADDRESS(a::kInstanceCameraGetOwnerIdentifier, "InstanceCamera::GetOwnerIdentifier"),
     GUEST_CLASS_ADDRESS(a::kInstanceCameraInvalidate, "InstanceCamera::Invalidate")});

}  // namespace

u32 CameraBaseTable() { return g_base_table.address(); }
u32 Camera::ClassTable() { return g_free_table.address(); }
u32 SquareRenderCamera::ClassTable() { return g_square_table.address(); }
u32 InstanceCamera::ClassTable() { return g_instance_table.address(); }

// Bits pile up over several calls until a rebuild, ResetControls or Reset clears them; this
// function can only add.
void Camera::OrControlFlags(u32 camera, u32 bits) { Free(camera).controlBits = Free(camera).controlBits | bits; }
GUEST_FUNCTION(orv::addr::kCameraOrControlFlags, Camera::OrControlFlags);

// guest 0x82126D80
void SetCurrentViewById(u32 identifier) {
  u32 view = Load<u32>(kRenderViewListHead);
  // A list that loops back on itself ends where it started.
  const u32 first = view;
  // A view's identifier is its first word. For a ring of two views and an unknown identifier, the
  // second step arrives back at the first view and the search ends with 0.
  while (view != 0 && Load<u32>(view) != identifier) {
    view = Load<u32>(view + kRenderViewNextOffset);
    if (view == first) {
      view = 0;
    }
  }
  // A miss stores 0, so an unknown identifier clears the current view instead of keeping the old
  // one, and UpdateCameraData gets that 0 too.
  Store<u32>(kCurrentRenderView, view);
  RenderView::UpdateCameraData(view);
  Store<u32>(kSecondRenderView, view);
  Store<u32>(kRenderViewStateWord, Load<u32>(kRenderViewStateWord) | kChangedBit);
}
GUEST_FUNCTION(0x82126D80, SetCurrentViewById);

// Writes matrix x view x projection x kProjectedViewWorldMatrix to the output, leaving out the
// first factor when its address is 0.
void BuildProjectedView(u32 parameters, u32 eye_at, u32 direction, u32 up_at, u32 matrix, u32 output) {
  const f32 a = Load<f32>(parameters + 4);
  const f32 b = Load<f32>(parameters + 8);
  // The larger of the two angles is taken: 0.6 and 0.9 give 0.9.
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

  const f32 dx = Load<f32>(direction);
  const f32 dy = Load<f32>(direction + 4);
  const f32 dz = Load<f32>(direction + 8);
  const f32 length = std::sqrt((dx * dx + dy * dy) + dz * dz);
  // The direction is scaled to length 1, so (3, 0, 4) becomes (0.6, 0, 0.8). It must not be the
  // zero vector, which would fill the target with NaNs.
  const f32 inverse = 1.0f / length;
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(eye + i * 4, Load<f32>(eye_at + i * 4));
    Store<f32>(up + i * 4, Load<f32>(up_at + i * 4));
  }
  const f32 d[3] = {dx * inverse, dy * inverse, dz * inverse};
  for (u32 i = 0; i < 3; ++i) {
    Store<f32>(target + i * 4, Load<f32>(eye + i * 4) + d[i]);
  }
  // The target gets the eye's fourth lane, so the two points differ only in x, y and z.
  Store<f32>(target + 12, Load<f32>(eye + 12));
  MatrixLookAt(view, eye, target, up);

  // Each product is formed in a local matrix and copied back.
  Matrix4x4Multiply(product, view, projection);
  tol::memory::Copy(view, product, kMatrixSize);
  Matrix4x4Multiply(product, view, kProjectedViewWorldMatrix);
  if (matrix != 0) {
    tol::memory::Copy(view, product, kMatrixSize);
    // The matrix goes on the left, so with the translation in the fourth row its transform acts on
    // a point before the view does.
    Matrix4x4Multiply(product, matrix, view);
  }
  // The output is written once, after all the inputs have been read, so it may be the same storage
  // as the matrix argument.
  tol::memory::Copy(output, product, kMatrixSize);
}

// guest 0x82144FF8
void BuildProjectedViewMatrix(u32 object, u32 outputs, u32 vectors, u32 matrix) {
  // Eye at the block's row +32, looking along the direction at +16 of the
  // object's record +40, with the block's row +48 as up.
  const u32 n = Load<u32>(object + kProjectedViewIndexOffset);
  // The object's index picks the output slot: with n = 2 the result starts two matrices into
  // outputs. n is not checked, so the array must have room for n + 1 matrices.
  BuildProjectedView(Load<u32>(object + 36), vectors + 32, Load<u32>(object + 40) + 16, vectors + 48, matrix,
                     outputs + kMatrixSize * n);
}
GUEST_FUNCTION(0x82144FF8, BuildProjectedViewMatrix);

/*
 * Turns pad input into camera controls and aims the viewer's camera at instances, chains of
 * instances or single mesh items. The framing calls reduce their subject to a box and pass it to
 * FrameCameraOnBox, which sets the target to the box's centre and pulls the eye back along the
 * view direction. Pad input only fills the camera's control values and bits; nothing here applies
 * them.
 */
#include <algorithm>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/hierarchy/hierarchy_visitors.h"
#include "port/game/render/hierarchy/hierarchy_walk.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/viewer_cameras.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/debug_viewer/debug_viewer.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
namespace vc = viewer_constants;

constexpr u8 kPressedBit = 0x10;

// Channels of pad slot 0 the camera reads.
constexpr u32 kModeChannel = 1;
constexpr u32 kMoveXChannel = 9;
constexpr u32 kMoveZChannel = 10;
constexpr u32 kTurnXChannel = 11;
constexpr u32 kTurnYChannel = 12;
constexpr u32 kRiseChannel = 30;
constexpr u32 kSinkChannel = 32;

// The control flag of each control mode; modes past 3 set none.
constexpr u32 kModeFlags[] = {0x100, 0, 0x200, 0x400};

// The work stack of a bounds walk; the walk refuses pushes past it.
constexpr u32 kFocusWalkCapacity = 256;

Camera& Cam(u32 camera) { return *Translate<Camera>(camera); }

f32 ChannelValue(const InputController& pad, u32 channel) { return pad.HeldChannelValue(channel); }

// An unset binding counts as off.
bool IsOn(u32 binding) { return binding != 0 && Translate<ScriptValue>(binding)->ToInt() != 0; }

void StoreVector(be<f32>* out, const f32 v[4]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = v[i];
  }
}

}  // namespace

void ReadDebugInput(u32 camera, u8 /*menu_shown*/) {
  const u32 system = GetSystemServices();
  const InputManager* manager = system != 0 ? Translate<SystemServicesBase>(system)->Manager() : nullptr;
  const InputController* pad = manager != nullptr ? manager->ControllerAt(0) : nullptr;
  DebugViewer* v = CurrentDebugViewer();
  // All checks come before the first write, so without a connected pad in slot 0 the mode and the
  // camera stay as they were.
  if (pad == nullptr || pad->connectedReported == 0 || v == nullptr || camera == 0) {
    return;
  }
  if ((pad->buttonFlags[0][kModeChannel] & kPressedBit) != 0) {
    const u32 next = v->controlMode + 1;
    v->controlMode = next > 3 ? 0u : next;
  }
  Camera& c = Cam(camera);
  if (v->controlMode < std::size(kModeFlags)) {
    // Flags are added and not taken away here: going from mode 1 through 2, 3 and 0 leaves 0x200,
    // 0x600 and 0x700.
    c.controlBits = c.controlBits | kModeFlags[v->controlMode];
  }
  c.controlValues[0] = ChannelValue(*pad, kMoveXChannel);
  c.controlValues[2] = ChannelValue(*pad, kMoveZChannel);
  c.controlValues[1] = ChannelValue(*pad, kRiseChannel) - ChannelValue(*pad, kSinkChannel);
  // There is no pointer device: its deltas stay 0.
  const f32 dx = 0.0f;
  const f32 dy = 0.0f;
  c.controlValues[4] = ChannelValue(*pad, kTurnYChannel) + dy;
  c.controlValues[3] = ChannelValue(*pad, kTurnXChannel) + dx;
}

void FrameCameraOnBox(const f32 min[4], const f32 max[4]) {
  f32 centre[4];
  f32 size[4];
  for (int i = 0; i < 4; ++i) {
    centre[i] = (min[i] + max[i]) * 0.5f;
    size[i] = max[i] - min[i];
  }
  // The fourth lane does not count, and the floor of 1 keeps the eye from closing in on the target
  // when the box is tiny or empty.
  const f32 reach = std::max({1.0f, size[0], size[1], size[2]});
  const u32 camera = ViewerCamera();
  // The matrices are brought up to date first, or the direction could come from an old view. With
  // direction (0, 1, 0), a box whose longest side is y from -5 to 5 gives reach 10 and an eye at y
  // -10.
  Camera::UpdateMatrices(camera);
  f32 direction[4];
  Camera::GetViewColumnY(camera, direction);
  f32 eye[4];
  for (int i = 0; i < 4; ++i) {
    eye[i] = centre[i] - reach * direction[i];
  }
  StoreVector(Cam(camera).base.viewVectorB, centre);
  StoreVector(Cam(camera).base.eye, eye);
}

void DebugViewer::FocusInstance(u32 instance, u32 follow_chain) {
  const DebugViewer* v = CurrentDebugViewer();
  if (v == nullptr || !IsOn(v->switchG)) {
    return;
  }
  f32 lo[4] = {vc::kFocusDefaultMin, vc::kFocusDefaultMin, vc::kFocusDefaultMin, 0.0f};
  f32 hi[4] = {vc::kFocusDefaultMax, vc::kFocusDefaultMax, vc::kFocusDefaultMax, 0.0f};
  // A chain that comes back on itself is measured once round.
  const u32 first = instance;
  u32 walked = 0;
  // The cap also ends a chain that loops without passing through the first instance again.
  while (instance != 0 && walked < kViewerMaxListObjects) {
    GuestStackFrame frame(sizeof(BoundsVisitor) + 16 + 4);
    // Rounding up to 16 can use 15 bytes, which the extra 16 in the frame cover; the extra 4 are
    // for the holder word. Address 0x1004 becomes 0x1010.
    const u32 visitor = (frame.address() + 15) & ~15u;
    const u32 holder = visitor + sizeof(BoundsVisitor);
    BoundsVisitor& b = *Translate<BoundsVisitor>(visitor);
    b.table = BoundsVisitor::ClassTable();
    for (int i = 0; i < 3; ++i) {
      b.minimum[i] = vc::kFocusDefaultMin;
      b.maximum[i] = vc::kFocusDefaultMax;
    }
    b.minimum[3] = vc::kFocusDefaultMin;
    b.maximum[3] = vc::kFocusDefaultMax;
    // The walk is given the address of a word that points to the visitor, not the visitor's own
    // address.
    Store<u32>(holder, visitor);
    // The visitor's record keeps the instance after its box.
    if (const u32 definition = Load<u32>(instance + kRenderInstanceDefinitionOffset); definition != 0) {
      const RenderResource& r = *Translate<RenderResource>(definition);
      if (r.nodeCount != 0 && r.nodeTable != 0) {
        ScopedHierarchyWalkStack stack(kFocusWalkCapacity, r.nodeCount);
        WalkItemTreeD(stack.address(), r.nodeTable, holder);
      }
    }
    f32 size[3];
    f32 sum[3];
    for (int i = 0; i < 3; ++i) {
      size[i] = b.maximum[i] - b.minimum[i];
      sum[i] = b.minimum[i] + b.maximum[i];
    }
    // The box grows to a cube on its longest edge: a size of 2, 6, 4 becomes 6 on each axis around
    // the same centre.
    const f32 m = std::max({size[0], size[1], size[2]});
    const f32 h = m * 0.5f;
    for (int i = 0; i < 3; ++i) {
      const f32 c = sum[i] * 0.5f;
      lo[i] = std::min(lo[i], c - h);
      hi[i] = std::max(hi[i], c + h);
    }
    // For finite h this merges in 0 and the edge length. The lane goes into the centre and the eye
    // but not into the reach.
    lo[3] = std::min(lo[3], h - h);
    hi[3] = std::max(hi[3], h + h);
    if (follow_chain == 0) {
      break;
    }
    instance = Load<u32>(instance + kRenderInstanceNextOffset);
    ++walked;
    if (instance == first) {
      break;
    }
  }
  FrameCameraOnBox(lo, hi);
}

// The matrix turns only the sphere's centre: the row at +48 is not read and the radius is not
// scaled. Under the identity, centre y 2 and radius 4 give y from -2 to 6, so the reach is 8.
void FrameMeshItemAction(u32 item, u32 matrix) {
  const MeshBatch& batch = *Translate<MeshBatch>(item);
  const f32 s[4] = {batch.sphere[0], batch.sphere[1], batch.sphere[2], batch.sphere[3]};
  f32 c[4];
  for (int lane = 0; lane < 4; ++lane) {
    c[lane] = s[0] * Load<f32>(matrix + lane * 4) + s[1] * Load<f32>(matrix + 16 + lane * 4) +
              s[2] * Load<f32>(matrix + 32 + lane * 4);
  }
  f32 lo[4];
  f32 hi[4];
  for (int lane = 0; lane < 4; ++lane) {
    lo[lane] = c[lane] - s[3];
    hi[lane] = c[lane] + s[3];
  }
  FrameCameraOnBox(lo, hi);
}
GUEST_FUNCTION(a::kFrameMeshItemAction, FrameMeshItemAction);

void DebugViewer::ResetCameraVector() {
  const DebugViewer* v = CurrentDebugViewer();
  const u32 camera = v != nullptr && IsOn(v->cameraChoice) ? AltViewerCamera() : ViewerCamera();
  const f32 zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Only the eye is zeroed; the target in viewVectorB stays.
  StoreVector(Cam(camera).base.eye, zero);
}
GUEST_FUNCTION(a::kDebugViewerResetCameraVector, DebugViewer::ResetCameraVector);

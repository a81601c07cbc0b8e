/*
 * Hands one frame vector to all that must follow it in a match, and puts a match back to its
 * waiting phase. The vector travels as a guest address to the stage nodes, camera source and
 * camera, and as a host pointer to the effect models and overlay.
 */
#include "port/game/core/maths/quaternion.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/objects/game_object.h"

namespace {

// The vector update that the stage nodes' parts, the camera source and the
// camera answer: a pointer to the 16-byte vector.
constexpr u32 kVectorUpdateSlot = 28;
static_assert(kVectorUpdateSlot == GameCamera::kUpdateViewSlot, "the camera's view rebuild takes the vector");

}  // namespace

void MatchMode::BroadcastFrameVector(u32 mode, const GuestVector4* vector) {
  MatchMode& m = At(mode);
  const u32 v = tol::memory::HostToGuest(vector);
  ObjectLists::BroadcastVector(&m.stageNodes, v);
  if (m.cameraSource != 0u) {
    GuestVirtualCall<void>(m.cameraSource, kVectorUpdateSlot, v);
  }
  if (m.camera != 0u) {
    // The copy comes after the source's own update, so the camera starts from the source as this
    // vector left it.
    GameCamera::CopyView(m.camera, m.cameraSource);
    GuestVirtualCall<void>(m.camera, kVectorUpdateSlot, v);
  }
  UpdateEffectModels(mode, vector);
  ModeOverlay::ApplyVector(&m.overlay, vector);
}

void MatchMode::ResetMatch(u32 mode) {
  MatchMode& m = At(mode);
  const u32 set = m.nodeSet;
  if (set == 0) {
    ResetGameModeState(mode);
    return;
  }
  GameObject::SetRootFlag(mode, 0);
  m.phase = match_flow::kPhaseWaiting;
  const MatchSetValues& v = GetMatchSetValues();
  // A meter starts locked only in the alternate layout and with an unlock time above zero; a time
  // of zero leaves it open.
  const u8 first_locked = m.altLayout != 0 && v.firstUnlockTime > MatchZero() ? 1 : 0;
  SideMeter::Init(&m.firstMeter, FirstMeterParams(), first_locked);
  const u8 second_locked = m.altLayout != 0 && v.secondUnlockTime > MatchZero() ? 1 : 0;
  SideMeter::Init(&m.secondMeter, SecondMeterParams(), second_locked);
  m.resetFloat = MatchZero();
  m.firstSelection = 0;
  for (u8& b : m.resetBytes) {
    b = 0;
  }
}

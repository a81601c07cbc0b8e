/*
 * Builds, frees and draws the stage of a match: one model node chosen by layout, a game camera
 * copied from that node's camera source, and the overlay. Set-up goes from the scene to the node,
 * from the node to the source and from the source to the camera, so a missing link means no new
 * camera. Teardown zeroes the same handles, and drawing needs both the shown flag and a camera.
 */
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/layers/view_globals.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_flow.h"
#include "port/game/world/match/match_mode.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"

namespace {

using namespace match_flow;

GuestGlobal<u8> g_camera_override("MatchCameraOverrideByte");

// The first entry of the instance's entry list, or 0.
u32 FirstEntry(u32 instance) { return InstanceEntries::First(instance); }

void DeleteCamera(MatchMode& m) {
  if (m.camera != 0u) {
    GuestVirtualCall<u32>(m.camera, 0, 1u);
    m.camera = 0;
  }
}

// The list is a run of byte indices closed by a value of kSlotListEnd or more. The loop bound ends
// the read after kOverlaySlotCount bytes if no end value turns up.
void EnableListed(ModeOverlay& overlay, u32 list, u8 value) {
  for (u32 i = 0; i < kOverlaySlotCount; ++i) {
    const u8 index = Load<u8>(list + i);
    if (index >= kSlotListEnd) {
      return;
    }
    overlay.slots[index].enabled = value;
  }
}

}  // namespace

u8& MatchCameraOverrideByte() { return g_camera_override.get(); }
u32 DefaultLayoutRecord() { return DefaultViewLayoutTable(); }

void MatchMode::SetUpStage(u32 mode) {
  MatchMode& m = At(mode);
  const u32 scene = m.stageScene;
  if (scene == 0) {
    return;
  }
  // When no node is made, the earlier source stays, and the camera below is still built from it.
  const u32 node = InstantiateByName(scene, m.altLayout != 0 ? kStageNameB : kStageNameA, StageInstanceName());
  if (node != 0) {
    ModelObject::At(node).next = m.stageNodes.models.value();
    m.stageNodes.models = node;
    m.cameraSource = FirstEntry(ModelObject::At(node).firstInstance);
  }
  if (m.cameraSource != 0u) {
    // A set-up that runs again would otherwise leak the camera it replaces.
    DeleteCamera(m);
    const u32 block = AllocateMemory(kGameCameraSize);
    m.camera = block != 0 ? GameCamera::Construct(block) : 0u;
    if (m.camera != 0u) {
      GameCamera::CopyView(m.camera, m.cameraSource);
    }
  }
  ModeOverlay::Load(&m.overlay, scene);
  // A negative slot number marks an absent side, whose slots are switched off.
  EnableListed(m.overlay, SideSlotsFirst(), m.firstSlot >= 0 ? 1 : 0);
  EnableListed(m.overlay, SideSlotsSecond(), m.secondSlot >= 0 ? 1 : 0);
  const bool clock = m.nodeSet != 0u && match_set::TimeLimit(m.nodeSet) > MatchZero();
  m.overlay.slots[kClockSlot].enabled = clock ? 1 : 0;
}

void MatchMode::TearDownStage(u32 mode) {
  MatchMode& m = At(mode);
  m.stageScene = 0;
  ObjectLists::DestroyAll(&m.stageNodes);
  ModeOverlay::Clear(&m.overlay);
  m.cameraSource = 0;
  DeleteCamera(m);
}

void MatchMode::DrawStage(u32 mode) {
  MatchMode& m = At(mode);
  if (m.stageShown == 0 || m.camera == 0u) {
    return;
  }
  const u32 camera = m.camera;
  if (MatchCameraOverrideByte() != 0) {
    if (ViewCount() == 0) {
      ViewCount() = 1;
    }
    ViewCamera(0) = camera;
    ViewSlots::RebuildCameraView(camera);
    if (ViewLayoutTable() == 0u) {
      ViewLayoutTable() = DefaultLayoutRecord();
    }
    CameraBase& c = *Translate<CameraBase>(camera);
    c.aspectRatio = ComputeViewAspect(0);
    // The aspect comes from the layout, so the table must be set first; the dirty flag makes the
    // slot's activation rebuild the projection.
    c.projectionDirty = 1;
    ActivateViewSlot(0);
  }
  ObjectLists::DrawAll(&m.stageNodes);
  ModeOverlay::Draw(&m.overlay);
}

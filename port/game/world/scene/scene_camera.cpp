#include "port/game/world/scene/scene_camera.h"

#include <array>

#include "kit/system/call_log.h"
#include "port/game/core/containers/engine_class_ops.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/generated/default/port_addresses.h"

namespace {

// The game camera's table: byte 16 is the update the game mode calls.
constexpr u32 kSlotCount = 8;
constexpr u32 kUpdateSlot = 16;

std::array<GuestClassEntry, kSlotCount> Entries() {
  std::array<GuestClassEntry, kSlotCount> e;
  e.fill(GUEST_CLASS_ADDRESS(orv::addr::kGameCameraNoOperation, "GameCamera::NoOperation"));
  e[0] = GUEST_CLASS_ENTRY(SceneCamera::DeletingDestructor);
  e[kUpdateSlot / 4] = GUEST_CLASS_ADDRESS(orv::addr::kGameCameraUpdate, "GameCamera::Update");
  return e;
}

const GuestClassTable<kSlotCount> g_scene_camera_class("SceneCamera class", Entries());

}  // namespace

u32 SceneCamera::ClassTable() { return g_scene_camera_class.address(); }

u32 SceneCamera::Construct(u32 memory) {
  tol::system::CallLog::Record("SceneCamera::Construct");
  tol::memory::Fill(memory, 0, kSize);
  Store<u32>(memory, ClassTable());
  return memory;
}

u32 SceneCamera::DeletingDestructor(u32 camera, u32 flags) { return FinishDeletingDestructor(camera, flags); }

void SceneCamera::SetFactors(u32 camera, const f32 factors[4]) {
  tol::system::CallLog::Record("SceneCamera::SetFactors");
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(camera + kFactorsOffset + 4 * i, factors[i]);
  }
}

void SceneCamera::ResetToStart(u32 /*camera*/) { tol::system::CallLog::Record("SceneCamera::ResetToStart"); }

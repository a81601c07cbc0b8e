/*
 * Runs the play component's set-up and teardown steps on a GameModeScene record, passing most of
 * them straight to that type. What it adds is the pair of render-target sets, which the component
 * owns through targetA and targetB, with 0 meaning no set. Creating a pair releases the old one
 * first, so the two steps can be repeated in any order.
 */
#include "port/game/core/play/play_component.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

GameModeScene& Component(u32 component) { return *Translate<GameModeScene>(component); }

// Takes the component's own field by reference so that it can zero it, which makes a second
// release do nothing. The surfaces go first, because they are reached through the record that is
// then freed.
void ReleaseSet(be<u32>& set) {
  if (set != 0u) {
    RenderTargetSet::ReleaseSurfaces(set);
    FreeMemory(set);
    set = 0;
  }
}

// One set: no multisampling, a depth surface created, bound, cleared and
// resolved, the default formats. The game-mode scene's off-screen targets
// are these sets too.
u32 CreateSet(u32 width, u32 height) {
  const u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Play component: no memory for a {}x{} render-target set", width, height);
    return 0;
  }
  return RenderTargetSet::Create(set, width, height, 0, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
}

}  // namespace

// guest 0x82477750: the game state makes its child 0x97BBDFFF with it.
void PlayComponent::Construct(u32 component) { GameModeScene::Construct(component); }
GUEST_FUNCTION(0x82477750, PlayComponent::Construct);

void PlayComponent::CreateRenderTargets(u32 component, u32 width, u32 height) {
  // Must come before the fields are overwritten, or the old sets would be lost without being
  // freed.
  ReleaseRenderTargets(component);
  GameModeScene& c = Component(component);
  c.targetsCreated = 1;
  c.targetFloat = game_mode::kNeutral;
  c.targetA = CreateSet(width, height);
  c.targetB = CreateSet(width, height);
}

void PlayComponent::ReleaseRenderTargets(u32 component) {
  GameModeScene& c = Component(component);
  ReleaseSet(c.targetA);
  ReleaseSet(c.targetB);
}

void PlayComponent::ResetForTeardown(u32 component) {
  // The content is released while the field still holds the buffer's address; ReleasePartBinder
  // then zeroes it.
  if (const u32 buffer = Component(component).partBinder; buffer != 0) {
    PlayBuffer::ReleaseContent(buffer);
  }
  GameModeScene::ReleasePartBinder(component);
}

void PlayComponent::AcquireSceneResource(u32 component) { GameModeScene::RequestScene(component); }

void PlayComponent::ReleaseSceneResource(u32 component) {
  if (const u32 name = GameModeScene::GetSceneName(component); name != 0) {
    ResourceManager::Release(FileSystemInstance(), name);
  }
}

void PlayComponent::BeginTeardown(u32 component) { GameModeScene::Abandon(component); }

void PlayBuffer::ReleaseContent(u32 /*buffer*/) {}

u32 FindKeyedRecord(u32 object, u32 key) {
  for (u32 i = 0; i < kKeyedRecordCount; ++i) {
    // Record 41, the last, starts at 12 + 41 * 20 = 832.
    const u32 record = object + kKeyedRecordsOffset + i * sizeof(KeyedRecord);
    if (Translate<KeyedRecord>(record)->key == key) {
      return record;
    }
  }
  return 0;
}

u32 GetFixedClassId() { return kPlayComponentClassId; }

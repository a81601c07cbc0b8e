#include "port/game/world/match/play_component.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

void ReleaseSet(be<u32>& set) {
  if (set != 0u) {
    RenderTargetSet::ReleaseSurfaces(set);
    FreeMemory(set);
    set = 0;
  }
}

// One set: no multisampling, a depth surface created, bound, cleared and
// resolved, the default formats.
u32 CreateSet(u32 width, u32 height) {
  const u32 set = AllocateMemory(kRenderTargetSetSize);
  if (set == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Match mode: no memory for a {}x{} render-target set", width, height);
    return 0;
  }
  return RenderTargetSet::Create(set, width, height, 0, 1, 1, 1, 1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
}

// The file layer is the resource manager the mode's files come from; without
// it, or without a name, there is nothing to ask.
void Acquire(u32 name, u32 kind) {
  if (const u32 layer = FileSystemInstance(); layer != 0 && name != 0) {
    ResourceManager::Acquire(layer, name, kind, 0);
  }
}

}  // namespace

// guest 0x82477750: the game state makes its child 0x97BBDFFF with it.
void MatchMode::Construct(u32 mode) {
  MatchMode& m = At(mode);
  // Everything starts zero: flag bytes, pointers, the sound, effect and
  // sprite tables and the slot record among them.
  std::memset(static_cast<void*>(&m), 0, sizeof(m));
  GameObject::Construct(mode);
  // The listener joins the global list at its head.
  m.eventSink.classTable = match_class::SinkTable();
  m.eventSink.nextListener = GameListenerListHead().value();
  GameListenerListHead() = m.eventSinkAddress();
  m.classTable = match_class::Table();
  m.stageMember.classTable = match_class::MemberBaseTable();
  m.stageMember.classTable = match_class::MemberTable();
  SlotRecord::Clear(&m.slotRecord);
  SideAimBlock::Construct(&m.firstAim);
  SideAimBlock::Construct(&m.secondAim);
  m.firstSlot = -1;
  m.secondSlot = -1;
  m.shake = MatchZero();
  m.furtherWord = -1;
  Acquire(game_mode::KindTwoResourceText(), 2);
  Acquire(game_mode::BoundResourceText(), 5);
  StartRumbleEffects(mode);
  ModeOverlay::Init(&m.overlay);
  ResetSides(mode, 0);
  ObjectLists::DestroyAll(&m.stageNodes);
  FinishSetUp(mode);
}
GUEST_FUNCTION(0x82477750, MatchMode::Construct);

// The construction's last step; nothing of the match is left to set up.
void MatchMode::FinishSetUp(u32 /*mode*/) {}

void MatchMode::CreateRenderTargets(u32 mode, u32 width, u32 height) {
  ReleaseRenderTargets(mode);
  MatchMode& m = At(mode);
  m.backgroundDirty = 1;
  m.targetFloat = MatchZero();
  m.frameTarget = CreateSet(width, height);
  m.backgroundTarget = CreateSet(width, height);
}

void MatchMode::ReleaseRenderTargets(u32 mode) {
  MatchMode& m = At(mode);
  ReleaseSet(m.frameTarget);
  ReleaseSet(m.backgroundTarget);
}

void MatchMode::ResetForTeardown(u32 mode) { ReleaseSprites(mode); }

void MatchMode::AcquireSceneResource(u32 mode) { Acquire(GetSceneName(mode), 1); }

void MatchMode::ReleaseSceneResource(u32 mode) {
  const u32 layer = FileSystemInstance();
  if (const u32 name = GetSceneName(mode); layer != 0 && name != 0) {
    ResourceManager::Release(layer, name);
  }
}

void MatchMode::BeginTeardown(u32 mode) { Abandon(mode); }

u32 FindKeyedRecord(u32 object, u32 key) {
  for (u32 i = 0; i < kKeyedRecordCount; ++i) {
    const u32 record = object + kKeyedRecordsOffset + i * sizeof(KeyedRecord);
    if (Translate<KeyedRecord>(record)->key == key) {
      return record;
    }
  }
  return 0;
}

u32 GetFixedClassId() { return kPlayComponentClassId; }

/*
 * Builds an empty race scene and holds the resets and lookups that prepare it for a track.
 * Construct comes first, since the others trust the chain heads and slots it clears. ResetObjects
 * destroys what the two chains hold, while ResetSlots only forgets racers, which stay in the pool.
 * ResetState indexes the chains by track section and LinkTargets joins objects by identifier, so
 * both need the chains already filled. Objects refer to each other by guest address, and 0 ends a
 * chain.
 */
#include "port/game/world/race/scene.h"

#include <array>
#include <cmath>
#include <cstring>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/system/motion_path/motion_path.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"

namespace {

// Four records of 28 words in one flat array: shape s of record r is at r * 28 + s, so record 2,
// shape 5 is word 61.
const GuestGlobal<std::array<be<u32>, kSceneModelRecordCount * kSceneModelRecordEntries>> g_model_records(
    "SceneModelRecords");

u32 KindOf(u32 object) { return GuestVirtualCall<u32>(object, scene_slot::kGetKind); }

u32 NextActive(u32 object) { return SceneObjectGroup::At(object).activeNext; }

// Forgets the ends only; objects still linked are neither changed nor freed.
void ClearChain(SceneChain& chain) {
  chain.head = 0;
  chain.tail = 0;
}

// The identifier-map entry whose value is the scene's model library.
constexpr u32 kSceneModelLibraryId = 0x2A54C9EA;

}  // namespace

be<u32>* SceneModelRecords() { return g_model_records.get().data(); }

// guest 0x824589B8
u32 Scene::Construct(u32 scene, u32 owner) {
  Scene& s = At(scene);
  const f32 c0 = SceneZero();
  // The pool words are read by the release in Destroy; a scene destroyed
  // without opening would otherwise free whatever the storage held there.
  for (be<u32>& pool : s.poolObjects) {
    pool = 0;
  }
  ClearChain(s.activeObjects);
  for (SceneChain& chain : s.freeObjects) {
    ClearChain(chain);
  }
  s.decidedFrames = 0;
  s.resultDelay = 0;
  s.frameCounter = 0;
  s.countdownCopy = 0;
  s.mode = 0;
  ClearChain(s.objectChain);
  ClearChain(s.activeChain);
  s.modelList = ObjectLists{};
  s.modelLibrary = 0;
  s.auxModelList = ObjectLists{};
  s.attachScale = SceneHalfExtent();
  s.introModel1 = 0;
  s.introModel2 = 0;
  s.introModel2P = 0;
  s.introLeadModel = 0;
  s.introClosingModel = 0;
  s.introClosingEntry = 0;
  s.introRunning = 0;
  s.introStarted = 0;
  SceneArea::Construct(scene + offsetof(Scene, area));
  s.owner = owner;
  s.camera = 0;
  s.loaderValue = 0;
  s.chaser = 0;
  s.markerModel = 0;
  s.altMode = 0;
  s.bytes71F0[0] = 0;
  s.bytes71F0[1] = 0;
  for (be<u32>& count : s.startCharges) {
    count = 0;
  }
  std::memset(s.objectSpans, 0, sizeof(s.objectSpans));
  std::memset(s.activeSpans, 0, sizeof(s.activeSpans));
  // The area's pointer back to its scene, written after the area's own construction.
  s.area.scene = scene;
  s.sectionIndex = 0;
  s.sectionCount = 0;
  s.twoPlayer = 0;
  s.raceDecided = 0;
  s.raceWon = 0;
  s.finishCountdown = c0;
  // If this allocation fails, the scene is still returned, with sceneCell 0.
  const u32 cell = AllocatorA().Allocate(4, 0);
  if (cell != 0) {
    Store<u32>(cell, 0);
    Store<u32>(cell, scene);
  } else {
    TOL_LOG_ERROR(SceneLogCategory(), "scene {:#x}: no memory for the scene cell; the scene cannot load", scene);
  }
  s.sceneCell = cell;
  ObjectLists::DestroyAll(&s.modelList);
  ObjectLists::DestroyAll(&s.auxModelList);
  for (be<f32>& v : s.attachOffset) {
    v = 0.0f;
  }
  // When the map has no such entry, modelLibrary keeps the 0 set above.
  if (const u32 library = GlobalIdMap::Find(kSceneModelLibraryId); library != 0) {
    s.modelLibrary = library;
  }
  s.bytes71F0[2] = 0;
  for (u32 k = 0; k < kSceneSlotCount; ++k) {
    s.slots[k] = 0;
    for (be<u32>& racer : s.variants[k]) {
      racer = 0;
    }
  }
  s.markerX = c0;
  const GuestVector4& normal = SceneNormalTimeVector();
  s.altModeParams[0] = normal.x;
  s.altModeParams[1] = normal.y;
  s.altModeParams[2] = normal.z;
  s.altModeParams[3] = normal.w;
  return scene;
}
GUEST_FUNCTION(0x824589B8, Scene::Construct);

// guest 0x82456600
void Scene::ResetSlots(u32 scene, u32 keep_players) {
  // Only the low byte counts, and only the value 1 keeps players: 0x101 keeps them, 2 does not.
  const bool keep = (keep_players & 0xFF) == 1;
  for (be<u32>& slot : At(scene).slots) {
    const u32 racer = slot;
    if (keep && racer != 0) {
      const u32 number = SceneSlotObject::PlayerNumber(racer);
      // Players are numbered 1 to 4. A computer racer has 0, so its slot is emptied even when
      // players are kept.
      if (number >= 1 && number <= 4) {
        continue;
      }
    }
    slot = 0;
  }
}
GUEST_FUNCTION(0x82456600, Scene::ResetSlots);

// guest 0x82456DE8
void Scene::ResetObjects(u32 scene) {
  Scene& s = At(scene);
  for (u32 object = s.objectChain.head; object != 0;) {
    SceneObject& o = SceneObject::At(object);
    // Read before the object is unlinked and destroyed, since the link lies in the object itself.
    const u32 next = o.next;
    SceneObject::DeleteAttachedModel(object);
    UnlinkObject(scene, object);
    GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    object = next;
  }
  // The same walk over the second chain, with its own link field and no attached model to delete
  // first.
  for (u32 object = s.activeChain.head; object != 0;) {
    const u32 next = SceneObjectGroup::At(object).activeNext;
    UnlinkActive(scene, object);
    GuestVirtualCall<u32>(object, scene_slot::kDestroy, 1u);
    object = next;
  }
}
GUEST_FUNCTION(0x82456DE8, Scene::ResetObjects);

// guest 0x82456880
void Scene::ResetState(u32 scene) {
  Scene& s = At(scene);
  tol::system::CallLog::Record("Scene::ResetState");
  // Fill needs null spans on entry, and a count of 0 or less returns below with the tables still
  // cleared.
  std::memset(s.objectSpans, 0, sizeof(s.objectSpans));
  std::memset(s.activeSpans, 0, sizeof(s.activeSpans));
  const f32 scaled = SceneFloat(kSceneTrackLength) * f32{SceneSectionScale()};
  // The count grows as the product falls below zero: -40.5 truncates to -40 and gives 43 sections,
  // while 3 or more gives none. The unsigned subtraction wraps where a signed one could overflow.
  s32 count = static_cast<s32>(3u - static_cast<u32>(TruncateToS32(scaled)));
  if (count > kSceneMaxSections) {
    // The tables hold 128 entries and the lookups read one past the count.
    TOL_LOG_WARN(SceneLogCategory(), "scene {:#x}: {} track sections, only {} are indexed", scene, count,
                 kSceneMaxSections);
    // The limit is 128 - 2 = 126; a count of 200 becomes 126, and sections from 126 on get no
    // span.
    count = kSceneMaxSections;
  }
  s.sectionCount = count;
  if (count <= 0) {
    return;
  }
  // One routine serves both chains; the last argument tells it where the next link lies in the
  // objects.
  scene_spans::Fill(s.objectSpans, count, s.objectChain.head, scene_spans::kChainANext);
  scene_spans::Fill(s.activeSpans, count, s.activeChain.head, scene_spans::kChainBNext);
}
GUEST_FUNCTION(0x82456880, Scene::ResetState);

// guest 0x82457338
void Scene::LinkTargets(u32 scene) {
  const Scene& s = At(scene);
  for (u32 object = s.activeChain.head; object != 0; object = NextActive(object)) {
    // The kind is checked first because only these objects may be read as a MotionPath.
    if (KindOf(object) != kSceneKindLinkShape) {
      continue;
    }
    // An identifier found in neither chain leaves the object unattached, without an error.
    if (const u32 target = FindObjectById(scene, MotionPath::At(object).targetId); target != 0) {
      MotionPath::Attach(object, target);
    }
  }
}
GUEST_FUNCTION(0x82457338, Scene::LinkTargets);

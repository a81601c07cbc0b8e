// Opening a race scene: its views and backdrop instance, the pool of forty
// racers, the scene file, the chaser and the finish marker; the players put
// on the start line at each load; the model of each loaded object.

#include <array>
#include <cmath>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/text/guest_text.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene/scene_log.h"
#include "port/game/world/scene/scene_object.h"

namespace {

// Placeholders for the image's values; a loaded image brings its own.
GuestGlobal<SceneOpeningConstants> g_constants("SceneOpeningConstants", SceneOpeningConstants{
                                                                            .quarterTurnScale = be<f32>(0.636619772f),
                                                                            .rounding = be<f32>(0.5f),
                                                                            .markerScale = be<f32>(1.0f),
                                                                        });
const GuestText kBackdropName("SceneBackdrop01");  // 15 characters
const GuestText kMarkerName("FinishMarker01");     // 14 characters
const GuestText kMarkerNode("FinishMarkerNode");
const GuestText kObjectNode("SceneObjectModel");
const GuestText kPlayerOneRacer("RacerPlayerOne");
const GuestText kPlayerTwoRacer("RacerPlayerTwo");
const GuestText kKindRacer0("RacerKind0");
const GuestText kKindRacer1("RacerKind1");
const GuestText kKindRacer2("RacerKind2");
const GuestText kKindRacer3("RacerKind3");
// Holds guest addresses of the names, indexed by a racer's kindIndex.
GuestGlobal<std::array<be<u32>, kSceneRacerKinds>> g_racer_names(
    "RacerNameTable",
    std::array<be<u32>, kSceneRacerKinds>{be<u32>(kKindRacer0.address()), be<u32>(kKindRacer1.address()),
                                          be<u32>(kKindRacer2.address()), be<u32>(kKindRacer3.address())});

// The lengths are passed to the name hash by hand, so a changed name needs its length changed with
// it.
constexpr u32 kBackdropNameLength = 15;
constexpr u32 kMarkerNameLength = 14;
constexpr u32 kRaceView = 0xDE599129;
constexpr u32 kSecondView = 0x1836F45B;
constexpr u32 kDefaultClip = 0xF7050A5B;
constexpr u32 kEndlessLoops = 0x7FFFFFFF;
// The colours do not follow the player number. This one goes to player one when alone, but to
// player two in a two-player race, where player one takes the other.
constexpr u32 kPlayerOneColour = 0xFFFF0000;
constexpr u32 kSecondPlayerOneColour = 0xFFFFFF00;
// A model flag: the transform stays as it is.
constexpr u32 kTransformLocked = 0x08;

// The model record of each quarter-turn remainder -3 .. 3.
constexpr std::array<u32, 7> kRecordOfRemainder = {0, 0, 1, 0, 3, 2, 1};

// The object's kind, asked through its class table; it is separate from the shape index that picks
// the model.
u32 ClassOf(u32 object) { return GuestVirtualCall<u32>(object, scene_slot::kGetKind); }

// The block must be non-zero and of the size kRacerKindSizes gives for the same kind;
// CreateVariants ensures both. Kind 0 takes the default branch.
u32 ConstructRacer(u32 kind, u32 block, u32 scene) {
  switch (kind) {
    case 1:
      return RacerKind1::Construct(block, scene);
    case 2:
      return RacerKind2::Construct(block, scene);
    case 3:
      return RacerKind3::Construct(block, scene);
    default:
      return Racer::Construct(block, scene);
  }
}

// Into play on its lane: player number, active and in-play bytes, then the
// racer's placement.
void PlaceRacer(u32 racer, u32 player_number, u32 lane_offset, u32 pad, u32 lane, u32 colour) {
  Racer& r = Racer::At(racer);
  r.playerNumber = player_number;
  r.base.drawn = 1;
  r.inPlay = 1;
  // GetStartOffset fills the first 8 bytes with x and y. The frame has to stay alive through the
  // virtual call, which receives its address.
  GuestStackFrame frame(16);
  GetStartOffset(frame.address(), lane_offset);
  // Both players drive kind-0 racers, so both share record 0 of that kind. The start offset and
  // the lane are separate arguments: player one of two uses offset row 6 on lane 0.
  GuestVirtualCall<void>(racer, racer_slot::kPlace, frame.address(), pad, lane, RacerTuningRecord(0, 0), colour);
}

}  // namespace

SceneOpeningConstants& TheSceneOpeningConstants() { return g_constants.get(); }
u32 SceneRacerNameTable() { return g_racer_names.address(); }
// Any index but 0 gives the second name; CreateVariants passes only 0 and 1.
u32 ScenePlayerRacerName(u32 index) { return index == 0 ? kPlayerOneRacer.address() : kPlayerTwoRacer.address(); }
u32 SceneBackdropName() { return kBackdropName.address(); }
u32 SceneMarkerName() { return kMarkerName.address(); }

// guest 0x8245A410
void Scene::OpenFront(u32 scene, u32 name) {
  Scene& s = At(scene);
  // Without a race view the current view stays as it was.
  if (RenderView::Find(kRaceView) != 0) {
    SetCurrentViewById(kRaceView);
  }
  const u32 second_view = RenderView::Find(kSecondView);
  if (s.modelLibrary != 0u) {
    const u32 id = HashNameLookup2(kBackdropName.address(), kBackdropNameLength, kNameSeed);
    const u32 instance = ObjectLists::AddInstanceByName(&s.modelList, s.modelLibrary, id, 0);
    if (second_view != 0) {
      RenderView::AddInstance(second_view, instance);
    }
  }
  // The pool has to be filled before the scene file is read, because the load puts the players on
  // the start line with racers taken from variants.
  CreateVariants(scene);
  CreateObjectPools(scene);
  if (s.sceneCell != 0u) {
    LoadFromFile(s.sceneCell, name);
  }
  // Made after the load, when the slots already hold the players' racers that it tracks. If memory
  // runs out the field is 0, which Restart and Destroy check for.
  const u32 chaser = AllocateMemory(sizeof(Chaser));
  s.chaser = chaser != 0 ? Chaser::Construct(chaser, scene) : 0u;

  const u32 marker_id = HashNameLookup2(kMarkerName.address(), kMarkerNameLength, kNameSeed);
  const u32 marker = InstantiateByName(s.modelLibrary, marker_id, kMarkerNode.address());
  if (marker != 0) {
    ModelObject& m = ModelObject::At(marker);
    // The marker goes to the head of the model list, and teardown destroys it through that list;
    // markerModel is only a second pointer to it.
    m.next = s.modelList.models;
    s.modelList.models = marker;
    const f32 scale = g_constants->markerScale;
    m.scale.x = scale;
    m.scale.y = scale;
    m.scale.z = scale;
    // The other flags are kept. The scale is written before the transform is locked.
    m.flags = (m.flags & ~model_flag::kShown) | kTransformLocked;
    if (m.firstInstance != 0u) {
      RenderInstance::Hide(m.firstInstance);
    }
  }
  s.markerModel = marker;
  // The same four fields that Restart clears, so a newly opened race also begins undecided.
  s.raceDecided = 0;
  s.finishCountdown = SceneZero();
  s.raceWon = 0;
  s.raceResult = 0;
  // A placed racer keeps the address of its tuning record, not a copy, so scaling after the load
  // still reaches the players.
  ScaleTuningTables();
}
GUEST_FUNCTION(0x8245A410, Scene::OpenFront);

void Scene::CreateVariants(u32 scene) {
  Scene& s = At(scene);
  const auto& names = g_racer_names.get();
  for (u32 slot = 0; slot < kSceneSlotCount; ++slot) {
    for (u32 kind = 0; kind < kSceneRacerKinds; ++kind) {
      const u32 block = AllocateMemory(kRacerKindSizes[kind]);
      const u32 racer = block != 0 ? ConstructRacer(kind, block, scene) : 0u;
      // A failed allocation is stored as 0, and the loop goes on to build the rest of the pool.
      // Readers of variants have to expect empty entries.
      s.variants[slot][kind] = racer;
      // A racer that found no memory has nothing to set up.
      if (racer == 0) {
        continue;
      }
      u32 name = 0;
      // Only rows 0 and 1 of kind 0 carry player names, which is why FindUnassignedVariant starts
      // at row 2 for that kind. Row 5 of kind 2 gets "RacerKind2".
      if (kind == 0 && slot < 2) {
        name = ScenePlayerRacerName(slot);
      } else {
        const u32 index = Racer::At(racer).kindIndex;
        // A kindIndex beyond the table gives name 0 instead of a read past its end.
        name = index < kSceneRacerKinds ? u32{names[index]} : 0u;
      }
      Racer::SetUpVariant(racer, name);
    }
  }
}

// guest 0x82456FA8
void Scene::SetUpPlayers(u32 scene) {
  Scene& s = At(scene);
  // Pad ids for players one and two; both stay 0 when there is no game or no game state.
  u32 p1 = 0;
  u32 p2 = 0;
  if (const u32 game = GameAppInstance(); game != 0) {
    if (const u32 state = Translate<GameApp>(game)->gameState; state != 0) {
      const GameStateObject& g = *Translate<GameStateObject>(state);
      p1 = g.pairZeroId;
      p2 = g.pairOneId;
    }
  }
  // A racer the pool could not build leaves its slot empty.
  if (s.twoPlayer == 0) {
    if (const u32 racer = s.variants[0][0]; racer != 0) {
      // Only the one-player path resets the racer before placing it.
      GuestVirtualCall<void>(racer, racer_slot::kReset);
      PlaceRacer(racer, 1, 0, p1, 0, kPlayerOneColour);
      s.slots[0] = racer;
    }
    return;
  }
  // The rows are crossed here: row 0 becomes player two in slot 1, starting at y 4 with the
  // default offsets, and row 1 becomes player one in slot 0, starting at y -12. Either can be
  // missing without stopping the other.
  if (const u32 a = s.variants[0][0]; a != 0) {
    PlaceRacer(a, 2, 1, p2, 1, kPlayerOneColour);
    s.slots[1] = a;
  }
  if (const u32 b = s.variants[1][0]; b != 0) {
    PlaceRacer(b, 1, 6, p1, 0, kSecondPlayerOneColour);
    s.slots[0] = b;
  }
}
GUEST_FUNCTION(0x82456FA8, Scene::SetUpPlayers);

// guest 0x82459AD0
void Scene::InstantiateObjects(u32 scene, u32 object) {
  if (object == 0) {
    return;
  }
  SceneObject& o = SceneObject::At(object);
  const SceneOpeningConstants& k = g_constants.get();
  const f32 h = k.rounding;
  // The scale is 2 / pi, so an angle in radians becomes a count of quarter turns.
  f32 v = f32{o.angle} * f32{k.quarterTurnScale};
  s32 n = TruncateToS32(v);
  // Rounds to the nearest count, with halves going away from zero: 1.9 truncates to 1, is 0.9 off,
  // becomes 2.4 and then 2, while 1.2 stays 1. Kind 5 skips this and keeps 1 for 1.9.
  if (!(std::fabs(v - static_cast<f32>(n)) < h) && ClassOf(object) != 5) {
    v = v > SceneZero() ? v + h : v - h;
    n = TruncateToS32(v);
  }
  // Division truncates toward zero, so the remainder keeps the sign of n and lies in -3 to 3;
  // adding 3 makes it a valid index. Counts -1 and 3 both reach record 1. The sign matters: -2
  // picks record 0, but 2 picks record 2.
  const s32 r = n - 4 * (n / 4);
  const u32 record = kRecordOfRemainder[static_cast<u32>(r + 3)];
  const u32 index = o.polygon.shapeId;
  // The records hold 28 entries; a loaded index past them names no model.
  if (index >= kSceneModelRecordEntries) {
    TOL_LOG_WARN(SceneLogCategory(), "scene object {:#x}: model index {} is past the {} model entries; no model",
                 object, index, kSceneModelRecordEntries);
    return;
  }
  // The records lie end to end, so record 3 with index 3 reads entry 3 * 28 + 3 = 87.
  const u32 id = SceneModelRecords()[record * kSceneModelRecordEntries + index];
  if (id == kSceneNoModel) {
    return;
  }
  const u32 model = InstantiateByName(At(scene).modelLibrary, id, kObjectNode.address());
  // Stored even when it is 0, so a failed instantiation leaves the object without a model.
  o.model = model;
  if (model == 0) {
    return;
  }
  ModelObject::UpdateAndShow(model);
  // A model without a component has no clip to start but is still shown.
  if (const u32 player = ModelObject::At(model).component; player != 0) {
    GuestVirtualCall<u32>(player, instance_group_slot::kPlay, kDefaultClip, SceneOne(), SceneZero(), kEndlessLoops,
                          SceneZero());
  }
  if (ClassOf(object) == kSceneKindScalable) {
    const f32 scale = o.scale;
    // Replaces the model's scale in all four components, unlike the marker, where w is left alone.
    ModelObject::At(model).scale = GuestVector4{scale, scale, scale, scale};
  }
  // Reached only with a model; each early return above leaves the orientation unapplied.
  SceneObject::ApplyOrientation(object);
}
GUEST_FUNCTION(0x82459AD0, Scene::InstantiateObjects);

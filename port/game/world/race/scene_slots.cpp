// The scene's slots of racers in play, its racer pool and intro models,
// and small operations of scene objects that class tables reach.

#include <array>

#include "kit/system/call_log.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/generated/default/port_addresses.h"

namespace {

bool InSlot(const Scene& s, u32 racer) {
  for (const be<u32>& slot : s.slots) {
    if (slot == racer) {
      return true;
    }
  }
  return false;
}

// The intro models in the order their broadcast and teardown visit them.
std::array<be<u32>*, 5> IntroModels(Scene& s) {
  return {&s.introLeadModel, &s.introModel1, &s.introModel2, &s.introModel2P, &s.introClosingModel};
}

// A record with a state word and a value: state 0 becomes 2 with the value
// cleared.
struct ArmedState {
  be<u32> state;
  be<f32> value;
};

// A record whose first word is an object and which keeps a flag byte after it.
struct FlaggedForward {
  be<u32> target;
  u8 flag;
};

u32 AnswerOne(u32 /*object*/) { return 1; }
void DoNothing(u32 /*object*/) {}

void ArmState(u32 object) {
  ArmedState& r = *Translate<ArmedState>(object);
  if (r.state == 0u) {
    r.state = 2;
    r.value = SceneZero();
  }
}

void ForwardFlagged(u32 object) {
  const FlaggedForward& r = *Translate<FlaggedForward>(object);
  if (r.flag != 0 && r.target != 0u) {
    GuestVirtualCall<void>(r.target, 0x04, 0u);
  }
}

}  // namespace

GUEST_FUNCTION(orv::addr::kSceneObjectAnswerOne, AnswerOne);
GUEST_FUNCTION(orv::addr::kSceneObjectDoNothing, DoNothing);
GUEST_FUNCTION(orv::addr::kSceneObjectArmState, ArmState);
GUEST_FUNCTION(orv::addr::kSceneObjectForwardFlagged, ForwardFlagged);

s32 Scene::FindFreeSlot(u32 scene) {
  const Scene& s = At(scene);
  for (u32 k = 0; k < kSceneSlotCount; ++k) {
    if (s.slots[k] == 0u) {
      return static_cast<s32>(k);
    }
  }
  return -1;
}

u32 Scene::HasSlotObject(u32 scene, u32 object) { return InSlot(At(scene), object) ? 1u : 0u; }

void Scene::SetSlot(u32 scene, u32 index, u32 object) {
  if (index < kSceneSlotCount) {
    At(scene).slots[index] = object;
  }
}

u32 Scene::GetSlot(u32 scene, u32 index) { return index < kSceneSlotCount ? u32{At(scene).slots[index]} : 0u; }

u32 Scene::FindRacerByPlayerNumber(u32 scene, u32 number) {
  for (const be<u32>& slot : At(scene).slots) {
    if (slot != 0u && SceneSlotObject::PlayerNumber(slot) == number) {
      return slot;
    }
  }
  return 0;
}

u32 Scene::FindUnassignedVariant(u32 scene, u32 kind) {
  if (kind >= kSceneRacerKinds) {
    return 0;
  }
  const Scene& s = At(scene);
  // Rows 0 and 1 of kind 0 hold the players' racers.
  for (u32 row = kind == 0 ? 2u : 0u; row < kSceneSlotCount; ++row) {
    const u32 racer = s.variants[row][kind];
    if (!InSlot(s, racer)) {
      return racer;
    }
  }
  return 0;
}

void Scene::GetAltModeParams(u32 out, u32 scene) {
  const Scene& s = At(scene);
  for (u32 i = 0; i < 4; ++i) {
    Store<f32>(out + 4 * i, s.altModeParams[i]);
  }
}

void Scene::SetCamera(u32 scene, u32 camera) {
  Scene& s = At(scene);
  s.camera = camera;
  s.area.word1C = camera;
}

u32 Scene::IsFrozen(u32 scene) { return At(scene).mode == 1 ? 1u : 0u; }

void Scene::BeginIntro(u32 scene) {
  Scene& s = At(scene);
  s.introRunning = 1;
  s.introStarted = 0;
}

void Scene::DeleteVariants(u32 scene) {
  const Scene& s = At(scene);
  for (const auto& row : s.variants) {
    for (const be<u32>& racer : row) {
      if (racer != 0u) {
        GuestVirtualCall<u32>(racer, racer_slot::kDestroy, 1u);
      }
    }
  }
}

void Scene::BroadcastToSubObjects(u32 scene, u32 vector) {
  Scene& s = At(scene);
  GuestStackFrame frame(16);
  const u32 copy = frame.address();
  std::array<f32, 4> v{};
  for (u32 i = 0; i < 4; ++i) {
    v[i] = Load<f32>(vector + 4 * i);
  }
  for (be<u32>* model : IntroModels(s)) {
    if (*model != 0u) {
      for (u32 i = 0; i < 4; ++i) {
        Store<f32>(copy + 4 * i, v[i]);
      }
      // A model's advance takes a flag word before the vector; the scene
      // passes 0.
      GuestVirtualCall<void>(*model, 0x04, 0u, copy);
    }
  }
  if (s.introClosingEntry != 0u) {
    for (u32 i = 0; i < 4; ++i) {
      Store<f32>(copy + 4 * i, v[i]);
    }
    GuestVirtualCall<void>(s.introClosingEntry, 0x1C, copy);
  }
}

void Scene::DeleteSubObjects(u32 scene) {
  Scene& s = At(scene);
  for (be<u32>* model : IntroModels(s)) {
    if (*model != 0u) {
      GuestVirtualCall<u32>(*model, 0, 1u);
    }
  }
  for (be<u32>* model : IntroModels(s)) {
    *model = 0;
  }
}

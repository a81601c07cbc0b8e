// The playfield's scene: the scene group and the board built from the
// playfield scene, the six model slots filled with their charge limits, and
// the three effect models, all left hidden until the playfield is shown.

#include <array>

#include "port/game/core/maps/static_maps.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/objects/model_instantiation.h"
#include "port/game/world/objects/model_object.h"

namespace {

// The group tags the slots' and the effect models' instances are named by.
struct Tag {
  char text[16];
};
const GuestGlobal<Tag> g_slot_tag("PlayfieldSlotGroupTag", Tag{"slot_model"});
const GuestGlobal<Tag> g_effect_tag("PlayfieldEffectGroupTag", Tag{"effect_model"});

// The level's slot limits, read by every scene build.
GuestGlobal<std::array<be<u32>, 3>> g_slot_limits("PlayfieldSlotLimits");

// The scene registered under the playfield's key. The map is only read: an
// entry inserted for a scene not yet registered would come first among
// equal keys and hide the scene once it is registered.
u32 PlayfieldScene() {
  const u32 entry = GlobalIdMap::Find(PlayfieldMode::kSceneKey);
  return entry != 0 ? Load<u32>(entry + offsetof(RegistrationEntry, object)) : 0u;
}

// The camera the main model's first render instance carries, or 0.
u32 SceneCameraOf(const BoardField& field) {
  const u32 model = field.modelA;
  if (model == 0) {
    return 0;
  }
  const u32 instance = ModelObject::At(model).firstInstance;
  if (instance == 0) {
    return 0;
  }
  const u32 cameras = RenderInstance::At(instance).cameras;
  return cameras != 0 ? Load<u32>(cameras) : 0u;
}

void Rebuild(u32 mode, u32 a, u32 b) {
  BoardField::Clear(BoardField::At(mode + PlayfieldMode::kSceneGroup));
  Board::Clear(mode + PlayfieldMode::kBoard);
  PlayfieldMode::BuildScene(mode, a, b);
}

}  // namespace

be<u32>& PlayfieldMode::SlotLimit(u32 index) { return g_slot_limits.get()[index]; }

// Another animator or none is left alone.
void PlayfieldMode::PlayTypedTrack(u32 model, u32 track, f32 value) {
  const u32 animator = ModelObject::At(model).component;
  if (animator != 0 && GuestVirtualCall<u32>(animator, animator_slot::kTypeHash) == kTrackAnimatorType) {
    ModelObject::PlayAnimation(model, track, value, 0.0f, 0, 0.0f);
  }
}

void ModelSlot::Destroy(u32 slot) { ObjectLists::DestroyAll(&At(slot).objects); }

void ModelSlot::Fill(u32 slot, u32 scene, u32 name_id, u32 limit) {
  ModelSlot& s = At(slot);
  s.limit = limit;
  s.count = 0;
  const u32 model = InstantiateByName(scene, name_id, g_slot_tag.address());
  if (model != 0) {
    ObjectChain::PushFront(s.objects.modelsHead(), model);
  }
  s.model = model;
  s.count = 0;
  s.flagA = 0;
  s.flagB = 0;
  s.locked = 1;
  s.value = 0.0f;
  if (model != 0) {
    PlayfieldMode::PlayTypedTrack(model, PlayfieldMode::kSlotTrack, 0.0f);
  }
}

void ModelSlot::SetVisible(u32 slot, u8 visible) {
  const u32 model = At(slot).model;
  if (model == 0) {
    return;
  }
  if (visible != 0) {
    ModelObject::UpdateAndShow(model);
  } else {
    ModelObject::Hide(model);
  }
}

void ModelSlot::Draw(u32 slot) { ObjectLists::DrawAll(&At(slot).objects); }

void ModelSlot::RefreshTrack(u32 slot) {
  const ModelSlot& s = At(slot);
  if (s.model != 0u) {
    PlayfieldMode::PlayTypedTrack(s.model, PlayfieldMode::kSlotTrack, s.value);
  }
}

void PlayfieldMode::RegisterCamera(u32 camera) { SetViewSlotCamera(camera, 0); }

void PlayfieldMode::BuildScene(u32 mode, u32 a, u32 b) {
  const u32 scene = PlayfieldScene();
  const u8 two_players = Load<u8>(mode + kTwoPlayers);
  BoardField* field = BoardField::At(mode + kSceneGroup);
  BoardField::Setup(field, scene, a, b, two_players);
  field->word160 = mode;
  // A missing scene leaves the board the definitions it had.
  Board::SetContext(mode + kBoard, scene, field->address());

  const u32 camera = SceneCameraOf(*field);
  Store<u32>(mode + kSceneCamera, camera);
  RegisterCamera(camera);

  for (u32 k = 3; k < 6; ++k) {
    ModelSlot::Fill(mode + kSlots + k * kSlotSize, scene, kTwoPlayerSlotNames[k], SlotLimit(k - 3));
  }
  const u32(&names)[6] = two_players != 0 ? kTwoPlayerSlotNames : kOnePlayerSlotNames;
  for (u32 k = 0; k < 3; ++k) {
    ModelSlot::Fill(mode + kSlots + k * kSlotSize, scene, names[k], SlotLimit(k));
  }

  ObjectLists& extra = *Translate<ObjectLists>(mode + kExtraModels);
  for (const u32 e : kEffectOrder) {
    const u32 model = InstantiateByName(scene, kEffectNames[e], g_effect_tag.address());
    if (model == 0) {
      continue;
    }
    ObjectChain::PushFront(extra.modelsHead(), model);
    Store<u32>(mode + kEffectObjects + 4 * e, model);
    ModelObject::Hide(model);
  }
  for (u32 k = 0; k < 6; ++k) {
    ModelSlot::SetVisible(mode + kSlots + k * kSlotSize, 0);
  }
  be<u32>* words = SceneWords();
  words[0] = 0;
  words[1] = 0;
}

void PlayfieldMode::RebuildSmall(u32 mode) { Rebuild(mode, 10, 8); }
void PlayfieldMode::RebuildLarge(u32 mode) { Rebuild(mode, 12, 10); }

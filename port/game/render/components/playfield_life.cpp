// The playfield mode's life: activation and deactivation as the game
// state's child, the frame's forwarded calls, showing and hiding the
// playfield, and the start of a match.

#include <array>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/layers/drawing_camera.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/ui/ui_layout.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

using P = PlayfieldMode;

// The state records the game data holds for the mode, at their place in
// the image, and the machine's name.
struct StateRecordTable {
  // BindStateMachine takes the table only while the first of these words is 1.
  be<u32> header[kStateRecordTableHeader / 4];
  StateRecord records[kMaxStateRecords];
};
// The struct is laid straight over the image's bytes, so any padding or change of size would shift
// the records away from their data.
static_assert(sizeof(StateRecordTable) == kStateRecordTableHeader + kMaxStateRecords * sizeof(StateRecord));
StateRecordTable& Table() { return *Translate<StateRecordTable>(P::kStateRecordTable); }
const GuestGlobal<std::array<char, 16>> g_machine_name("PlayfieldMachineName",
                                                       {'P', 'l', 'a', 'y', 'f', 'i', 'e', 'l', 'd', 0});
// The game's two view floats that ApplyViewFloats takes, and the byte the
// activation clears beside the hidden flag.
GuestGlobal<std::array<be<f32>, 2>> g_view_floats("PlayfieldViewFloats");
GuestGlobal<u8> g_override_selection("PlayfieldOverrideSelection");

u8& Byte(u32 mode, u32 offset) { return *Translate<u8>(mode + offset); }
// Goes through be<f32> because the mode's memory is big-endian; a plain f32 reference would read
// and write swapped bytes on a little-endian host.
be<f32>& Float(u32 mode, u32 offset) { return *Translate<be<f32>>(mode + offset); }
BoardField* Field(u32 mode) { return BoardField::At(mode + P::kSceneGroup); }
u32 SlotAddress(u32 mode, u32 slot) { return mode + P::kSlots + slot * P::kSlotSize; }
u32 Effect(u32 mode, u32 e) { return Load<u32>(mode + P::kEffectObjects + 4 * e); }
u32 ModeCamera(u32 mode) { return Load<u32>(mode + P::kCamera); }
bool TwoPlayers(u32 mode) { return Byte(mode, P::kTwoPlayers) != 0; }

// The pieces the playfield switches with it: kinds 0, 1 and 12.
void SetPiecesActive(u32 mode, u32 active) { Board::SetBeamDrawEnable(mode + P::kBoard, active); }

// The leave byte of the scene group.
void ClearLeaveByte(u32 mode) { Field(mode)->visible = 0; }

// Handles three slots in a row: 0 to 2 for `first` 0, and 3 to 5 for `first` 3. Slots without a
// model are skipped in the first pass only; RefreshTrack is called for all three.
void ShowSlots(u32 mode, u32 first) {
  for (u32 slot = first; slot < first + 3; ++slot) {
    if (const u32 model = ModelSlot::At(SlotAddress(mode, slot)).model; model != 0) {
      ModelObject::UpdateAndShow(model);
    }
  }
  for (u32 slot = first; slot < first + 3; ++slot) {
    ModelSlot::RefreshTrack(SlotAddress(mode, slot));
  }
}

// The side panels are entered into their canvas.
void EnablePanels() {
  for (const u32 id : P::kPanelIds) {
    // A panel that is not registered is passed over, and the others are still entered.
    if (const u32 panel = KeyedRegistry::Find(id); panel != 0) {
      GuestVirtualCall<void>(panel, ui_slot::kAddToCanvas, 1u);
    }
  }
}

}  // namespace

void PlayfieldMode::Initialise(u32 mode) {
  const u32 camera = AllocateMemory(kGameCameraSize);
  // A failed allocation leaves 0 here, which is why the other methods test the mode's camera
  // before they use it.
  Store<u32>(mode + kCamera, camera != 0 ? GameCamera::Construct(camera) : 0u);
  Byte(mode, kSlotRecordsAttached) = 1;
  // Without a setup the player bytes keep what they held. The second layer byte is likewise left
  // alone in a one-player game.
  if (const PlayerSetup* setup = CurrentPlayerSetup(); setup != nullptr) {
    Byte(mode, kTwoPlayers) = setup->twoPlayers;
    Byte(mode, kPlayerLayer) = static_cast<u8>(setup->playerOneController.value());
    if (setup->twoPlayers != 0) {
      Byte(mode, kPlayerLayer + 1) = static_cast<u8>(setup->playerTwoController.value());
    }
  }
  // Runs once the camera and the player bytes are in place, but before the hidden flag is cleared
  // and Running() is set.
  GuestVirtualCall<void>(mode, playfield_slot::kBegin);
  g_override_selection.get() = 0;
  Byte(mode, kHiddenFlag) = 0;
  Running() = 1;
}

u32 PlayfieldMode::BindStateMachine(u32 mode) {
  GameObject& o = GameObject::At(mode);
  const u32 table = kStateRecordTable;
  // With any other header word the object keeps the record table it already had, which may be 0.
  if (Table().header[0] == 1u) {
    o.recordTable = table;
  }
  // A mode without a table has no record area to point into.
  o.currentRecord = o.recordTable != 0u ? o.recordTable + kStateRecordTableHeader : 0u;
  o.component.owner = mode;
  StateMachineComponent::SetName(GameObject::ComponentOf(mode), g_machine_name.address());
  StateMachineComponent::DestroyChildren(GameObject::ComponentOf(mode));
  // The search comes last, after the record table, the owner and the name are set and the old
  // children are gone.
  return GameObject::FindRootStateRecord(mode, kFirstStateRecord);
}

// The mode's own state machine ticks before the parent is updated, and drawing follows both, so a
// frame shows the state reached in this update.
void PlayfieldMode::Update(u32 mode) {
  StateMachineComponent::Tick(GameObject::ComponentOf(mode));
  if (const u32 parent = GameObject::At(mode).parent; parent != 0) {
    GuestVirtualCall<void>(parent, playfield_slot::kUpdate);
  }
  Board::DrawSimple(mode + kBoard);
  ObjectLists::DrawAllSimple(&Field(mode)->lists);
  ObjectLists::DrawAllSimple(Translate<ObjectLists>(mode + kExtraModels));
}

void PlayfieldMode::ApplyVector(u32 mode, u32 vector) {
  // The object lists and the field receive a copy on the guest stack, while the board at the end
  // is given the caller's own address. A change made to the copy does not reach the board or the
  // caller.
  GuestStackFrame frame(sizeof(GuestVector4));
  *frame.as<GuestVector4>() = *Translate<GuestVector4>(vector);
  const u32 copy = frame.address();
  ObjectLists::BroadcastVector(Translate<ObjectLists>(mode + kExtraModels), copy);
  // The order is not numeric: in each group of three the last two slots are swapped.
  for (const u32 slot : {0u, 2u, 1u, 3u, 5u, 4u}) {
    ObjectLists::BroadcastVector(&ModelSlot::At(SlotAddress(mode, slot)).objects, copy);
  }
  BoardField::Advance(Field(mode), frame.as<GuestVector4>());
  Board::ApplyTransforms(mode + kBoard, vector);
}

void PlayfieldMode::ShowPlayfield(u32 mode) {
  ShowSlots(mode, 0);
  if (TwoPlayers(mode)) {
    ShowSlots(mode, 3);
    // The lookup takes the id by address, so the id is held in a big-endian variable and not
    // passed as a plain number.
    const be<u32> id(kTwoPlayerLayout);
    if (const u32 layout = FindUiLayoutById(&id); layout != 0) {
      UiLayout::BroadcastSlot11(layout);
    }
    EnablePanels();
    ResetTurn(mode);
  }
  // Takes back the suppression that DisablePieces sets.
  Byte(mode, kHiddenSuppress) = 0;
  BoardField::Start(Field(mode));
  SetPiecesActive(mode, 1);
  // The clock starts from the time limit as it stands now, so the level has to be loaded before
  // this. Only files from version 7 on write the limit; after an older file the previous value is
  // used.
  Float(mode, kShowClock) = TimeLimit().value();

  // The mode camera starts from the view of the camera that drew so far
  // and then draws itself.
  const u32 camera = ModeCamera(mode);
  if (const u32 active = GetActiveCamera(); active != 0) {
    CameraBase& a = *Translate<CameraBase>(active);
    // The planes are set on the camera that is still active, before its view is copied, and the
    // projection is marked as out of date because they changed.
    a.nearPlane = playfield::kShowNear;
    a.farPlane = playfield::kShowFar;
    a.projectionDirty = 1;
    // When the mode's camera is already the active one there is nothing to copy from.
    if (camera != 0 && camera != active) {
      GameCamera::CopyView(camera, active);
    }
  }
  RegisterCamera(camera);

  Byte(mode, kExtraModelsHidden) = 0;
  for (u32 e = 0; e < 3; ++e) {
    const u32 model = Effect(mode, e);
    if (model == 0) {
      continue;
    }
    // The transform is brought up to date before the model is flagged as shown and its instance
    // appears.
    ModelObject::UpdateTransform(model, kFullBlend);
    ModelObject& m = ModelObject::At(model);
    m.flags = m.flags | model_flag::kShown;
    if (m.firstInstance != 0u) {
      RenderInstance::Show(m.firstInstance);
    }
    ModelObject::UpdateInstances(model);
    PlayTypedTrack(model, kSlotTrack, playfield::kEffectShowValue);
  }
}

void PlayfieldMode::HidePlayfield(u32 mode) {
  BoardField::Finish(Field(mode));
  if (const u32 camera = ModeCamera(mode); camera != 0) {
    GameCamera::At(camera).panHold = 1;
  }
  // Goes through all six slots whatever the number of players; slots without a model are skipped.
  for (u32 slot = 0; slot < 6; ++slot) {
    const u32 model = ModelSlot::At(SlotAddress(mode, slot)).model;
    if (model == 0) {
      continue;
    }
    ModelObject& m = ModelObject::At(model);
    // Clears the shown flag and sets the snap flag in one write, leaving the model's other flags
    // as they were.
    m.flags = (m.flags & ~model_flag::kShown) | model_flag::kSnapPending;
    if (m.firstInstance != 0u) {
      RenderInstance::Hide(m.firstInstance);
    }
  }
  UnbindVibration(mode);
  Byte(mode, kExtraModelsHidden) = 1;
  // Unlike the slots' models, the effects are not hidden here. They play their track with the hide
  // value, and their shown flag stays set.
  for (u32 e = 0; e < 3; ++e) {
    if (const u32 model = Effect(mode, e); model != 0) {
      PlayTypedTrack(model, kSlotTrack, playfield::kEffectHideValue);
    }
  }
}

// Hands drawing back to the scene's camera first, then stops the pieces and the vibration, and
// only then calls the unload and render target slots.
void PlayfieldMode::Leave(u32 mode) {
  RegisterCamera(Load<u32>(mode + kSceneCamera));
  UnbindVibration(mode);
  ClearLeaveByte(mode);
  SetPiecesActive(mode, 0);
  if (const u32 main_model = Field(mode)->modelA; main_model != 0) {
    PlayTypedTrack(main_model, kLeaveTrack, playfield::kLeaveValue);
  }
  EndActiveHandle();
  GuestVirtualCall<void>(mode, playfield_slot::kUnload);
  GuestVirtualCall<void>(mode, playfield_slot::kReleaseRenderTarget);
  if (TwoPlayers(mode)) {
    // Set before the panel's turn is ended, so that EndPanelTurn already finds the byte at 1.
    Byte(mode, kTurnSoundMuted) = 1;
    EndPanelTurn(mode, Load<u32>(mode + kActivePlayer) & 0xFF);
  }
}

// Switches the pieces and sounds off but leaves the camera, the slot models and the effects alone,
// so it is less than a hide or a leave. The suppress byte stays set until ShowPlayfield clears it.
void PlayfieldMode::DisablePieces(u32 mode) {
  Byte(mode, kHiddenSuppress) = 1;
  ClearLeaveByte(mode);
  SetPiecesActive(mode, 0);
  GuestVirtualCall<void>(mode, playfield_slot::kStopSounds);
}

void PlayfieldMode::ApplyViewFloats(u32 mode) {
  const f32 a = g_view_floats.get()[0];
  const f32 b = g_view_floats.get()[1];
  const f32 c = playfield::kViewConstant;
  // The mode keeps its own copy of the three values, written even when there is no camera to
  // receive them.
  Float(mode, kViewFloatA) = a;
  Float(mode, kViewFloatB) = b;
  Float(mode, kViewFloatC) = c;
  if (const u32 camera = ModeCamera(mode); camera != 0) {
    GameCamera& g = GameCamera::At(camera);
    g.viewFloats[0] = a;
    g.viewFloats[1] = b;
    g.viewFloats[2] = c;
  }
}

void PlayfieldMode::StartMatch(u32 mode) {
  GameObject::SetRootState(mode, kGameObjectCleared);
  GameObject::SetRootFlag(mode, 0);
  // Without a player setup or a level name there is no level to load.
  if (const PlayerSetup* setup = CurrentPlayerSetup(); setup != nullptr && setup->defaultSceneName != 0u) {
    // A level that is refused or not found does not stop the start: the resets below run in either
    // case.
    LoadLevel(mode, setup->defaultSceneName);
  }
  // The turn and match state is reset after the load, so nothing the load leaves in these fields
  // carries into the match.
  Byte(mode, kMatchBytes) = 0;
  Byte(mode, kMatchBytes + 1) = 0;
  Store<u32>(mode + kActivePlayer, 0);
  Store<u32>(mode + kMatchWord, 0);
  Byte(mode, kMatchByte) = 0;
  Byte(mode, kTurnLocked) = 0;
  Byte(mode, kTurnSoundOn) = 0;
  Byte(mode, kTurnSoundMuted) = 0;
  Float(mode, kTurnClock) = 0.0f;
  Float(mode, kMatchFloat) = 0.0f;
  BoardField* field = Field(mode);
  FieldEffectSlot::SetActive(&field->slot1, 0);
  FieldEffectSlot::SetActive(&field->slot3, 0);
  FieldEffectSlot::SetActive(&field->slot2, 0);
}

// Gives a reference to the source value. A write through it reaches the mode and its camera only
// with the next ApplyViewFloats.
be<f32>& PlayfieldMode::ViewFloatSource(u32 index) { return g_view_floats.get()[index]; }
StateRecord* PlayfieldMode::StateRecords() { return Table().records; }
// Storing 1 here makes BindStateMachine accept the table.
be<u32>& PlayfieldMode::StateRecordTableWord() { return Table().header[0]; }

// The playfield mode's per-frame game logic, and the vector forwarder of
// the same code.

#include <array>
#include <cmath>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/components/playfield_state.h"
#include "port/game/render/components/state_machine_component.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/world/board/board_field.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"

namespace {

using P = PlayfieldMode;

// The port's values until the game's are known.
GuestGlobal<PlayfieldTickConstants> g_tick_constants("PlayfieldTickConstants",
                                                     PlayfieldTickConstants{be<f32>(5.0f), be<f32>(0.5f), be<f32>(0.9f),
                                                                            be<f32>(0.1f), be<f32>(0.05f)});

// The stick's two axes: logical inputs 10 (x) and 9 (y).
constexpr u32 kStickX = 10;
constexpr u32 kStickY = 9;
constexpr s32 kPlayfieldViewMode = 2;
// Charge slots 0, 2, 1, 3, 5, 4 charge in this order.
constexpr std::array<u32, 6> kChargeOrder = {0, 2, 1, 3, 5, 4};

// Returns a reference straight into the mode's memory, so an assignment to the result changes the
// mode itself.
u8& Byte(u32 mode, u32 offset) { return *Translate<u8>(mode + offset); }
// The big-endian wrapper converts on each read and write, which is why callers copy the value out
// with f32{...} before they calculate with it.
be<f32>& Float(u32 mode, u32 offset) { return *Translate<be<f32>>(mode + offset); }

// Looks at player 0's slot, also in a two-player game. The count is compared as signed, so a count
// with its top bit set is not ready.
bool Ready(u32 mode, u32 slot) {
  const ModelSlot& s = ModelSlot::At(P::Slot(mode, 0, slot));
  return s.locked == 0 && static_cast<s32>(s.count.value()) > 0;
}

// The controller is picked by the mode's kPlayerLayer byte, not by a player number. Without system
// services or an input manager the stick reads as centred.
f32 Stick(u32 mode, u32 input) {
  const u32 system = SystemServicesInstance();
  if (system == 0) {
    return 0.0f;
  }
  const InputManager* manager = Translate<SystemServicesBase>(system)->Manager();
  return manager != nullptr
             ? manager->GetChannelValue(static_cast<s32>(Byte(mode, P::kPlayerLayer)), static_cast<s32>(input))
             : 0.0f;
}

// A cursor coordinate's share of its board dimension, centred; a
// coordinate past the dimension counts as 0, and a dimension of 0 gives no
// share at all instead of a division by zero.
f32 CursorTerm(u8 value, u32 size, f32 gain, f32 half) {
  if (size == 0) {
    return 0.0f;
  }
  // With gain 0.7 and half 0.5, a value of 8 on a size of 8 gives 0.35, while 9 is taken as 0 and
  // gives -0.35.
  const u32 v = value <= size ? value : 0u;
  return gain * (static_cast<f32>(v) / static_cast<f32>(size) - half);
}

void KeepIdleTrack(u32 model) {
  if (model == 0) {
    return;
  }
  const u32 animator = ModelObject::At(model).component;
  // Just the low byte of the answer says busy: an answer of 0x100 counts as idle, and the track is
  // started again.
  if (animator == 0 || (GuestVirtualCall<u32>(animator, animator_slot::kIsBusy) & 0xFF) != 0) {
    return;
  }
  GuestVirtualCall<u32>(animator, animator_slot::kPlay, playfield::kIdleTrack, playfield::kIdleValue, 0.0f,
                        playfield::kIdleRepeat, 0.0f);
}

}  // namespace

PlayfieldTickConstants& GetPlayfieldTickConstants() { return g_tick_constants.get(); }

void PlayfieldMode::FrameTick(u32 mode) {
  const PlayfieldTickConstants& k = g_tick_constants.get();
  // Counted before the state machine runs, so a state's update already sees this frame's number.
  Store<u32>(mode + kFrameCount, Load<u32>(mode + kFrameCount) + 1);
  StateMachineComponent::Update(GameObject::ComponentOf(mode));

  const f32 show_clock = Float(mode, kShowClock);
  // Both ends of the window are open, so a clock at exactly 0 or exactly at the limit plays
  // nothing. The clock is tested before this frame's step is taken off further down.
  if (GameObject::At(mode).state == 0 && 0.0f < show_clock && show_clock < f32{k.showClockLimit} &&
      GameClock::HasElapsed(1) != 0) {
    PlayStateHandle(playfield::kShowClockHandle);
  }

  // Charging comes before the Ready reads below, so the indicators show the counts as this frame
  // leaves them.
  for (const u32 slot : kChargeOrder) {
    ModelSlot::UpdateCharge(mode + kSlots + slot * kSlotSize);
  }

  const bool two = Byte(mode, kTwoPlayers) != 0;
  BoardField& field = *BoardField::At(mode + kSceneGroup);
  const std::array<std::pair<u32, FieldEffectSlot*>, 3> indicators = {
      std::pair{2u, &field.slot1}, std::pair{1u, &field.slot3}, std::pair{0u, &field.slot2}};
  for (const auto& [slot, indicator] : indicators) {
    const bool ready = Ready(mode, slot);
    // One player's indicator follows its slot both ways. With two players it can only be switched
    // on here, so a lit one stays lit when the slot runs out.
    if (!two) {
      FieldEffectSlot::SetActive(indicator, ready ? 1 : 0);
    } else if (ready) {
      FieldEffectSlot::SetActive(indicator, 1);
    }
  }

  const f32 x = Stick(mode, kStickX);
  const f32 y = Stick(mode, kStickY);
  f32 tx = 0.0f;
  f32 ty = 0.0f;
  if (!two) {
    // The scene group's first size word counts the playfield's rows.
    const f32 half = GetPlayfieldStateConstants().half;
    // The size words are cut to their low byte, so 0x108 counts as 8.
    tx = CursorTerm(field.markerColumn[0], static_cast<u32>(field.columns & 0xFF), k.cursorGain, half);
    ty = CursorTerm(field.markerRow[0], static_cast<u32>(field.rows & 0xFF), k.cursorGain, half);
  }

  // Without a camera (its allocation failed) there is nothing to steer.
  if (const u32 camera = Load<u32>(mode + kCamera); camera != 0) {
    be<f32>& view = Float(mode, kViewFloatA);
    // Steps down by viewDecay and stops at 0: with a decay of 0.125, 0.2 becomes 0.075, and the
    // next step to -0.05 is raised to 0.
    if (f32{view} > 0.0f) {
      view = f32{view} - f32{k.viewDecay};
    }
    if (f32{view} < 0.0f) {
      view = 0.0f;
    }
    GameCamera& c = *Translate<GameCamera>(camera);
    c.viewFloats[0] = view;
    c.viewFloats[1] = 0.0f;
    c.viewFloats[2] = 0.0f;
    if (!two && c.panHold == 0) {
      // Each frame keeps a part of the old pan and adds a part of the input, so the pan glides
      // towards its target. With panKeep 0.93 and panGain 0.11, a steady input of 1 settles near
      // 0.11 / 0.07, about 1.57. The fused form rounds once; a separate multiply and add can
      // differ in the last bit.
      c.panX = std::fmaf(k.panKeep, c.panX, f32{k.panGain} * (tx + x));
      c.panY = std::fmaf(k.panKeep, c.panY, f32{k.panGain} * (ty + y));
    }
    c.viewMode = kPlayfieldViewMode;
  }

  if (Byte(mode, kExtraModelsHidden) == 0) {
    for (u32 i = 0; i < 3; ++i) {
      KeepIdleTrack(Load<u32>(mode + kEffectObjects + 4 * i));
    }
  }

  BoardField::Update(&field);
  // While the hidden flag is set the board and both clocks stand still, but the field and the
  // extra models are still updated.
  if (Byte(mode, kHiddenFlag) == 0) {
    Board::Update(mode + kBoard);
    if (two) {
      be<f32>& turn = Float(mode, kTurnClock);
      turn = f32{turn} - f32{GetFrameStep().frameValue};
      // The stop at exactly 0 matters: PlayfieldState::Play compares this clock with 0.0f to
      // switch the turn.
      if (f32{turn} < 0.0f) {
        turn = 0.0f;
      }
    }
    // Not held at 0, because PlayfieldState::Play takes a value below 0 as the end of the game.
    Float(mode, kShowClock) = f32{Float(mode, kShowClock)} - f32{GetFrameStep().frameValue};
  }
  ObjectChain::UpdateEnabled(Translate<ObjectLists>(mode + kExtraModels));
}

// Copies the four words as raw bits into a stack frame of this call. The receivers get the copy's
// address, which is good only until the call returns.
void ForwardBroadcastVector(u32 object, u32 vector) {
  GuestStackFrame copy(16);
  for (u32 i = 0; i < 16; i += 4) {
    Store<u32>(copy.address() + i, Load<u32>(vector + i));
  }
  ObjectLists::BroadcastVector(Translate<ObjectLists>(object), copy.address());
}

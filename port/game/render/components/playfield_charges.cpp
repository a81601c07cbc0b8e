// The playfield mode's charge slots and the two-player turn clock with its
// side panels.

#include "platform/crt/crt_random.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/components/object_sounds.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/render/layers/object_lists.h"
#include "port/game/world/objects/game_object.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// The panel's byte that holds back the clock while it is set.
constexpr u32 kPanelHold = offsetof(UiWidget, playing);
// The panels' class-table operations the turn clock calls.
constexpr u32 kPanelTurnSlot = 20;
constexpr u32 kPanelValueSlot = 28;

u8& Byte(u32 mode, u32 offset) { return *Translate<u8>(mode + offset); }
be<f32>& Float(u32 mode, u32 offset) { return *Translate<be<f32>>(mode + offset); }
u32 ActivePlayer(u32 mode) { return Load<u32>(mode + PlayfieldMode::kActivePlayer) & 0xFF; }

void AddCharge(u32 mode, u32 player, u32 index) {
  if (player <= 1) {
    ModelSlot::AddCharge(PlayfieldMode::Slot(mode, player, index));
  }
}

u32 GetCharges(u32 mode, u32 player, u32 index) {
  if (player > 1) {
    return 0;
  }
  const ModelSlot& s = ModelSlot::At(PlayfieldMode::Slot(mode, player, index));
  return s.locked == 0 ? s.count.value() : 0u;
}

void UseCharge(u32 mode, u32 player, u32 index) {
  if (player <= 1) {
    const u32 effect = Load<u32>(mode + PlayfieldMode::kEffectObjects + 4 * playfield::kUseEffect[index]);
    if (effect != 0) {
      // Without an animator the model has nothing to flash.
      ModelObject::PlayAnimation(effect, playfield::kFlashTrack, playfield::kFlashValue, 0.0f, 0, 0.0f);
    }
    ModelSlot::RemoveCharge(PlayfieldMode::Slot(mode, player, index));
  }
  const u32 channel = playfield::kUseChannels[index] + static_cast<u32>(crt::rand()) % 2;
  ObjectSounds::PlayNext(mode, channel, 0);
}

u32 Panel(u32 player) { return player <= 1 ? KeyedRegistry::Find(PlayfieldMode::kPanelIds[player]) : 0u; }

void PanelTurn(u32 player, const u32 (&args)[3]) {
  if (const u32 panel = Panel(player); panel != 0) {
    GuestVirtualCall<void>(panel, kPanelTurnSlot, args[0], args[1], args[2], 1u, 1u, 1u);
  }
}

}  // namespace

void ModelSlot::UpdateCharge(u32 slot) {
  ModelSlot& s = At(slot);
  if (s.flagB != 0 && s.locked != 0) {
    s.value = f32{s.value} + f32{GetFrameStep().frameValue};
    if (playfield::kChargePeriod < f32{s.value} &&
        static_cast<s32>(s.count.value()) < static_cast<s32>(s.limit.value())) {
      s.count = s.count + 1;
      s.value = 0.0f;
    }
    if (s.count == s.limit) {
      s.locked = 0;
    }
  }
  ShowCharges(slot, s.count);
  ObjectChain::UpdateEnabled(slot + offsetof(ModelSlot, objects));
}

void ModelSlot::ShowCharges(u32 slot, u32 value) {
  ModelSlot& s = At(slot);
  const u32 model = s.model;
  if (model == 0) {
    return;
  }
  if (s.flagA != 0 && ModelObject::IsAnimationBusy(model) == 0) {
    s.flagB = 1;
    s.flagA = 0;
  }
  if (s.flagB != 0 && ModelObject::At(model).component != 0u) {
    ModelObject::PlayAnimation(model, playfield::kChargeTrack, 0.0f, 0.0f, 0, 0.0f);
    const f32 length = ModelObject::GetAnimationLength(model);
    GameObject::SetTrackPosition(model, static_cast<f32>(static_cast<s32>(value)) * playfield::kChargeScale * length);
  }
}

void PlayfieldMode::AddCharge0(u32 mode, u32 player) { AddCharge(mode, player, 0); }
void PlayfieldMode::AddCharge1(u32 mode, u32 player) { AddCharge(mode, player, 1); }
void PlayfieldMode::AddCharge2(u32 mode, u32 player) { AddCharge(mode, player, 2); }
u32 PlayfieldMode::GetCharges0(u32 mode, u32 player) { return GetCharges(mode, player, 0); }
u32 PlayfieldMode::GetCharges1(u32 mode, u32 player) { return GetCharges(mode, player, 1); }
u32 PlayfieldMode::GetCharges2(u32 mode, u32 player) { return GetCharges(mode, player, 2); }
void PlayfieldMode::UseCharge0(u32 mode, u32 player) { UseCharge(mode, player, 0); }
void PlayfieldMode::UseCharge1(u32 mode, u32 player) { UseCharge(mode, player, 1); }
void PlayfieldMode::UseCharge2(u32 mode, u32 player) { UseCharge(mode, player, 2); }

u8 PlayfieldMode::GetPlayerLayer(u32 mode, u32 player) { return player <= 1 ? Byte(mode, kPlayerLayer + player) : 0; }

void PlayfieldMode::BeginPanelTurn(u32 /*mode*/, u32 player) { PanelTurn(player, playfield::kBeginTurnArgs); }
void PlayfieldMode::EndPanelTurn(u32 /*mode*/, u32 player) { PanelTurn(player, playfield::kEndTurnArgs); }

void PlayfieldMode::ResetTurn(u32 mode) {
  Byte(mode, kTurnSoundMuted) = 0;
  Byte(mode, kTurnLocked) = 0;
  Byte(mode, kTurnSoundOn) = 1;
  Float(mode, kTurnClock) = playfield::kTurnStart;
  if (const u32 panel = Panel(1); panel != 0) {
    const u32 h = NameId(playfield::kPanelName);
    GuestVirtualCall<void>(panel, kPanelValueSlot, h, h, 1u, playfield::kPanelValue);
  }
  BeginPanelTurn(mode, 0);
}

void PlayfieldMode::LockTurn(u32 mode) {
  if (Byte(mode, kTwoPlayers) != 0) {
    Byte(mode, kTurnLocked) = 1;
    Float(mode, kTurnClock) = playfield::kPlacementTime;
  }
}

void PlayfieldMode::ShowTurnClock(u32 mode, u32 player) {
  if (Byte(mode, kTurnSoundMuted) != 0) {
    return;
  }
  f32 v = f32{Float(mode, kTurnClock)} * playfield::kClockScale;
  v = v > playfield::kClockMaximum ? playfield::kClockMaximum : v;
  v = v < playfield::kClockMinimum ? playfield::kClockMinimum : v;
  const u32 panel = Panel(player);
  if (panel != 0 && Load<u8>(panel + kPanelHold) == 0) {
    GuestVirtualCall<void>(panel, kPanelValueSlot, playfield::kClockArgs[0], playfield::kClockArgs[1], 1u, v);
  }
}

void PlayfieldMode::TickTurn(u32 mode) {
  if (Byte(mode, kTwoPlayers) == 0) {
    return;
  }
  ShowTurnClock(mode, ActivePlayer(mode));
  if (f32{Float(mode, kTurnClock)} == 0.0f) {
    SwitchTurn(mode);
  }
}

void PlayfieldMode::SwitchTurn(u32 mode) {
  if (Byte(mode, kTwoPlayers) == 0 || Byte(mode, kTurnSoundMuted) != 0) {
    return;
  }
  const u32 old_player = ActivePlayer(mode);
  const u32 new_player = old_player == 0 ? 1u : 0u;
  Byte(mode, kTurnLocked) = 0;
  Store<u32>(mode + kActivePlayer, new_player);
  Float(mode, kTurnClock) = playfield::kTurnStart;
  EndPanelTurn(mode, old_player);
  BeginPanelTurn(mode, new_player);
  ObjectSounds::PlayCue(ObjectSounds::kTurnSwitchCue);
}

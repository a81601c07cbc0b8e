#pragma once

// Two pads in the input manager of a system object, and a running game
// whose game state names the playfield mode as its active child and plays
// the match on those pads: what the mode's vibration needs around it.

#include <utility>
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/match/game_mode_scene.h"

#include "testing/image_builder.h"

namespace pad_rig_test {

class PadRig {
 public:
  // Pads 0 and 1 in controller slots 0 and 1; the records are attached. A
  // system object and a game already published are used, else made; the
  // game state's active child becomes the mode when it has none.
  PadRig(orv::testing::ImageBuilder& image, u32 mode, bool two_players) : mode_(mode) {
    const u32 manager = image.Reserve(sizeof(InputManager));
    for (u32 p = 0; p < 2; ++p) {
      pads_[p] = image.Reserve(sizeof(InputController));
      Translate<InputManager>(manager)->controllers[p] = pads_[p];
    }
    if (SystemServicesInstance() == 0u) {
      SystemServicesInstance() = image.Reserve(sizeof(SystemServicesBase));
      made_system_ = true;
    }
    Translate<SystemServicesBase>(SystemServicesInstance())->inputManager = manager;
    if (GameAppInstance() == 0u) {
      const u32 game = image.Reserve(sizeof(GameApp));
      Translate<GameApp>(game)->gameState = image.Reserve(sizeof(GameStateObject));
      GameAppInstance() = game;
      made_game_ = true;
    }
    const u32 state = Translate<GameApp>(GameAppInstance())->gameState;
    if (Load<u32>(state + GameStateObject::kController) == 0) {
      Store<u32>(state + GameStateObject::kController, mode);
    }
    setup_ = Translate<PlayerSetup>(state + kPlayerSetupOffset);
    setup_->playerOneController = 0;
    setup_->playerTwoController = 1;
    setup_->twoPlayers = two_players ? 1 : 0;
    Store<u8>(mode + PlayfieldMode::kSlotRecordsAttached, 1);
  }
  ~PadRig() {
    Translate<SystemServicesBase>(SystemServicesInstance())->inputManager = 0;
    if (made_system_) {
      SystemServicesInstance() = 0;
    }
    if (made_game_) {
      GameAppInstance() = 0;
    }
  }
  PadRig(const PadRig&) = delete;
  PadRig& operator=(const PadRig&) = delete;

  PlayerSetup& setup() const { return *setup_; }
  // Vibration entry n of pad p.
  VibrationPair& Entry(u32 pad, u32 n) const { return Translate<InputController>(pads_[pad])->vibration[n]; }
  // The records entry n of pad p is bound to: {motor 0's, motor 1's}.
  std::pair<u32, u32> Bound(u32 pad, u32 n) const {
    return {Entry(pad, n).motors[0].envelope.value(), Entry(pad, n).motors[1].envelope.value()};
  }
  // What happened to the entries since Mark: nothing, a new binding, or a
  // fade-out of the binding that was there.
  enum Touch { kUntouched, kRebound, kFaded };
  void Mark() {
    for (u32 pad = 0; pad < 2; ++pad) {
      for (u32 n = 0; n < kVibrationPairCount; ++n) {
        Entry(pad, n).motors[0].position = kMarkedPosition;
        Entry(pad, n).motors[0].gain = kMarkedGain;
      }
    }
  }
  Touch TouchOf(u32 pad, u32 n) const {
    const VibrationBinding& b = Entry(pad, n).motors[0];
    if (b.position == kMarkedPosition) {
      return kUntouched;
    }
    return f32{b.gain} == kMarkedGain ? kFaded : kRebound;
  }
  // Slot n's pair as the mode binds it.
  std::pair<u32, u32> Records(u32 n) const {
    return {PlayfieldMode::VibrationRecord(mode_, n, 0), PlayfieldMode::VibrationRecord(mode_, n, 1)};
  }

 private:
  static constexpr u32 kMarkedPosition = 0x7A7A7A7A;
  static constexpr f32 kMarkedGain = 0.25f;
  u32 mode_;
  u32 pads_[2] = {};
  PlayerSetup* setup_ = nullptr;
  bool made_system_ = false;
  bool made_game_ = false;
};

}  // namespace pad_rig_test

#pragma once

// What the racer tests share: fresh guest memory with a scene, racers of
// each kind in it, node lists of named model definitions, animated model
// holders whose model has one render-instance part, and a recording stand-in
// for the holders' animation player.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "kit/system/call_log.h"
#include "kit/system/input_system.h"
#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/input/gamepad_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_file_test_support.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/render_instance.h"
#include "port/game/render/resources/registration_test_support.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/transition_state.h"
#include "port/game/world/animplayer/instance_group.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "port/game/world/scene_types/animated_model.h"
#include "testing/definition_list_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/instance_group_double.h"
#include "testing/scripted_pad_source.h"

namespace racer_test {

// The node a holder's model is made from.
inline constexpr u32 kHolderModelNode = 0x0C0FFEE1;
inline constexpr u32 kPartSize = 96;

// The calls of the log that start with `prefix`.
inline u32 Count(const tol::system::ScopedCallLog& log, const std::string& prefix) {
  const auto calls = log.calls();
  return static_cast<u32>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

class RacerFixture : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    Store<u32>(TransitionState::kRateSetting, 60);
    image_.WordAt(kSceneUnitRotation + 12, 0x3F800000);  // (0, 0, 0, 1)
    player_.emplace(InstanceGroupClassTable());
    scene_ = image_.Reserve(sizeof(Scene));
    list_ = NodeListOf({kHolderModelNode});
  }
  void TearDown() override {
    player_.reset();
    GuestTest::TearDown();
  }

  u32 Build(u32 kind, u32 identifier = 0) {
    const u32 block = AllocateMemory(kRacerKindSizes[kind]);
    u32 racer = 0;
    switch (kind) {
      case 1:
        racer = RacerKind1::Construct(block, scene_);
        break;
      case 2:
        racer = RacerKind2::Construct(block, scene_);
        break;
      case 3:
        racer = RacerKind3::Construct(block, scene_);
        break;
      default:
        racer = Racer::Construct(block, scene_);
        break;
    }
    Racer::At(racer).base.identifier = identifier;
    return racer;
  }

  // A node list of bound definitions named by the identifiers, its array in
  // an allocation as loaded lists are.
  u32 NodeListOf(std::initializer_list<u32> names) {
    const u32 array = AllocateMemory(4 * static_cast<u32>(names.size()));
    u32 i = 0;
    for (u32 name : names) {
      const u32 record = loaded_file_test::Zeroed(64);
      Store<u32>(record + NodeList::kRecordNameOffset, name);
      const u32 item = loaded_file_test::Zeroed(128);
      orv::testing::BindItem(item, loaded_file_test::Zeroed(orv::testing::kBindBlockSize), record);
      Store<u32>(array + 4 * i++, item);
    }
    return image_.Words({static_cast<u32>(names.size()), array});
  }

  // The node list registered under the group's identifier.
  void RegisterGroup(u32 group, u32 list) { registration_test::RegisterOneEntry(group, list); }

  // Gives the instance one part of its own definition; answers the part.
  u32 GivePart(u32 instance) {
    const u32 definition = image_.Reserve(64);
    Store<u32>(definition + kDefinitionPartCountOffset, 1);
    const u32 part = image_.Reserve(kPartSize);
    Store<u32>(instance + kRenderInstanceDefinitionOffset, definition);
    Store<u32>(instance + kRenderInstancePartTableOffset, image_.Words({part}));
    return part;
  }

  // A holder with a model in the given animation state, playing `animation`.
  u32 Holder(s32 state, u32 animation) {
    const u32 holder = AllocateMemory(sizeof(AnimatedModel));
    AnimatedModel::Construct(holder);
    EXPECT_EQ(AnimatedModel::AttachModel(holder, list_, kHolderModelNode, 0), 1u);
    part_ = GivePart(ModelObject::At(AnimatedModel::At(holder).model).firstInstance);
    AnimatedModel::At(holder).state = state;
    AnimatedModel::At(holder).animationId = animation;
    return holder;
  }
  static ModelObject& HolderModel(u32 holder) { return ModelObject::At(AnimatedModel::At(holder).model); }

  orv::testing::ImageBuilder image_;
  std::optional<orv::testing::InstanceGroupDouble> player_;
  u32 scene_ = 0;
  u32 list_ = 0;
  u32 part_ = 0;
};

// The racer fixture with the real input manager of the system object: one
// gamepad in each of the first four slots, and a running game whose state
// names controller 2 for player 1 and controller 3 for player 2.
class RacerInputFixture : public RacerFixture {
 protected:
  static constexpr s32 kPlayerOnePad = 2;
  static constexpr s32 kPlayerTwoPad = 3;
  static constexpr u32 kControllers = 4;

  void SetUp() override {
    RacerFixture::SetUp();
    auto source = std::make_unique<orv::testing::ScriptedPadSource>();
    input_system_ = std::make_unique<tol::input::InputSystem>(std::move(source));
    tol::input::SetCurrentInputSystem(input_system_.get());
    const u32 block = AllocateMemory(kInputManagerSize);
    manager_ = Translate<InputManager>(block);
    manager_->Construct();
    for (u32 i = 0; i < kControllers; ++i) {
      const u32 pad = AllocateMemory(kGamepadControllerSize);
      GamepadController::Construct(Translate<GamepadController>(pad), i);
      controllers_[i] = &Translate<GamepadController>(pad)->base;
      // The buffer the game reads, as the controller's first update picks it.
      controllers_[i]->SelectReadBuffer();
      manager_->controllers[i] = pad;
    }
    manager_->controllerCount = static_cast<s32>(kControllers);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    Translate<SystemServicesBase>(system)->inputManager = manager_->address();
    SystemServicesInstance() = system;
    const u32 state = image_.Reserve(sizeof(GameStateObject));
    Translate<GameStateObject>(state)->pairZeroId = kPlayerOnePad;
    Translate<GameStateObject>(state)->pairOneId = kPlayerTwoPad;
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;
  }
  void TearDown() override {
    SystemServicesInstance() = 0;
    GameAppInstance() = 0;
    SetGamepadExtendedDevice({});
    tol::input::SetCurrentInputSystem(nullptr);
    input_system_.reset();
    RacerFixture::TearDown();
  }

  // The controller of a player's effects.
  InputController& PadOf(u32 player) { return *controllers_[player == 1 ? kPlayerOnePad : kPlayerTwoPad]; }
  static bool Bound(const InputController& c, u32 entry) { return c.vibration[entry].motors[0].bound(); }

  std::unique_ptr<tol::input::InputSystem> input_system_;
  InputManager* manager_ = nullptr;
  InputController* controllers_[kControllers] = {};
};

}  // namespace racer_test

#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/actor_set.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace scene_mode_test {

// What the recording controllers and models see, in call order.
struct Event {
  enum Kind { kPlay, kLengthAsked, kTimeAsked, kStepped };
  Kind kind;
  u32 slot;
  u32 clip = 0;
  f32 speed = 0.0f;
  f32 paramB = 0.0f;
  u32 loops = 0;
  f32 paramC = 0.0f;
};
std::string Describe(const Event& e);

// A recording controller: what it answers when asked.
struct ControllerState {
  u32 slot = 0;
  u32 typeId = 0x8E729927;
  u8 busy = 0;
  f32 time = 0.0f;
  f32 length = 0.0f;
};

// Fresh guest memory holding a scene game mode with its cast and scene,
// recording models and controllers in the cast's slots, an intro camera,
// and the real input manager with one controller as the system object's.
class SceneModeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh fixture for the next row of a table.
  void Reset() {
    TearDown();
    SetUp();
  }

  // A shown model in a cast slot, with a recording controller unless asked
  // not to have one. Answers the model.
  u32 AddModel(u32 slot, bool with_controller = true);
  void FillCast(bool with_controller = true);
  ControllerState& Controller(u32 slot);
  u32 ControllerAddress(u32 slot) const;
  // Appends a track playing `clip` to the slot's controller; answers it.
  u32 AddTrack(u32 slot, u32 clip);
  // The float a frozen position goes to.
  f32 PositionTarget(u32 slot) const;

  // A slot object in scene slot `index`.
  u32 AddSlotObject(u32 index, u32 state, f32 meter, s32 count_a = 1, s32 count_b = 1, s32 count_c = 1,
                    u8 eligible = 1);

  // The requests seen so far; those to one slot.
  std::vector<Event> Plays() const;
  std::vector<Event> PlaysTo(u32 slot) const;
  std::vector<u32> SlotsPlayed() const;
  const std::vector<Event>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // The primary controller of the input manager, fed a state vector: the
  // channel's value goes to the live buffer and row 0 of the button flags
  // is updated from it, as the controller's frame update does.
  void FeedChannel(u32 channel, f32 value);
  void RemovePrimary();

  SceneGameMode& Mode() { return SceneGameMode::At(mode_); }
  ActorSet& Cast() { return ActorSet::At(cast_); }
  Scene& SceneRecord() { return Scene::At(scene_); }

  orv::testing::ImageBuilder image_;
  u32 mode_ = 0;
  u32 cast_ = 0;
  u32 scene_ = 0;
  u32 camera_ = 0;
  u32 manager_ = 0;
  u32 pad_ = 0;

 public:
  // Called by the recording class tables.
  static SceneModeTest* current;
  std::vector<Event> events_;
  std::map<u32, ControllerState> controllers_;
  std::map<u32, u32> model_slots_;

 private:
  u32 controller_table_ = 0;
  u32 model_table_ = 0;
  u32 track_tail_[kActorSlotCount] = {};
};

}  // namespace scene_mode_test

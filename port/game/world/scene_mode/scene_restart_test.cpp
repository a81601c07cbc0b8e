/*
 * Checks the mode's restart, the reset and signal passes over the scene's slot racers, and the
 * fixed clip on a model slot. Racers and sounds are fake objects whose class tables record virtual
 * calls, so a test can compare which object got which operation and in what order. The racer tests
 * fill a scene slot first, run the mode's method on the shared stage, then read back the guest
 * records. Starting values are mostly chosen to differ from the expected ones, so a step that did
 * not run shows up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/system/call_log.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/render/components/model_slot.h"
#include "port/game/render/instance/camera.h"
#include "port/game/world/board/game_camera.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/race/track_trigger.h"
#include "port/game/world/scene/scene_camera.h"
#include "port/game/world/scene/scene_object.h"
#include "port/game/world/scene_mode/scene_game_mode.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/game/world/scene_mode/scene_mode_test_support.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

namespace sm = scene_mode;
using orv::testing::RecordingClass;
using tol::system::ScopedCallLog;

// Adds recorded racers and sounds to the common stage. Two recorders are kept apart so that a
// racer's reset does not mix with the commands sent to sounds.
class SceneRestartTest : public scene_mode_test::SceneModeTest {
 protected:
  void SetUp() override {
    SceneModeTest::SetUp();
    racer_class_ = std::make_unique<RecordingClass>(image_);
    sound_class_ = std::make_unique<RecordingClass>(image_);
    sounds_ = std::make_unique<playable_test::PlayableObjects>(image_);
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, and before the base tears down the stage they were
    // built on.
    sounds_.reset();
    sound_class_.reset();
    racer_class_.reset();
    SceneModeTest::TearDown();
  }
  // A racer in the scene slot, of the scene, with the player number.
  u32 Racer(u32 slot, u32 player_number) {
    // The qualified name is needed because this method hides the type of the same name. With the
    // recorder's table in place, virtual calls on the racer are logged instead of running game
    // code.
    const u32 racer = image_.Object(racer_class_->table(), sizeof(::Racer));
    SceneObject::At(racer).scene = scene_;
    SceneSlotObject::PlayerNumber(racer) = player_number;
    SceneRecord().slots[slot] = racer;
    return racer;
  }
  // A sound instance in the registry that records the operations sent to it.
  u32 Sound(u32 identifier) {
    const u32 object = sounds_->Add(identifier, playable_test::kSingleType);
    // Replaces the table the playable was added with, so the registry still finds the object by
    // identifier but its operations land in the recorder.
    Store<u32>(object, sound_class_->table());
    return object;
  }
  // Pairs of object and operation in the order they were sent, so comparing the whole vector
  // checks the order as well as the contents.
  std::vector<std::pair<u32, u32>> SoundCommands() const {
    std::vector<std::pair<u32, u32>> out;
    for (const auto& call : sound_class_->calls()) {
      out.emplace_back(call.object, call.slot);
    }
    return out;
  }

  std::unique_ptr<RecordingClass> racer_class_;
  std::unique_ptr<RecordingClass> sound_class_;
  std::unique_ptr<playable_test::PlayableObjects> sounds_;
};

TEST_F(SceneRestartTest, ResetSlotObjectsHaltsRailSoundsAndLooksTheFirstUpTwice) {
  // Puts the registry in place; without this the rail sounds would be skipped.
  sounds_->Install();
  const u32 racer = Racer(3, 1);
  const u32 loop = Sound(0x100);
  const u32 start = Sound(0x101);
  const u32 end = Sound(0x102);
  SceneSlotObject::RailSound(racer, 0) = 0x100;
  SceneSlotObject::RailSound(racer, 1) = 0x101;
  SceneSlotObject::RailSound(racer, 2) = 0x102;
  std::vector<u32> slot_sounds;
  for (u32 k = 0; k < kRacerSoundSlots; ++k) {
    // Odd slots hold identifiers the registry does not know.
    SceneSlotObject::SoundSlotInstance(racer, k) = 0x200 + k;
    if (k % 2 == 0) {
      slot_sounds.push_back(Sound(0x200 + k));
    }
  }
  SceneSlotObject::RailSoundState(racer) = 3;
  SceneSlotObject::PrevOnRail(racer) = 1;
  // The pulse is reached from the racer through its scene to the owner, so without this link the
  // four mode values below would keep their old contents.
  SceneRecord().owner = mode_;
  Mode().introCameraPulse = 4.0f;
  Mode().pulseParamA = 5.0f;
  Mode().pulseParamB = 6.0f;
  Mode().introCameraPulseDecay = 7.0f;
  GameCamera::At(camera_).viewFloats[1] = 8.0f;

  SceneGameMode::ResetSlotObjects(mode_);
  // The first rail sound stands twice, and the rail commands come before those of the sound slots.
  // The odd slots add nothing, since their lookup fails.
  std::vector<std::pair<u32, u32>> expected = {
      {loop, sm::kSoundCommandA}, {start, sm::kSoundCommandA}, {loop, sm::kSoundCommandA}, {end, sm::kSoundCommandA}};
  for (u32 sound : slot_sounds) {
    expected.emplace_back(sound, sm::kSoundCommandB);
  }
  EXPECT_EQ(SoundCommands(), expected);
  EXPECT_EQ(u32{SceneSlotObject::RailSoundState(racer)}, 1u) << "the slot marker";
  EXPECT_EQ(SceneSlotObject::PrevOnRail(racer), 0) << "the slot latch";
  for (f32 v : {f32{Mode().introCameraPulse}, f32{Mode().pulseParamA}, f32{Mode().pulseParamB},
                f32{Mode().introCameraPulseDecay}, f32{GameCamera::At(camera_).viewFloats[0]},
                f32{GameCamera::At(camera_).viewFloats[1]}, f32{GameCamera::At(camera_).viewFloats[2]}}) {
    EXPECT_EQ(v, sm::kZero);
  }

  // Drops the commands of the reset, leaving just those of the signal pass to compare.
  sound_class_->Clear();
  SceneGameMode::SignalSlotObjects(mode_);
  expected.clear();
  for (u32 sound : slot_sounds) {
    expected.emplace_back(sound, sm::kSoundCommandC);
  }
  EXPECT_EQ(SoundCommands(), expected);
}

// The registry is not installed here, so no sound can be reached, yet the racer's own state and
// latch must still change.
TEST_F(SceneRestartTest, ResetSlotObjectsWithoutARegistryStillClearsTheRacer) {
  const u32 racer = Racer(0, 1);
  SceneSlotObject::RailSoundState(racer) = 0;
  SceneSlotObject::PrevOnRail(racer) = 1;
  SceneGameMode::ResetSlotObjects(mode_);
  SceneGameMode::SignalSlotObjects(mode_);
  EXPECT_EQ(u32{SceneSlotObject::RailSoundState(racer)}, 1u);
  EXPECT_EQ(SceneSlotObject::PrevOnRail(racer), 0);
  // Both calls have to return early; reaching the end of the test is the check.
  Mode().scene = 0;
  SceneGameMode::ResetSlotObjects(mode_);  // nothing without a scene
  SceneGameMode::SignalSlotObjects(mode_);
}

TEST_F(SceneRestartTest, RestartResetsTheSceneItsTimeLimitSlotsTriggersAndPlayCamera) {
  // Player number 1 marks a racer that keeps its slot through the restart, 0 one that loses it.
  const u32 player = Racer(0, 1);
  const u32 computer = Racer(4, 0);
  const u32 trigger = image_.Reserve(sizeof(TrackTrigger));
  TrackTrigger::Construct(trigger, scene_, 10, 0);
  TrackTrigger::At(trigger).fired = 1;
  // One trigger serves as head and tail, the shortest chain the flag clearing can walk.
  SceneRecord().objectChain.head = trigger;
  SceneRecord().objectChain.tail = trigger;
  SceneRecord().frameCounter = 55;
  SceneRecord().viewMode = 2;
  TickRate() = 60;
  // At 60 ticks a second, a delay of 1.0 becomes 60 frames in the scene, a value that comes from
  // Scene::Restart and not from the mode's own steps.
  SceneResultDelay() = 1.0f;
  sm::SceneOptionWord() = 90;
  const u32 play_camera = image_.Reserve(SceneCamera::kSize);
  SceneCamera::Construct(play_camera);
  SceneCamera::At(play_camera).mode = 2;
  SceneCamera::At(play_camera).base.eye[0] = 40.0f;
  Mode().playCamera = play_camera;
  Scene::SetCamera(scene_, play_camera);  // as entering the mode does
  Mode().playCameraSettingA = 12.5f;
  Mode().playCameraSettingB = -3.0f;

  // The camera's update copies the eye to the previous eye, so finding 3.5 there later proves that
  // the update ran.
  GameCamera::At(camera_).base.eye[0] = 3.5f;
  ScopedCallLog log;
  // Goes through the forwarder, which covers Restart as well.
  SceneGameMode::ForwardRestart(mode_);
  const Scene& s = SceneRecord();
  EXPECT_EQ(s32{s.resultDelay}, 60) << "the scene's own restart ran";
  EXPECT_EQ(u32{s.frameCounter}, 0u);
  EXPECT_EQ(u32{s.countdown}, 90u * 60u);
  EXPECT_EQ(u32{s.countdownCopy}, 90u * 60u);
  EXPECT_EQ(u32{s.slots[0]}, player) << "the player keeps the slot";
  EXPECT_EQ(u32{s.slots[4]}, 0u) << "the computer racer does not";
  EXPECT_EQ(TrackTrigger::At(trigger).fired, 0) << "the triggers are armed again";
  EXPECT_EQ(u32{SceneCamera::At(play_camera).mode}, 0u) << "the focus is reset";
  EXPECT_EQ(f32{SceneCamera::At(play_camera).base.eye[0]}, 0.0f) << "back at the start";
  std::vector<u32> reset;
  // The recorder keeps calls by object, so the computer racer's reset is still visible after its
  // slot was emptied.
  for (const auto& call : racer_class_->CallsTo(racer_slot::kReset)) {
    reset.push_back(call.object);
  }
  EXPECT_EQ(reset, (std::vector<u32>{player, computer})) << "every racer is reset before the slots are cleared";
  EXPECT_EQ(f32{SceneCamera::Distance(play_camera)}, 12.5f);
  EXPECT_EQ(f32{SceneCamera::EyeOffsetX(play_camera)}, -3.0f);
  const SceneCamera& c = SceneCamera::At(play_camera);
  EXPECT_EQ(f32{c.up[0]}, sm::kOne) << "view mode 2 aims along x";
  EXPECT_EQ(f32{c.up[1]}, sm::kZero);
  EXPECT_EQ(f32{c.up[2]}, sm::kZero);
  EXPECT_EQ(f32{GameCamera::At(camera_).previousEye[0]}, 3.5f)
      << "the camera parameters' reset updates the intro camera";
}

TEST_F(SceneRestartTest, RestartSkipsWhatTheStageLacks) {
  // 0xFFFFFFFF x 60 is 0x3BFFFFFFC4, whose low word 0xFFFFFFC4 is what the countdown holds.
  sm::SceneOptionWord() = 0xFFFFFFFF;
  Mode().playCamera = 0;
  SceneGameMode::Restart(mode_);
  EXPECT_EQ(u32{SceneRecord().countdown}, static_cast<u32>(static_cast<u64>(0xFFFFFFFFull * 60ull)))
      << "n x scale through 64 bits, the low word kept";
  // Now the scene and the intro camera are gone too, so each step has to skip itself; no value is
  // left to compare.
  Mode().scene = 0;
  Mode().introCamera = 0;
  SceneGameMode::Restart(mode_);
  SceneGameMode::UpdateCameraUp(mode_);
}

}  // namespace

namespace {

// Playing and marking are checked apart, since a model without a controller gets the mark but no
// play.
TEST_F(SceneRestartTest, TheFixedClipPlaysOnceOnASlotModelAndMarksTheSlotStarted) {
  struct Row {
    const char* what;
    bool model;
    bool controller;
    size_t plays;
    u8 started;
  };
  const Row rows[] = {
      {"model with a controller", true, true, 1, 1},
      {"model without a controller is started without playing", true, false, 0, 1},
      {"empty slot is left alone", false, false, 0, 0},
  };
  for (const Row& r : rows) {
    Reset();
    const u32 record = image_.Reserve(sizeof(ModelSlot));
    ModelSlot& slot = ModelSlot::At(record);
    // Distinct patterns in the neighbouring bytes reveal a write that hits the wrong flag.
    slot.flagB = 0x5A;
    slot.locked = 0xA5;
    if (r.model) {
      slot.model = AddModel(3, r.controller);
    }
    // Comes after the model is added, so that events from the setup can't be counted as plays.
    ClearEvents();
    ClipSlotRecord::PlayFixedClip(record);
    const std::vector<scene_mode_test::Event> plays = Plays();
    // Stops on a wrong count, because the checks below would otherwise look at the wrong event.
    ASSERT_EQ(plays.size(), r.plays) << r.what;
    if (!plays.empty()) {
      const scene_mode_test::Event& e = plays[0];
      EXPECT_EQ(e.clip, ClipSlotRecord::kFixedClipId) << r.what;
      EXPECT_EQ(e.speed, sm::kOne) << r.what;
      EXPECT_EQ(e.paramB, sm::kZero) << r.what;
      EXPECT_EQ(e.loops, sm::kPlayOnce) << r.what << ": played once, not looped";
      EXPECT_EQ(e.paramC, sm::kZero) << r.what;
    }
    EXPECT_EQ(slot.flagA, r.started) << r.what;
    EXPECT_EQ(slot.flagB, 0x5A) << r.what << ": the shown byte is not the started one";
    EXPECT_EQ(slot.locked, 0xA5) << r.what;
  }
}

}  // namespace

// The chaser: its making and reset, the start of the chase, catches and
// their cue, vibration and sounds, the chase sound's fade and the end of
// the track.

#include <gtest/gtest.h>

#include <random>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/frame_state/tick_words.h"
#include "port/game/core/input/input_controller.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/random/random.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/layers/frame_step.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/script/state/state_handles.h"
#include "port/game/sound/service/handle_object.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/objects/model_object.h"
#include "port/game/world/race/chaser.h"
#include "port/game/world/race/race_test_support.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/racer/racer.h"
#include "port/game/world/scene/scene_constants.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/scripted_playables.h"

namespace {

using orv::testing::ImageBuilder;
using orv::testing::RecordingClass;

constexpr f32 kStartX = 50.0f;
constexpr f32 kTrackLength = 1000.0f;
// A step of 0.5 keeps the expected products short and exact.
constexpr f32 kFrameStep = 0.5f;

// Sets up a real scene with its model library, a pad for player one and the game objects behind
// the cues. Racers and chaser are left to the tests, since the chaser copies the slots when it is
// made.
class ChaserTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    GlobalIdMap::Construct();
    // Length and height live at guest addresses, from which Update and PlaceModel read them.
    Store<f32>(kSceneTrackLength, kTrackLength);
    Store<f32>(kSceneTrackHeight, 0.0f);
    // The step by which the chaser's movement and the catch sound's rate are multiplied.
    SharedElapsedVector()[0] = kFrameStep;
    ChaserConstants& k = TheChaserConstants();
    k.startX = kStartX;
    // At speed 0 a test can put the chaser at an exact x and know that Update will not move it in
    // a one-player race.
    k.speed = 0.0f;  // the chaser stands still unless a case moves it
    k.nearCueDistance = 15.0f;
    k.maxLag = 60.0f;
    k.catchSoundRate = 4.0f;

    // The system object speaks English and holds the input manager with
    // player one's pad in slot 0.
    language_ = std::make_unique<RecordingClass>(image_);
    language_->Answer(system_slot::kGetLanguageId, state_sound::kEnglish);
    const u32 system = image_.Reserve(sizeof(SystemServicesBase));
    const u32 input = image_.Reserve(sizeof(InputManager));
    pad_ = image_.Reserve(sizeof(InputController));
    Translate<SystemServicesBase>(system)->classTable = language_->table();
    Translate<SystemServicesBase>(system)->inputManager = input;
    Translate<InputManager>(input)->controllers[0] = pad_;
    SystemServicesInstance() = system;
    const u32 state = image_.Reserve(GameStateObject::kSize);
    const u32 game = image_.Reserve(sizeof(GameApp));
    Translate<GameApp>(game)->gameState = state;
    GameAppInstance() = game;

    scene_ = AllocateMemory(sizeof(Scene));
    Scene::Construct(scene_, 0);
    S().modelLibrary = race_test::SceneModelLibrary(image_, {});
  }

  Scene& S() { return Scene::At(scene_); }
  Chaser& C() { return Chaser::At(chaser_); }
  // Call this before Make() if the chaser is to track the racer. A player number of 0 makes a
  // computer racer.
  u32 RacerAt(u32 slot, u32 player_number, f32 x) {
    const u32 racer = image_.Reserve(sizeof(Racer));
    Racer::At(racer).playerNumber = player_number;
    Racer::At(racer).base.x = x;
    S().slots[slot] = racer;
    return racer;
  }
  // The chaser made for the racers in the slots now.
  void Make() {
    chaser_ = AllocateMemory(sizeof(Chaser));
    Chaser::Construct(chaser_, scene_);
    S().chaser = chaser_;
  }

  ImageBuilder image_;
  std::unique_ptr<RecordingClass> language_;
  u32 pad_ = 0;
  u32 scene_ = 0;
  u32 chaser_ = 0;
};

TEST_F(ChaserTest, ConstructionMakesTheModelOnTheTrackAndTracksTheSlots) {
  const u32 one = RacerAt(0, 1, 0.0f);
  // Slot 1 is filled although this is a one-player race, so racer2 being 0 below shows that the
  // slot was ignored.
  RacerAt(1, 2, 0.0f);
  Make();
  EXPECT_EQ(u32{C().scene}, scene_);
  EXPECT_EQ(u32{C().racer1}, one);
  EXPECT_EQ(u32{C().racer2}, 0u) << "a one-player race tracks slot 0 only";
  EXPECT_EQ(f32{C().startX}, kStartX);
  EXPECT_EQ(C().running | C().caught | C().nearCuePlayed, 0);
  EXPECT_EQ(u32{C().soundState}, static_cast<u32>(ChaseSoundState::Silent));
  EXPECT_EQ(u32{C().sound}, 0u) << "no registry, no sound";
  ASSERT_NE(u32{C().model}, 0u);
  EXPECT_EQ(f32{ModelObject::At(C().model).position.x}, 0.0f);

  // Respawn reads the scene again, so the change to two players makes it pick up slot 1.
  S().twoPlayer = 1;
  Chaser::Respawn(chaser_);
  EXPECT_NE(u32{C().model}, 0u) << "a model again";
  EXPECT_EQ(u32{C().racer2}, S().slots[1]);
  Chaser::Release(chaser_);
  EXPECT_EQ(u32{C().model}, 0u);
}

TEST_F(ChaserTest, TheChaseStartsOnlyStrictlyPastTheStartLine) {
  // Exactly on the line, to test the strict comparison.
  const u32 one = RacerAt(0, 1, kStartX);
  Make();
  Chaser::Update(chaser_);
  EXPECT_EQ(C().running, 0) << "level with the start line";
  Racer::At(one).base.x = kStartX + 0.5f;
  Chaser::Update(chaser_);
  EXPECT_EQ(C().running, 1);
  EXPECT_EQ(u32{C().soundState}, static_cast<u32>(ChaseSoundState::Playing));

  // In a two-player race the second racer can start it too.
  S().twoPlayer = 1;
  const u32 two = RacerAt(1, 2, kStartX + 1.0f);
  // Racer one goes back behind the line, so just racer two can start this chase.
  Racer::At(one).base.x = 0.0f;
  Make();
  EXPECT_EQ(u32{C().racer2}, two);
  Chaser::Update(chaser_);
  EXPECT_EQ(C().running, 1);
}

TEST_F(ChaserTest, AFrozenSceneStopsTheChaser) {
  // Well past the start line, so the scene's mode is the one thing that holds the chaser back.
  RacerAt(0, 1, kStartX + 10.0f);
  Make();
  S().mode = 1;
  Chaser::Update(chaser_);
  EXPECT_EQ(C().running, 0);
}

TEST_F(ChaserTest, AHumanRacerBehindIsCaughtOnceLevelIsNot) {
  const u32 one = RacerAt(0, 1, kStartX + 10.0f);
  Make();
  C().nearCuePlayed = 1;  // the cue heard is the catch's
  Chaser::Update(chaser_);
  ASSERT_EQ(C().running, 1);
  // Equal positions are no catch: the racer's x must be below the chaser's.
  C().x = kStartX + 10.0f;  // level
  Chaser::Update(chaser_);
  EXPECT_EQ(C().caught, 0);
  EXPECT_EQ(u32{Racer::At(one).runState}, 0u);

  // One unit ahead of the racer, which is enough for a catch.
  C().x = kStartX + 11.0f;
  Racer& r = Racer::At(one);
  // A sound in full swing in another slot, to show that the catch fades it out while the catch's
  // own slot is started.
  r.soundSlots[2].state = static_cast<s32>(SoundSlotState::Full);
  RandomSeed(7);
  // A standard generator with the same seed predicts the cue. This works only if the catch draws
  // the first number after seeding, so an extra draw before it would break the test.
  std::mt19937 reference(7);
  const u32 expected_cue = (reference() & 1) != 0 ? kChaserCatchCueOdd : kChaserCatchCueEven;
  Chaser::Update(chaser_);
  EXPECT_EQ(C().caught, 1);
  EXPECT_EQ(u32{r.runState}, 2u) << "caught";
  EXPECT_EQ(u32{GetStateHandles().stateHandle}, expected_cue) << "the cue the seeded generator chose";
  const InputController& pad = *Translate<InputController>(pad_);
  EXPECT_EQ(u32{pad.vibration[kChaserCatchEffect].motors[0].envelope},
            tol::memory::HostToGuest(&r.vibrationEffects[kChaserCatchEffect].first))
      << "the catch's vibration on player one's pad";
  const SoundSlot& catch_slot = r.soundSlots[kChaserCatchSoundSlot];
  EXPECT_EQ(s32{catch_slot.state}, static_cast<s32>(SoundSlotState::StartRequested));
  // Frame step times the catch rate: 0.5 x 4 = 2.
  EXPECT_FLOAT_EQ(f32{catch_slot.rate}, kFrameStep * 4.0f);
  EXPECT_EQ(s32{r.soundSlots[2].state}, static_cast<s32>(SoundSlotState::FadingOut)) << "the racer's sounds fade";
  EXPECT_EQ(r.muted, 1);

  // Put back by hand, so that a second catch would show as a 2 again.
  r.runState = 0;
  Chaser::Update(chaser_);
  EXPECT_EQ(u32{r.runState}, 0u) << "one catch per chase";
}

TEST_F(ChaserTest, BothPlayersCanBeCaughtInOneFrameButNotComputerRacers) {
  S().twoPlayer = 1;
  const u32 one = RacerAt(0, 1, kStartX + 10.0f);
  // Player number 0: at the same x as racer one, so being a computer racer is the one reason it is
  // spared.
  const u32 two = RacerAt(1, 0, kStartX + 10.0f);
  Make();
  Chaser::Update(chaser_);
  // Ten units past both racers; the leader is not far enough ahead for the lag limit to move the
  // chaser.
  C().x = kStartX + 20.0f;
  Chaser::Update(chaser_);
  EXPECT_EQ(u32{Racer::At(one).runState}, 2u);
  EXPECT_EQ(u32{Racer::At(two).runState}, 0u) << "a computer racer is never caught";

  Racer::At(one).runState = 0;
  Racer::At(two).playerNumber = 2;
  // Without clearing this flag no further catch could happen, as it blocks the whole loop.
  C().caught = 0;
  Chaser::Update(chaser_);
  EXPECT_EQ(u32{Racer::At(one).runState}, 2u);
  EXPECT_EQ(u32{Racer::At(two).runState}, 2u) << "both in the same frame";
}

TEST_F(ChaserTest, MovesWithTheSceneTimeAndCatchesUpInATwoPlayerRace) {
  TheChaserConstants().speed = 10.0f;
  RacerAt(0, 1, kStartX + 100.0f);
  Make();
  // Half the scene's time, so the chaser covers 10 x 0.5 x 0.5 = 2.5 in one update.
  S().altModeParams[0] = 0.5f;
  Chaser::Update(chaser_);
  EXPECT_FLOAT_EQ(f32{C().x}, 10.0f * kFrameStep * 0.5f);

  S().twoPlayer = 1;
  // Racer two leads at 500, far beyond what the chaser can cover in one frame. It steps from 0 to
  // 2.5 and is then pulled up to 500 - 60 = 440.
  RacerAt(1, 2, 500.0f);
  Make();
  Chaser::Update(chaser_);
  EXPECT_FLOAT_EQ(f32{C().x}, 500.0f - 60.0f) << "never more than the maximum lag behind the leader";
  EXPECT_FLOAT_EQ(f32{ModelObject::At(C().model).position.x}, 440.0f) << "the model follows";
}

TEST_F(ChaserTest, TheChaseSoundFollowsTheGapAndFadesOutOverOneSecond) {
  playable_test::PlayableObjects sounds(image_);
  sounds.Install();
  constexpr u32 kSound = 0x51000001;
  const u32 object = sounds.Add(kSound, playable_test::kSingleType);
  ChaserConstants& k = TheChaserConstants();
  k.volumeSlope = 0.1f;
  k.chaseVolume = 1.0f;
  RacerAt(0, 1, kStartX + 5.5f);
  Make();
  // Set after Make(), which overwrites the field with what it finds for the chase sound's own
  // identifier.
  C().sound = kSound;
  C().x = kStartX;  // gap 5.5: v = 1 - (5.5 - 0.5) x 0.1 = 0.5
  Chaser::Update(chaser_);
  ASSERT_FALSE(sounds.calls().empty());
  // The volume is the last thing the update sends to the sound, so the final recorded call holds
  // it.
  EXPECT_EQ(sounds.calls().back(),
            (playable_test::Call{object, HandleObject::kSetLevelSlot, GainToAttenuationU16(0.5f)}));

  C().soundState = static_cast<u32>(ChaseSoundState::Fading);
  C().fadeTime = 0.0f;
  // Four frames of 0.25 make up the one-second fade; the first three must leave the state at
  // Fading.
  GetFrameStep().frameSeconds = 0.25f;
  for (u32 frame = 0; frame < 3; ++frame) {
    Chaser::Update(chaser_);
    EXPECT_EQ(u32{C().soundState}, static_cast<u32>(ChaseSoundState::Fading)) << "frame " << frame;
  }
  // After three frames the fade time is 0.75, so the gap's volume of 0.5 is multiplied by the
  // remaining 0.25, giving 0.125.
  EXPECT_EQ(sounds.calls().back(),
            (playable_test::Call{object, HandleObject::kSetLevelSlot, GainToAttenuationU16(0.5f * 0.25f)}));
  Chaser::Update(chaser_);
  EXPECT_EQ(u32{C().soundState}, static_cast<u32>(ChaseSoundState::Silent));
  EXPECT_EQ(f32{C().fadeTime}, 1.0f);
  bool stopped = false;
  // Searches the whole record instead of the last call, because the volume is set once more after
  // the stop in the same update.
  for (const auto& call : sounds.calls()) {
    stopped = stopped || (call.object == object && call.slot == HandleObject::kStopSlot);
  }
  EXPECT_TRUE(stopped) << "the sound is stopped at the end of the fade";
}

TEST_F(ChaserTest, TheChaserStopsAtTheEndOfTheTrack) {
  TheChaserConstants().speed = 10.0f;
  RacerAt(0, 1, kTrackLength + 100.0f);
  Make();
  // One unit before the end. With a scene factor of 1 the step is 10 x 0.5 = 5, which takes the
  // chaser to 1004, past the length of 1000.
  C().x = kTrackLength - 1.0f;
  // This single update both starts the chase, as the racer is past the start line, and ends it, so
  // the sound goes from Silent through Playing to Fading.
  Chaser::Update(chaser_);
  EXPECT_EQ(C().running, 0);
  EXPECT_EQ(u32{C().soundState}, static_cast<u32>(ChaseSoundState::Fading));
  EXPECT_EQ(f32{C().fadeTime}, 0.0f);
  Chaser::Reset(chaser_);
  EXPECT_EQ(f32{C().x}, 0.0f);
}

}  // namespace

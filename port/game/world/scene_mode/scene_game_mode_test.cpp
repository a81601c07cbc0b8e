/*
 * Checks the mode's record after construction and destruction, its class table, and the values it
 * hands to a scene. The first fixture constructs a mode in pre-filled guest memory, and its tests
 * then read the record, the global component list and the tuning records directly or call through
 * the table as the game state does. The second fixture needs no mode: it reserves a bare scene
 * record and checks the words that the count and timer setters store in it.
 */
#include "port/game/world/scene_mode/scene_game_mode.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "kit/system/call_log.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/state/game_state_object.h"
#include "port/game/world/race/scene.h"
#include "port/game/world/scene_mode/scene_mode_constants.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace a = orv::addr;

// Every test here starts with one constructed mode, so the write-once tuning records and the front
// of the component list already show the effects of that construction.
class SceneGameModeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    mode_ = image_.Reserve(SceneGameMode::kSize + 16);
    // The fill is non-zero so that a field expected to be 0 passes only if construction wrote it.
    // The 16 bytes past the record keep the pattern and reveal a write beyond its end.
    tol::memory::Fill(mode_, 0xEE, SceneGameMode::kSize + 16);
    SceneGameMode::Construct(mode_);
  }
  // Reads the table word at a byte offset, not at an entry index.
  u32 Slot(u32 offset) const { return Load<u32>(SceneGameMode::ClassTable() + offset); }

  orv::testing::ImageBuilder image_;
  u32 mode_ = 0;
};

TEST_F(SceneGameModeTest, ConstructionLeavesTheModeAtRestWithItsTargetAndComponent) {
  const SceneGameMode& m = SceneGameMode::At(mode_);
  EXPECT_EQ(u32{m.classTable}, SceneGameMode::ClassTable());
  EXPECT_EQ(u32{m.parent}, 0u);
  EXPECT_EQ(s32{m.rootState}, 2) << "the play steps wait until the state changes";
  EXPECT_EQ(s32{m.secondState}, 2);
  EXPECT_EQ(m.rootFlag, 0);
  for (u32 field : {u32{m.cameraNode}, u32{m.introCamera}, u32{m.playCamera}, u32{m.scene}, u32{m.actors},
                    u32{m.panelLayout}, u32{m.introFrame}, u32{m.introFrames}}) {
    EXPECT_EQ(field, 0u);
  }
  EXPECT_EQ(m.panelOpen, 0);
  // Compared with the live tuning value and not a literal, because construction takes the
  // smoothing from that shared float.
  EXPECT_EQ(f32{m.steerSmoothing}, f32{TuningFloat12()});
  EXPECT_EQ(f32{m.steerGain}, f32{scene_mode::SteerGainDefault()});
  EXPECT_EQ(f32{m.playCameraSettingA}, scene_mode::PlayCameraSettingDefault());
  EXPECT_EQ(f32{m.playCameraSettingB}, scene_mode::kZero);
  for (u32 i = 0; i < 10; ++i) {
    EXPECT_EQ(f32{m.slotValuesA[i]}, scene_mode::kOne);
    EXPECT_EQ(f32{m.slotValuesB[i]}, f32{scene_mode::SlotValueDefault()});
  }
  // An assertion that stops the test, since the next lines translate this address and read the
  // target set through it.
  ASSERT_NE(u32{m.renderTargets}, 0u);
  EXPECT_EQ(u32{Translate<RenderTargetSet>(m.renderTargets)->width}, 1024u);
  EXPECT_EQ(u32{Translate<RenderTargetSet>(m.renderTargets)->height}, 768u);
  const u32 component = mode_ + offsetof(SceneGameMode, stateComponent);
  // The list head holds the address of the component inside the mode, not of the mode itself.
  EXPECT_EQ(Load<u32>(StateMachineComponent::kListHead), component) << "linked at the front of the list";
  EXPECT_EQ(u32{m.stateComponent.classTable}, StateMachineComponent::BaseTable());
  EXPECT_EQ(Load<u32>(mode_ + SceneGameMode::kSize), 0xEEEEEEEEu) << "nothing past the 1232 bytes";
}

TEST_F(SceneGameModeTest, DestructionReleasesTheTargetAndUnlinksTheComponent) {
  const u32 component = mode_ + offsetof(SceneGameMode, stateComponent);
  ASSERT_EQ(Load<u32>(StateMachineComponent::kListHead), component);
  // The record is still read after this call, so the test depends on flags 0 leaving the memory in
  // place.
  EXPECT_EQ(SceneGameMode::DeletingDestructor(mode_, 0), mode_);
  EXPECT_EQ(u32{SceneGameMode::At(mode_).renderTargets}, 0u);
  EXPECT_NE(Load<u32>(StateMachineComponent::kListHead), component);
  // A second release must accept a target word of 0, the state destruction leaves behind.
  SceneGameMode::ReleaseRenderTargets(mode_);  // nothing left to release
}

TEST_F(SceneGameModeTest, TuningRecordsAreWrittenOncePerRun) {
  // Entry i of a record begins at stride x (i + 1).
  auto at = [](u32 record, u32 entry, u32 offset) {
    // Entry 0 starts one whole stride into the record. Entry 2 at offset 16, for example, lies at
    // the record's address plus 3 x stride plus 16.
    return SceneRenderParamRecord(record) + SceneRenderParamStride(record) * (entry + 1) + offset;
  };
  // Already 1, because the fixture's construction has written the records.
  EXPECT_EQ(RenderTuningOverride(), 1);
  EXPECT_EQ(Load<f32>(at(0, 0, 16)), Load<f32>(at(0, 0, 20))) << "offsets 16 and 20 take the same float";
  EXPECT_EQ(Load<f32>(at(3, 2, 16)), f32{TuningFloat12()}) << "entry 2 at +16 is the twelfth float";
  EXPECT_EQ(Load<f32>(at(1, 1, 56)), Load<f32>(at(2, 2, 56))) << "+56 is the fourth float everywhere";
  for (u32 e = 0; e < 3; ++e) {
    // The three entries of record 3 are expected to hold 8, 8 and 16 at offset 128, while record 1
    // must still read 0 there.
    EXPECT_EQ(Load<u32>(at(3, e, 128)), (std::array<u32, 3>{8, 8, 16}[e])) << "record D count, entry " << e;
    EXPECT_EQ(Load<u32>(at(1, e, 128)), 0u) << "only record D has the count";
  }
  EXPECT_EQ(Load<f32>(SceneRenderParamRecord(2) + 612), scene_mode::kOne);
  EXPECT_EQ(Load<u32>(SceneRenderParamRecord(0)), 0u) << "the stride before the first entry is not written";

  // The scene changes a record; a second mode does not write it back.
  Store<f32>(at(1, 0, 44), 123.0f);
  // The 123 was stored after the first mode's construction. If the second one wrote the records
  // again, the tuning value would replace it.
  const u32 second = image_.Reserve(SceneGameMode::kSize);
  SceneGameMode::Construct(second);
  EXPECT_EQ(Load<f32>(at(1, 0, 44)), 123.0f);
  // Construction linked this mode's component into the global list, so the mode is destroyed to
  // take it out again.
  SceneGameMode::DeletingDestructor(second, 0);
}

TEST_F(SceneGameModeTest, DrawFlagsAndResultReachTheRootOfTheParentChain) {
  SceneGameMode::SetDrawFlags(mode_);
  EXPECT_EQ(ModeMaterialFlag(), 1);
  EXPECT_EQ(WorldDrawFlag(), 0);

  SceneGameMode& m = SceneGameMode::At(mode_);
  // Every word the reset should clear first gets a non-zero value, so a skipped write shows up.
  // The root state needs no such step: construction left it at 2.
  m.rootFlag = 1;
  m.resultFlags[0] = 1;
  m.resultFlags[1] = 1;
  m.resultValue = 5.0f;
  SceneGameMode::ResetResult(mode_);
  EXPECT_EQ(s32{m.rootState}, 0) << "no parent: the mode's own word";
  EXPECT_EQ(m.rootFlag, 0);
  EXPECT_EQ(m.resultFlags[0] + m.resultFlags[1], 0);
  EXPECT_EQ(f32{m.resultValue}, scene_mode::kZero);

  // This root is reserved but not constructed, and only the words the test compares are set. The
  // walk up the chain has to end here, which relies on its parent word reading 0.
  const u32 root = image_.Reserve(SceneGameMode::kSize);
  SceneGameMode::At(root).rootState = 7;
  SceneGameMode::At(root).rootFlag = 1;
  m.parent = root;
  // 9 here and 7 at the root tell the two targets apart: the reset must turn the 7 into 0 and
  // leave the 9.
  m.rootState = 9;
  SceneGameMode::ResetResult(mode_);
  EXPECT_EQ(s32{SceneGameMode::At(root).rootState}, 0);
  EXPECT_EQ(SceneGameMode::At(root).rootFlag, 0);
  EXPECT_EQ(s32{m.rootState}, 9) << "with a parent the mode's own word stays";
}

TEST_F(SceneGameModeTest, ControllerInterfaceSitsWhereTheGameStateCallsIt) {
  // Pairs an offset the caller uses with the address expected there. The label only names the row
  // in a failure message.
  struct Row {
    u32 offset;
    u32 address;
    const char* what;
  };
  for (Row r : {Row{child_slot::kAttached, a::kSceneGameModeEnter, "Enter"},
                Row{child_slot::kDetached, a::kSceneGameModeLeave, "Leave"},
                Row{child_slot::kIdlePrepare, a::kSceneGameModeEmptyOperationA, "first idle query"},
                Row{child_slot::kIdleQuery, a::kSceneGameModeAnswerIdle, "second idle query"},
                Row{child_slot::kIdentifier, a::kSceneGameModeGetId, "GetId"},
                Row{child_slot::kUpdateWithVector, a::kSceneGameModeStepWorld, "first forwarded operation"},
                Row{child_slot::kUpdate, a::kSceneGameModeStepPlay, "per-frame update"},
                Row{child_slot::kSceneDraw, a::kSceneGameModeRender, "Render"},
                Row{child_slot::kFrameDraw, a::kSceneGameModeDrawActors, "third forwarded operation"},
                Row{child_slot::kDetachNotice, a::kSceneGameModeEmptyOperationC, "leave notice"},
                Row{scene_mode_slot::kOnIntroPassed, a::kSceneGameModeOnIntroPassed, "OnIntroPassed"},
                Row{scene_mode_slot::kOnResetStarting, a::kSceneGameModeOnResetStarting, "OnResetStarting"},
                Row{scene_mode_slot::kStartIntro, a::kSceneGameModeStartIntro, "StartIntro"},
                Row{scene_mode_slot::kStepIntro, a::kSceneGameModeStepIntro, "StepIntro"}}) {
    EXPECT_EQ(Slot(r.offset), r.address) << r.what << " at +" << r.offset;
  }
  // The loop covers offsets 0 to 140, that is 36 words. A table position added without an entry
  // would read 0 and fail here.
  for (u32 offset = 0; offset < scene_mode_slot::kCount * 4; offset += 4) {
    EXPECT_NE(Slot(offset), 0u) << "every position up to the leave notice is filled: +" << offset;
  }
}

// Runs one whole life of the mode through virtual calls alone: attach, update, draw, notice,
// detach, destroy. The order matters, since the update and the draw work on what attaching built.
TEST_F(SceneGameModeTest, TheGameStateReachesTheModeThroughItsTable) {
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kIdentifier), SceneGameMode::kIdentifier);
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kIdleQuery), 0u) << "idle";
  GlobalIdMap::Construct();  // start-up's, for the scene entering makes
  tol::system::ScopedCallLog log;
  GuestVirtualCall<void>(mode_, child_slot::kAttached);
  GuestVirtualCall<void>(mode_, child_slot::kUpdate);
  GuestVirtualCall<void>(mode_, child_slot::kSceneDraw);
  GuestVirtualCall<void>(mode_, child_slot::kDetachNotice);
  GuestVirtualCall<void>(mode_, child_slot::kDetached);
  // The log is filtered to this one name, so whatever else the calls record does not affect the
  // result. The list would be non-empty if the notice were bound to a recording body.
  EXPECT_TRUE(log.Only({"SceneGameMode::EmptyOperationC"}).empty()) << "the leave notice has an empty body";
  EXPECT_EQ(u32{SceneGameMode::At(mode_).scene}, 0u) << "leaving took the scene down";
  // Comes last because the mode must not be used once it is destroyed. The call returns the mode's
  // own address.
  EXPECT_EQ(GuestVirtualCall<u32>(mode_, child_slot::kDeletingDestructor, 0u), mode_);
}

}  // namespace

namespace {

// The scene is only reserved, not constructed, which is enough because the setters store plain
// words into it.
class SceneOwnerValuesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    scene_ = image_.Reserve(sizeof(Scene));
  }
  // Copies the three count words into a native array, so that a row can be compared in one
  // expectation.
  std::array<u32, 3> Counts() const {
    const Scene& s = Scene::At(scene_);
    return {s.startCharges[0], s.startCharges[1], s.startCharges[2]};
  }
  orv::testing::ImageBuilder image_;
  u32 scene_ = 0;
};

TEST_F(SceneOwnerValuesTest, CountWordsFollowTheHighestOptionLevelUnlessTheSecondLayerIsSet) {
  struct Row {
    u8 second_layer;
    u32 flags;
    std::array<u32, 3> counts;
  };
  // The highest of the three low bits wins: 0x5 gives 5 and 0x3 gives 4. Bits above them count for
  // nothing, so 0xF8 gives the same 2, 2, 0 as no flags, and so does a set second layer whatever
  // the level.
  const Row rows[] = {
      {0, 0x0, {2, 2, 0}}, {0, 0x1, {3, 3, 3}},  {0, 0x2, {4, 4, 4}}, {0, 0x4, {5, 5, 5}}, {0, 0x5, {5, 5, 5}},
      {0, 0x3, {4, 4, 4}}, {0, 0xF8, {2, 2, 0}}, {1, 0x4, {2, 2, 0}}, {1, 0x1, {2, 2, 0}},
  };
  for (const Row& r : rows) {
    SceneGameMode::SetSceneCounts(scene_, r.second_layer, r.flags);
    EXPECT_EQ(Counts(), r.counts) << "second layer " << int{r.second_layer} << ", flags " << r.flags;
    EXPECT_EQ(Scene::At(scene_).twoPlayer, r.second_layer);
  }
}

TEST_F(SceneOwnerValuesTest, TimerWordsAreTheOptionWordTimesTheScalesSaturating) {
  struct Row {
    u32 n;
    u32 a;
    u32 b;
  };
  // Repeats the scaling in double precision, truncates to 64 bits and keeps the low 32. This holds
  // only for finite, non-negative products; converting a negative, infinite or NaN value to u64 is
  // undefined in C++, so those cases below compare with fixed results.
  const auto scale = [](u32 n, f32 s) { return static_cast<u32>(static_cast<u64>(static_cast<f64>(n) * s)); };
  const Row rows[] = {
      {0, 0, 0},
      {3, scale(3, scene_mode::kSceneTimerScaleA), scale(3, scene_mode::kSceneTimerScaleB)},
      // Past 2^31 the low 32 bits of the 64-bit result are kept.
      {0xFFFFFFFF, scale(0xFFFFFFFF, scene_mode::kSceneTimerScaleA), scale(0xFFFFFFFF, scene_mode::kSceneTimerScaleB)},
  };
  for (const Row& r : rows) {
    Scene& s = Scene::At(scene_);
    // Non-zero values first, to prove that setting the timers also clears both counters.
    s.decidedFrames = 7;
    s.frameCounter = 9;
    SceneGameMode::SetSceneTimers(scene_, r.n);
    EXPECT_EQ(u32{s.countdown}, r.a) << r.n;
    EXPECT_EQ(u32{s.countdownCopy}, r.a) << r.n;
    // These two words are signed, so they are cast back to compare the same 32 bits with the
    // unsigned expectation.
    EXPECT_EQ(static_cast<u32>(s32{s.resultDelayCopy}), r.b) << r.n;
    EXPECT_EQ(static_cast<u32>(s32{s.resultDelay}), r.b) << r.n;
    EXPECT_EQ(s32{s.decidedFrames}, 0);
    EXPECT_EQ(u32{s.frameCounter}, 0u);
  }
  // -5 as a 64-bit integer has the low word 0xFFFFFFFB.
  EXPECT_EQ(SceneGameMode::ScaledFrames(5, -1.0f), static_cast<u32>(-5)) << "toward zero, low bits kept";
  EXPECT_EQ(SceneGameMode::ScaledFrames(1, std::numeric_limits<f32>::infinity()), 0xFFFFFFFFu)
      << "saturates at the 64-bit limit; its low word is all ones";
  EXPECT_EQ(SceneGameMode::ScaledFrames(1, std::numeric_limits<f32>::quiet_NaN()), 0u)
      << "a NaN gives the most negative 64-bit value, whose low word is 0";
}

}  // namespace

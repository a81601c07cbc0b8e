/*
 * Drives the voice rings against scripted sound objects that record the virtual calls they get.
 * The fixture writes the conversion constants and a tick step of 0.5, builds the pools and maps
 * each voice of one group to its object. The tests then check the voice's fields and the calls its
 * object got, by slot, argument and order. In those calls slot 28 carries the attenuation, 60 the
 * start and 64 the stop.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "port/game/sound/service/sound_control_services.h"
#include "port/game/world/match/match_test_support.h"
#include "testing/scripted_playables.h"

namespace {

namespace vs = sound_voice_state;
using playable_test::Call;
using playable_test::PlayableObjects;

// The next group, kGroup + 1, gets no object, which the first test relies on.
constexpr s32 kGroup = 5;

class VoicePoolsTest : public match_test::MatchFixture {
 protected:
  void SetUp() override {
    MatchFixture::SetUp();
    // level -> attenuation: log10(level) * -1000, silent below 0.0001 or past 10000.
    image_.WordAt(kAttenuationFloorDouble, 0x3F1A36E2);
    // High word first: the two words form one 64-bit double, 0.0001.
    image_.WordAt(kAttenuationFloorDouble + 4, 0xEB1C432D);
    image_.FloatAt(kAttenuationFactorFloat, -1000.0f);
    image_.FloatAt(kAttenuationLimitFloat, 10000.0f);
    SoundLevel() = 1.0f;
    TickStepVector()[0] = 0.5f;
    objects_ = std::make_unique<PlayableObjects>(image_);
    objects_->Install();
    // The object has to be registered before SetUpPools, which hands it to the first voice; the
    // other voices' handles can be read only afterwards.
    const u32 group_object = objects_->Add(kSoundGroupIds[kGroup], playable_test::kSingleType);
    MatchMode::SetUpPools(mode_);
    // The first voice holds the group's object itself; the others' instances
    // are registered as the game's instances register themselves.
    for (u32 i = 0; i < kVoicesPerGroup; ++i) {
      voice_objects_[i] = Voice(i).handle == kSoundGroupIds[kGroup]
                              ? group_object
                              : objects_->Add(Voice(i).handle, playable_test::kSingleType);
    }
    // Drops the calls made while the pools were built, so tests count only their own.
    objects_->calls().clear();
  }
  void TearDown() override {
    // The last test has released the pools already, so this must work a second time.
    MatchMode::ReleasePools(mode_);
    objects_.reset();
    MatchFixture::TearDown();
  }
  SoundGroupVoice& Voice(u32 i, s32 group = kGroup) { return Translate<SoundGroupVoice>(M().soundVoices[group])[i]; }
  // The calls to one slot, in order, as {voice, argument}.
  std::vector<std::pair<u32, u32>> CallsTo(u32 slot) {
    std::vector<std::pair<u32, u32>> out;
    for (const Call& c : objects_->calls()) {
      for (u32 i = 0; i < kVoicesPerGroup; ++i) {
        if (c.object == voice_objects_[i] && c.slot == slot) {
          out.emplace_back(i, c.argument);
        }
      }
    }
    return out;
  }
  // The attenuation the voice's object was given last.
  u32 LastLevel(u32 voice) {
    // Means no level call was seen; real attenuations stay within 16 bits.
    u32 level = 0xFFFFFFFF;
    for (const auto& [v, a] : CallsTo(28)) {
      if (v == voice) {
        level = a;
      }
    }
    return level;
  }

  std::unique_ptr<PlayableObjects> objects_;
  u32 voice_objects_[kVoicesPerGroup] = {};
};

TEST_F(VoicePoolsTest, EveryVoiceHoldsItsOwnInstanceAndAGroupWithoutAnObjectHasNone) {
  std::set<u32> handles;
  EXPECT_EQ(Voice(0).handle, kSoundGroupIds[kGroup]) << "the first acquisition hands out the object itself";
  for (u32 i = 0; i < kVoicesPerGroup; ++i) {
    EXPECT_NE(Voice(i).handle, 0u);
    handles.insert(Voice(i).handle);
  }
  // A set drops duplicates, so its size equals the voice count only if no two voices share a
  // handle.
  EXPECT_EQ(handles.size(), kVoicesPerGroup);
  EXPECT_EQ(Voice(0, kGroup + 1).handle, 0u) << "the next group's object is not registered";
}

TEST_F(VoicePoolsTest, FourPlaysOnThreeVoicesTakeOverTheFirstAndLeaveTheCursorAtOne) {
  // The plays land on voices 0, 1, 2 and 0 again, so 0x44 replaces 0x11 and the cursor stops at 1.
  for (u32 tag : {0x11u, 0x22u, 0x33u, 0x44u}) {
    MatchMode::PlayVoice(mode_, kGroup, tag, 2.0f);
  }
  EXPECT_EQ(M().soundCursor[kGroup], 1);
  EXPECT_EQ(Voice(0).tag, 0x44u);
  EXPECT_EQ(Voice(1).tag, 0x22u);
  EXPECT_EQ(Voice(2).tag, 0x33u);
  EXPECT_EQ(Voice(0).state, vs::kFadingIn);
  EXPECT_EQ(Voice(0).fadeTime, 2.0f);
  // Each play stops and starts its object, then gives it the set level.
  const auto starts = CallsTo(60);
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts[0].first, 0u);
  EXPECT_EQ(starts[3].first, 0u);
  EXPECT_EQ(LastLevel(0), 0u) << "full level";

  // A tag nobody carries changes nothing after one turn of the ring.
  MatchMode::FadeVoice(mode_, kGroup, 0x99, 1.0f);
  for (u32 i = 0; i < kVoicesPerGroup; ++i) {
    EXPECT_EQ(Voice(i).state, vs::kFadingIn) << i;
  }
  // The oldest voice with the tag, from the cursor on, fades out.
  MatchMode::PlayVoice(mode_, kGroup, 0x22, 2.0f);  // voice 1 again
  // The cursor is now 2, so the search passes 0x33 and 0x44 before it finds 0x22 on voice 1.
  MatchMode::FadeVoice(mode_, kGroup, 0x22, 1.0f);
  EXPECT_EQ(Voice(1).state, vs::kFadingOut);
  EXPECT_EQ(Voice(1).tag, 0u);
}

TEST_F(VoicePoolsTest, AFadeInRisesByTheFrameStepAndHoldsAtFullLevel) {
  MatchMode::PlayVoice(mode_, kGroup, 0x11, 2.0f);
  // The levels are 0.25, 0.5, 0.75 and 1: log10(0.25) is -0.602, hence 602, and 124.9 is cut to
  // 124. The fifth update only turns the voice steady.
  const u32 expected[] = {602, 301, 124, 0, 0};
  for (u32 frame = 0; frame < 5; ++frame) {
    MatchMode::UpdateVoices(mode_);
    EXPECT_EQ(LastLevel(0), expected[frame]) << "update " << frame;
  }
  EXPECT_EQ(Voice(0).state, vs::kSteady) << "steady from the fifth update";
  EXPECT_EQ(LastLevel(1), 0u) << "idle voices get the full level too";
}

TEST_F(VoicePoolsTest, AFadeOutEndsByStoppingItsObjectInTheSameUpdateAtFullLevel) {
  // The fade-out starts before any update, so its time of 1 alone counts: two steps of 0.5 give
  // levels 0.5 and 0, and the third update stops the object.
  MatchMode::PlayVoice(mode_, kGroup, 0x11, 0.0f);
  MatchMode::FadeVoice(mode_, kGroup, 0x11, 1.0f);
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(LastLevel(0), 301u);
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(LastLevel(0), 10000u) << "level 0 is below the floor";
  objects_->calls().clear();
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(Voice(0).state, vs::kIdle);
  ASSERT_EQ(CallsTo(64).size(), 1u) << "stopped";
  EXPECT_EQ(LastLevel(0), 0u);
  const std::vector<Call>& calls = objects_->calls();
  EXPECT_EQ(calls.front().slot, 64u) << "the stop comes before the level";
}

TEST_F(VoicePoolsTest, LevelsBelowTheFloorAreSilentAndFadesShorterThanAFrameDoNotWrap) {
  // Voice 2 is idle, which shows that the set level reaches voices nobody plays.
  SoundLevel() = 0.0f;
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(LastLevel(2), 10000u);

  SoundLevel() = 1.0f;
  MatchMode::PlayVoice(mode_, kGroup, 0x11, 0.2f);  // 0.5 / 0.2 would be level 2.5
  objects_->calls().clear();
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(LastLevel(0), 0u) << "clamped to One, not the wrapped value of a level above it";
  // elapsed starts again at zero, so the step gives 1 - 2.5 = -1.5 before the clamp.
  MatchMode::FadeVoice(mode_, kGroup, 0x11, 0.2f);
  MatchMode::UpdateVoices(mode_);
  EXPECT_EQ(LastLevel(0), 10000u) << "clamped to Zero";
}

TEST_F(VoicePoolsTest, StopAllSilencesEveryVoiceAndKeepsTheRing) {
  MatchMode::PlayVoice(mode_, kGroup, 0x11, 1.0f);
  MatchMode::PlayVoice(mode_, kGroup, 0x22, 1.0f);
  MatchMode::StopAllVoices(mode_);
  for (u32 i = 0; i < kVoicesPerGroup; ++i) {
    EXPECT_EQ(Voice(i).tag, 0u);
    EXPECT_EQ(Voice(i).state, vs::kIdle);
    EXPECT_EQ(Voice(i).fadeTime, 0.0f);
    EXPECT_EQ(Voice(i).elapsed, 0.0f);
  }
  EXPECT_EQ(M().soundCursor[kGroup], 2);
  // Five stops: PlayVoice stops an object before it starts it, and StopAllVoices stops idle voices
  // too.
  EXPECT_EQ(CallsTo(64).size(), 2u + kVoicesPerGroup) << "two restarts, then every voice";
}

TEST_F(VoicePoolsTest, GroupsWithoutVoicesAndGroupsOutsideTheTableAreLeftAlone) {
  orv::testing::ScopedLogCapture log;
  for (const s32 group : {-1, 39, 500}) {
    MatchMode::PlayVoice(mode_, group, 0x11, 1.0f);
    MatchMode::FadeVoice(mode_, group, 0x11, 1.0f);
  }
  EXPECT_TRUE(log.Contains("sound group"));
  EXPECT_TRUE(objects_->calls().empty());

  // After the release the counts stay but the arrays are gone.
  MatchMode::ReleasePools(mode_);
  // The count of 3 remains, so it is the null array that has to hold back the loops and keep the
  // cursor at 0.
  ASSERT_EQ(M().soundCounts[kGroup], 3);
  MatchMode::PlayVoice(mode_, kGroup, 0x11, 1.0f);
  MatchMode::FadeVoice(mode_, kGroup, 0x11, 1.0f);
  MatchMode::UpdateVoices(mode_);
  MatchMode::StopAllVoices(mode_);
  EXPECT_TRUE(objects_->calls().empty());
  EXPECT_EQ(M().soundCursor[kGroup], 0);
}

}  // namespace

// The playfield's sound bank over scripted playable objects: which voices a
// play, stop, level or parameter reaches, with the attenuations taken from
// the effects level, and the set-up from the channel table.

#include "port/game/render/components/object_sounds.h"

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/render/components/sound_bank_test_support.h"
#include "testing/guest_test.h"

namespace {

using sound_bank_test::RecordedBank;
namespace slot = framework_slot;

constexpr u32 kPiece = 0x40001000;
constexpr u32 kOther = 0x40002000;

class ObjectSoundsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    mode_ = image_.Reserve(PlayfieldMode::kSize);
  }
  void TearDown() override {
    objects_.reset();
    GuestTest::TearDown();
  }

  // The calls on the voices as "<channel>.<voice> <what>".
  std::vector<std::string> Calls() const {
    std::vector<std::string> out;
    for (const playable_test::Call& c : objects_->calls()) {
      const u32 handle = Translate<NamedObject>(c.object)->identifier;
      const std::string who = fmt::format("{}.{}", (handle >> 4) & 0xFF, handle & 0xF);
      switch (c.slot) {
        case slot::kStart:
          out.push_back(who + " start");
          break;
        case slot::kStop:
          out.push_back(who + " stop");
          break;
        case slot::kSetAttenuation:
          out.push_back(fmt::format("{} level {}", who, c.argument));
          break;
        case slot::kSetPitch:
          out.push_back(fmt::format("{} pitch {}", who, std::bit_cast<f32>(c.argument)));
          break;
        default:
          out.push_back(fmt::format("{} slot {}", who, c.slot));
          break;
      }
    }
    return out;
  }
  // Allocator A's blocks in use, its pools' too.
  static u32 UsedBlocks() {
    HeapStatistics s{};
    AllocatorA().GetStatistics(&s);
    return s.usedBlocks;
  }

  orv::testing::ImageBuilder image_;
  std::unique_ptr<playable_test::PlayableObjects> objects_;
  u32 mode_ = 0;
};

// At effects level 0.5 a play levels its voice at 602 (log10(0.5) x -2000).
TEST_F(ObjectSoundsTest, EachOperationReachesTheVoicesItNames) {
  enum Op { kPlay, kUnique, kStop, kLevel, kParameter, kStopAll, kEnable };
  struct Step {
    Op op;
    u32 channel;
    u32 source;
    f32 value = 0.0f;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> calls;
    std::vector<u32> sources3;  // the sources of channel 3's voices afterwards
    u32 next3;
  };
  // Channel 3 has three voices, 19 two, 5 a count but no array, 0 none.
  const Case cases[] = {
      {"the rotation wraps and cuts the oldest voice",
       {{kPlay, 3, kPiece}, {kPlay, 3, kPiece}, {kPlay, 3, kOther}, {kPlay, 3, kOther}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.1 stop", "3.1 start", "3.1 level 602", "3.2 stop", "3.2 start",
        "3.2 level 602", "3.0 stop", "3.0 start", "3.0 level 602"},
       {kOther, kPiece, kOther},
       1},
      {"a unique play finds the source on any voice, until it is stopped",
       {{kPlay, 3, kOther}, {kPlay, 3, kPiece}, {kUnique, 3, kPiece}, {kStop, 3, kPiece}, {kUnique, 3, kPiece}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.1 stop", "3.1 start", "3.1 level 602", "3.1 stop", "3.2 stop",
        "3.2 start", "3.2 level 602"},
       {kOther, 0, kPiece},
       0},
      {"a stop ends only the lower voice of a source that holds two",
       {{kPlay, 3, kPiece}, {kPlay, 3, kPiece}, {kStop, 3, kPiece}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.1 stop", "3.1 start", "3.1 level 602", "3.0 stop"},
       {0, kPiece, 0},
       2},
      {"the level reaches the source's first voice of channel 19 only",
       {{kPlay, 3, kPiece},
        {kPlay, 19, kOther},
        {kPlay, 19, kPiece},
        {kLevel, 0, kPiece, 0.5f},
        {kLevel, 0, 0x77, 0.5f}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "19.0 stop", "19.0 start", "19.0 level 602", "19.1 stop",
        "19.1 start", "19.1 level 602", "19.1 level 1204"},
       {kPiece, 0, 0},
       1},
      {"the parameter goes to the pitch of the source's first voice",
       {{kPlay, 3, kPiece}, {kParameter, 3, kPiece, 0.75f}, {kParameter, 3, kOther, 0.25f}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.0 pitch 0.75"},
       {kPiece, 0, 0},
       1},
      {"after a stop of all, plays do nothing but stops still clear",
       {{kPlay, 3, kPiece}, {kStopAll, 0, 0}, {kPlay, 3, kPiece}, {kUnique, 3, kOther}, {kStop, 3, 0}},
       // Every voice of every channel stops, silent ones too; the last stop
       // is source 0's, which every cleared voice names.
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.0 stop", "3.1 stop", "3.2 stop", "19.0 stop", "19.1 stop",
        "3.0 stop"},
       {0, 0, 0},
       1},
      {"enabled again, the bank plays on from where its rotation stood",
       {{kPlay, 3, kPiece}, {kStopAll, 0, 0}, {kEnable, 0, 0}, {kPlay, 3, kOther}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.0 stop", "3.1 stop", "3.2 stop", "19.0 stop", "19.1 stop",
        "3.1 stop", "3.1 start", "3.1 level 602"},
       {0, kOther, 0},
       2},
      {"source 0 names every voice never used",
       {{kPlay, 3, kPiece}, {kStop, 3, 0}, {kUnique, 3, 0}},
       {"3.0 stop", "3.0 start", "3.0 level 602", "3.1 stop"},
       {kPiece, 0, 0},
       1},
      {"channels without voices, without an array or past 19 are skipped",
       {{kPlay, 0, kPiece},
        {kUnique, 5, kPiece},
        {kPlay, 20, kPiece},
        {kPlay, 0xFFFFFFFF, kPiece},
        {kStop, 5, 0},
        {kParameter, 5, 0, 1.0f},
        {kParameter, 25, 0, 1.0f},
        {kStop, 20, 0}},
       {},
       {0, 0, 0},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    objects_.reset();  // one scripted registry at a time
    objects_ = std::make_unique<playable_test::PlayableObjects>(image_);
    objects_->Install();
    const u32 mode = image_.Reserve(PlayfieldMode::kSize);
    std::vector<u32> counts(20, 0);
    counts[3] = 3;
    counts[19] = 2;
    RecordedBank bank(image_, *objects_, mode, counts);
    ObjectSounds::Channels(mode).voiceCount[5] = 4;
    GetStateHandles().activeLevel = 0.5f;
    for (const Step& s : c.steps) {
      switch (s.op) {
        case kPlay:
          ObjectSounds::PlayNext(mode, s.channel, s.source);
          break;
        case kUnique:
          ObjectSounds::PlayUnique(mode, s.channel, s.source);
          break;
        case kStop:
          ObjectSounds::StopValue(mode, s.channel, s.source);
          break;
        case kLevel:
          ObjectSounds::SetSourceLevel(mode, s.source, s.value);
          break;
        case kParameter:
          ObjectSounds::SetSourceParameter(mode, s.channel, s.source, s.value);
          break;
        case kStopAll:
          ObjectSounds::StopAll(mode);
          break;
        case kEnable:
          ObjectSounds::Enabled(mode) = 1;
          break;
      }
    }
    EXPECT_EQ(Calls(), c.calls);
    std::vector<u32> sources;
    for (u32 j = 0; j < 3; ++j) {
      sources.push_back(bank.Entry(3, j).source);
    }
    EXPECT_EQ(sources, c.sources3);
    EXPECT_EQ(ObjectSounds::Channels(mode).nextVoice[3], c.next3);
  }
}

TEST_F(ObjectSoundsTest, TheParameterRecordsItsVoiceAsTheLookUpsLastHitAndSkipsOtherClasses) {
  std::vector<u32> counts(20, 0);
  counts[8] = 2;
  RecordedBank bank(image_, *objects_, mode_, counts);
  ObjectSounds::PlayNext(mode_, 8, kPiece);
  ObjectSounds::PlayNext(mode_, 8, kOther);
  Store<u32>(ObjectRegistry::kLastHitIdentifier, 0);
  Store<u32>(ObjectRegistry::kLastHitObject, 0);
  ObjectSounds::SetSourceParameter(mode_, 8, kOther, 2.0f);
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitIdentifier), RecordedBank::Handle(8, 1));
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitObject), bank.ObjectOf(8, 1));
  EXPECT_EQ(bank.LastParameter(8, kOther), 2.0f);

  // A voice whose object is of another class, or whose handle is -1, takes
  // nothing, and the cache keeps its hit.
  Translate<NamedObject>(bank.ObjectOf(8, 0))->typeNameId = playable_test::kOtherType;
  ObjectSounds::SetSourceParameter(mode_, 8, kPiece, 3.0f);
  Translate<ObjectSoundEntry>(ObjectSounds::Channels(mode_).voices[8])[0].soundHandle = 0xFFFFFFFF;
  ObjectSounds::SetSourceParameter(mode_, 8, kPiece, 3.0f);
  EXPECT_EQ(Load<u32>(ObjectRegistry::kLastHitIdentifier), RecordedBank::Handle(8, 1));
  EXPECT_TRUE(objects_->CallsTo(slot::kSetPitch).size() == 1u);
}

TEST_F(ObjectSoundsTest, WithoutARegistryStopsOnlyClearAndTheFixedCuesLevelFromTheEffects) {
  std::vector<u32> counts(20, 0);
  counts[3] = 2;
  RecordedBank bank(image_, *objects_, mode_, counts);
  ObjectSounds::PlayNext(mode_, 3, kPiece);
  ObjectSounds::PlayNext(mode_, 3, kOther);
  const u32 registry = ObjectRegistry::Instance();
  Store<u32>(ObjectRegistry::kInstanceWord, 0);
  objects_->calls().clear();
  ObjectSounds::StopValue(mode_, 3, kPiece);
  PlayfieldMode::StopSounds(mode_);
  EXPECT_TRUE(objects_->calls().empty());
  EXPECT_FALSE(bank.Holds(3, kOther));
  EXPECT_EQ(ObjectSounds::Enabled(mode_), 0u);

  Store<u32>(ObjectRegistry::kInstanceWord, registry);
  const u32 cue1 = objects_->Add(ObjectSounds::kFixedCue1, playable_test::kGroupType);
  const u32 cue2 = objects_->Add(ObjectSounds::kFixedCue2, playable_test::kSingleType);
  GetStateHandles().activeLevel = 0.25f;
  ObjectSounds::PlayFixedCue1(mode_);
  ObjectSounds::PlayFixedCue2(mode_);
  const std::vector<playable_test::Call> expected = {
      {cue1, slot::kStop, 0}, {cue1, slot::kStart, 0}, {cue1, slot::kSetAttenuation, 1204},
      {cue2, slot::kStop, 0}, {cue2, slot::kStart, 0}, {cue2, slot::kSetAttenuation, 1204}};
  EXPECT_EQ(objects_->calls(), expected) << "the cues play while the bank is disabled";

  // A piece off any board has no game object: nothing is reached.
  ObjectSounds::PlayNext(0, 3, kPiece);
  ObjectSounds::PlayUnique(0, 3, kPiece);
  ObjectSounds::StopValue(0, 3, kPiece);
  ObjectSounds::SetSourceLevel(0, kPiece, 1.0f);
  ObjectSounds::SetSourceParameter(0, 3, kPiece, 1.0f);
  ObjectSounds::StopAll(0);
  EXPECT_EQ(objects_->calls().size(), expected.size());
}

TEST_F(ObjectSoundsTest, SetupGivesEachChannelItsVoicesTheFirstBeingTheObjectItself) {
  sound_bank_test::InstallAttenuationScale(image_);
  for (u32 c = 0; c < kSoundChannelCount; ++c) {
    objects_->Add(ObjectSounds::kChannelTable[c].identifier,
                  c % 2 == 0 ? playable_test::kSingleType : playable_test::kGroupType);
  }
  const u32 mode = AllocateMemory(PlayfieldMode::kSize);
  tol::memory::Fill(mode, 0, PlayfieldMode::kSize);
  const u32 start = UsedBlocks();
  ObjectSounds::Setup(mode);
  const ObjectSoundChannels& bank = ObjectSounds::Channels(mode);
  EXPECT_EQ(ObjectSounds::Enabled(mode), 1u);
  EXPECT_EQ(UsedBlocks(), start + 20);
  for (u32 c = 0; c < kSoundChannelCount; ++c) {
    SCOPED_TRACE(c);
    const u32 n = c == 12 || c == 19 ? 6 : 4;
    ASSERT_EQ(bank.voiceCount[c], n);
    EXPECT_EQ(bank.nextVoice[c], 0u);
    ASSERT_NE(bank.voices[c], 0u);
    const u32 id = ObjectSounds::kChannelTable[c].identifier;
    for (u32 j = 0; j < n; ++j) {
      const ObjectSoundEntry& e = Translate<ObjectSoundEntry>(bank.voices[c])[j];
      EXPECT_EQ(e.source, 0u);
      // The scripted instances take the template's identifier plus their
      // number.
      EXPECT_EQ(e.soundHandle, id + j);
    }
  }
  EXPECT_EQ(objects_->CallsTo(slot::kActivate).size(), 20u);
  EXPECT_EQ(objects_->CallsTo(slot::kGetInstance).size(), 20u * 4 - 20 + 4);

  // Again, after voices sounded: the arrays and voices stay, the sources go
  // and the rotation restarts.
  ObjectSounds::PlayNext(mode, 0, kPiece);
  ObjectSounds::Setup(mode);
  EXPECT_EQ(UsedBlocks(), start + 20);
  EXPECT_EQ(objects_->CallsTo(slot::kGetInstance).size(), 20u * 4 - 20 + 4) << "no new instance";
  EXPECT_EQ(Translate<ObjectSoundEntry>(bank.voices[0])[0].source, 0u);
  EXPECT_EQ(bank.nextVoice[0], 0u);

  ObjectSounds::ReleaseVoices(mode);
  EXPECT_EQ(UsedBlocks(), start);
  for (u32 c = 0; c < kSoundChannelCount; ++c) {
    EXPECT_EQ(bank.voices[c], 0u);
    EXPECT_EQ(bank.nextVoice[c], 0u);
    EXPECT_EQ(bank.voiceCount[c], c == 12 || c == 19 ? 6u : 4u) << "the counts stay";
  }
  EXPECT_EQ(ObjectSounds::Enabled(mode), 1u) << "release leaves the enable byte";
  ObjectSounds::ReleaseVoices(mode);
  EXPECT_EQ(UsedBlocks(), start);
  FreeMemory(mode);
}

TEST_F(ObjectSoundsTest, SetupWithAnEmptyRegistryEnablesTheBankAndASecondOneRetriesTheMissingVoices) {
  const u32 mode = AllocateMemory(PlayfieldMode::kSize);
  tol::memory::Fill(mode, 0, PlayfieldMode::kSize);
  const u32 start = UsedBlocks();
  ObjectSounds::Setup(mode);
  const ObjectSoundChannels& bank = ObjectSounds::Channels(mode);
  EXPECT_EQ(ObjectSounds::Enabled(mode), 1u);
  for (u32 c = 0; c < kSoundChannelCount; ++c) {
    for (u32 j = 0; j < bank.voiceCount[c]; ++j) {
      EXPECT_EQ(Translate<ObjectSoundEntry>(bank.voices[c])[j].soundHandle, 0u);
    }
  }
  // Plays on voices without an object find nothing.
  ObjectSounds::PlayNext(mode, 2, kPiece);
  EXPECT_TRUE(objects_->calls().empty());

  // The registry has channel 2's sound now: only voices of 0 are asked for.
  objects_->Add(ObjectSounds::kChannelTable[2].identifier, playable_test::kSingleType);
  ObjectSounds::Setup(mode);
  EXPECT_EQ(Translate<ObjectSoundEntry>(bank.voices[2])[0].soundHandle, ObjectSounds::kChannelTable[2].identifier);
  EXPECT_EQ(objects_->CallsTo(slot::kGetInstance).size(), 3u);
  ObjectSounds::Setup(mode);
  EXPECT_EQ(objects_->CallsTo(slot::kGetInstance).size(), 3u);
  EXPECT_EQ(UsedBlocks(), start + 20);
  ObjectSounds::ReleaseVoices(mode);
  EXPECT_EQ(UsedBlocks(), start);
  FreeMemory(mode);
}

}  // namespace

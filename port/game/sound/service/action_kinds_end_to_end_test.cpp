// A built-in action kind run the way the game runs one: the sound system
// started, a definition with the kind's sound loaded through the command
// queue from a mounted package, the root started with the kind and the
// framework run frame by frame while the audio engine mixes, until the
// sequence has ended.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/files/platform_files.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_builtin_kinds.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/actions/action_state_test_support.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/owned_object_group.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/sound_system.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/package/package_builder.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace {

namespace ae = tol::audio_engine;

// 5 ms of 16-bit stereo at 48 kHz: each play ends within one 16 ms frame.
constexpr u32 kFrames = 240;
constexpr u32 kFrameMs = 16;
constexpr u32 kMixFrames = 48 * kFrameMs;

class ActionKindsEndToEndTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    InitGlobalAllocators();
    FillVoiceImage(image_);
    WriteSoundStartupImage(image_);
    image_.FloatAt(kAttenuatedPitchLower, 0.5f);
    image_.FloatAt(kAttenuatedPitchUpper, 2.0f);
    image_.FloatAt(kAttenuatedPanLower, -1.0f);
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink_;
    log_ = std::make_unique<orv::testing::ScopedLogCapture>();
    ASSERT_EQ(InitSoundSystem(Config()), 0u);
    ASSERT_NE(ObjectRegistryInstance(), 0u);
    ASSERT_EQ(ObjectSystem::ResetLookupCaches(), 0u);
  }
  void TearDown() override {
    ae::EnableSubmissionLog(false);
    for (const int level : log_->Levels()) {
      EXPECT_LT(level, spdlog::level::err) << "no error lines";
    }
    log_.reset();
    PlatformDrainFileRequests();
    ActionRootInstance() = 0;
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    FileSystem::Destroy();
    EXPECT_EQ(ae::LiveEngineCount(), 0u);
    roots_.reset();
    GuestTest::TearDown();
  }
  u32 Config() {
    const u32 table = WriteSoundListSizes(image_, {.registered = 64,
                                                   .loading = 32,
                                                   .members = 64,
                                                   .voices = 16,
                                                   .streams = 2,
                                                   .firstSlots = 16,
                                                   .secondSlots = 8,
                                                   .searchable = 12,
                                                   .classEight = 64,
                                                   .classNine = 8});
    return WriteSoundSystemConfig(image_, table, {.root = "sound\\"});
  }
  // A sound-data record of 16-bit stereo PCM under the name, filed where
  // the definitions find their data.
  void AddPcm(const char* name) {
    // Samples 1000 upward, in the order they lie.
    const auto sample = [](u32 frame, u32 channel) { return static_cast<s32>(1000 + 2 * frame + channel); };
    const u32 record = WritePcmRecord(image_, {.channels = 2, .frames = kFrames, .sample = sample});
    Translate<NamedObject>(record)->identifier = NameId(name);
    IndexedList& members = Translate<ServiceObject>(ObjectRegistryInstance())->members;
    Store<u32>(members.data + static_cast<u32>(members.size.value()) * 4, record);
    members.size = members.size + 1;
  }
  void Mount(const std::string& text) {
    const u32 layer = FileSystem::Create();
    orv::tools::PackageBuilder package;
    package.Add("sound\\defs.xml", std::vector<u8>(text.begin(), text.end()));
    orv::testing::ScopedFileRoots::Write(roots_->game() / "sound.pkg", package.Build());
    FileSystem::MountPackage(layer, image_.Text("sound.pkg"));
  }
  // The definition file of `doc` (its one sound the probe tone) mounted,
  // posted by name and read through the command queue.
  void LoadDefinition(const orv::tools::SoundDocument& doc) {
    Mount(orv::tools::BuildSoundDefinition(doc));
    AddPcm("probe.pcm");
    ASSERT_EQ(CommandQueue::PostNamed(image_.Text("defs.xml")), 0u);
    for (u32 frame = 0; frame < 50 && CommandQueue::IsEmpty() == 0; ++frame) {
      Frame();
    }
    ASSERT_EQ(CommandQueue::IsEmpty(), 1u);
  }
  // The root action node, with the engine's submissions logged from here.
  u32 StartActionRoot() {
    const u32 root = ActionNode::Construct(AllocateFrameworkMemory(ActionNode::kSize));
    ActionRootInstance() = root;
    ae::EnableSubmissionLog(true);
    return root;
  }
  // One frame of the game: the framework's run, then the engine mixes.
  void Frame() {
    ActionSystem::Run(kFrameMs);
    PlatformDrainFileRequests();
    sink_.Pull(kMixFrames);
  }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  tol::audio::NullAudioSink sink_;
  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedLogCapture> log_;
};

TEST_F(ActionKindsEndToEndTest, Kind5PlaysItsLoadedSoundTwentyFourTimesThroughTheEngine) {
  const char* name = "pos5";
  orv::tools::SoundDocument doc;
  orv::tools::SoundSpec sound;
  sound.name = name;
  sound.data = "probe.pcm";
  doc.sounds.push_back(sound);
  for (u32 i = 0; i < ActionKindData::kKind5NameLength; ++i) {
    Store<u8>(ActionKindData::Kind5Name() + i, static_cast<u8>(name[i]));
  }
  ASSERT_NO_FATAL_FAILURE(LoadDefinition(doc));
  const u32 object = ObjectRegistry::FindTypedCached(NameId(name));
  ASSERT_NE(object, 0u) << "the definition's sound is registered";
  ASSERT_NE(u32{Translate<CommonObject>(object)->params.dataRecord}, 0u) << "with its data";

  const u32 root = StartActionRoot();
  ae::TakeSubmissionLog();
  ASSERT_EQ(ActionRoot::StartKind(5), 0u);
  u32 frames = 0;
  while (Translate<ActionNode>(root)->state != ActionState::kIdle && frames < 2000) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(Translate<ActionNode>(root)->state, ActionState::kIdle);
  u32 starts = 0, submits = 0;
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    starts += e.kind == ae::SubmissionEvent::Kind::kStart ? 1 : 0;
    submits += e.kind == ae::SubmissionEvent::Kind::kSubmit ? 1 : 0;
  }
  EXPECT_EQ(starts, 24u) << "the 24 plays of the grid";
  EXPECT_GE(submits, 24u);
  // Left where the last step put it: positioned, at the fourth azimuth,
  // attenuation 3000.
  const CommonParameters& p = Translate<CommonObject>(object)->params;
  EXPECT_EQ(p.positioningMode, 1);
  const f64 a4 = Load<f64>(ActionKindData::Kind5Azimuths() + 3 * 8);
  EXPECT_NEAR(f32{p.position[0]}, 10.0f * static_cast<f32>(std::sin(a4)), 0.05f);
  EXPECT_NEAR(f32{p.position[2]}, 10.0f * static_cast<f32>(std::cos(a4)), 0.05f);
  EXPECT_EQ(u32{p.attenuationA}, 3000u);
}

// Kinds 3, 7 and 13 through the same path: each kind's sound (or a group
// of one sound) loaded by name, run to its end; the engine starts a voice
// for every play and resume the kind's golden log names.
TEST_F(ActionKindsEndToEndTest, KindsThreeSevenAndThirteenPlayThroughTheEngine) {
  struct Case {
    u32 kind;
    u32 name;
    u32 length;
    const char* text;
    bool group;
    u32 plays;  // the voice starts the kind's golden log asks for
  };
  const Case cases[] = {
      {3, ActionKindData::Kind3Name(), ActionKindData::kKind3NameLength, "swp3", false, 11},
      // Nine plays, and a voice start for each of the eight resumes.
      {7, ActionKindData::Kind7Name(), ActionKindData::kKind7NameLength, "cycles-07", false, 9 + 8},
      {13, ActionKindData::Kind13Name(), ActionKindData::kKind13NameLength, "group-ramp-13", true, 1},
  };
  orv::tools::SoundDocument doc;
  for (const Case& c : cases) {
    orv::tools::SoundSpec sound;
    sound.name = c.group ? std::string(c.text) + ".member" : c.text;
    sound.data = "probe.pcm";
    doc.sounds.push_back(sound);
    if (c.group) {
      orv::tools::GroupSpec group;
      group.name = c.text;
      orv::tools::MemberSpec member;
      member.name = sound.name;
      group.members.push_back(member);
      doc.groups.push_back(group);
    }
    for (u32 i = 0; i < c.length; ++i) {
      Store<u8>(c.name + i, static_cast<u8>(c.text[i]));
    }
  }
  ASSERT_NO_FATAL_FAILURE(LoadDefinition(doc));
  const u32 root = StartActionRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    ASSERT_NE(ObjectRegistry::FindTypedCached(NameId(c.text)), 0u) << "loaded";
    ae::TakeSubmissionLog();
    ASSERT_EQ(ActionRoot::StartKind(c.kind), 0u);
    u32 frames = 0;
    while (Translate<ActionNode>(root)->state != ActionState::kIdle && frames < 5000) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(Translate<ActionNode>(root)->state, ActionState::kIdle);
    u32 starts = 0;
    for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
      starts += e.kind == ae::SubmissionEvent::Kind::kStart ? 1 : 0;
    }
    EXPECT_EQ(starts, c.plays);
  }
}

// Kind 8: a group of one sound loaded by name and started 23 times. A
// sequence group stops itself in its own update once its member has played
// out, which ends the last wait; a step group stays busy while it is
// attached and active, so the wait lasts until someone stops it.
TEST_F(ActionKindsEndToEndTest, Kind8StartsItsLoadedGroupTwentyThreeTimesAndWaitsForItsEnd) {
  struct Case {
    const char* name;  // ten bytes: the kind's name length
    const char* mode;
    u8 expected_mode;
    bool ends_by_itself;
  };
  const Case cases[] = {
      {"sequence08", "Sequence", OwnedObjectGroup::kSequence, true},
      {"stepping08", "Step", OwnedObjectGroup::kStep, false},
  };
  orv::tools::SoundDocument doc;
  for (const Case& c : cases) {
    orv::tools::SoundSpec sound;
    sound.name = std::string(c.name) + ".member";
    sound.data = "probe.pcm";
    doc.sounds.push_back(sound);
    orv::tools::GroupSpec group;
    group.name = c.name;
    group.mode = c.mode;
    orv::tools::MemberSpec member;
    member.name = sound.name;
    group.members.push_back(member);
    doc.groups.push_back(group);
  }
  ASSERT_NO_FATAL_FAILURE(LoadDefinition(doc));
  const u32 root = StartActionRoot();
  std::vector<u32> expected = {0, 1};
  for (u32 call = 82; call <= 1621; call += 81) expected.push_back(call);
  expected.push_back(1622);
  ASSERT_EQ(expected.size(), 23u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(std::string(c.name).size(), ActionKindData::kKind8NameLength);
    for (u32 i = 0; i < ActionKindData::kKind8NameLength; ++i) {
      Store<u8>(ActionKindData::Kind8Name() + i, static_cast<u8>(c.name[i]));
    }
    ASSERT_EQ(ObjectSystem::ResetLookupCaches(), 0u);
    const u32 target = ObjectRegistry::FindTypedCached(NameId(c.name));
    ASSERT_NE(target, 0u) << "the definition's group is registered";
    const OwnedObjectGroup& g = *Translate<OwnedObjectGroup>(target);
    ASSERT_EQ(g.mode, c.expected_mode);
    ae::TakeSubmissionLog();
    ASSERT_EQ(ActionRoot::StartKind(8), 0u);
    // The frame of each voice start: one handler call a frame until the
    // last wait.
    std::vector<u32> start_frames;
    u32 frames = 0;
    const ActionNode& node = *Translate<ActionNode>(root);
    while (node.state != ActionState::kIdle && frames < 1700) {
      Frame();
      for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
        if (e.kind == ae::SubmissionEvent::Kind::kStart) start_frames.push_back(frames);
      }
      ++frames;
    }
    EXPECT_EQ(start_frames, expected) << "one voice start for each of the group's starts, at the handler's calls";
    if (c.ends_by_itself) {
      EXPECT_EQ(node.state, ActionState::kIdle) << "the last wait ends";
      EXPECT_GT(frames, 1623u);
      EXPECT_LT(frames, 1630u) << "within a few frames of the last start";
      EXPECT_EQ(g.owned.attachState, OwnedObject::kDetached) << "the group stopped itself";
      EXPECT_EQ(g.owned.active, 0);
    } else {
      EXPECT_NE(node.state, ActionState::kIdle) << "still waiting for the group";
      EXPECT_EQ(node.waiting, 1);
      EXPECT_EQ(u32{node.subState}, 1u);
      EXPECT_EQ(g.owned.attachState, OwnedObject::kAttached);
      // The sequence never stops the group; once something does, the next
      // update sees it idle and the one after that ends the sequence.
      GuestVirtualCall<u32>(target, framework_slot::kStop);
      Frame();
      EXPECT_EQ(u32{node.subState}, 2u);
      Frame();
      EXPECT_EQ(node.state, ActionState::kIdle);
    }
    EXPECT_EQ(GuestVirtualCall<u32>(target, framework_slot::kIsBusy), 0u);
    EXPECT_EQ(u32{node.subState}, 0u);
  }
}

}  // namespace

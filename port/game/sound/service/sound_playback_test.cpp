// A sound played the way the game plays one: the sound system started as
// the title starts it, a registered sound found by its identifier, started
// and heard through the audio engine until it has played out.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <vector>

#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/files/platform_files.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_kind_constants.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/definition_text_builder.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;
using orv::testing::ImageBuilder;

constexpr u32 kSoundId = 0x5151;
// Both the length of the record and the size of a pull, so one pull takes the sound exactly to its
// end and the next one must be silent.
constexpr u32 kFrames = 480;
constexpr u16 kAttenuation = 600;

// Starts the whole sound system for each test and destroys it afterwards. The tests act as the
// audio device: they pull frames from the sink and call the framework's update by hand, so
// playback and game time advance separately.
class SoundPlaybackTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    FillVoiceImage(image_);
    WriteSoundStartupImage(image_);
    image_.FloatAt(kAttenuatedPitchLower, 0.5f);
    image_.FloatAt(kAttenuatedPitchUpper, 2.0f);
    image_.FloatAt(kAttenuatedPanLower, -1.0f);
    // The settings are global, so they are reset first and then pointed at this fixture's sink.
    // This must come before InitSoundSystem, so that the system starts with the sink in place.
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink_;
    // Capturing begins before the start-up, so an error logged by InitSoundSystem fails the test
    // too.
    log_ = std::make_unique<orv::testing::ScopedLogCapture>();
    ASSERT_EQ(InitSoundSystem(Config()), 0u);
    ASSERT_NE(ObjectRegistryInstance(), 0u);
    // A level's entry resets the registry's levels before anything plays.
    ASSERT_EQ(ObjectSystem::ResetLookupCaches(), 0u);
  }
  void TearDown() override {
    for (const int level : log_->Levels()) {
      EXPECT_LT(level, spdlog::level::err) << "no error lines";
    }
    log_.reset();
    // The instance word is global. It is zeroed after the destroy so that the next test does not
    // find the old registry.
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    // Holds only after the service is destroyed, so it must follow the block above.
    EXPECT_EQ(ae::LiveEngineCount(), 0u);
    GuestTest::TearDown();
  }
  // The game's configuration record: its list sizes, a primary block the
  // start-up allocates and a secondary one of its own.
  u32 Config() { return WriteSoundSystemConfig(image_, WriteSoundListSizes(image_, kGameSoundListSizes)); }
  // A data record over 16-bit stereo PCM, each sample its frame's number
  // times 100 plus its channel.
  u32 Pcm() { return WritePcmRecord(image_, {.channels = 2, .frames = kFrames, .sample = Sample}); }
  // Runs from -20000 at frame 0 to 27901 at frame 479, channel 1, which fits a signed 16-bit
  // sample. More than 528 frames would not: frame 528 gives 32800, above the limit of 32767.
  static s32 Sample(u32 frame, u32 channel) { return static_cast<s32>(frame * 100 + channel) - 20000; }
  // A sound owned by the registry and entered into it, playing the record.
  u32 RegisterSound(u32 record) {
    // The object comes from the game's allocator rather than the test image, as the registry
    // becomes its owner. The parameters are filled in before the object is entered, so whoever
    // finds it can start it.
    const u32 object = AllocateMemory(sizeof(AttenuatedObject));
    AttenuatedObject::ConstructById(object, kSoundId, ObjectRegistryInstance());
    CommonParameters& p = Translate<AttenuatedObject>(object)->owned.common.params;
    p.dataRecord = record;
    p.attenuationA = kAttenuation;
    p.positioningMode = 0;
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_EQ(ObjectRegistry::InsertSorted(ObjectRegistryInstance(), object), 0u);
    return object;
  }
  ServiceObject& Registry() { return *Translate<ServiceObject>(ObjectRegistryInstance()); }
  // Walks the list's whole capacity, not its size, comparing the 4-byte guest addresses stored in
  // it.
  bool InVoiceList(u32 voice) {
    const IndexedList& voices = Registry().voices;
    for (s32 i = 0; i < voices.capacity; ++i) {
      if (Load<u32>(voices.data + static_cast<u32>(i) * 4) == voice) {
        return true;
      }
    }
    return false;
  }

  // The engine settings hold this member's address, so it has to live until TearDown has destroyed
  // the service.
  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedLogCapture> log_;
};

TEST_F(SoundPlaybackTest, TheRegistrysOwnOperationsHandOutAndTakeBackTheVoicesItsSoundsPlayThrough) {
  const u32 registry = ObjectRegistryInstance();
  const u32 out = image_.Reserve(4, 4);
  // The slot returns a status and writes the voice's address to out, so the status is asserted
  // before the word is loaded.
  ASSERT_EQ(GuestVirtualCall<u32>(registry, attenuated_slot::kCreateVoice, out, 0u, 0u, 0u, ~0u), 0u);
  const u32 first = Load<u32>(out);
  EXPECT_EQ(first, Load<u32>(Registry().voices.data)) << "the search starts at the first voice";
  ASSERT_EQ(GuestVirtualCall<u32>(registry, attenuated_slot::kCreateVoice, out, 0u, 0u, 0u, ~0u), 0u);
  // The first voice is still held here, which is why the second must come from the next 4-byte
  // entry of the list.
  const u32 second = Load<u32>(out);
  EXPECT_EQ(second, Load<u32>(Registry().voices.data + 4)) << "and goes on past the voice handed out";
  EXPECT_EQ(GuestVirtualCall<u32>(registry, attenuated_slot::kDestroyVoice, first, 0u), 0u);
  EXPECT_EQ(Translate<VoiceBase>(first)->state, 0u) << "free again";
  // Plain image memory of the right size that was never entered in the voice list, so the registry
  // has to refuse it by its address.
  const u32 stranger = image_.Reserve(sizeof(SoundVoice), 4);
  EXPECT_EQ(GuestVirtualCall<u32>(registry, attenuated_slot::kDestroyVoice, stranger, 0u),
            ObjectRegistry::kVoiceNotListed);
}

TEST_F(SoundPlaybackTest, ARegisteredPcmSoundIsFoundStartedHeardAndIdleOnceItHasPlayedOut) {
  ASSERT_EQ(Registry().voices.size, 128) << "the start-up made every voice";
  const u32 sound = RegisterSound(Pcm());
  ASSERT_EQ(ObjectRegistry::FindTypedCached(kSoundId), sound);
  EXPECT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kIsBusy), 0u) << "not started";

  ASSERT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kStart), 0u);
  // A reference into guest memory, so the checks further down see the fields as the framework
  // changes them.
  const AttenuatedObject& a = *Translate<AttenuatedObject>(sound);
  // Kept as a copy, because memoryVoice is 0 once the sound has stopped and the voice's state is
  // still checked after that.
  const u32 voice = a.memoryVoice;
  ASSERT_NE(voice, 0u);
  EXPECT_TRUE(InVoiceList(voice)) << "one of the start-up's voices";
  EXPECT_EQ(a.voiceCreated, AttenuatedObject::kMemoryVoiceMade);
  EXPECT_TRUE(ServiceObject::IsActive(ObjectRegistryInstance(), sound));
  EXPECT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kIsBusy), 1u);
  // No audio has been pulled yet, so the voice has not reached its end and an update must leave
  // the sound busy.
  ASSERT_EQ(ObjectRegistry::UpdateFramework(ObjectRegistryInstance(), 16), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kIsBusy), 1u) << "still playing";

  const f32 volume = SoundVoice::VolumeFor(kAttenuation);
  const std::vector<f32> out = sink_.Pull(kFrames);
  ASSERT_EQ(out.size(), kFrames * 2);
  for (u32 f = 0; f < kFrames; ++f) {
    for (u32 c = 0; c < 2; ++c) {
      // The output is interleaved, two floats for each frame. Frame 0, channel 0 is -20000, so
      // about -0.6104 times the volume is expected at index 0.
      ASSERT_NEAR(out[f * 2 + c], static_cast<f32>(Sample(f, c)) / 32768.0f * volume, 1e-6f) << f << "," << c;
    }
  }
  for (f32 s : sink_.Pull(kFrames)) {
    ASSERT_EQ(s, 0.0f) << "played once";
  }

  // The frame after the end: the voice sees it, the sound stops itself and
  // gives the voice back.
  ASSERT_EQ(ObjectRegistry::UpdateFramework(ObjectRegistryInstance(), 16), 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kIsBusy), 0u);
  EXPECT_EQ(a.owned.attachState, OwnedObject::kDetached);
  EXPECT_EQ(a.memoryVoice, 0u);
  EXPECT_FALSE(ServiceObject::IsActive(ObjectRegistryInstance(), sound));
  EXPECT_EQ(Translate<VoiceBase>(voice)->state, 0u) << "back with the registry, free";
  EXPECT_EQ(ObjectRegistry::FindTypedCached(kSoundId), sound) << "still registered";

  // Started again, it plays through a voice of the registry once more.
  ASSERT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kStart), 0u);
  EXPECT_TRUE(InVoiceList(a.memoryVoice));
  const std::vector<f32> again = sink_.Pull(kFrames);
  ASSERT_EQ(again.size(), kFrames * 2);
  // Index 20 is frame 10, channel 0: 1000 - 20000 is -19000, or about -0.5798 before the volume. A
  // start that resumed at the old end would give silence here.
  EXPECT_NEAR(again[2 * 10], static_cast<f32>(Sample(10, 0)) / 32768.0f * volume, 1e-6f);
}

TEST_F(SoundPlaybackTest, AScriptedKindPlaysASoundItsDefinitionLoadedThroughTheQueueExactlyOnce) {
  orv::testing::ScopedFileRoots roots;
  image_.TextAt(kSoundBasePathAddress, "sound\\");
  // The definition carries the name the action plays, so the sound it makes is the one the action
  // will look for.
  const std::string name = action_constants::kPlayOnceName;
  orv::testing::ScopedFileRoots::Write(roots.game() / "sound" / "actions.xml",
                                       orv::testing::DefinitionDeclaration() +
                                           "<SoundDefinitions><Sound><Identity Name=\"" + name +
                                           "\"/></Sound></SoundDefinitions>");
  // The log is switched on and then emptied, so that only submissions made from here on are
  // counted.
  ae::EnableSubmissionLog(true);
  ae::TakeSubmissionLog();
  ASSERT_EQ(CommandQueue::PostNamed(image_.Text("actions.xml")), 0u);
  // One turn of the game: the action system runs, then the file requests waiting at the platform
  // are served. The definition's load needs both to move forward.
  const auto frame = [] {
    ActionSystem::Run(16);
    PlatformDrainFileRequests();
  };
  // The limit of 20 turns makes a load that never finishes fail at the assertion below instead of
  // hanging the test.
  for (u32 i = 0; i < 20 && CommandQueue::IsEmpty() == 0; ++i) frame();
  ASSERT_EQ(CommandQueue::IsEmpty(), 1u);
  const u32 sound = ObjectRegistry::FindTypedCached(NameId(name));
  ASSERT_NE(sound, 0u) << "the definition made the sound";
  // The data it plays is the test's own.
  Translate<AttenuatedObject>(sound)->owned.common.params.dataRecord = Pcm();

  // The start-up in SetUp is not relied on for an action root. The test installs one of its own
  // and zeroes the global again at the end.
  ActionRootInstance() = ActionNode::Construct(AllocateMemory(ActionNode::kSize));
  ASSERT_EQ(ActionRoot::StartKind(15), 0u);
  u32 frames = 0;
  for (; frames < 100 && Translate<ActionNode>(ActionRootInstance())->state != ActionState::kIdle; ++frames) {
    frame();
    // Each turn pulls 120 frames, so the 480-frame sound needs four pulls after its start. Without
    // them the voice would never play out, and the loop would run to its limit of 100.
    sink_.Pull(kFrames / 4);
  }
  EXPECT_LT(frames, 100u) << "the action ended";
  u32 starts = 0;
  // The action may end properly and still have started the sound twice, so the engine's own start
  // events are counted.
  for (const ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
    if (e.kind == ae::SubmissionEvent::Kind::kStart) ++starts;
  }
  EXPECT_EQ(starts, 1u) << "one play of the sound";
  EXPECT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kIsBusy), 0u);
  // The submission log and the action root are global and would otherwise carry over into later
  // tests.
  ae::EnableSubmissionLog(false);
  ActionRootInstance() = 0;
}

}  // namespace

/*
 * Checks the sound service both through the start-up call InitSoundSystem and built by hand with
 * Make, against an engine whose devices and failures are set by the test and whose output is a
 * null sink. The fixture holds the service under test in service_, and its TearDown destroys
 * whatever is still there before it checks that no engine is alive. A test that destroys the
 * service itself must therefore set service_ to 0.
 */
#include "port/game/sound/service/sound_service.h"

#include <gtest/gtest.h>

#include "kit/system/audio_system.h"
#include "platform/audio/audio_3d.h"
#include "platform/audio/audio_engine.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/framework_slots.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/sound_system.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;
using orv::testing::ImageBuilder;

// Takes the place of the apply-listener slot in one test. Its 7 does not come back to the caller:
// the framework update turns the refusal into 1.
u32 RefuseListener(u32) { return 7; }

class SoundServiceTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The allocators have to be up before Make, which takes the service's memory from them.
    // Construct also loads its zero from the image constant written below.
    InitGlobalAllocators();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    WriteSoundStartupImage(image_);
    // Sends the engine's output to the null sink, so the tests need no sound hardware.
    ae::CurrentEngineSettings().output = &sink_;
  }
  void TearDown() override {
    if (service_ != 0) {
      SoundService::Destroy(service_, 1);
    }
    EXPECT_EQ(ae::LiveEngineCount(), 0u) << "the service released its engine";
    GuestTest::TearDown();
  }
  // A service made and initialised as start-up makes it, outside start-up.
  u32 Make() {
    // Runs Construct alone; tests that need the lists, the voices or the mixer call Initialise
    // themselves.
    service_ = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    return service_;
  }
  // Valid only while service_ is not 0, and not after Destroy has freed the memory.
  SoundService& S() { return *Translate<SoundService>(service_); }
  // The size and count table with the voice and stream counts given.
  u32 Table(u16 voices, u16 streams) {
    return WriteSoundListSizes(image_, {.registered = 16,
                                        .loading = 4,
                                        .members = 8,
                                        .voices = voices,
                                        .streams = streams,
                                        .firstSlots = 4,
                                        .secondSlots = 4,
                                        .searchable = 4,
                                        .classEight = 4,
                                        .classNine = 4});
  }
  // A block_b of 0 makes a configuration without the secondary block, which start-up refuses.
  u32 Config(u32 table, u32 block_b) {
    return WriteSoundSystemConfig(image_, table,
                                  {.primarySize = 0x10000, .secondarySize = 0x1000, .secondary = block_b});
  }

  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
  u32 service_ = 0;
};

TEST_F(SoundServiceTest, StartUpClampsTheVoiceAndStreamCountsAfterTheListsWereSized) {
  struct Row {
    const char* name;
    u16 voices, streams;
    u16 voicesAfter, streamsAfter;
  };
  // The first row exceeds both limits, 128 voices and 8 streams. The others lie within them and
  // must come through unchanged, zero included.
  const Row rows[] = {
      {"above both limits", 200, 9, 128, 8},
      {"none of either", 0, 0, 0, 0},
      {"the game's own counts", 128, 6, 128, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const u32 table = Table(row.voices, row.streams);
    ASSERT_EQ(InitSoundSystem(Config(table, image_.Reserve(0x1000))), 0u);
    const ServiceListCounts& c = *Translate<ServiceListCounts>(table);
    EXPECT_EQ(c.voices, row.voicesAfter) << "written back into the caller's table";
    EXPECT_EQ(c.streams, row.streamsAfter);
    // Held in the fixture at once, so that TearDown still destroys the service if an assertion
    // ends the test early.
    service_ = ObjectRegistryInstance();
    ASSERT_NE(service_, 0u) << "the service is the registry";
    // In the first row the list keeps room for 200 voices while the table already reads 128.
    EXPECT_EQ(S().base.voices.capacity, row.voices) << "the lists were sized before the clamp";
    EXPECT_EQ(S().base.streams.capacity, row.streams);
    EXPECT_NE(S().masteringVoice, 0u);
    EXPECT_EQ(Load<u32>(S().base.base.classTable + framework_slot::kDestroy), orv::addr::kSoundServiceDestroy);
    SoundService::Destroy(service_, 1);
    service_ = 0;
    // Start-up publishes the service in this global. It is cleared by hand so that the next row
    // does not start with the address of freed memory.
    ObjectRegistryInstance() = 0;
  }
}

TEST_F(SoundServiceTest, StartUpWithoutBlockBAnswersOneAndTouchesNoGlobal) {
  // Counts above the limits are used on purpose: a clamp made before the refusal would turn the
  // 200 into 128.
  const u32 table = Table(200, 9);
  // A recognisable value, so that any write to the global shows.
  Store<u32>(FrameworkGlobals::kBlockASize, 0x1234);
  EXPECT_EQ(InitSoundSystem(Config(table, 0)), 1u);
  EXPECT_EQ(Load<u32>(FrameworkGlobals::kBlockASize), 0x1234u);
  EXPECT_EQ(ObjectRegistryInstance(), 0u);
  EXPECT_EQ(Translate<ServiceListCounts>(table)->voices, 200) << "the table is left as it was";
  EXPECT_EQ(SoundSystemSettings()->block, 0u);
  EXPECT_EQ(ae::LiveEngineCount(), 0u);
}

TEST_F(SoundServiceTest, AFailingMasteringVoiceLeavesNoServiceAndTheEntryPointsAnswerOne) {
  // The engine itself is still created, so start-up has a half-built service to destroy when the
  // voice fails.
  ae::CurrentEngineSettings().failMasteringVoice = true;
  EXPECT_EQ(InitSoundSystem(Config(Table(8, 2), image_.Reserve(0x1000))), 1u);
  EXPECT_EQ(ObjectRegistryInstance(), 0u);
  EXPECT_EQ(ae::LiveEngineCount(), 0u) << "the destroyed service released its engine";
  // With no service registered, the entry points have to answer 1 and not reach through a null
  // address.
  EXPECT_EQ(SoundApi::PauseAll(), 1u);
  EXPECT_EQ(SoundApi::ResumeAll(), 1u);
  EXPECT_EQ(SoundApi::SetRampDefault(), 1u);
}

TEST_F(SoundServiceTest, TheDeviceListAnswersTheOutputQueries) {
  struct Row {
    const char* name;
    u32 devices, channels;
    u32 rate, answeredChannels, mask;
  };
  // The index of the device in use stays 0, so with two devices the first one's record answers.
  // Without a device both queries answer 0, although the settings name two channels.
  const Row rows[] = {
      {"no device: empty list, stereo calculator", 0, 2, 0, 0, ae::kSpeakerStereo},
      {"one 7.1 device", 1, 8, 48000, 8, ae::kSpeaker71},
      {"two 5.1 devices, the first in use", 2, 6, 48000, 6, ae::kSpeaker51},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new capture for each row, so that the warning of the first row is not found again in the
    // later ones.
    orv::testing::ScopedLogCapture capture;
    ae::CurrentEngineSettings().deviceCount = row.devices;
    ae::CurrentEngineSettings().deviceChannels = row.channels;
    Make();
    EXPECT_EQ(S().deviceCount, row.devices);
    ASSERT_EQ(SoundService::Initialise(service_, Table(4, 2)), 0u);
    EXPECT_EQ(SoundService::GetOutputSampleRate(service_), row.rate);
    EXPECT_EQ(SoundService::GetOutputChannelCount(service_), row.answeredChannels);
    // The same query by way of the class table, which proves that the slot leads to this function.
    EXPECT_EQ(GuestVirtualCall<u32>(service_, sound_service_slot::kGetOutputChannelCount), row.answeredChannels);
    const auto& calculator = *Translate<ae::Calculator3D>(tol::memory::HostToGuest(S().calculator3D));
    EXPECT_EQ(calculator.channelMask, row.mask);
    EXPECT_EQ(capture.Contains("No output device record: the 3-D calculator assumes stereo speakers"),
              row.devices == 0);
    SoundService::Destroy(service_, 1);
    service_ = 0;
  }
}

TEST_F(SoundServiceTest, InitialisationBuildsTheMixerAndTakesThePlaybackController) {
  // Set before Initialise, which reads it once. The flag then has to fall from the 1 that
  // Construct gave it.
  SetPlaybackControllerForTesting(0);
  Make();
  EXPECT_EQ(S().musicPlaybackFlag, 1) << "1 after construction";
  ASSERT_EQ(SoundService::Initialise(service_, Table(4, 2)), 0u);
  EXPECT_EQ(S().musicPlaybackFlag, 0) << "the media player controls playback";
  ASSERT_NE(S().notificationListener, 0u);
  EXPECT_EQ(PlatformFindNotificationListener(S().notificationListener)->areas, SoundService::kMusicPlayerAreas);
  const u32 mixer = S().base.reverbMix;
  ASSERT_NE(mixer, 0u);
  EXPECT_EQ(Translate<ReverbMixer>(mixer)->service, service_);
  const ReverbControl& m = Translate<ReverbMixer>(mixer)->control;
  EXPECT_EQ(Load<f32>(m.targetMainLevels), SoundService::kFirstMainLevel);
  EXPECT_EQ(Load<f32>(m.targetReverbLevels), SoundService::kFirstReverbLevel);
  EXPECT_EQ(m.levelsDirty, 1);
  // The handle is copied out first, because Destroy with flag 1 frees the service that holds it.
  const u32 listener = S().notificationListener;
  SoundService::Destroy(service_, 1);
  service_ = 0;
  EXPECT_EQ(PlatformFindNotificationListener(listener), nullptr) << "destruction closed the listener";
}

TEST_F(SoundServiceTest, TheUpdateTakesOnePlaybackControllerNotificationAtATime) {
  Make();
  ASSERT_EQ(SoundService::Initialise(service_, Table(4, 2)), 0u);
  // Four notifications are queued, three of them with the awaited id. The first three updates take
  // the parameters 0, 2 and 1 in that order, and the fourth finds none.
  PlatformPostNotification(0x0A000001, 0);  // another of the media player's
  PlatformPostNotification(SoundService::kPlaybackControllerChanged, 0);
  PlatformPostNotification(SoundService::kPlaybackControllerChanged, 2);
  PlatformPostNotification(SoundService::kPlaybackControllerChanged, 1);
  ASSERT_EQ(SoundService::Update(service_, 16), 0u);
  EXPECT_EQ(S().musicPlaybackFlag, 0);
  // Raised by hand, since parameter 2 also gives 0 and could not be told from an update that took
  // nothing.
  S().musicPlaybackFlag = 1;
  ASSERT_EQ(SoundService::Update(service_, 16), 0u);
  EXPECT_EQ(S().musicPlaybackFlag, 0) << "parameter 2 is not 1";
  ASSERT_EQ(SoundService::Update(service_, 16), 0u);
  EXPECT_EQ(S().musicPlaybackFlag, 1);
  ASSERT_EQ(SoundService::Update(service_, 16), 0u);
  EXPECT_EQ(S().musicPlaybackFlag, 1) << "no notification left: unchanged";
  EXPECT_EQ(PlatformFindNotificationListener(S().notificationListener)->queue.size(), 1u)
      << "the other notification is not taken";

  // While the framework update answers nonzero nothing is taken.
  image_.WordAt(SoundServiceClassTable() + service_slot::kApplyListener,
                ImageBuilder::Bind(tol::abi::GuestEntry<&RefuseListener>, "Refuse listener"));
  // Parameter 0 would bring the flag down from 1, so a flag still at 1 shows that the notification
  // was not taken.
  PlatformPostNotification(SoundService::kPlaybackControllerChanged, 0);
  // Marks the pose as changed, so that the framework update goes through the replaced slot.
  S().base.listenerChanged = 1;
  EXPECT_EQ(SoundService::Update(service_, 16), 1u) << "the framework update's failure";
  EXPECT_EQ(S().musicPlaybackFlag, 1);
}

TEST_F(SoundServiceTest, TheListenerPoseBecomesTheTransformAndTheCalculatorsRecord) {
  Make();
  ASSERT_EQ(SoundService::Initialise(service_, Table(4, 2)), 0u);
  ServiceObject& base = S().base;
  // Up along y, front along z and a position at the origin should give the identity in the three
  // columns checked. The velocity (4, 5, 6) has distinct components, so a mixed-up index would
  // show.
  for (u32 i = 0; i < 3; ++i) {
    base.listenerUp[i] = i == 1 ? 1.0f : 0.0f;
    base.listenerFront[i] = i == 2 ? 1.0f : 0.0f;
    base.listenerPosition[i] = 0.0f;
    base.listenerVelocity[i] = static_cast<f32>(i + 4);
  }
  base.listenerChanged = 1;
  ASSERT_EQ(SoundService::Update(service_, 0), 0u);
  // Fetched through the slot and compared with the field's own address: the caller gets the live
  // matrix.
  const u32 matrix = GuestVirtualCall<u32>(service_, sound_service_slot::kGetListenerMatrix);
  ASSERT_EQ(matrix, tol::memory::HostToGuest(S().listenerMatrix));
  for (u32 row = 0; row < 4; ++row) {
    for (u32 column = 0; column < 3; ++column) {
      EXPECT_EQ(S().listenerMatrix[row * 4 + column], row == column ? 1.0f : 0.0f) << row << "," << column;
    }
  }
  EXPECT_EQ(base.listenerChanged, 0) << "the update committed the listener";
  EXPECT_EQ(S().listenerFront[2], 1.0f);
  EXPECT_EQ(S().listenerTop[1], 1.0f);
  EXPECT_EQ(S().listenerVelocity[2], 6.0f);
}

TEST_F(SoundServiceTest, DestructionOfAServiceWithoutEngineObjectsReleasesNothingAndDoesNotFail) {
  Make();
  // Destruct and not Destroy, so that the memory stays and the cleared fields can be read.
  // Initialise was never called, so there is an engine to release but no mastering voice or
  // listener.
  SoundService::Destruct(service_);
  EXPECT_EQ(S().engine, 0u);
  EXPECT_EQ(S().masteringVoice, 0u);
  EXPECT_EQ(S().notificationListener, 0u);
  EXPECT_EQ(S().base.registered.data, 0u) << "the registry part's lists are let go";
  // The destructor ends in the registry's teardown, which leaves the base
  // class's table: the object is done with.
  EXPECT_EQ(S().base.base.classTable, kNamedObjectClassTable);
  // The memory is given back separately, and service_ is cleared to keep TearDown from destroying
  // the service a second time.
  FreeMemory(service_);
  service_ = 0;
}

}  // namespace

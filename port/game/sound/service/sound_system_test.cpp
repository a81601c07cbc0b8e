#include "port/game/sound/service/sound_system.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_service.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;
using orv::testing::ImageBuilder;

class SoundSystemTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    FillFrameworkTypeWords();
    ae::CurrentEngineSettings().output = &sink_;
  }
  void TearDown() override {
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    EXPECT_EQ(ae::LiveEngineCount(), 0u) << "the service released its engine";
    GuestTest::TearDown();
  }
  // A service made and initialised as start-up makes it, as the registry.
  u32 MakeRegistry() {
    const u32 service = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    const u32 table = image_.Reserve(sizeof(ServiceListCounts), 4);
    ServiceListCounts& c = *Translate<ServiceListCounts>(table);
    c = {};
    c.registered = 16;
    c.voices = 4;
    c.streams = 2;
    c.searchable = 2;
    EXPECT_EQ(SoundService::Initialise(service, table), 0u);
    ObjectRegistryInstance() = service;
    return service;
  }
  ServiceObject& Registry() { return *Translate<ServiceObject>(ObjectRegistryInstance()); }

  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
};

TEST_F(SoundSystemTest, AMadeVoiceJoinsTheVoiceListAndTheRegistryClaimsAndReturnsItThroughItsOwnOperations) {
  MakeRegistry();
  const u32 voice = ObjectSystem::CreateVoice(image_.Text("voice 00"));
  ASSERT_NE(voice, 0u);
  const SoundVoice& v = *Translate<SoundVoice>(voice);
  EXPECT_EQ(v.base.common.base.classTable, kSoundVoiceClassTable);
  EXPECT_EQ(v.base.common.params.owner, ObjectRegistryInstance()) << "owned by the registry";
  ASSERT_EQ(Registry().voices.size, 1);
  EXPECT_EQ(Load<u32>(Registry().voices.data), voice);

  const u32 out = image_.Reserve(4, 4);
  ASSERT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), 0u);
  EXPECT_EQ(Load<u32>(out), voice);
  EXPECT_EQ(v.base.state, VoiceBase::kOpened) << "claimed: opened, so no longer free";
  EXPECT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), ObjectRegistry::kNoVoiceFree);
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(ObjectRegistryInstance(), voice, 0), 0u) << "closed";
  EXPECT_EQ(v.base.state, 0u) << "free again";
  EXPECT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), 0u);
}

}  // namespace

/*
 * Runs the sound start-up against a guest image filled with the texts and constants it reads, then
 * inspects the globals, arenas and lists it leaves behind. Tests reach a service in two ways:
 * Start goes through InitSoundSystem with a freshly built table and record, while MakeRegistry
 * constructs and initialises a service directly, without Setup. Both leave the service in the
 * registry word, which TearDown uses to destroy it before checking that no audio engine is still
 * alive. A test that destroys the service itself therefore has to clear that word.
 */
#include "port/game/sound/service/sound_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/crt/crt_string.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/actions/action_node.h"
#include "port/game/sound/framework/framework_globals.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_control_services.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/streamed_sound.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace ae = tol::audio_engine;
using orv::testing::ImageBuilder;

class SoundSystemTest : public orv::testing::GuestTest {
 protected:
  // The allocators come first after the base set-up because constructing a service takes memory
  // from them; the image's texts and floats have to be in place before a start-up reads them.
  void SetUp() override {
    GuestTest::SetUp();
    InitGlobalAllocators();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    WriteSoundStartupImage(image_);
    // The engine settings point at a member of the fixture, so a service and its engine must be
    // gone before the fixture is.
    ae::CurrentEngineSettings().output = &sink_;
  }
  void TearDown() override {
    // The word is 0 when a start-up failed or the test cleaned up itself; then there is nothing to
    // destroy here.
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    // Checked after the service is destroyed, so an engine that outlives its service fails
    // whichever test left it behind.
    EXPECT_EQ(ae::LiveEngineCount(), 0u) << "the service released its engine";
    GuestTest::TearDown();
  }
  // A service made and initialised as start-up makes it, as the registry.
  u32 MakeRegistry() {
    // Makes no voices or streams: the table gives 4 and 2 as list sizes, and the lists stay empty
    // until a test creates something. Sizes not named here are 0.
    const u32 service = SoundService::Construct(AllocateMemory(sizeof(SoundService)));
    const u32 table = WriteSoundListSizes(image_, {.registered = 16, .voices = 4, .streams = 2, .searchable = 2});
    EXPECT_EQ(SoundService::Initialise(service, table), 0u);
    ObjectRegistryInstance() = service;
    return service;
  }
  // Looks the word up on every call, so it follows a new start-up within the same test. The word
  // must not be 0.
  ServiceObject& Registry() { return *Translate<ServiceObject>(ObjectRegistryInstance()); }
  // The game's size and count table with the voice and stream counts given.
  u32 Table(u16 voices, u16 streams) {
    SoundListSizes sizes = kGameSoundListSizes;
    sizes.voices = voices;
    sizes.streams = streams;
    return WriteSoundListSizes(image_, sizes);
  }
  // The configuration record start-up builds, with blocks of the sizes given
  // (the primary one allocated by the start-up itself).
  u32 Config(u32 table, u32 primary_size, u32 secondary_size, u32 secondary_block) {
    // The secondary block is passed explicitly, so a 0 here means a record without one and does
    // not make the helper reserve a block.
    return WriteSoundSystemConfig(
        image_, table, {.primarySize = primary_size, .secondarySize = secondary_size, .secondary = secondary_block});
  }
  u32 Start(u16 voices, u16 streams, u32 primary_size = 0x200000) {
    // Table and secondary block are kept in members so that a test can read the clamped counts
    // back and compare the block with the one in the globals. The reserved size has to match the
    // size written into the record.
    table_ = Table(voices, streams);
    secondary_ = image_.Reserve(0x10000, 16);
    return InitSoundSystem(Config(table_, primary_size, 0x10000, secondary_));
  }
  // The list's data is a guest address of 4-byte words, so entry 3 lies at data + 12.
  u32 ListEntry(const IndexedList& list, s32 i) { return Load<u32>(list.data + static_cast<u32>(i) * 4); }

  u32 table_ = 0;
  u32 secondary_ = 0;

  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
};

TEST_F(SoundSystemTest, AMadeVoiceJoinsTheVoiceListAndTheRegistryClaimsAndReturnsItThroughItsOwnOperations) {
  MakeRegistry();
  // Needs MakeRegistry first, as CreateVoice takes the owner from the registry word. CreateVoice
  // alone enters the voice in the list, which the size of 1 below confirms.
  const u32 voice = ObjectSystem::CreateVoice(image_.Text("voice 00"));
  ASSERT_NE(voice, 0u);
  const SoundVoice& v = *Translate<SoundVoice>(voice);
  EXPECT_EQ(v.base.common.base.classTable, kSoundVoiceClassTable);
  EXPECT_EQ(v.base.common.params.owner, ObjectRegistryInstance()) << "owned by the registry";
  ASSERT_EQ(Registry().voices.size, 1);
  EXPECT_EQ(Load<u32>(Registry().voices.data), voice);

  // The claimed voice's address is returned through a guest word, so the out slot has to be guest
  // memory.
  const u32 out = image_.Reserve(4, 4);
  ASSERT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), 0u);
  EXPECT_EQ(Load<u32>(out), voice);
  EXPECT_EQ(v.base.state, VoiceBase::kOpened) << "claimed: opened, so no longer free";
  // The registry holds a single voice and it is now opened, so a second claim finds none.
  EXPECT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), ObjectRegistry::kNoVoiceFree);
  EXPECT_EQ(ObjectRegistry::ReleaseVoice(ObjectRegistryInstance(), voice, 0), 0u) << "closed";
  EXPECT_EQ(v.base.state, 0u) << "free again";
  // Claiming once more shows that the release made the voice available again and did not just
  // reset its state field.
  EXPECT_EQ(ObjectRegistry::AcquireVoice(ObjectRegistryInstance(), out, 0, 0, 0, -1), 0u);
}

TEST_F(SoundSystemTest, StartUpFillsEveryGlobalAndMakesTheVoicesAndStreamsInThePrimaryArenaInCreationOrder) {
  // Uses the full game's counts, which lie within the limits, so no clamping takes part in this
  // test.
  ASSERT_EQ(Start(128, 6), 0u);
  const u32 service = ObjectRegistryInstance();
  ASSERT_NE(service, 0u) << "the service is the registry";
  EXPECT_EQ(ActionRootInstance(), 0u);
  const u32 primary = Load<u32>(FrameworkGlobals::kBlockAPointer);
  EXPECT_NE(primary, 0u);
  EXPECT_EQ(Load<u32>(FrameworkGlobals::kBlockBPointer), secondary_);
  EXPECT_EQ(Load<u32>(FrameworkGlobals::kBlockASize), 0x200000u);
  EXPECT_EQ(Load<u32>(FrameworkGlobals::kBlockBSize), 0x10000u);
  EXPECT_EQ(Load<u8>(FrameworkGlobals::kConfigurationByte), 0u);
  EXPECT_EQ(Load<u8>(FrameworkGlobals::kBlockAOwned), 1u) << "allocated by the start-up";
  EXPECT_EQ(Load<u8>(FrameworkGlobals::kBlockBOwned), 0u) << "the caller's";
  EXPECT_EQ(u16{ArenaAlignment()}, 8u);
  EXPECT_STREQ(Translate<char>(kBasePathBuffer), "game:\\sound\\");
  EXPECT_EQ(ArenaSwitch(), 1u);
  EXPECT_EQ(Registry().levelState, 1u) << "phase 1";

  // Every framework object of the set-up came from the primary arena, one
  // after the other in the order they were made.
  const u32 arena = CurrentArena();
  ASSERT_NE(arena, 0u);
  EXPECT_EQ(Translate<MemoryArena>(arena)->base, primary);
  // Listed in the order Setup allocates them. Swapping two allocations there, or losing one,
  // breaks the rising addresses checked below.
  const u32 made[] = {CommandQueue::Instance(),         ObjectSystem::FirstList(),       ObjectSystem::SecondList(),
                      ObjectSystem::ThirdList(),        Load<u32>(kFrameworkRecordWord), Load<u32>(kPooledListWord),
                      Load<u32>(kFrameUpdateObjectWord)};
  // Starts at the block's beginning and then carries the highest address seen so far through the
  // objects, the voices and the streams.
  u32 last = primary;
  for (u32 object : made) {
    ASSERT_NE(object, 0u);
    // The first object may lie at the very start of the block, hence greater or equal; the voices
    // and streams below must lie strictly beyond the previous object.
    EXPECT_GE(object, last);
    EXPECT_LT(object, primary + 0x200000);
    last = object;
  }
  EXPECT_EQ(Load<u32>(CommandQueue::kInstanceWord), CommandQueue::Instance());
  const CommandQueueRecord& q = *Translate<CommandQueueRecord>(CommandQueue::Instance());
  EXPECT_EQ(q.registry, service);
  EXPECT_EQ(q.loader.owner, service);
  EXPECT_EQ(q.loader.state, 12u);
  EXPECT_EQ(CommandQueue::IsEmpty(), 1u);
  const auto& first = *Translate<ObjectListRecord>(ObjectSystem::FirstList());
  EXPECT_EQ(first.capacity, 8);
  EXPECT_EQ(first.voiceCount, 8);
  EXPECT_EQ(first.owner, service);
  EXPECT_EQ(first.holdGap, ObjectList::kDefaultHoldGap);
  EXPECT_EQ(Translate<ObjectListRecord>(ObjectSystem::SecondList())->capacity, 12);
  const Sequencer& third = *Translate<Sequencer>(ObjectSystem::ThirdList());
  EXPECT_EQ(third.capacity, 768);
  EXPECT_EQ(third.members.capacity, 768);
  // Holds because Setup makes the first list before the third and passes it in.
  EXPECT_EQ(third.list, ObjectSystem::FirstList()) << "the trigger sequencer plays through the first list";
  EXPECT_EQ(third.sharedList, 1);
  EXPECT_EQ(Load<u32>(Load<u32>(kFrameworkRecordWord) + 16), service);
  EXPECT_EQ(Translate<SoundInstanceTable>(Load<u32>(kFrameworkRecordWord))->capacity, SoundInstanceTable::kCapacity)
      << "the sound-instance table has its slots";
  EXPECT_EQ(Translate<ObjectCollection>(Load<u32>(kFrameUpdateObjectWord))->typeNameId, ObjectCollectionTypeNameId());
  EXPECT_NE(Translate<ObjectCollection>(Load<u32>(kFrameUpdateObjectWord))->members.sentinel, 0u)
      << "the object collection can take members";
  const u32 pooled = Load<u32>(kPooledListWord);
  EXPECT_EQ(Load<u32>(pooled), 0u);
  // Asserted, not just expected, because the next two checks read through this address.
  ASSERT_NE(Load<u32>(pooled + 4), 0u) << "the sentinel";
  EXPECT_EQ(Load<u32>(Load<u32>(pooled + 4)), 0u);
  EXPECT_EQ(Load<u32>(Load<u32>(pooled + 4) + 4), 0u);

  ASSERT_EQ(Registry().voices.size, 128);
  ASSERT_EQ(Registry().streams.size, 6);
  for (s32 i = 0; i < 128; ++i) {
    const u32 voice = ListEntry(Registry().voices, i);
    ASSERT_GT(voice, last) << "voices after the set-up's objects";
    EXPECT_EQ(Load<u32>(voice), kSoundVoiceClassTable);
    const std::string name = "Voice" + std::to_string(i);
    // The object keeps a hash of its name at +8 and not the text, so the expected name is rebuilt
    // from the format and hashed with the same seed. For i = 127 that is "Voice127" with length 8.
    EXPECT_EQ(Load<u32>(voice + 8), HashNameLookup2(image_.Text(name), static_cast<u32>(name.size()), kNameSeed))
        << name;
    last = voice;
  }
  for (s32 i = 0; i < 6; ++i) {
    const u32 stream = ListEntry(Registry().streams, i);
    ASSERT_GT(stream, last) << "streams after the voices";
    const std::string name = "Stream" + std::to_string(i);
    EXPECT_EQ(Load<u32>(stream + 8), HashNameLookup2(image_.Text(name), static_cast<u32>(name.size()), kNameSeed));
    EXPECT_EQ(Load<u32>(stream + offsetof(StreamBase, state)), 0u) << "idle";
    EXPECT_EQ(Load<u32>(stream), kStreamedSoundClassTable);
    last = stream;
  }
  // The arena's next free address lies directly behind the last stream and its request block, so
  // nothing was allocated from this arena after the final stream.
  EXPECT_EQ(Translate<MemoryArena>(arena)->current, last + sizeof(StreamedSound) + kAsyncFileRequestSize)
      << "the last stream and its file record's request block";

  EXPECT_EQ(Registry().lastElapsed, 0u) << "one update with no time elapsed";
  // The zero-time update at the end of Setup leaves a rate that is not finite; this pins the state
  // right after start-up.
  EXPECT_FALSE(std::isfinite(f32{Registry().rate}));
}

TEST_F(SoundSystemTest, TheTablesCountsAreClampedAndNoneMakesNone) {
  struct Row {
    const char* name;
    u16 voices, streams;
    s32 madeVoices, madeStreams;
  };
  // The first row goes beyond both limits, 200 to 128 and 9 to 8. The second checks that zero
  // counts still give a successful start-up with empty lists.
  const Row rows[] = {{"above both limits", 200, 9, 128, 8}, {"none of either", 0, 0, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(Start(row.voices, row.streams), 0u);
    EXPECT_EQ(Registry().voices.size, row.madeVoices);
    EXPECT_EQ(Registry().streams.size, row.madeStreams);
    // Start-up writes the clamped counts back into the table it was given, so the guest table is
    // checked as well as the lists.
    EXPECT_EQ(Translate<ServiceListCounts>(table_)->voices, row.madeVoices);
    EXPECT_EQ(Translate<ServiceListCounts>(table_)->streams, row.madeStreams);
    // Each row needs its own service: without this the next Start would overwrite the word and the
    // earlier service could not be reached. Clearing the word keeps TearDown from destroying the
    // last one twice.
    SoundService::Destroy(ObjectRegistryInstance(), 1);
    ObjectRegistryInstance() = 0;
  }
}

TEST_F(SoundSystemTest, AFullPrimaryArenaSkipsTheRemainingVoicesAndTheStartUpStillSucceeds) {
  // Room for the set-up's objects (the lists with their voice pools among
  // them) and a few voices only.
  ASSERT_EQ(Start(128, 6, 0x4000), 0u);
  EXPECT_GT(Registry().voices.size, 0);
  // 128 voices of 368 bytes need 47104 bytes, far more than the 16384 in the block, so the loop
  // must run out of room.
  EXPECT_LT(Registry().voices.size, 128);
  // One streamed sound takes 17160 bytes, more than the whole 0x4000 block, so none fits however
  // few voices were made.
  EXPECT_EQ(Registry().streams.size, 0);
  EXPECT_NE(ObjectRegistryInstance(), 0u);
}

TEST_F(SoundSystemTest, EachFailedStepLeavesTheRegistryWordAtZero) {
  struct Row {
    const char* name;
    u32 primarySize;
    bool failMastering;
  };
  // The two rows fail at different steps: an allocation of nearly 2 GB fails while the globals are
  // filled, and the mastering voice fails later, inside the service's initialisation.
  const Row rows[] = {
      {"no primary block can be had", 0x7FFFFFF0, false},
      {"the service's initialisation fails", 0x200000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ae::CurrentEngineSettings().failMasteringVoice = row.failMastering;
    // A marker other than 0, so that the check below proves the failing start-up cleared the word
    // and did not merely leave it alone.
    ObjectRegistryInstance() = 0x1234;
    EXPECT_EQ(Start(8, 2, row.primarySize), 1u);
    EXPECT_EQ(ObjectRegistryInstance(), 0u);
    EXPECT_EQ(ActionSystem::Run(16), 1u) << "the framework's entry points answer 1";
    EXPECT_EQ(ObjectSystem::ResetLookupCaches(), 1u);
    EXPECT_EQ(SoundApi::PauseAll(), 1u);
  }
  // Reset before MakeRegistry, whose initialisation would otherwise fail in the same way.
  ae::CurrentEngineSettings().failMasteringVoice = false;

  // A primary block without room for the command queue: the set-up fails
  // after the service became the registry, and clears the word again.
  const u32 service = MakeRegistry();
  // Setup is called directly here, so the blocks are written into the globals it reads. The queue
  // needs 5084 bytes and cannot fit into 0x400 (1024), while a 72-byte object list can.
  Store<u32>(FrameworkGlobals::kBlockAPointer, image_.Reserve(0x400, 16));
  Store<u32>(FrameworkGlobals::kBlockASize, 0x400);
  Store<u32>(FrameworkGlobals::kBlockBPointer, image_.Reserve(0x400, 16));
  Store<u32>(FrameworkGlobals::kBlockBSize, 0x400);
  EXPECT_EQ(ObjectSystem::Setup(service, 8, 2), 1u);
  EXPECT_EQ(ObjectRegistryInstance(), 0u);
  EXPECT_EQ(CommandQueue::Instance(), 0u);
  // Setup tests for the queue after trying the other objects, so the first list exists although
  // the set-up failed.
  EXPECT_NE(ObjectSystem::FirstList(), 0u) << "what was made stays";
  EXPECT_EQ(Translate<ServiceObject>(service)->voices.size, 0) << "no voices without a framework";
  EXPECT_EQ(ActionSystem::Run(16), 1u);
  // Setup cleared the word without destroying the service, so TearDown no longer finds it and the
  // test has to release it.
  SoundService::Destroy(service, 1);
}

TEST_F(SoundSystemTest, TheBasePathIsCopiedWholeUpTo63CharactersAndCutBeyond) {
  struct Row {
    u32 length;
    u32 kept;
  };
  // 63 and 64 are the two sides of the limit: 63 characters and their terminator fill the 64-byte
  // buffer exactly, and one more forces the cut.
  for (const Row row : {Row{0, 0}, Row{63, 63}, Row{64, 63}, Row{200, 63}}) {
    SCOPED_TRACE(row.length);
    // Puts a non-zero byte where the terminator belongs, so a zero left by the previous row cannot
    // hide a missing one.
    Store<u8>(kBasePathBuffer + 63, 0x55);
    const std::string text(row.length, 'p');
    EXPECT_EQ(ObjectSystem::SetBasePath(image_.Text(text)), kBasePathBuffer);
    EXPECT_EQ(std::string(Translate<char>(kBasePathBuffer)), text.substr(0, row.kept));
  }
}

TEST_F(SoundSystemTest, ArraysComeFromTheArenaAskedForOrTheAllocatorWhileTheSwitchIsOff) {
  // With the switch off the request succeeds without regard to the arenas, even though the
  // secondary one is asked for.
  ArenaSwitch() = 0;
  EXPECT_NE(ObjectSystem::AllocateArray(4, 8, 1, 4), 0u) << "the allocator";
  ArenaSwitch() = 1;
  CurrentArena() = 0;
  CurrentTemporaryArena() = 0;
  EXPECT_EQ(ObjectSystem::AllocateArray(4, 8, 0, 4), 0u) << "no primary arena";
  EXPECT_EQ(ObjectSystem::AllocateArray(4, 8, 1, 4), 0u) << "no secondary arena";
  // One block is split into halves of 0x80 bytes, so the returned address alone shows which arena
  // served a request.
  const u32 block = image_.Reserve(0x100, 16);
  const u32 primary =
      MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block, 0x80, image_.Text("p"));
  const u32 secondary =
      MemoryArena::ConstructWithRegion(image_.Reserve(sizeof(MemoryArena), 4), block + 0x80, 0x80, image_.Text("s"));
  CurrentArena() = primary;
  CurrentTemporaryArena() = secondary;
  ArenaAlignment() = 16;
  EXPECT_EQ(ObjectSystem::AllocateArray(3, 1, 0, 1), block);
  // Three bytes are already used, and rounding the position 3 up to 32 gives block + 32.
  EXPECT_EQ(ObjectSystem::AllocateArray(1, 4, 0, 32), block + 32) << "the caller's alignment";
  EXPECT_EQ(ObjectSystem::AllocateArray(3, 1, 1, 1), block + 0x80);
  // The alignment of 1 passed in is ignored for the secondary arena: position 3 is rounded up to
  // the shared alignment of 16, giving 0x80 + 0x10 = 0x90.
  EXPECT_EQ(ObjectSystem::AllocateArray(1, 4, 1, 1), block + 0x90) << "the default alignment";
  // -1 times 4 wraps to 0xFFFFFFFC bytes, which the 0x80-byte region cannot hold.
  EXPECT_EQ(ObjectSystem::AllocateArray(-1, 4, 0, 4), 0u) << "a negative count asks for more than there is";
}

}  // namespace

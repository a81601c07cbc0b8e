// Streamed sounds played the way the game plays them: the sound system
// started, a registered sound over a streamed data record started, its
// streaming thread reading the file and the null sink pulled by the test.

#include "port/game/sound/service/streamed_sound.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/guest_atomic.h"
#include "kit/system/audio_system.h"
#include "platform/audio/audio_engine.h"
#include "platform/files/platform_files.h"
#include "platform/os/platform_sync.h"
#include "platform/os/platform_threads.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/sound/objects/attenuated_object.h"
#include "port/game/sound/objects/sound_voice.h"
#include "port/game/sound/objects/voice_test_support.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/object_registry.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/sound/service/sound_service.h"
#include "port/game/sound/service/sound_startup_test_support.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/file_roots.h"
#include "testing/guest_guards.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/riff/riff_builder.h"

namespace {

namespace ae = tol::audio_engine;
using orv::testing::ImageBuilder;
using orv::testing::ScopedFileRoots;

constexpr u32 kSoundId = 0x7171;
// Three of these make 393216 bytes, 0x60000, the most that the ring takes. The tests that count
// submissions rest on this size.
constexpr u32 kChunk = 131072;  // two channels
// 1572864 bytes, exactly 12 times `kChunk`, so a file of this much data ends on a whole chunk.
constexpr u32 kMegabyteAndHalf = 1536 * 1024;

// Asks first and sleeps after, so a condition that already holds costs no wait. The predicate runs
// on the test's thread once a millisecond and may do work of its own, such as pulling the sink.
// The deadline is looked at between calls, so it does not cut short a predicate that blocks.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The values run from -30000 to 29999: index 0 gives -30000, index 1 gives -29963, index 1000
// gives 7000. 37 shares no factor with 60000, so the pattern repeats after 60000 samples. A full
// chunk holds 65536, so a chunk played twice or out of turn does not match its neighbour.
s16 Sample(u32 index) { return static_cast<s16>((index * 37u) % 60000u - 30000); }

// The data chunk's 16-bit samples, in the engine's (big-endian) order.
orv::tools::RiffBytes PcmData(u32 bytes) {
  orv::tools::RiffBytes data(bytes);
  // High byte first: sample 0, -30000, is 0x8AD0 and is stored as 8A, D0. With an odd `bytes` the
  // last byte gets no sample.
  for (u32 i = 0; i + 1 < bytes; i += 2) {
    const u16 s = static_cast<u16>(Sample(i / 2));
    data[i] = static_cast<u8>(s >> 8);
    data[i + 1] = static_cast<u8>(s);
  }
  return data;
}

// `block_align` is written as given and not worked out from `channels`, so a test can make a file
// whose unit is 0 or one that disagrees with its channels.
orv::tools::RiffBytes WaveFile(u16 tag, u16 channels, u16 block_align, orv::tools::RiffBytes data, u32 fmt_size = 18) {
  return orv::tools::RiffFile("WAVE",
                              {{"fmt ", orv::tools::WaveFormatBody(tag, channels, 48000, 16, block_align, fmt_size)},
                               {"data", std::move(data)}});
}

// Brings up the whole sound system over temporary files, with a sink that moves only when the test
// pulls it. A typical test writes a file, starts a sound over its record, calls `Play` to compare
// what comes out, and ends with `SettleToIdle`, which runs the frames that take the stream back to
// idle. The submission log is the tests' view of what the streaming thread did.
class StreamedSoundTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<ScopedFileRoots>();
    InitGlobalAllocators();
    // The image's tables and constants and the engine settings are in place before
    // `InitSoundSystem` runs below.
    FillVoiceImage(image_);
    WriteSoundStartupImage(image_);
    image_.FloatAt(kAttenuatedPitchLower, 0.5f);
    image_.FloatAt(kAttenuatedPitchUpper, 2.0f);
    image_.FloatAt(kAttenuatedPanLower, -1.0f);
    // Drops whatever an earlier test left in these process-wide settings. The output is set after
    // it, since this assignment would wipe the pointer.
    ae::CurrentEngineSettings() = ae::EngineSettings{};
    ae::CurrentEngineSettings().output = &sink_;
    ae::EnableSubmissionLog(true);
    // Capturing starts ahead of the sound system, so an error logged during its start also fails
    // the test in `TearDown`.
    log_ = std::make_unique<orv::testing::ScopedLogCapture>();
    ASSERT_EQ(InitSoundSystem(Config(StreamCount())), 0u);
    ASSERT_EQ(ObjectSystem::ResetLookupCaches(), 0u);
    ASSERT_EQ(Registry().streams.size, StreamCount());
    // The tests count requests from zero, so anything issued during start-up must not be in the
    // totals.
    ServiceRunState().requestsIssued = 0;
    ServiceRunState().requestsCompleted = 0;
  }
  void TearDown() override {
    // Comes first because a test that fails while it holds reads leaves without releasing them,
    // and a streaming thread could then still be waiting for one when the service is destroyed.
    PlatformHoldFileRequests(false);
    // A line at error level or above fails any test of this fixture, so the messages that the
    // refusal tests look for have to be logged below that level.
    for (const int level : log_->Levels()) {
      EXPECT_LT(level, spdlog::level::err) << "no error lines";
    }
    log_.reset();
    // A test may have destroyed the service itself and cleared the instance, as the six-channel
    // one does. The zero keeps it from being destroyed twice.
    if (const u32 service = ObjectRegistryInstance(); service != 0) {
      SoundService::Destroy(service, 1);
      ObjectRegistryInstance() = 0;
    }
    ae::EnableSubmissionLog(false);
    // Checked after the service is gone: its teardown has to take the audio engine with it. The
    // sink that the engine writes to is a member and outlives this.
    EXPECT_EQ(ae::LiveEngineCount(), 0u);
    // The directory goes after the service, whose threads may have files in it open until they are
    // joined.
    roots_.reset();
    GuestTest::TearDown();
  }
  // `SetUp` asks for this through the virtual call, after construction, so a derived fixture's
  // count is the one that the system is started with.
  virtual u32 StreamCount() const { return 2; }
  // The streamed sounds, whose rings come from the secondary block.
  u32 Config(u32 streams) {
    const u32 table = WriteSoundListSizes(image_, {.registered = 64,
                                                   .loading = 8,
                                                   .members = 64,
                                                   .voices = 8,
                                                   .streams = static_cast<u16>(streams),
                                                   .firstSlots = 8,
                                                   .secondSlots = 8,
                                                   .searchable = 8,
                                                   .classEight = 64,
                                                   .classNine = 8});
    // The secondary block has to hold one ring for each stream and 0x80000 bytes besides. With
    // rings of 0x60000, two streams ask for 0x140000 and six for 0x2C0000, so a larger
    // `StreamCount` needs no other change here.
    return WriteSoundSystemConfig(
        image_, table,
        {.primarySize = 0x100000, .secondarySize = streams * StreamedSound::kRingSize + 0x80000, .root = "sound\\"});
  }
  void WriteFile(const std::string& name, const orv::tools::RiffBytes& bytes) {
    // The directory matches the `sound\` root given in `Config`, which is why the records name the
    // bare file.
    ScopedFileRoots::Write(roots_->game() / "sound" / name, std::string(bytes.begin(), bytes.end()));
  }
  // A streamed record naming the file, with its format extension.
  u32 Record(const std::string& name) {
    // The record lives in the test image, while its format extension is made by
    // `CreateFormatExtension`. A test that compares memory use must therefore build its record
    // before the first snapshot.
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    WaveData::Construct(record);
    WaveData& d = *Translate<WaveData>(record);
    d.streamedFlag = 1;
    d.name = image_.Text(name);
    d.formatRecord = WaveData::CreateFormatExtension();
    EXPECT_NE(d.formatRecord.value(), 0u);
    return record;
  }
  // A registered sound over the record, started: its stream in *stream.
  u32 StartSound(u32 record, u8 loop, u32* stream) { return Start(MakeSound(record, loop), stream); }
  // Makes and registers the sound without starting it, so a test can take a memory snapshot
  // between the two or call the start slot itself. `sounds_` gives each sound its own id: 0x7171,
  // then 0x7172, and so on.
  u32 MakeSound(u32 record, u8 loop) {
    const u32 object = AllocateMemory(sizeof(AttenuatedObject));
    AttenuatedObject::ConstructById(object, kSoundId + sounds_++, ObjectRegistryInstance());
    AttenuatedObject& a = *Translate<AttenuatedObject>(object);
    a.owned.common.params.dataRecord = record;
    a.owned.voiceFlag = loop;
    EXPECT_EQ(ObjectRegistry::InsertSorted(ObjectRegistryInstance(), object), 0u);
    return object;
  }
  // Goes through the object's virtual table, as a caller that knows just the framework interface
  // would. The stream is chosen during that call, so `streamVoice` is read after it. A refused
  // start is a failure here, so tests that expect one call the slot directly.
  u32 Start(u32 object, u32* stream) {
    AttenuatedObject& a = *Translate<AttenuatedObject>(object);
    EXPECT_EQ(GuestVirtualCall<u32>(object, framework_slot::kStart), 0u);
    *stream = a.streamVoice;
    EXPECT_NE(*stream, 0u);
    return object;
  }
  // What the allocators and the framework's two arenas have handed out.
  struct MemoryUse {
    u32 aUsed, aBlocks, bUsed, bBlocks, primaryTop, secondaryTop;
    bool operator==(const MemoryUse&) const = default;
  };
  // Takes totals of bytes and blocks from both allocators and the tops of both arenas. Two equal
  // snapshots mean that whatever was taken in between has been given back.
  MemoryUse Use() {
    HeapStatistics a{}, b{};
    AllocatorA().GetStatistics(&a);
    AllocatorB().GetStatistics(&b);
    return {a.usedBytes,
            a.usedBlocks,
            b.usedBytes,
            b.usedBlocks,
            Translate<MemoryArena>(CurrentArena())->current,
            Translate<MemoryArena>(CurrentTemporaryArena())->current};
  }
  StreamedSound& Stream(u32 stream) { return *Translate<StreamedSound>(stream); }
  ServiceObject& Registry() { return *Translate<ServiceObject>(ObjectRegistryInstance()); }
  u32 ExitCode(u32 stream) {
    // Starts at 0, so a query that writes nothing does not read as 1, the code that the tests wait
    // for as the thread's end.
    be<u32> code = 0;
    PlatformGetExitCodeThread(Stream(stream).thread, &code);
    return code;
  }
  // The engine's submissions so far, kept across takes.
  const std::vector<ae::SubmissionEvent>& Submits() {
    // Taking the log empties it, so the submits are gathered in `submits_` and the voice starts
    // are merely counted. `starts_` is therefore as fresh as the last call to this method. A later
    // call can grow the vector, so a reference into it should not be kept across calls.
    for (ae::SubmissionEvent& e : ae::TakeSubmissionLog()) {
      if (e.kind == ae::SubmissionEvent::Kind::kSubmit) {
        submits_.push_back(std::move(e));
      } else if (e.kind == ae::SubmissionEvent::Kind::kStart) {
        starts_ += 1;
      }
    }
    return submits_;
  }
  u64 SubmittedBytes() {
    u64 total = 0;
    for (const ae::SubmissionEvent& e : Submits()) {
      total += e.bytes;
    }
    return total;
  }
  bool LastSubmitted() { return !Submits().empty() && (Submits().back().flags & ae::kEndOfStream) != 0; }
  // Pulls everything submitted, a chunk at a time, until `bytes` have come
  // out; never more than three chunks are ahead of what was played.
  std::vector<f32> Play(u64 bytes, u32 chunk = kChunk, u32 frame_bytes = 4) {
    std::vector<f32> out;
    u64 pulled = 0;
    while (pulled < bytes) {
      // Waits until the next part is queued before pulling it, so the sink does not run dry and
      // put silence into the output. For 4000 bytes the first target is min(0 + 131072, 4000) =
      // 4000, so a short file does not wait for a full chunk.
      EXPECT_TRUE(WaitUntil([&] { return SubmittedBytes() >= std::min<u64>(pulled + chunk, bytes); }))
          << "stalled at " << pulled;
      // The failed expectation above does not leave the loop. This does, and the caller gets the
      // shorter output.
      if (SubmittedBytes() < std::min<u64>(pulled + chunk, bytes)) {
        break;
      }
      // Room to overrun, if the thread would.
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      // With nothing played 3 submissions are allowed, and after 131072 bytes 4. The sleep above
      // gives the streaming thread time to go past that limit, so that it would show here.
      EXPECT_LE(Submits().size(), pulled / chunk + 3) << "at most three chunks ahead";
      const u64 next = std::min<u64>(chunk, bytes - pulled);
      // Bytes of source become frames: 131072 / 4 = 32768 in stereo, 131064 / 12 = 10922 with six
      // channels. The sink returns two floats for each frame, whatever the source had.
      const std::vector<f32> part = sink_.Pull(static_cast<u32>(next / frame_bytes));
      out.insert(out.end(), part.begin(), part.end());
      pulled += next;
    }
    return out;
  }
  // `bytes` counts source bytes but `from` counts output samples. The comparison is exact, because
  // a 16-bit value over 32768 has an exact float: sample 0 must come out as -0.91552734375. Any
  // gain or resampling on the way would fail it, so it suits stereo sources at the output's rate.
  // The assertions leave just this helper, and the calling test goes on.
  static void ExpectSource(const std::vector<f32>& out, u64 bytes, u64 from = 0) {
    ASSERT_GE(out.size(), from + bytes / 2);
    for (u64 i = 0; i < bytes / 2; ++i) {
      ASSERT_EQ(out[from + i], static_cast<f32>(Sample(static_cast<u32>(i))) / 32768.0f) << "sample " << i;
    }
  }
  // Frames until the stream is idle again and its sound stopped.
  void SettleToIdle(u32 stream) {
    // The device goes on pulling: silence once the stream has ended, but
    // for the fade of a sound stopped with data still queued.
    size_t sounding = 0;
    // Each turn pulls 480 frames, 10 ms at 48000, and then runs one framework update. Both are
    // needed: the pull lets the engine voice move on, and the update lets the sound and its stream
    // act on it.
    EXPECT_TRUE(WaitUntil([&] {
      const std::vector<f32> out = sink_.Pull(480);
      for (size_t f = 0; 2 * f + 1 < out.size(); ++f) {
        // The conditional binds last, so a frame counts once if either of its two outputs is not
        // zero.
        sounding += out[2 * f] != 0.0f || out[2 * f + 1] != 0.0f ? 1 : 0;
      }
      // `sounding` adds up over all turns, so this bounds the whole tail and not one pull. The
      // limit is 48 frames for each millisecond of the stop fade.
      EXPECT_LE(sounding, size_t{48000 * tol::audio_engine::kStopFadeMilliseconds / 1000}) << "frames heard";
      ObjectRegistry::UpdateFramework(ObjectRegistryInstance(), 16);
      return Stream(stream).base.state == StreamedSound::kIdle;
    })) << "state "
        << Stream(stream).base.state << " thread " << tol::memory::AtomicLoadU32(kStreamThreadStateWord) << " voice "
        << (Stream(stream).voice != 0u ? u32{Translate<VoiceBase>(Stream(stream).voice)->state} : 99u) << "/"
        << (Stream(stream).voice != 0u ? u32{Translate<VoiceBase>(Stream(stream).voice)->lastCommand} : 99u);
    // Idle means that the stream holds neither a thread nor a voice. Both have to be gone before
    // it can be lent again.
    EXPECT_EQ(Stream(stream).thread, 0u);
    EXPECT_EQ(Stream(stream).voice, 0u);
    // A missing file's look-up leaves handle 0, and nothing to close.
    const u32 handle = Stream(stream).request.file.handle;
    EXPECT_TRUE(handle == kAsyncFileNoHandle || handle == 0u) << "the file closed";
  }

  // The engine settings keep a bare pointer to this sink, so it has to live until `TearDown` has
  // destroyed the service.
  tol::audio::NullAudioSink sink_;
  ImageBuilder image_;
  std::unique_ptr<ScopedFileRoots> roots_;
  std::unique_ptr<orv::testing::ScopedLogCapture> log_;
  std::vector<ae::SubmissionEvent> submits_;
  u32 starts_ = 0;
  u32 sounds_ = 0;
};

TEST_F(StreamedSoundTest, AStereoStreamPlaysToItsEndAsTheSourceWithAnExactMultipleOrARemainder) {
  struct Case {
    u32 bytes;
    u32 chunks;
    u32 lastBytes;
  };
  // 1572864 / 131072 is 12 with nothing over, so the twelfth full chunk must itself carry the end
  // flag, with no empty one after it. 1000 bytes more make a thirteenth chunk of 1000.
  for (const Case& c : {Case{kMegabyteAndHalf, 12, kChunk}, Case{kMegabyteAndHalf + 1000, 13, 1000}}) {
    SCOPED_TRACE(c.bytes);
    // Both cases run in one sound system, so the log and the counts are cleared for each. The file
    // can be written again under the same name because the first case settled and closed it.
    submits_.clear();
    ServiceRunState().requestsIssued = 0;
    ServiceRunState().requestsCompleted = 0;
    WriteFile("music.wav", WaveFile(1, 2, 4, PcmData(c.bytes)));
    u32 stream = 0;
    StartSound(Record("music.wav"), 0, &stream);
    EXPECT_EQ(Stream(stream).base.state, StreamedSound::kPlaying);
    // The thread is sure to be alive here: the ring takes three chunks, the file has at least
    // twelve, and nothing has been pulled yet.
    EXPECT_EQ(PlatformGetThreadAffinity(Stream(stream).thread), StreamedSound::kHardwareThread);

    const std::vector<f32> out = Play(c.bytes);
    ExpectSource(out, c.bytes);
    ASSERT_EQ(Submits().size(), c.chunks);
    for (u32 i = 0; i < c.chunks; ++i) {
      const bool last = i + 1 == c.chunks;
      EXPECT_EQ(Submits()[i].bytes, last ? c.lastBytes : kChunk) << i;
      EXPECT_EQ((Submits()[i].flags & ae::kEndOfStream) != 0, last) << i;
    }
    EXPECT_EQ(Stream(stream).chunkSize, kChunk);
    EXPECT_EQ(Stream(stream).bufferUsed, 3 * kChunk);

    SettleToIdle(stream);
    // 12 chunks make 13 requests and 13 chunks make 14. An extra read to find the end of the file
    // would show up here.
    EXPECT_EQ(ServiceRunState().requestsIssued.value(), c.chunks + 1) << "the header and every chunk";
    EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
  }
}

TEST_F(StreamedSoundTest, ALoopingStreamRestartsAtTheDataStartUntilItsSoundStops) {
  const u32 bytes = 2 * kChunk + 4000;
  WriteFile("loop.wav", WaveFile(1, 2, 4, PcmData(bytes)));
  u32 stream = 0;
  const u32 sound = StartSound(Record("loop.wav"), 1, &stream);
  // One pass is 2 * 131072 + 4000 = 266144 bytes, submitted as two full chunks and one of 4000.
  // Two passes make the six submissions expected below.
  const std::vector<f32> out = Play(2 * u64{bytes});
  ExpectSource(out, bytes);
  // The second pass starts at output sample 266144 / 2 = 133072, straight after the first, so a
  // gap of even one frame between the passes would fail.
  ExpectSource(out, bytes, bytes / 2);
  ASSERT_GE(Submits().size(), 6u);
  EXPECT_EQ(Submits()[2].bytes, 4000u);
  EXPECT_NE(Submits()[2].flags & ae::kEndOfStream, 0u) << "each pass ends its stream";
  EXPECT_EQ(Submits()[3].bytes, kChunk) << "the next pass from the start";
  EXPECT_EQ(ExitCode(stream), kPlatformStillActive) << "a loop runs until stopped";

  // The loop has no end of its own, so the sound must be stopped before `SettleToIdle` can reach
  // idle.
  ASSERT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kStop), 0u);
  SettleToIdle(stream);
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
}

// The game never stops a looping stream, or one still playing when it
// ends: the address space's teardown stops and joins its thread before
// the memory the thread reads goes, and the service's own teardown after
// it finds no thread left to join.
TEST_F(StreamedSoundTest, TheTeardownStopsAndJoinsAStreamThatStillPlays) {
  WriteFile("loop.wav", WaveFile(1, 2, 4, PcmData(2 * kChunk + 4000)));
  u32 stream = 0;
  StartSound(Record("loop.wav"), 1, &stream);
  ASSERT_TRUE(WaitUntil([&] { return Submits().size() >= 3; })) << "the ring filled";
  // Kept apart because `StopAllThreads` clears the field, and the old handle is needed to show
  // that it is no longer known.
  const u32 thread = Stream(stream).thread;
  ASSERT_NE(thread, 0u);
  ASSERT_EQ(ExitCode(stream), kPlatformStillActive);

  StreamedSound::StopAllThreads();
  EXPECT_EQ(Stream(stream).thread, 0u);
  be<u32> code = 0;
  EXPECT_EQ(PlatformGetExitCodeThread(thread, &code), 0u) << "joined: the handle is forgotten";
  EXPECT_EQ(Stream(stream).request.file.handle, kAsyncFileNoHandle) << "closed on the way out";
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
  StreamedSound::StopAllThreads();  // nothing left: no second join
}

// The file has six chunks and the test pulls nothing, so after the third the thread has no room
// and stays in its wait. The stop request has to reach it there.
TEST_F(StreamedSoundTest, AStopRequestWhileTheThreadWaitsForRoomEndsIt) {
  WriteFile("long.wav", WaveFile(1, 2, 4, PcmData(6 * kChunk)));
  u32 stream = 0;
  StartSound(Record("long.wav"), 0, &stream);
  ASSERT_TRUE(WaitUntil([&] { return Submits().size() == 3; }));
  // Time for the thread to submit a fourth chunk, if it would, and to get from the third
  // submission into its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Submits().size(), 3u) << "the ring is full";
  EXPECT_EQ(tol::memory::AtomicLoadU32(kStreamThreadStateWord), 4u) << "waiting for room";
  EXPECT_EQ(ExitCode(stream), kPlatformStillActive);

  EXPECT_EQ(StreamedSound::RequestThreadStop(stream), 0u);
  ASSERT_TRUE(WaitUntil([&] { return ExitCode(stream) == 1; }));
  EXPECT_EQ(Stream(stream).request.file.handle, kAsyncFileNoHandle) << "closed on the way out";
  EXPECT_EQ(Submits().size(), 3u);
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
}

TEST_F(StreamedSoundTest, TheRunningByteAloneOrWithTheWakeEndsAThreadWaitingForRoom) {
  WriteFile("long.wav", WaveFile(1, 2, 4, PcmData(6 * kChunk)));
  for (const bool wake : {false, true}) {
    SCOPED_TRACE(wake ? "byte and wake" : "byte alone");
    submits_.clear();
    u32 stream = 0;
    const u32 sound = StartSound(Record("long.wav"), 0, &stream);
    // Three submissions alone are not enough, since the thread may not have reached its wait yet.
    // The stream's own state byte says that it has, which makes this the wait that the cleared
    // byte must end.
    ASSERT_TRUE(WaitUntil([&] {
      return Submits().size() == 3 && tol::memory::AtomicLoadU8(stream + offsetof(StreamedSound, threadState)) == 4;
    }));
    // An atomic store, because the streaming thread reads this byte while the test writes it.
    tol::memory::AtomicStoreU8(stream + offsetof(StreamedSound, request.running), 0);
    if (wake) {
      PlatformSetEvent(Stream(stream).wakeEvent);
    }
    // Without the wake the thread sees the byte when its wait gives up.
    ASSERT_TRUE(WaitUntil([&] { return ExitCode(stream) == 1; }));
    EXPECT_EQ(Stream(stream).request.file.handle, kAsyncFileNoHandle) << "closed on the way out";
    EXPECT_EQ(Submits().size(), 3u);
    // The thread has ended but its three chunks are still queued, so the sound is stopped and
    // fades out. Settling also frees the stream and the file for the second case.
    ASSERT_EQ(GuestVirtualCall<u32>(sound, framework_slot::kStop), 0u);
    SettleToIdle(stream);
  }
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
}

TEST_F(StreamedSoundTest, ASixChannelStreamKeepsItsThreeChunksInsideItsRingAndPlays) {
  // 131072 / 12 is 10922 and a rest, so the chunk is cut to 10922 * 12 = 131064 and no frame is
  // split between two chunks.
  constexpr u32 kSixChunk = 131064;  // 10,922 frames of 12 bytes: three fit 0x60000
  const u32 bytes = 3 * kSixChunk + 6000;
  WriteFile("six.wav", WaveFile(1, 6, 12, PcmData(bytes)));
  // Every stream's ring ends at a no-access page.
  const std::vector<u8> ring(StreamedSound::kRingSize, 0);
  std::vector<std::unique_ptr<orv::testing::GuardedInput>> guarded;
  for (u16 i = 0; i < Registry().streams.size; ++i) {
    guarded.push_back(std::make_unique<orv::testing::GuardedInput>(ring, 16));
    // The registry's stream table holds 4-byte addresses. All the rings are replaced, since the
    // sound takes whichever stream it is lent, and before the start, so that no thread is using
    // the old one. A write one byte past the ring then faults.
    Stream(Load<u32>(Registry().streams.data + 4 * i)).buffer = guarded.back()->address();
  }
  u32 stream = 0;
  const u32 sound = StartSound(Record("six.wav"), 0, &stream);
  const std::vector<f32> out = Play(bytes, kSixChunk, 12);
  EXPECT_EQ(Stream(stream).chunkSize, kSixChunk);
  EXPECT_EQ(Stream(stream).bufferUsed, 3 * kSixChunk);
  ASSERT_EQ(Submits().size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(Submits()[i].bytes, i < 3 ? kSixChunk : 6000u) << i;
    EXPECT_EQ((Submits()[i].flags & ae::kEndOfStream) != 0, i == 3) << i;
  }
  // 399192 bytes are 33266 frames, so 66532 floats. The values are not compared with the source,
  // because six channels are folded into two.
  ASSERT_EQ(out.size(), bytes / 12 * 2);
  bool sounded = false;
  for (f32 v : out) {
    sounded = sounded || v != 0.0f;
  }
  EXPECT_TRUE(sounded) << "the six channels reach the two outputs";
  SettleToIdle(stream);
  (void)sound;
  // The object's own memory is released before the guarded rings.
  if (const u32 service = ObjectRegistryInstance(); service != 0) {
    // The streams still point into the guarded rings, so the service goes first. Clearing the
    // instance tells `TearDown` that this is done.
    SoundService::Destroy(service, 1);
    ObjectRegistryInstance() = 0;
  }
  // Releases the rings last to first. A vector's own destructor promises no order.
  while (!guarded.empty()) {
    guarded.pop_back();
  }
}

TEST_F(StreamedSoundTest, AFileNameLongerThanTheRequestHoldsIsRefused) {
  // As many characters as there is room for, which leaves no byte for the terminating zero.
  const u32 sound = MakeSound(Record(std::string(StreamedSound::kFileNameRoom, 'n')), 0);
  GuestVirtualCall<u32>(sound, framework_slot::kStart);
  for (u16 i = 0; i < Registry().streams.size; ++i) {
    EXPECT_EQ(Stream(Load<u32>(Registry().streams.data + 4 * i)).thread, 0u) << "no thread made";
  }
  bool logged = false;
  for (const std::string& m : log_->Messages()) {
    logged = logged || m.find("does not fit 262 bytes") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  EXPECT_TRUE(Submits().empty());
}

TEST_F(StreamedSoundTest, FilesThatCannotStreamLeaveTheVoiceUnstartedAndTheStreamIdleAgain) {
  orv::tools::RiffBytes xma2 = orv::tools::RiffFile(
      "WAVE", {{"fmt ", orv::tools::WaveFormatBody(0x166, 2, 48000, 16, 2048, 52)}, {"data", PcmData(8192)}});
  WriteFile("xma2.wav", xma2);
  // A block unit of 0 makes `StreamChunkSize` return 0, so there is no size to read by.
  WriteFile("unitless.wav", WaveFile(1, 2, 0, PcmData(8192)));
  WriteFile("noise.wav", orv::tools::RiffBytes(3000, 0x5A));
  WriteFile("nodata.wav", orv::tools::RiffFile("WAVE", {{"fmt ", orv::tools::WaveFormatBody(1, 2, 48000, 16, 4, 18)}}));
  struct Case {
    const char* name;
    const char* line;
  };
  for (const Case& c : {Case{"absent.wav", "the file was not found"},
                        Case{"xma2.wav", "Sound 'xma2.wav': its XMA2 format 0x0166 cannot be decoded here"},
                        Case{"unitless.wav", "gives no chunk"}, Case{"noise.wav", "is not a RIFF sound"},
                        Case{"nodata.wav", "no data chunk"}}) {
    SCOPED_TRACE(c.name);
    const u32 sound = MakeSound(Record(c.name), 0);
    // Taken after the record and the sound are made, so that their own memory stays out of the
    // comparison.
    const MemoryUse before = Use();
    u32 stream = 0;
    // The start itself succeeds for these files. The fault is found on the streaming thread, which
    // ends with code 1.
    Start(sound, &stream);
    ASSERT_TRUE(WaitUntil([&] { return ExitCode(stream) == 1; }));
    const u32 voice = Stream(stream).voice;
    ASSERT_NE(voice, 0u);
    EXPECT_NE(Translate<VoiceBase>(voice)->state, VoiceBase::kPlaying);
    SettleToIdle(stream);
    // Calling `Submits` also brings `starts_` up to date for the next check, so the order of the
    // two matters.
    EXPECT_TRUE(Submits().empty()) << "nothing reached the engine";
    EXPECT_EQ(starts_, 0u) << "no voice started";
    bool logged = false;
    for (const std::string& m : log_->Messages()) {
      logged = logged || m.find(c.line) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.line;
    EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
    EXPECT_EQ(Use(), before) << "nothing allocated or freed";
  }
}

TEST_F(StreamedSoundTest, AFileShorterThanTheHeaderIsReadWholeAndPlaysAsOneLastChunk) {
  WriteFile("short.wav", WaveFile(1, 2, 4, PcmData(4000)));
  u32 stream = 0;
  StartSound(Record("short.wav"), 0, &stream);
  const std::vector<f32> out = Play(4000);
  ExpectSource(out, 4000);
  ASSERT_EQ(Submits().size(), 1u);
  EXPECT_EQ(Submits()[0].bytes, 4000u);
  EXPECT_NE(Submits()[0].flags & ae::kEndOfStream, 0u);
  SettleToIdle(stream);
  EXPECT_EQ(ServiceRunState().requestsIssued.value(), 2u) << "the header and the one chunk";
}

TEST_F(StreamedSoundTest, DataThatRunsPastTheFilesEndEndsWithWhatTheFileHolds) {
  orv::tools::RiffBytes file = WaveFile(1, 2, 4, PcmData(kChunk + 3000));
  // The data chunk claims a chunk more than the file holds.
  const u32 claimed = 2 * kChunk + 3000;
  for (u32 i = 0; i < 4; ++i) {
    // The data chunk comes last, so its size field is the 4 bytes before the samples. RIFF sizes
    // are little-endian, unlike the samples: 265144 is 0x40BB8, written as B8, 0B, 04, 00.
    file[file.size() - (kChunk + 3000) - 4 + i] = static_cast<u8>(claimed >> (8 * i));
  }
  WriteFile("cut.wav", file);
  u32 stream = 0;
  StartSound(Record("cut.wav"), 0, &stream);
  const std::vector<f32> out = Play(kChunk + 3000);
  ExpectSource(out, kChunk + 3000);
  ASSERT_EQ(Submits().size(), 2u);
  // By the claimed size more than a full chunk is left after the first, but the file has 3000
  // bytes.
  EXPECT_EQ(Submits()[1].bytes, 3000u);
  EXPECT_NE(Submits()[1].flags & ae::kEndOfStream, 0u) << "the short read is the last";
  SettleToIdle(stream);
}

TEST_F(StreamedSoundTest, APendingReadKeepsTheRequestsUnsettledAndTheThreadWaiting) {
  WriteFile("held.wav", WaveFile(1, 2, 4, PcmData(4000)));
  // Held before the start, so that the thread's first read is already caught.
  PlatformHoldFileRequests(true);
  u32 stream = 0;
  StartSound(Record("held.wav"), 0, &stream);
  // The count the streaming thread raises once its header read is issued.
  ASSERT_TRUE(WaitUntil([&] {
    return tol::memory::AtomicLoadU32(ServiceRunStateAddress() + offsetof(SoundServiceRunState, requestsIssued)) == 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(SoundService::RequestsSettled(ObjectRegistryInstance())) << "the header read is pending";
  EXPECT_EQ(Stream(stream).request.file.pending, 1u);
  EXPECT_EQ(tol::memory::AtomicLoadU32(kStreamThreadStateWord), 2u) << "polling the header read";
  // Has to come before `Play`, which would otherwise wait out its 20 seconds for a submission.
  PlatformHoldFileRequests(false);
  PlatformDrainFileRequests();
  const std::vector<f32> out = Play(4000);
  ExpectSource(out, 4000);
  SettleToIdle(stream);
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
}

// The game may pause a stream while its thread is still starting the
// voice: the pause holds either way, and the resume plays it from the start.
TEST_F(StreamedSoundTest, AStreamPausedWhileItsThreadStartsTheVoiceStaysPausedAndPlaysOnceResumed) {
  WriteFile("paused.wav", WaveFile(1, 2, 4, PcmData(4000)));
  u32 stream = 0;
  StartSound(Record("paused.wav"), 0, &stream);
  // Before the thread's start the voice answers that it is only opened.
  StreamedSound::Pause(stream);
  // From 4 on the thread is past starting the voice, so the pause has met whichever side of the
  // start it was going to meet.
  ASSERT_TRUE(WaitUntil([&] { return tol::memory::AtomicLoadU8(stream + offsetof(StreamedSound, threadState)) >= 4; }));
  const u32 voice = Stream(stream).voice;
  {
    // The voice's fields are read under its lock. The block ends before `Resume`, so the test does
    // not hold the lock across that call.
    const SoundVoiceLock hold(voice);
    EXPECT_EQ(Translate<VoiceBase>(voice)->state, VoiceBase::kPaused);
    EXPECT_EQ(Translate<VoiceBase>(voice)->engineStopped, 1u) << "the engine voice held";
  }
  ASSERT_EQ(StreamedSound::Resume(stream), 0u);
  const std::vector<f32> out = Play(4000);
  ExpectSource(out, 4000);
  SettleToIdle(stream);
}

TEST_F(StreamedSoundTest, ASecondStartOnlyReappliesTheSettings) {
  WriteFile("twice.wav", WaveFile(1, 2, 4, PcmData(4000)));
  u32 stream = 0;
  StartSound(Record("twice.wav"), 0, &stream);
  const u32 thread = Stream(stream).thread;
  ASSERT_NE(thread, 0u);
  // Calls the stream's start slot a second time while it still has its thread. Success, an
  // unchanged handle and a single voice start together show that no second thread was made.
  EXPECT_EQ(GuestVirtualCall<u32>(stream, streamed_sound_slot::kFirstStart), 0u);
  EXPECT_EQ(Stream(stream).thread, thread) << "the same thread";
  const std::vector<f32> out = Play(4000);
  ExpectSource(out, 4000);
  EXPECT_EQ(starts_, 1u) << "one thread started the voice once";
  SettleToIdle(stream);
}

}  // namespace

namespace {

// One channel is given 65536 bytes and two or more 131072, cut down to a multiple of the unit:
// 65536 with unit 3 gives 21845 * 3 = 65535. More channels add nothing, since three chunks of
// 262144 would not fit the ring. No channels or a unit of 0 gives 0.
TEST(StreamChunkRuleTest, TheChunkIsTheLargestMultipleOfTheUnitThatThreeTimesFitsTheRing) {
  EXPECT_EQ(FloorToMultiple(2, 2048), 131072u);
  EXPECT_EQ(FloorToMultiple(1, 0), 0u);
  struct Case {
    u32 channels;
    u32 unit;
    u32 chunk;
  };
  for (const Case& c : {Case{1, 2048, 65536}, Case{2, 2048, 131072}, Case{1, 3, 65535}, Case{2, 4, 131072},
                        Case{2, 0, 0}, Case{0, 4, 0}, Case{4, 4, 131072}, Case{6, 12, 131064}, Case{8, 2048, 131072}}) {
    const u32 chunk = StreamChunkSize(c.channels, c.unit);
    EXPECT_EQ(chunk, c.chunk) << c.channels << " channels, unit " << c.unit;
    EXPECT_LE(3 * chunk, StreamedSound::kRingSize);
    // The remainder by a unit of 0 would be undefined.
    if (c.unit != 0) {
      EXPECT_EQ(chunk % c.unit, 0u);
    }
  }
}

TEST_F(StreamedSoundTest, TheRegistryLendsIdleStreamsAndTheirOperationsAnswerByState) {
  const u32 registry = ObjectRegistryInstance();
  // A guest cell that receives the stream's address. Each successful call overwrites it, so the
  // first stream is copied out before the second is asked for.
  const u32 out = image_.Reserve(4, 4);
  ASSERT_EQ(ObjectRegistry::AcquireStream(registry, out), 0u);
  const u32 first = Load<u32>(out);
  EXPECT_EQ(Stream(first).base.state, StreamedSound::kPrepared);
  EXPECT_NE(Stream(first).buffer, 0u) << "its ring from the secondary block";
  EXPECT_NE(Stream(first).wakeEvent, 0u);
  EXPECT_EQ(StreamedSound::BeginPrepare(first), StreamBase::kNotEmpty);
  ASSERT_EQ(ObjectRegistry::AcquireStream(registry, out), 0u);
  EXPECT_NE(Load<u32>(out), first);
  // The fixture has two streams and both are lent by now, so the third request is refused.
  EXPECT_EQ(ObjectRegistry::AcquireStream(registry, out), ObjectRegistry::kNoStreamIdle);

  // A streamed record without a file name gets no voice.
  const u32 nameless = Record("x.wav");
  Translate<WaveData>(nameless)->name = 0;
  // The refusal must leave the stream prepared, because the same stream is then given a proper
  // record.
  EXPECT_EQ(GuestVirtualCall<u32>(first, streamed_sound_slot::kAttachData, nameless, 0u), 1u);
  EXPECT_EQ(Stream(first).base.state, StreamedSound::kPrepared) << "unchanged";
  ASSERT_EQ(GuestVirtualCall<u32>(first, streamed_sound_slot::kAttachData, Record("x.wav"), 0u), 0u);
  EXPECT_EQ(Stream(first).base.state, StreamedSound::kVoiceTaken);
  const u32 voice = Stream(first).voice;
  ASSERT_NE(voice, 0u);
  EXPECT_EQ(GuestVirtualCall<u32>(first, streamed_sound_slot::kTestIdle), StreamBase::kNotIdle);
  // While it holds a voice the stream cannot be given back. The finished test below lets the voice
  // go first, and after that the release succeeds.
  EXPECT_EQ(GuestVirtualCall<u32>(first, streamed_sound_slot::kGiveBack), StreamBase::kInUse);

  // Never started: the release lets the voice go at once.
  EXPECT_EQ(GuestVirtualCall<u32>(first, framework_slot::kIsFinished), 1u);
  EXPECT_EQ(Stream(first).voice, 0u);
  EXPECT_EQ(Translate<VoiceBase>(voice)->state, VoiceBase::kEmpty) << "free for the registry again";
  EXPECT_EQ(ServiceObject::ReleaseFromStreams(registry, first), 0u) << "given back from prepared";
  EXPECT_EQ(Stream(first).base.state, StreamedSound::kIdle);
  EXPECT_EQ(GuestVirtualCall<u32>(first, streamed_sound_slot::kGiveBack), StreamBase::kAlreadyEmpty);
}

TEST_F(StreamedSoundTest, TheReadyTestReadsItsOwnThreadsStateNotTheNewestThreads) {
  const u32 stream = Load<u32>(Registry().streams.data);
  for (u32 state = 0; state < 8; ++state) {
    Stream(stream).threadState = static_cast<u8>(state);
    // Another stream's thread flowing says nothing of this one.
    Store<u32>(kStreamThreadStateWord, 7 - state);
    EXPECT_EQ(StreamedSound::IsStreamReady(stream), state >= 4 ? 1u : 0u) << state;
    EXPECT_EQ(Stream(stream).base.state, StreamedSound::kPlaying);
  }
  // The ready test left the stream marked as playing although it has no thread or voice, so it is
  // put back to idle by hand before the teardown.
  Stream(stream).base.state = StreamedSound::kIdle;
}

}  // namespace

namespace {

// The same fixture with six streams. Overriding the count is enough, as the list sizes and the
// secondary block are worked out from it.
class SixStreamsTest : public StreamedSoundTest {
 protected:
  u32 StreamCount() const override { return 6; }
  // Each stream's state, its thread's and its voice's state and command.
  std::string States(const std::vector<u32>& streams) {
    // Text for a failure message. A stream that has let its voice go has 0 there, which is tested
    // before the address is translated.
    std::string out;
    for (u32 stream : streams) {
      const u32 voice = Stream(stream).voice;
      out += "stream " + std::to_string(Stream(stream).base.state) + " thread " +
             std::to_string(Stream(stream).threadState) + " voice " +
             (voice != 0u ? std::to_string(Translate<VoiceBase>(voice)->state) + "/" +
                                std::to_string(Translate<VoiceBase>(voice)->lastCommand)
                          : std::string("none")) +
             "; ";
    }
    return out;
  }
};

TEST_F(SixStreamsTest, SixStreamsAtOnceDrainOnTheSinkAsTheTestPullsIt) {
  ASSERT_EQ(Registry().streams.size, 6);
  // Two full chunks and 1000 bytes fit in the ring, so each thread can submit its whole file
  // without waiting for room.
  constexpr u32 kBytes = 2 * kChunk + 1000;
  std::vector<u32> streams(6);
  for (u32 i = 0; i < 6; ++i) {
    const std::string name = "voice" + std::to_string(i) + ".wav";
    WriteFile(name, WaveFile(1, 2, 4, PcmData(kBytes)));
    StartSound(Record(name), 0, &streams[i]);
  }
  for (u32 i = 1; i < 6; ++i) {
    EXPECT_NE(streams[i], streams[i - 1]) << "each sound its own stream";
  }
  bool sounded = false;
  // One pull advances all six voices at once, and the update then moves the sounds on. The six are
  // mixed, so the output is tested for sound and not against the source.
  EXPECT_TRUE(WaitUntil([&] {
    for (f32 v : sink_.Pull(2048)) {
      sounded = sounded || v != 0.0f;
    }
    ObjectRegistry::UpdateFramework(ObjectRegistryInstance(), 16);
    for (u32 stream : streams) {
      if (Stream(stream).base.state != StreamedSound::kIdle) {
        return false;
      }
    }
    return true;
  })) << "every stream drained; "
      << States(streams);
  EXPECT_TRUE(sounded);
  // Six threads submit side by side, so the log mixes their chunks. Sorting by engine voice keeps
  // the order within each voice, so the third entry is that stream's last.
  std::map<u32, std::vector<ae::SubmissionEvent>> by_voice;
  for (const ae::SubmissionEvent& e : Submits()) {
    by_voice[e.voice].push_back(e);
  }
  ASSERT_EQ(by_voice.size(), 6u);
  for (const auto& [voice, submits] : by_voice) {
    // Asserted, not expected, because the lines below index three entries.
    ASSERT_EQ(submits.size(), 3u) << voice;
    EXPECT_EQ(submits[0].bytes + submits[1].bytes + submits[2].bytes, kBytes) << voice;
    EXPECT_NE(submits[2].flags & ae::kEndOfStream, 0u) << voice;
  }
  EXPECT_TRUE(SoundService::RequestsSettled(ObjectRegistryInstance()));
}

}  // namespace

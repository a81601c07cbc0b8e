// The movie natives over the frame loop's movie player, on clips the movie
// codec decodes, with a clock the test moves.

#include "port/game/script/natives/movie_natives.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/movie/media_override.h"
#include "platform/movie/movie_clip_writer.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/sound/service/sound_framework.h"
#include "port/game/world/frame/movie_player.h"
#include "port/game/world/frame/sound_step.h"
#include "port/game/world/resources/file_system.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/native_calls.h"

namespace {

using orv::testing::NativeCallBuilder;
using platform_movie::ClipSpec;
namespace st = orv::testing::script_type;

// The guest addresses movie_natives.cpp registers its natives under. The tests call by address, so
// they cover the registrations as well as the functions, and a changed address must change in both
// places.
constexpr u32 kPlay = 0x8243F1F8;
constexpr u32 kStop = 0x8243EC80;
constexpr u32 kPause = 0x8243DCE0;
constexpr u32 kResume = 0x8243DCB0;
constexpr u32 kIsFinished = 0x8243E3A8;
constexpr u32 kFrameDrawn = 0x8243E420;

// Runs the natives through guest calls against the one global movie player, with clips written
// into a scoped game root. Time comes from the fixture's own clock, so a movie advances only as
// far as Frame() moves it.
class MovieNativesTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    SetMovieClock(&clock_);
    GpuRecorder::Get().Reset();
    ASSERT_NE(FileSystem::Create(), 0u);
  }
  void TearDown() override {
    // Closes a movie the test left open while the file system and the clock still stand. The clock
    // pointer is then cleared because clock_ dies with the fixture.
    MoviePlayer::Stop();
    FileSystem::Destroy();
    SetMovieClock(nullptr);
    roots_.reset();
    GuestTest::TearDown();
  }
  // Scripts pass the bare name, and the clip lies at movies/<name>.bik under the game root. A
  // failed ASSERT here leaves only this helper, not the calling test.
  void WriteClip(const char* name, u32 frames) {
    ClipSpec spec;
    spec.frames = frames;
    spec.framesPerSecond = 30;
    const std::filesystem::path path = roots_->game() / "movies" / (std::string(name) + ".bik");
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(platform_movie::WriteMovieClip(path, spec, error)) << error;
  }
  // Answers the guest address of the call's record, from which the tests read the result's type
  // and payload.
  u32 Play(const char* name, u32 media_override) {
    NativeCallBuilder call(image_);
    // Argument 1 is not read.
    return call.Text(name).Int(77).Int(static_cast<s32>(media_override)).Call(kPlay, 0);
  }
  u32 Call(u32 native) {
    NativeCallBuilder call(image_);
    return call.Call(native, 0);
  }
  s32 Answer(u32 native) {
    const u32 record = Call(native);
    EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
    return static_cast<s32>(NativeCallBuilder::ResultPayload(record));
  }
  // One frame of the frame loop's movie update, 1/60 s later.
  void Frame() {
    MoviePlayer::UpdateFrame();
    // Integer division gives 16666 microseconds. The clock moves after the update, so the first
    // Frame() following Play() still runs at the time the movie was opened.
    clock_.now += 1000000 / 60;
  }
  // Reads through the player's handle, so a movie must be open.
  static u32 CodecPaused() { return Translate<BinkMovie>(Movie().movie)->paused; }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  platform_movie::ManualMovieClock clock_{5000000};
};

TEST_F(MovieNativesTest, PlayThenPauseTwiceHoldsTheMovieUntilResumed) {
  WriteClip("intro", 30);
  const u32 record = Play("intro", 1);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
  ASSERT_EQ(MoviePlayer::IsPlaying(), 1);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 1u);
  Frame();
  Frame();
  Call(kPause);
  // Pausing again must neither toggle the movie back on nor call for a second resume: the single
  // resume below undoes both.
  Call(kPause);
  EXPECT_EQ(MoviePlayer::IsPaused(), 1);
  EXPECT_NE(CodecPaused(), 0u);
  const u32 held = BinkGetCurrentFrame(Movie().movie);
  // Ten frames move the clock 166660 microseconds, about five frame times of a 30 per second clip,
  // so a movie that was not held would visibly advance.
  for (int i = 0; i < 10; ++i) {
    Frame();
  }
  EXPECT_EQ(BinkGetCurrentFrame(Movie().movie), held) << "a paused movie stays on its frame";
  Call(kResume);
  EXPECT_EQ(MoviePlayer::IsPaused(), 0);
  EXPECT_EQ(CodecPaused(), 0u);
  for (int i = 0; i < 10; ++i) {
    Frame();
  }
  EXPECT_GT(BinkGetCurrentFrame(Movie().movie), held);
  Call(kStop);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 0);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 0u) << "the movie's override ends with it";
}

TEST_F(MovieNativesTest, ResumeAfterStopClearsThePausedByteOnTheNullHandle) {
  WriteClip("intro", 30);
  Play("intro", 0);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 0u) << "no override asked for";
  Call(kPause);
  Call(kStop);
  EXPECT_EQ(Movie().movie, 0u);
  EXPECT_EQ(MoviePlayer::IsPaused(), 1) << "stopping leaves the paused byte";
  // Nothing plays here, yet the call gets through because the resume native tests only the paused
  // byte.
  Call(kResume);
  EXPECT_EQ(MoviePlayer::IsPaused(), 0);
  Call(kPause);
  EXPECT_EQ(MoviePlayer::IsPaused(), 0) << "nothing plays: pausing does nothing";
}

TEST_F(MovieNativesTest, FinishedAtTheLastFrameAndTheFrameDrawnFlag) {
  WriteClip("short", 3);
  EXPECT_EQ(Answer(kIsFinished), 0) << "no movie is not a finished one";
  Play("short", 0);
  EXPECT_EQ(Answer(kFrameDrawn), 0) << "nothing drawn until the frame loop draws";
  EXPECT_EQ(Answer(kIsFinished), 0);
  Frame();
  EXPECT_EQ(Answer(kFrameDrawn), 1);
  u32 frames = 0;
  // Three frames at 30 per second last a tenth of a second, about six updates. The bound of 200
  // ends the loop if the movie never finishes, and the checks below then fail.
  while (Answer(kIsFinished) == 0 && frames < 200) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(BinkGetCurrentFrame(Movie().movie), 3u);
  EXPECT_EQ(Answer(kIsFinished), 1);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 1) << "finished movies stay open until stopped";
  Call(kStop);
  // The answer falls back to 0 once the movie is closed, so a script has to ask before it stops
  // the movie.
  EXPECT_EQ(Answer(kIsFinished), 0);
}

TEST_F(MovieNativesTest, AMissingMovieAnswersZeroLikeOneThatStarted) {
  // The result is the same integer 0 as for a movie that opened, so only the player's state tells
  // the two apart.
  const u32 record = Play("missing", 1);
  EXPECT_EQ(NativeCallBuilder::ResultPayload(record), 0u);
  EXPECT_EQ(NativeCallBuilder::ResultType(record), st::kInt);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 0);
  EXPECT_EQ(Answer(kIsFinished), 0);
  Call(kStop);
  Call(kPause);
  EXPECT_EQ(MoviePlayer::IsPaused(), 0) << "nothing plays: pause and stop do nothing";
}

TEST_F(MovieNativesTest, TheSoundOutputOpensOnTheServicesEngineAndOverridesNest) {
  // Reserves just enough for the engine word at its offset. The word is an arbitrary marker that
  // is only compared, and the service must be in place before the install call looks it up.
  const u32 service = image_.Reserve(kSoundServiceEngineWord + 4, 16);
  Store<u32>(service + kSoundServiceEngineWord, 0x40001230);
  SoundServiceInstance() = service;
  Call(0x8243DDC8);
  EXPECT_EQ(BinkSoundEngine(), 0x40001230u);
  Call(0x8243D9F8);
  Call(0x8243D9F8);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 2u);
  Call(0x8243D9F0);
  Call(0x8243D9F0);
  // One end more than there were begins: the depth goes 2, 1, 0 and then stays at 0 instead of
  // wrapping below it.
  Call(0x8243D9F0);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 0u);
}

}  // namespace

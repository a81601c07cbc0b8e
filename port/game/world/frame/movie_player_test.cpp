// The movie player on the movie codec: clips made here in a codec the
// decoder reads (under the console format's file name, as the game opens
// it), played through MoviePlayer::UpdateFrame with a clock the test moves.

#include "port/game/world/frame/movie_player.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/gpu/gpu_recorder.h"
#include "platform/movie/media_override.h"
#include "platform/movie/movie_clip_writer.h"
#include "platform/os/physical_memory.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/world/resources/file_system.h"
#include "port/generated/default/port_addresses.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using platform_movie::ClipSpec;

// Gives each test its own file roots, a clock that moves only when told to, an emptied GPU
// recorder and a live file layer.
class MoviePlayerTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    SetMovieClock(&clock_);
    GpuRecorder::Get().Reset();
    // Movies are found through the file layer, as in the game.
    ASSERT_NE(FileSystem::Create(), 0u);
  }
  // Stop comes first, while the guest memory and file layer the movie was opened with still exist.
  // The clock is detached because clock_ ends with the fixture.
  void TearDown() override {
    MoviePlayer::Stop();
    FileSystem::Destroy();
    SetMovieClock(nullptr);
    roots_.reset();
    GuestTest::TearDown();
  }

  // Writes to the same folder and extension that BuildMoviePath produces, so Open finds the clip
  // by its bare name. A failed assertion returns only from this helper, and the test then goes on
  // to its Open.
  void WriteClip(const ClipSpec& spec, const char* name) {
    const std::filesystem::path path = roots_->game() / "movies" / (std::string(name) + ".bik");
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    ASSERT_TRUE(platform_movie::WriteMovieClip(path, spec, error)) << error;
  }

  // Open takes a guest address, so the name is first placed in guest memory.
  u32 Open(const char* name, bool media_override = false) {
    return MoviePlayer::Open(image_.Text(name), media_override);
  }

  // Reads one texel the way the codec laid it out, with rows pitch bytes apart rather than width.
  // With a pitch of 64, texel (3, 2) is byte 2 * 64 + 3 = 131. Planes are numbered as in
  // MoviePlaneSet.
  static u8 PlaneAt(u32 set, u32 plane, u32 x, u32 y) {
    const MovieState& m = Movie();
    const BinkPlane* planes[] = {&m.frameBuffers.sets[set].luma, &m.frameBuffers.sets[set].chromaRed,
                                 &m.frameBuffers.sets[set].chromaBlue, &m.frameBuffers.sets[set].alpha};
    return Load<u8>(planes[plane]->buffer + y * planes[plane]->pitch + x);
  }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  platform_movie::ManualMovieClock clock_{5000000};
};

TEST_F(MoviePlayerTest, AClipWithAlphaPlaysToItsEndIntoThePlaneTexturesAndDrawsBlended) {
  ClipSpec spec;
  spec.width = 40;
  spec.height = 20;
  spec.frames = 5;
  spec.framesPerSecond = 30;
  spec.alpha = true;
  WriteClip(spec, "intro");
  ASSERT_EQ(Open("intro", true), 1u);
  // Switched on before the first update, because the checks at the end need the device state
  // recorded with each draw.
  GpuRecorder::Get().SetDrawSnapshots(true);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 1);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 1u);
  const MovieState& m = Movie();
  EXPECT_EQ(BinkGetFrameCount(m.movie), 5u);
  for (u32 set = 0; set < 2; ++set) {
    for (u32 plane = 0; plane < 4; ++plane) {
      EXPECT_NE(m.planes[set].textures[plane], 0u) << "set " << set << " plane " << plane;
    }
    EXPECT_GE(m.frameBuffers.sets[set].luma.pitch, 40u) << "the pitch the texture description gives";
    // The codec's buffer and the texture's memory must be one address, which shows that decoding
    // goes into the texture without a copy.
    EXPECT_EQ(m.frameBuffers.sets[set].luma.buffer, m.planes[set].memory[0]);
  }

  u32 frames = 0;
  // Five frames at 30 a second need about ten updates at 60 a second. The limit of 100 turns a
  // movie that never ends into a failure instead of a hang.
  while (!MoviePlayer::IsFinished() && frames < 100) {
    // Taken before the update, because UpdateFrame steps the codec after drawing and the frame
    // number would then be one too high. 0xFFFFFFFF marks an update that only redraws.
    const u32 due = BinkShouldWait(m.movie) == 0 ? BinkGetCurrentFrame(m.movie) : 0xFFFFFFFF;
    MoviePlayer::UpdateFrame();
    if (due != 0xFFFFFFFF) {
      // Read after the update, when it names the set that was just decoded into.
      const u32 set = static_cast<u32>(s32{m.frameBuffers.currentSet});
      for (u32 y = 0; y < 20; y += 3) {
        for (u32 x = 0; x < 40; x += 3) {
          ASSERT_EQ(PlaneAt(set, 0, x, y), platform_movie::ClipLuma(due, x, y)) << "luma of frame " << due;
          ASSERT_EQ(PlaneAt(set, 3, x, y), platform_movie::ClipAlpha(due, x, y)) << "alpha of frame " << due;
        }
      }
      ASSERT_EQ(PlaneAt(set, 1, 3, 2), platform_movie::ClipChromaRed(due, 3, 2));
      ASSERT_EQ(PlaneAt(set, 2, 3, 2), platform_movie::ClipChromaBlue(due, 3, 2));
    }
    // The clock counts microseconds, so each pass moves it by 16666, about half of one clip frame.
    // Roughly every second update therefore decodes nothing and only redraws.
    clock_.now += 1000000 / 60;
    ++frames;
  }
  EXPECT_TRUE(MoviePlayer::IsFinished());
  EXPECT_EQ(BinkGetCurrentFrame(m.movie), BinkGetFrameCount(m.movie));
  EXPECT_EQ(MoviePlayer::HasShownFrame(), 1);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 1) << "a finished movie stays open until stopped";

  // Drawn blended, source alpha over inverse source alpha, as a strip of
  // four vertices of five floats taken from memory.
  const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
  ASSERT_FALSE(draws.empty());
  const GpuDrawRecord& draw = draws.back();
  EXPECT_EQ(draw.call, "GpuDrawPrimitiveFromMemory");
  EXPECT_EQ(draw.primitive, kGpuPrimitiveTriangleStrip);
  EXPECT_EQ(draw.count, 4u);
  EXPECT_EQ(draw.stride, 20u);
  // Four vertices of 20 bytes each make the 80.
  ASSERT_EQ(draw.vertices.size(), 80u) << "the vertices taken at the call";
  ASSERT_TRUE(draw.state);
  EXPECT_EQ(draw.state->blend_controls[0], 0x07060706u);
  EXPECT_EQ(draw.state->pixel_shader, Movie().lumaChromaAlphaShader);
  EXPECT_NE(draw.state->textures[3], 0u) << "the alpha plane on sampler 3";
  EXPECT_FALSE(GpuRecorder::Get().CallsNamed("GpuWaitForFence").empty()) << "the next set waits for the GPU";

  MoviePlayer::Stop();
  EXPECT_EQ(MoviePlayer::IsPlaying(), 0);
  EXPECT_EQ(BinkOpenMovieCount(), 0u);
  EXPECT_EQ(PlatformMediaOverrideDepth(), 0u);
  EXPECT_EQ(Movie().quadShader, 0u) << "the shaders are released";
  EXPECT_FALSE(MoviePlayer::IsFinished()) << "no movie, not finished";
}

// The default clip has no alpha plane, so texture 3 stays zero and DrawQuad takes its opaque path.
// The blend factors are set only on the other path, hence no GpuSetSrcBlend call at all.
TEST_F(MoviePlayerTest, AClipWithoutAlphaIsDrawnWithBlendingOff) {
  WriteClip(ClipSpec{}, "plain");
  ASSERT_EQ(Open("plain"), 1u);
  EXPECT_EQ(Movie().planes[0].textures[3], 0u);
  GpuRecorder::Get().SetDrawSnapshots(true);
  MoviePlayer::UpdateFrame();
  const std::vector<GpuDrawRecord> draws = GpuRecorder::Get().draws();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_TRUE(draws[0].state);
  EXPECT_EQ(draws[0].state->blend_controls[0], gpu_blend::kOpaqueWord) << "blending off";
  EXPECT_EQ(draws[0].state->pixel_shader, Movie().lumaChromaShader);
  EXPECT_TRUE(GpuRecorder::Get().CallsNamed("GpuSetSrcBlend").empty());
}

// Covers three separate exits of Open: the file search finds nothing, the codec refuses the data,
// and the path does not fit its buffer.
TEST_F(MoviePlayerTest, MissingTruncatedAndRefusedFilesFailTheOpen) {
  EXPECT_EQ(Open("missing"), 0u);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 0);

  WriteClip(ClipSpec{}, "whole");
  std::string bytes;
  {
    std::ifstream in(roots_->game() / "movies" / "whole.bik", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of this statement, so the shortened file is complete on
  // disk before Open reads it.
  std::ofstream(roots_->game() / "movies" / "cut.bik", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  // The decoder refuses it: the open fails instead of playing nothing forever.
  EXPECT_EQ(Open("cut"), 0u);
  EXPECT_EQ(MoviePlayer::IsPlaying(), 0);
  EXPECT_EQ(Movie().movie, 0u);
  EXPECT_EQ(BinkOpenMovieCount(), 0u);

  // The folder takes 7 characters, so Append sees 7 + 300 + 1 = 308 against a capacity of 260 and
  // refuses the name.
  const std::string long_name(300, 'a');
  EXPECT_EQ(Open(long_name.c_str()), 0u) << "a path past the buffers is refused";
}

TEST_F(MoviePlayerTest, AMovieIsFoundThroughTheFileLayersBasePathOnly) {
  WriteClip(ClipSpec{}, "intro");
  ASSERT_EQ(Open("intro"), 1u) << "game: + \\movies\\intro.bik reaches the game folder";
  MoviePlayer::Stop();
  FileSystem::Destroy();
  // Capture starts after the first open and the Destroy, so the warning found can only come from
  // the second open.
  orv::testing::ScopedLogCapture log;
  EXPECT_EQ(Open("intro"), 0u) << "without the file layer there is no base path to find it by";
  EXPECT_TRUE(log.Contains("no file layer"));
}

// The second Open calls Stop before it records its own flag, so the override begun for "one" is
// ended even though "two" did not ask for one.
TEST_F(MoviePlayerTest, ASecondOpenClosesTheFirstMovie) {
  WriteClip(ClipSpec{}, "one");
  WriteClip(ClipSpec{}, "two");
  ASSERT_EQ(Open("one", true), 1u);
  ASSERT_EQ(Open("two", false), 1u);
  EXPECT_EQ(BinkOpenMovieCount(), 1u) << "the first movie is not leaked";
  EXPECT_EQ(PlatformMediaOverrideDepth(), 0u) << "the first movie's override ended with it";
}

TEST_F(MoviePlayerTest, StopPauseAndResumeWithoutAMovieTouchOnlyTheirBytes) {
  // An override begun outside the player raises the depth to 1. Stop must leave it there, since it
  // ends only an override that its own flag records.
  PlatformBeginMediaOverride();
  MoviePlayer::Stop();
  EXPECT_EQ(PlatformMediaOverrideDepth(), 1u) << "the last open did not ask for the override";
  PlatformEndMediaOverride();
  MoviePlayer::Pause();
  EXPECT_EQ(MoviePlayer::IsPaused(), 1);
  MoviePlayer::Resume();
  EXPECT_EQ(MoviePlayer::IsPaused(), 0);
  // With a zero movie handle, UpdateFrame returns before Draw, the only place that sets
  // frameShown.
  MoviePlayer::UpdateFrame();
  EXPECT_EQ(MoviePlayer::HasShownFrame(), 0) << "nothing is drawn without a movie";
}

TEST_F(MoviePlayerTest, TheTableOperationsAnswerThroughTheirAddresses) {
  // A full copy to compare byte by byte afterwards, which is valid because MovieState is trivially
  // copyable.
  const MovieState before = Movie();
  GuestCall<void>(orv::addr::kMoviePlayerNoOperation);
  EXPECT_EQ(GuestCall<u32>(orv::addr::kMoviePlayerAnswerOne), 1u);
  EXPECT_EQ(std::memcmp(&before, &Movie(), sizeof(MovieState)), 0) << "the movie state stays";
}

TEST_F(MoviePlayerTest, TheVolumeSettingReachesTrackZeroWithSaturation) {
  WriteClip(ClipSpec{}, "v");
  struct Row {
    f32 volume;
    s32 track;
  };
  // 0.5 * 32768 is 16384. The last two rows cover the limits of the conversion: NaN gives the
  // lowest integer, and 1e12 * 32768 is far above the s32 range and gives the highest.
  const Row rows[] = {{0.0f, 0}, {0.5f, 16384}, {std::nanf(""), INT32_MIN}, {1e12f, INT32_MAX}};
  for (const Row& row : rows) {
    MoviePlayer::SetVolume(row.volume);
    // Each pass opens the clip again without a Stop. Open closes the previous movie itself and
    // reads the new volume.
    ASSERT_EQ(Open("v"), 1u);
    EXPECT_EQ(Translate<BinkMovie>(Movie().movie)->trackVolume, row.track) << row.volume;
  }
}

TEST_F(MoviePlayerTest, APlaneTextureThatCannotBeMadeLeavesNothingBehind) {
  be<u32> texture = 0;
  be<u32> memory = 0;
  be<u32> pitch = 0;
  // A width of zero cannot give a usable texture. The outputs start at zero and must still be
  // zero, which shows that the failing path writes none of them.
  EXPECT_FALSE(MoviePlayer::CreatePlaneTexture(0, 16, &texture, &memory, &pitch));
  EXPECT_EQ(texture, 0u);
  EXPECT_EQ(memory, 0u);
  ASSERT_TRUE(MoviePlayer::CreatePlaneTexture(100, 30, &texture, &memory, &pitch));
  EXPECT_EQ(memory % kPlaneAlignment, 0u);
  EXPECT_EQ(pitch, 128u) << "rows of 8-bit texels padded to 32";
  // These allocations were never entered in MovieState, so Stop in TearDown cannot find them. The
  // test frees the texel memory and the header itself.
  PlatformFreePhysical(memory);
  AllocatorA().Free(texture);
}

TEST_F(MoviePlayerTest, ShadersAreCompiledOnceAndReleasedTogether) {
  ASSERT_TRUE(MoviePlayer::CreateShaders());
  const u32 quad = Movie().quadShader;
  EXPECT_NE(Movie().lumaChromaShader, 0u);
  EXPECT_NE(Movie().lumaChromaAlphaShader, 0u);
  // The second call finds all three slots filled and compiles nothing, so the quad shader keeps
  // the same handle.
  ASSERT_TRUE(MoviePlayer::CreateShaders());
  EXPECT_EQ(Movie().quadShader, quad) << "a filled slot is kept";
  EXPECT_EQ(ShaderCompilerLiveBuffers(), 0u) << "the compiler's buffers are released";
  MoviePlayer::ReleaseShaders();
  EXPECT_EQ(Movie().lumaChromaShader, 0u);
  EXPECT_EQ(Movie().quadShader, 0u);
}

}  // namespace

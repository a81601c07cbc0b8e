/*
 * Drives the codec through its guest-facing calls, as a game's movie player would. Clips are
 * written below a temporary game root and opened by guest path, and the planes they decode into
 * are reserved in guest memory and read back from there. Time comes from a manual clock that the
 * tests advance themselves, which makes due, late and paused frames exact rather than dependent on
 * the host's speed. The remaining tests cover refused files, calls without a valid movie, volume
 * and sound output.
 */
#include "platform/movie/platform_movie.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "platform/movie/movie_clip_writer.h"
#include "testing/file_roots.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using platform_movie::ClipSpec;
using tol::u32;
using tol::u8;

class PlatformMovieTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    roots_ = std::make_unique<orv::testing::ScopedFileRoots>();
    // Installed before any movie is opened, because a movie takes its start time from the clock at
    // open.
    SetMovieClock(&clock_);
  }
  void TearDown() override {
    // The clock is a member of this fixture, so the codec has to let go of it before the fixture
    // is destroyed.
    SetMovieClock(nullptr);
    roots_.reset();
    GuestTest::TearDown();
  }

  std::filesystem::path WriteClip(const ClipSpec& spec, const char* name) {
    std::filesystem::path path = roots_->game() / "Movies" / name;
    std::filesystem::create_directories(path.parent_path());
    std::string error;
    EXPECT_TRUE(platform_movie::WriteMovieClip(path, spec, error)) << error;
    return path;
  }

  // Plane memory for every plane the description asks for, rows padded to a
  // pitch wider than the plane so that the pitch is honoured.
  void AllocatePlanes(BinkFrameBuffers& d) {
    for (tol::s32 s = 0; s < d.setCount; ++s) {
      BinkPlane* planes[] = {&d.sets[s].luma, &d.sets[s].chromaRed, &d.sets[s].chromaBlue, &d.sets[s].alpha};
      for (int p = 0; p < 4; ++p) {
        // A plane not asked for, such as alpha for a clip without it, keeps buffer 0.
        if (planes[p]->allocate == 0) {
          continue;
        }
        // Follows the order of the table above: entries 1 and 2 are the two chroma planes.
        const bool chroma = p == 1 || p == 2;
        const u32 width = chroma ? d.chromaWidth : d.lumaWidth;
        const u32 height = chroma ? d.chromaHeight : d.lumaHeight;
        // Rounds up to a multiple of 64 and adds 64 more. Width 24 gives 64 + 64 = 128, and width
        // 64 gives 128 too, so the pitch exceeds the width by at least 64.
        const u32 pitch = (width + 63) / 64 * 64 + 64;
        planes[p]->buffer = image_.Reserve(pitch * height, 4096);
        planes[p]->pitch = pitch;
      }
    }
  }

  static u8 At(const BinkPlane& plane, u32 x, u32 y) {
    return tol::memory::Load<u8>(plane.buffer + y * plane.pitch + x);
  }

  std::unique_ptr<orv::testing::ScopedFileRoots> roots_;
  orv::testing::ImageBuilder image_;
  platform_movie::ManualMovieClock clock_{1000000};
};

TEST_F(PlatformMovieTest, AClipWithAlphaPlaysToItsEndIntoTheGameFrameBuffers) {
  ClipSpec spec;
  spec.width = 24;
  spec.height = 12;
  spec.frames = 6;
  spec.framesPerSecond = 30;
  spec.alpha = true;
  WriteClip(spec, "intro.avi");

  // The path's letter case differs from that of the file written above, so the open must find it
  // regardless of case.
  const u32 movie = BinkOpenMovie(image_.Text("game:\\movies\\INTRO.AVI"), kBinkOpenDefault);
  ASSERT_NE(movie, 0u);
  EXPECT_EQ(BinkOpenMovieCount(), 1u);
  EXPECT_EQ(BinkGetFrameCount(movie), 6u);
  EXPECT_EQ(BinkGetCurrentFrame(movie), 0u);

  const u32 description = image_.Reserve(sizeof(BinkFrameBuffers));
  // A reference into guest memory: the test sees the codec's changes to currentSet directly.
  auto& d = *tol::memory::Translate<BinkFrameBuffers>(description);
  // The order is fixed: this call clears the description, AllocatePlanes then fills in buffers and
  // pitches, and only after that is it attached.
  BinkGetFrameBuffers(movie, &d);
  ASSERT_EQ(d.setCount, 2);
  EXPECT_EQ(d.lumaWidth, 24u);
  EXPECT_EQ(d.lumaHeight, 12u);
  EXPECT_EQ(d.chromaWidth, 12u);
  EXPECT_EQ(d.chromaHeight, 6u);
  EXPECT_NE(d.sets[0].alpha.allocate, 0) << "the clip has an alpha plane";
  AllocatePlanes(d);
  BinkAttachOutput(movie, description);

  // The player's loop, with a clock that moves a 60th of a second a frame.
  u32 decoded = 0;
  // The bound of 100 ends the loop if playback never reaches the frame count.
  for (int frame = 0; frame < 100 && BinkGetCurrentFrame(movie) < BinkGetFrameCount(movie); ++frame) {
    if (BinkShouldWait(movie) == 0) {
      const u32 shown = BinkGetCurrentFrame(movie);
      ASSERT_NE(BinkDecodeFrame(movie), 0u) << "frame " << shown;
      // Catches up as a player would, stepping first and then decoding the frame stepped to.
      while (BinkIsBehind(movie) != 0) {
        BinkStepFrame(movie);
        BinkDecodeFrame(movie);
      }
      // Read after catching up, since both the frame number and the current set may have moved;
      // the expected pixels must be those of the frame now in the planes.
      const u32 current = BinkGetCurrentFrame(movie);
      const BinkPlaneSet& set = d.sets[d.currentSet];
      for (u32 y = 0; y < 12; ++y) {
        for (u32 x = 0; x < 24; ++x) {
          ASSERT_EQ(At(set.luma, x, y), platform_movie::ClipLuma(current, x, y)) << "luma of frame " << current;
          ASSERT_EQ(At(set.alpha, x, y), platform_movie::ClipAlpha(current, x, y)) << "alpha of frame " << current;
        }
      }
      for (u32 y = 0; y < 6; ++y) {
        for (u32 x = 0; x < 12; ++x) {
          ASSERT_EQ(At(set.chromaRed, x, y), platform_movie::ClipChromaRed(current, x, y));
          ASSERT_EQ(At(set.chromaBlue, x, y), platform_movie::ClipChromaBlue(current, x, y));
        }
      }
      ++decoded;
      // Stepping waits until the comparison is done, because it changes the current frame number.
      BinkStepFrame(movie);
    }
    // The tick is 16666 microseconds. Frame 1 is due at 33333, so two ticks (33332) fall just
    // short and it is shown on the third, at 49998. Frame 2 is due at 66666, so the loop is not
    // behind.
    clock_.now += 1000000 / 60;
  }
  EXPECT_EQ(BinkGetCurrentFrame(movie), 6u) << "played through, the current frame is the frame count";
  EXPECT_EQ(decoded, 6u) << "at 30 frames a second and 60 calls a second no frame is dropped";
  EXPECT_NE(BinkShouldWait(movie), 0u) << "nothing more is due at the end";
  EXPECT_EQ(BinkDecodeFrame(movie), 0u);

  BinkCloseMovie(movie);
  EXPECT_EQ(BinkOpenMovieCount(), 0u);
  EXPECT_EQ(BinkGetFrameCount(movie), 0u) << "a closed handle is no movie";
}

TEST_F(PlatformMovieTest, ALateCallerIsBehindAndStepsOverFrames) {
  ClipSpec spec;
  spec.frames = 10;
  spec.framesPerSecond = 10;
  WriteClip(spec, "late.avi");
  const u32 movie = BinkOpenMovie(image_.Text("game:\\Movies\\late.avi"), kBinkOpenDefault);
  ASSERT_NE(movie, 0u);
  EXPECT_EQ(BinkShouldWait(movie), 0u) << "frame 0 is due at once";
  EXPECT_EQ(BinkIsBehind(movie), 0u);
  clock_.now += 450000;  // frames 1 to 4 are due now
  u32 skipped = 0;
  // Nothing is decoded here, as being behind depends only on the clock and the frame number. At 10
  // frames a second, 450000 lies between frame 4 (400000) and frame 5 (500000), so the loop stops
  // after four steps.
  while (BinkIsBehind(movie) != 0) {
    BinkStepFrame(movie);
    ++skipped;
  }
  EXPECT_EQ(skipped, 4u);
  EXPECT_EQ(BinkGetCurrentFrame(movie), 4u);

  BinkSetPaused(movie, 1);
  clock_.now += 5000000;
  // Frame 4 has been due since 400000, so the pause alone makes this wait.
  EXPECT_NE(BinkShouldWait(movie), 0u) << "a paused movie always waits";
  EXPECT_EQ(BinkIsBehind(movie), 0u) << "paused time does not count";
  // Resuming books the 5000000 as paused time, so playback goes on from 450000, still before frame
  // 5.
  BinkSetPaused(movie, 0);
  EXPECT_EQ(BinkIsBehind(movie), 0u) << "the pause is taken out of the movie's clock";
  BinkCloseMovie(movie);
}

TEST_F(PlatformMovieTest, MissingTruncatedAndForeignFilesAreRefusedAtOpen) {
  ClipSpec spec;
  spec.frames = 3;
  const std::filesystem::path good = WriteClip(spec, "good.avi");
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    std::ofstream out(roots_->game() / "Movies" / "cut.avi", std::ios::binary);
    // Keeps the list tag and twelve bytes after it, which leaves the headers whole and cuts into
    // the first frame.
    out << bytes.substr(0, bytes.find("movi") + 16);
  }
  {
    std::ofstream out(roots_->game() / "Movies" / "text.avi", std::ios::binary);
    out << std::string(4096, 'x');
  }
  for (const char* path : {"game:\\Movies\\missing.avi", "game:\\Movies\\cut.avi", "game:\\Movies\\text.avi"}) {
    EXPECT_EQ(BinkOpenMovie(image_.Text(path), kBinkOpenDefault), 0u) << path;
  }
  // A null path reads as empty text and is refused like a missing file.
  EXPECT_EQ(BinkOpenMovie(0, kBinkOpenDefault), 0u);
  EXPECT_EQ(BinkOpenMovieCount(), 0u);
}

TEST_F(PlatformMovieTest, EveryCallAcceptsANullMovie) {
  BinkFrameBuffers d{};
  // For an unknown movie the description is not touched, so the zero from its initializer remains.
  BinkGetFrameBuffers(0, &d);
  EXPECT_EQ(d.setCount, 0);
  BinkAttachOutput(0, 0);
  EXPECT_EQ(BinkShouldWait(0), 0u);
  EXPECT_EQ(BinkDecodeFrame(0), 0u);
  EXPECT_EQ(BinkIsBehind(0), 0u);
  BinkStepFrame(0);
  BinkSetPaused(0, 1);
  BinkSetTrackVolume(0, 0, 100);
  EXPECT_EQ(BinkGetFrameCount(0), 0u);
  EXPECT_EQ(BinkGetCurrentFrame(0), 0u);
  BinkCloseMovie(0);
  // A non-zero number that was never handed out takes the same early return as null.
  BinkCloseMovie(0x12345678);
}

TEST_F(PlatformMovieTest, VolumeGoesToTrackZeroAndTheSoundOutputKeepsItsEngine) {
  WriteClip(ClipSpec{}, "v.avi");
  const u32 movie = BinkOpenMovie(image_.Text("game:\\Movies\\v.avi"), kBinkOpenDefault);
  ASSERT_NE(movie, 0u);
  BinkSetTrackVolume(movie, 0, 32768);
  // Volumes of tracks other than 0 are ignored, so the 32768 must survive this call.
  BinkSetTrackVolume(movie, 1, 5);
  // The handle is the record's guest address, which lets the test read the field directly.
  EXPECT_EQ(tol::memory::Translate<BinkMovie>(movie)->trackVolume, 32768);
  EXPECT_EQ(BinkSetSoundOutput(BinkOpenAudioOutput, 0x40001000), 1u);
  EXPECT_EQ(BinkSoundEngine(), 0x40001000u);
  BinkCloseMovie(movie);
}

}  // namespace

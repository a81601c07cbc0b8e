/*
 * Runs MovieDecoder on clips that the tests generate themselves. The fixture gives the running
 * test a folder of its own, Clip writes a described clip there, and the test opens it and pulls
 * frames with DecodeNext. Expected pixels come from the same per-pixel functions that define the
 * clip, so no sample files are needed. The damage tests read a good clip back as bytes, cut it at
 * a chosen point, and check whether Open refuses it or playback stops early.
 */
#include "platform/movie/movie_decoder.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/movie/movie_clip_writer.h"

namespace platform_movie {
namespace {

class MovieDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              fmt_name(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  static std::string fmt_name(const char* test) { return std::string("orv_movie_decoder_") + test; }

  // A failed write is recorded but does not stop the test; the path is returned anyway, and the
  // caller finds out when it opens it.
  std::filesystem::path Clip(const ClipSpec& spec, const char* name = "clip.avi") {
    std::filesystem::path path = folder_ / name;
    std::string error;
    EXPECT_TRUE(WriteMovieClip(path, spec, error)) << error;
    return path;
  }

  std::filesystem::path folder_;
};

TEST_F(MovieDecoderTest, LosslessClipWithAlphaDecodesEveryPlaneExactly) {
  ClipSpec spec;
  spec.width = 20;
  spec.height = 10;
  spec.frames = 4;
  spec.alpha = true;
  std::string error;
  auto decoder = MovieDecoder::Open(Clip(spec), error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->width(), 20u);
  EXPECT_EQ(decoder->height(), 10u);
  EXPECT_EQ(decoder->chromaWidth(), 10u);
  EXPECT_EQ(decoder->chromaHeight(), 5u);
  EXPECT_TRUE(decoder->hasAlpha());
  EXPECT_EQ(decoder->frameCount(), 4u);
  EXPECT_EQ(decoder->rateNumerator(), 30u);
  EXPECT_EQ(decoder->rateDenominator(), 1u);
  // DecodeNext has to succeed before Picture shows frame n. Rows are stepped by the plane's pitch,
  // which need not equal its width.
  for (tol::u32 n = 0; n < 4; ++n) {
    ASSERT_TRUE(decoder->DecodeNext()) << "frame " << n;
    MoviePicture p = decoder->Picture();
    for (tol::u32 y = 0; y < 10; ++y) {
      for (tol::u32 x = 0; x < 20; ++x) {
        ASSERT_EQ(p.luma[y * p.lumaPitch + x], ClipLuma(n, x, y)) << "luma of frame " << n << " at " << x << "," << y;
        ASSERT_EQ(p.alpha[y * p.alphaPitch + x], ClipAlpha(n, x, y)) << "alpha of frame " << n;
      }
    }
    for (tol::u32 y = 0; y < 5; ++y) {
      for (tol::u32 x = 0; x < 10; ++x) {
        ASSERT_EQ(p.chromaRed[y * p.chromaRedPitch + x], ClipChromaRed(n, x, y)) << "red difference of frame " << n;
        ASSERT_EQ(p.chromaBlue[y * p.chromaBluePitch + x], ClipChromaBlue(n, x, y)) << "blue difference of frame " << n;
      }
    }
  }
  EXPECT_EQ(decoder->decodedCount(), 4u);
  EXPECT_FALSE(decoder->DecodeNext()) << "no frame past the declared count";
  // The second call checks that running out of frames is a lasting state.
  EXPECT_FALSE(decoder->DecodeNext());
}

TEST_F(MovieDecoderTest, JpegClipWithoutAlphaPlays) {
  ClipSpec spec;
  spec.codec = ClipCodec::kJpeg;
  spec.frames = 3;
  spec.framesPerSecond = 25;
  std::string error;
  auto decoder = MovieDecoder::Open(Clip(spec), error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_FALSE(decoder->hasAlpha());
  // Comparing the quotient accepts any equal fraction, 50/2 as well as 25/1.
  EXPECT_EQ(decoder->rateNumerator() / decoder->rateDenominator(), 25u);
  int frames = 0;
  while (decoder->DecodeNext()) {
    EXPECT_EQ(decoder->Picture().alpha, nullptr);
    ++frames;
  }
  EXPECT_EQ(frames, 3);
}

TEST_F(MovieDecoderTest, DamagedFilesAreRefusedAtOpen) {
  ClipSpec spec;
  spec.frames = 3;
  const std::filesystem::path good = Clip(spec);
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The frames follow the AVI header's "movi" list tag.
  const size_t frames = bytes.find("movi");
  // Without the tag the cuts below would be meaningless: npos + 16 wraps round to 15.
  ASSERT_NE(frames, std::string::npos);
  struct Case {
    const char* name;
    std::string content;
  };
  // The cuts move forward through the file. The last one keeps the four tag bytes and twelve more,
  // so the headers are whole and only the frame data is short.
  const Case cases[] = {
      {"empty file", ""},
      {"truncated inside the main header", bytes.substr(0, 100)},
      {"truncated inside the stream headers", bytes.substr(0, frames / 2)},
      {"truncated inside the first frame", bytes.substr(0, frames + 16)},
      {"not a movie", std::string(2048, 'x')},
  };
  for (const Case& c : cases) {
    // One file name serves all cases; the inner scope closes the stream, so the bytes are on disk
    // before Open reads them.
    std::filesystem::path path = folder_ / "damaged.avi";
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    // Declared inside the loop so that a message from an earlier case cannot satisfy the check.
    std::string error;
    EXPECT_EQ(MovieDecoder::Open(path, error), nullptr) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  std::string error;
  EXPECT_EQ(MovieDecoder::Open(folder_ / "missing.avi", error), nullptr);
}

TEST_F(MovieDecoderTest, FileCutAfterItsFirstFramesEndsPlaybackWhereTheDataEnds) {
  ClipSpec spec;
  spec.frames = 4;
  const std::filesystem::path path = Clip(spec);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut just after the second frame's chunk: "00dc" tags mark the frames.
  size_t third = bytes.find("00dc", bytes.find("movi"));
  // The search starts on the first frame's tag, so two hops reach the third. Adding 4 steps past
  // the tag just found; otherwise find would return it again.
  for (int i = 0; i < 2 && third != std::string::npos; ++i) {
    third = bytes.find("00dc", third + 4);
  }
  ASSERT_NE(third, std::string::npos);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes.substr(0, third);
  }
  std::string error;
  auto decoder = MovieDecoder::Open(path, error);
  ASSERT_TRUE(decoder) << error;
  EXPECT_EQ(decoder->frameCount(), 4u) << "the header still declares four frames";
  int frames = 0;
  while (decoder->DecodeNext()) {
    ++frames;
  }
  // Two whole chunks remain in front of the cut, so two decodes succeed although four frames are
  // declared.
  EXPECT_EQ(frames, 2);
  EXPECT_FALSE(decoder->DecodeNext()) << "the end stays the end";
}

}  // namespace
}  // namespace platform_movie

#pragma once

// Small movie clips made on the spot for tests: FFmpeg has no encoder for
// the console's movie format, so clips are written in another codec that
// the same decoder path reads. Every pixel is a fixed function of the frame
// number and its position (ClipLuma and its siblings), so a test can check
// what was decoded.

#include <filesystem>
#include <string>

#include "kit/core/types.h"
#include "platform/movie/platform_movie.h"

namespace platform_movie {

enum class ClipCodec {
  kLossless,  // ffv1: exact planes; with or without alpha
  kJpeg,      // mjpeg: lossy, no alpha
};

struct ClipSpec {
  tol::u32 width = 32;
  tol::u32 height = 16;
  tol::u32 frames = 5;
  tol::u32 framesPerSecond = 30;
  bool alpha = false;
  ClipCodec codec = ClipCodec::kLossless;
};

// Writes the clip as an AVI file; false with the reason in `error`.
bool WriteMovieClip(const std::filesystem::path& path, const ClipSpec& spec, std::string& error);

// The planes of frame `frame` at (x, y) of its own plane.
tol::u8 ClipLuma(tol::u32 frame, tol::u32 x, tol::u32 y);
tol::u8 ClipChromaRed(tol::u32 frame, tol::u32 x, tol::u32 y);
tol::u8 ClipChromaBlue(tol::u32 frame, tol::u32 x, tol::u32 y);
tol::u8 ClipAlpha(tol::u32 frame, tol::u32 x, tol::u32 y);

// The playback clock of a test: it stands still until the test moves `now`.
class ManualMovieClock final : public MovieClock {
 public:
  explicit ManualMovieClock(tol::u64 start) : now(start) {}
  tol::u64 NowMicroseconds() override { return now; }
  tol::u64 now;
};

}  // namespace platform_movie

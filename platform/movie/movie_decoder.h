#pragma once

// The host side of the movie codec: one movie file opened with libavformat,
// its video stream decoded with libavcodec frame after frame, in order.
// Audio streams are skipped: the movie's sound has no output yet.
//
// A file is refused at open when the demuxer or the decoder refuses it, when
// its picture is larger than kMaxMovieDimension, when its frame count is not
// known, when its planes are not 4:2:0 (with or without alpha) or when its
// first frame cannot be decoded, so a damaged or truncated file fails the
// open instead of playing nothing forever.

#include <filesystem>
#include <memory>
#include <string>

#include "kit/core/types.h"

namespace platform_movie {

inline constexpr tol::u32 kMaxMovieDimension = 4096;

// One decoded picture: rows of luma, the two chroma planes (red difference
// first, as the game's frame buffers order them) and alpha (null when the
// movie has none). Valid until the next decode.
struct MoviePicture {
  const tol::u8* luma = nullptr;
  const tol::u8* chromaRed = nullptr;
  const tol::u8* chromaBlue = nullptr;
  const tol::u8* alpha = nullptr;
  int lumaPitch = 0;
  int chromaRedPitch = 0;
  int chromaBluePitch = 0;
  int alphaPitch = 0;
};

class MovieDecoder {
 public:
  // The decoder, or null with the reason in `error`.
  static std::unique_ptr<MovieDecoder> Open(const std::filesystem::path& path, std::string& error);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  tol::u32 width() const { return width_; }
  tol::u32 height() const { return height_; }
  tol::u32 chromaWidth() const { return (width_ + 1) / 2; }
  tol::u32 chromaHeight() const { return (height_ + 1) / 2; }
  bool hasAlpha() const { return has_alpha_; }
  // The frame count the file declares.
  tol::u32 frameCount() const { return frame_count_; }
  // Frames per second as a fraction (numerator, denominator > 0).
  tol::u32 rateNumerator() const { return rate_num_; }
  tol::u32 rateDenominator() const { return rate_den_; }

  // Decodes the next frame in file order; false at the end of the stream or
  // on damaged data (logged), after which it keeps answering false.
  bool DecodeNext();
  // Frames handed out by DecodeNext so far.
  tol::u32 decodedCount() const { return decoded_; }
  // The picture of the last successful DecodeNext.
  MoviePicture Picture() const;

 private:
  struct Impl;
  explicit MovieDecoder(std::unique_ptr<Impl> impl);
  // Receives the next frame into the decoder's frame; false when none.
  bool ReceiveFrame(std::string& error);
  bool CheckFrame(std::string& error) const;

  std::unique_ptr<Impl> impl_;
  tol::u32 width_ = 0;
  tol::u32 height_ = 0;
  bool has_alpha_ = false;
  tol::u32 frame_count_ = 0;
  tol::u32 rate_num_ = 30;
  tol::u32 rate_den_ = 1;
  tol::u32 decoded_ = 0;
  bool primed_ = false;  // the first frame was decoded at open and not handed out yet
  bool ended_ = false;
};

}  // namespace platform_movie

#pragma once

// Pictures of the title's frames as the host back end presented them, kept
// as PNG files beside the text goldens. A golden carries the line that says
// how it was made in a text chunk of its own ("Comment"); comparing allows
// drivers' rounding: each channel may be off by a little, and a few pixels
// by more.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::title::testing {

// RGBA bytes, rows from the top.
struct Picture {
  tol::u32 width = 0;
  tol::u32 height = 0;
  std::vector<tol::u8> rgba;

  // Channel c (0 red .. 3 alpha) of the pixel at (x, y).
  tol::u8 At(tol::u32 x, tol::u32 y, tol::u32 c) const { return rgba[(size_t{y} * width + x) * 4 + c]; }
};

// Writes the picture as PNG with `comment` in its text chunk; false when the
// file cannot be written.
bool WritePng(const std::filesystem::path& path, const Picture& picture, const std::string& comment = {});
// The picture a PNG file holds (as RGBA), none when it cannot be read.
std::optional<Picture> ReadPng(const std::filesystem::path& path);
// The text of a PNG file's "Comment" chunk, empty when it has none.
std::string PngComment(const std::filesystem::path& path);

// How far one picture is from another.
inline constexpr tol::u32 kChannelTolerance = 2;         // in 1/255
inline constexpr double kPixelsBeyondTolerance = 0.005;  // of all pixels
struct PictureDifference {
  bool same_size = false;
  tol::u64 pixels_beyond = 0;  // pixels with a channel off by more than the tolerance
  tol::u32 largest = 0;        // the largest channel difference
  double share_beyond = 1.0;
  // Where they differ beyond the tolerance, red (brighter the more), over
  // a dim copy of the expected picture.
  Picture picture;

  bool Within() const { return same_size && share_beyond <= kPixelsBeyondTolerance; }
};
PictureDifference Compare(const Picture& actual, const Picture& expected);

}  // namespace orv::title::testing

// The pixel goldens' files and their comparison: a picture and the line
// that says how it was made survive the PNG file, and the comparison lets
// drivers' rounding pass and a real change fail.
#include "tools/title/pixel_golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using orv::title::testing::Compare;
using orv::title::testing::Picture;
using tol::u32;
using tol::u8;

// 40 x 25 = 1000 pixels: 5 of them are 0.5 %.
Picture Gradient() {
  Picture p{40, 25, {}};
  for (u32 y = 0; y < p.height; ++y) {
    for (u32 x = 0; x < p.width; ++x) {
      p.rgba.insert(p.rgba.end(), {static_cast<u8>(x * 6), static_cast<u8>(y * 10), static_cast<u8>(x + y), 255});
    }
  }
  return p;
}

TEST(PixelGoldenTest, APictureAndItsLineSurviveThePngFile) {
  const std::filesystem::path path = std::filesystem::path(ORV_TITLE_PIXEL_OUT) / "round-trip.png";
  const Picture picture = Gradient();
  ASSERT_TRUE(WritePng(path, picture, "Made by hand: a gradient."));
  const std::optional<Picture> back = orv::title::testing::ReadPng(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->width, 40u);
  EXPECT_EQ(back->height, 25u);
  EXPECT_EQ(back->rgba, picture.rgba);
  EXPECT_EQ(orv::title::testing::PngComment(path), "Made by hand: a gradient.");
  EXPECT_FALSE(orv::title::testing::ReadPng(path.parent_path() / "no-such.png").has_value());
}

TEST(PixelGoldenTest, EachChannelMayBeOffByTwoAndHalfAPercentOfPixelsByMore) {
  const struct {
    const char* name;
    u32 pixels;  // changed from the first on
    int by;      // added to their green
    bool within;
  } rows[] = {
      {"every pixel off by two", 1000, 2, true},
      {"five pixels off by three", 5, 3, true},
      {"six pixels off by three", 6, 3, false},
      {"six pixels off by forty", 6, 40, false},
  };
  const Picture expected = Gradient();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Picture actual = expected;
    for (u32 i = 0; i < row.pixels; ++i) {
      u8& g = actual.rgba[4 * (i * 7 % 1000) + 1];
      g = static_cast<u8>(std::clamp(int{g} + row.by, 0, 255));
    }
    EXPECT_EQ(Compare(actual, expected).Within(), row.within);
  }
  Picture smaller = expected;
  smaller.height = 24;
  smaller.rgba.resize(40 * 24 * 4);
  EXPECT_FALSE(Compare(smaller, expected).Within()) << "another size";
}

}  // namespace

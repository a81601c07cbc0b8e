/*
 * Checks the picture functions on tiny hand-made pictures, small enough to work out each expected
 * value by hand. Pixels builds the byte layout that Summarize, Crop and EncodePpm take, so colours
 * can be written as 0xRRGGBB numbers.
 */
#include "tools/screenshot/screen_summary.h"

#include <gtest/gtest.h>

namespace orv::screenshot {
namespace {

// Splits each colour into three bytes, red first: 0x204060 becomes 20 40 60.
std::vector<uint8_t> Pixels(std::initializer_list<uint32_t> colours) {
  std::vector<uint8_t> rgb;
  for (uint32_t c : colours) {
    rgb.push_back(static_cast<uint8_t>(c >> 16));
    rgb.push_back(static_cast<uint8_t>(c >> 8));
    rgb.push_back(static_cast<uint8_t>(c));
  }
  return rgb;
}

TEST(ScreenSummaryTest, CountsColoursAndNamesTheMostCommon) {
  struct Row {
    const char* name;
    uint32_t width, height;
    std::vector<uint8_t> rgb;
    uint64_t colours;
    uint32_t most_common;
    double share;
  };
  const Row rows[] = {
      {"one colour", 2, 2, Pixels({0x204060, 0x204060, 0x204060, 0x204060}), 1, 0x204060, 1.0},
      {"a splash on black", 4, 1, Pixels({0x000000, 0xB4BEC8, 0x000000, 0x000000}), 2, 0x000000, 0.75},
      {"a tie goes to the lower value", 2, 1, Pixels({0xFF0000, 0x00FF00}), 2, 0x00FF00, 0.5},
      {"channels are told apart", 3, 1, Pixels({0x010000, 0x000100, 0x000001}), 3, 0x000001, 1.0 / 3},
      {"fewer bytes than pixels: nothing", 2, 2, Pixels({0x000000}), 0, 0, 0.0},
  };
  // The last row holds 3 bytes where 2 x 2 pixels need 12, so its colour count stays 0.
  for (const Row& r : rows) {
    ScreenSummary s = Summarize(r.width, r.height, r.rgb);
    EXPECT_EQ(s.colours, r.colours) << r.name;
    EXPECT_EQ(s.most_common, r.most_common) << r.name;
    EXPECT_DOUBLE_EQ(s.most_common_share, r.share) << r.name;
  }
  EXPECT_EQ(FormatSummary(Summarize(4, 1, Pixels({0x000000, 0xB4BEC8, 0x000000, 0x000000}))),
            "4x1 2 colours; most common 000000 in 75.0%");
}

// A check looks at a part of the screen: "X,Y,WxH", clipped to it.
TEST(ScreenSummaryTest, ARegionIsParsedAndCutOutClippedToThePicture) {
  ASSERT_TRUE(ParseRegion("1,0,2x1").has_value());
  // In turn: empty, no height, zero width, trailing text, a letter for a number, wrong separators.
  for (const char* bad : {"", "1,0,2", "1,0,0x1", "1,0,2x1x", "a,0,2x1", "1;0;2x1"}) {
    EXPECT_FALSE(ParseRegion(bad).has_value()) << bad;
  }
  // 3 x 2: a b c / d e f.
  const std::vector<uint8_t> rgb = Pixels({0xA, 0xB, 0xC, 0xD, 0xE, 0xF});
  Region r = *ParseRegion("1,0,2x1");
  EXPECT_EQ(Crop(3, 2, rgb, r), Pixels({0xB, 0xC}));
  r = *ParseRegion("2,1,5x5");
  // 5x5 from column 2, row 1 of a 3 x 2 picture leaves one pixel, the last; Crop writes the
  // clipped size back into `r`.
  EXPECT_EQ(Crop(3, 2, rgb, r), Pixels({0xF})) << "clipped";
  EXPECT_EQ(r.width, 1u);
  EXPECT_EQ(r.height, 1u);
  r = *ParseRegion("3,0,1x1");
  EXPECT_TRUE(Crop(3, 2, rgb, r).empty()) << "outside";
  EXPECT_EQ(r.width, 0u);
}

TEST(ScreenSummaryTest, PpmCarriesTheSizeAndTheBytes) {
  std::string ppm = EncodePpm(2, 1, Pixels({0x010203, 0x040506}));
  // The length is 11 bytes of header and 6 of pixels.
  EXPECT_EQ(ppm, std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 17));
}

}  // namespace
}  // namespace orv::screenshot

/*
 * Holds the two colour conversions to a double-precision reference and to a table of known
 * colours, then drives a colour item in guest memory through the menu calls. The item tests keep a
 * reference to the guest structure, so they see each edit at once and can also change fields
 * between presses, as another holder of the colour would.
 */
#include "port/game/world/property_menu/property_colour_item.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/world/property_menu/property_menu_test_support.h"

namespace {

namespace k = colour_constants;

using Double4 = std::array<double, 4>;

// The hexcone model as Smith published it ("Color gamut transform pairs",
// 1978), in double precision with hue in degrees: the reference the
// conversions are held to.
Double4 SmithRgbToHsv(double r, double g, double b, double w) {
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double v = max;
  const double s = max != 0.0 ? (max - min) / max : 0.0;
  if (s == 0.0) {
    return {0.0, 0.0, v, w};
  }
  const double d = max - min;
  double h;
  if (r == max) {
    // Hue is counted in sectors of 60 degrees here, so the offsets 2 and 4 correspond to 120 and
    // 240 degrees.
    h = (g - b) / d;
  } else if (g == max) {
    h = 2.0 + (b - r) / d;
  } else {
    h = 4.0 + (r - g) / d;
  }
  h *= 60.0;
  if (h < 0.0) {
    h += 360.0;
  }
  return {h, s, v, w};
}

Double4 SmithHsvToRgb(double h, double s, double v, double w) {
  if (s == 0.0) {
    return {v, v, v, w};
  }
  // The reference wraps: 400 becomes 40 degrees, while ColourHsvToRgb turns it into 0. The two are
  // therefore compared only for hues below 360.
  h = std::fmod(h, 360.0) / 60.0;
  const int i = static_cast<int>(std::floor(h));
  const double f = h - i;
  const double m = v * (1.0 - s);
  const double n = v * (1.0 - s * f);
  const double kk = v * (1.0 - s * (1.0 - f));
  switch (i) {
    case 0:
      return {v, kk, m, w};
    case 1:
      return {n, v, m, w};
    case 2:
      return {m, v, kk, w};
    case 3:
      return {m, n, v, w};
    case 4:
      return {kk, m, v, w};
    // For the hues from 0 up to 360 used here, this is sector 5.
    default:
      return {v, m, n, w};
  }
}

// Lane 0 has its own tolerance because it may be a hue in degrees, up to 360, while the other
// lanes are of the order of 1.
void ExpectNear(const ColourVector& got, const Double4& want, double hue_tolerance, const std::string& what) {
  EXPECT_NEAR(got[0], want[0], hue_tolerance) << what << " lane 0";
  for (int lane = 1; lane < 4; ++lane) {
    EXPECT_NEAR(got[lane], want[lane], 1e-6) << what << " lane " << lane;
  }
}

struct RgbCase {
  const char* name;
  ColourVector rgb;
  Double4 hsv;  // what the published formulas give
};

// The fourth lanes vary, down to -3, to show that it passes through unlimited. The last row takes
// the negative branch: (0 - 0.1) / 1 * 60 = -6, which becomes 354.
const RgbCase kRgbCases[] = {
    {"black", {0, 0, 0, 1}, {0, 0, 0, 1}},
    {"grey", {0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 0.5, 0.25}},
    {"white", {1, 1, 1, 0}, {0, 0, 1, 0}},
    {"red", {1, 0, 0, 1}, {0, 1, 1, 1}},
    {"green", {0, 1, 0, 1}, {120, 1, 1, 1}},
    {"blue", {0, 0, 1, 1}, {240, 1, 1, 1}},
    {"yellow", {1, 1, 0, 1}, {60, 1, 1, 1}},
    {"cyan", {0, 1, 1, 1}, {180, 1, 1, 1}},
    {"magenta", {1, 0, 1, 1}, {300, 1, 1, 1}},
    {"a dark orange", {0.6f, 0.3f, 0.0f, 1}, {30, 1, 0.6, 1}},
    {"a muted violet", {0.5f, 0.2f, 0.8f, -3}, {270, 0.75, 0.8, -3}},
    {"a hue just below red", {1.0f, 0.0f, 0.1f, 1}, {354, 1, 1, 1}},
};

TEST(ColourConversionTest, RgbToHsvFollowsTheHexconeFormulas) {
  for (const RgbCase& c : kRgbCases) {
    ExpectNear(ColourRgbToHsv(c.rgb), c.hsv, 1e-3, c.name);
    // Checking against both the written values and the reference keeps a mistake in either one
    // from going unnoticed.
    const Double4 smith = SmithRgbToHsv(c.rgb[0], c.rgb[1], c.rgb[2], c.rgb[3]);
    ExpectNear(ColourRgbToHsv(c.rgb), smith, 1e-3, std::string(c.name) + " against the reference");
  }
}

TEST(ColourConversionTest, GreysHaveHueAndSaturationZero) {
  for (f32 v : {0.0f, 0.1f, 0.5f, 1.0f}) {
    const ColourVector hsv = ColourRgbToHsv({v, v, v, 0.5f});
    // Exact comparison works because hue is assigned and saturation is 0 divided by the maximum.
    // The value is only near, since it is multiplied by 255 and scaled back.
    EXPECT_EQ(hsv[0], k::kZero) << v;
    EXPECT_EQ(hsv[1], k::kZero) << v;
    EXPECT_NEAR(hsv[2], v, 1e-7) << v;
    EXPECT_EQ(hsv[3], 0.5f);
  }
}

TEST(ColourConversionTest, HsvToRgbFollowsTheHexconeFormulas) {
  // Multiples of 60 lie where two sectors meet and both give the same colour, so it does not
  // matter to which side rounding puts them. The last entry has value 0, which must give black
  // whatever the hue.
  const Double4 cases[] = {
      {0, 1, 1, 1},   {60, 1, 1, 1},     {120, 1, 1, 1},      {180, 1, 1, 1},   {240, 1, 1, 1},
      {300, 1, 1, 1}, {30, 0.5, 0.8, 2}, {200, 0.25, 0.4, 0}, {359.5, 1, 1, 1}, {90, 1, 0, 1},
  };
  for (const Double4& c : cases) {
    const ColourVector rgb = ColourHsvToRgb({f32(c[0]), f32(c[1]), f32(c[2]), f32(c[3])});
    const Double4 want = SmithHsvToRgb(c[0], c[1], c[2], c[3]);
    ExpectNear(rgb, want, 1e-5, "hue " + std::to_string(c[0]));
  }
}

TEST(ColourConversionTest, AFullCircleOrMoreIsHueZeroAndNoSaturationIsGrey) {
  const ColourVector red = ColourHsvToRgb({0, 1, 1, 0});
  EXPECT_EQ(ColourHsvToRgb({360, 1, 1, 0}), red);
  EXPECT_EQ(ColourHsvToRgb({400, 1, 1, 0}), red) << "not wrapped: every hue past the circle is hue 0";
  // With saturation 0 the hue of 200 is ignored and the value fills all three lanes.
  EXPECT_EQ(ColourHsvToRgb({200, 0, 0.3f, 7}), (ColourVector{0.3f, 0.3f, 0.3f, 7}));
}

TEST(ColourConversionTest, ConversionsRoundTrip) {
  for (const RgbCase& c : kRgbCases) {
    // Only this direction is tested for every case: starting from HSV, a grey would lose its hue
    // on the way.
    const ColourVector back = ColourHsvToRgb(ColourRgbToHsv(c.rgb));
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_NEAR(back[lane], c.rgb[lane], 1e-5) << c.name << " lane " << lane;
    }
  }
}

// Remembers the guest address of the last item made, and the button helpers act on that one.
class ColourItemTest : public PropertyMenuTest {
 public:
  PropertyColourItem& NewColour(ColourVector start) {
    u32 item = PropertyColourItem::Construct(AllocateMemory(sizeof(PropertyColourItem)), Text("tint"), start);
    item_ = item;
    return *Translate<PropertyColourItem>(item);
  }
  void Right() { property_call::Right(item_); }
  void Left() { property_call::Left(item_); }
  void Next() { property_call::Alternate(item_, 0); }
  u32 item_ = 0;
};

TEST_F(ColourItemTest, ConstructionKeepsTheColourAndItsHsv) {
  PropertyColourItem& c = NewColour({1, 0.5f, 0, 0.75f});
  EXPECT_EQ(c.item.table, PropertyColourItemClassTable());
  EXPECT_EQ(c.labelLength, 4u);
  EXPECT_EQ(c.component, 0);
  EXPECT_EQ(c.mode, PropertyColourItem::kRgbMode);
  EXPECT_EQ(c.Rgb(), (ColourVector{1, 0.5f, 0, 0.75f}));
  // Exact, because the constructor ran the same function on the same stored colour.
  EXPECT_EQ(c.Hsv(), ColourRgbToHsv(c.Rgb()));
}

TEST_F(ColourItemTest, AlternatePicksRedGreenBlueTheModeSelectorAndRedAgain) {
  PropertyColourItem& c = NewColour({0, 0, 0, 0});
  std::vector<int> picks;
  // Five presses over four picks, so the step from the selector back to red is seen.
  for (int i = 0; i < 5; ++i) {
    Next();
    picks.push_back(c.component);
  }
  EXPECT_EQ(picks, (std::vector<int>{1, 2, 3, 0, 1}));
}

TEST_F(ColourItemTest, InRgbModeAComponentStepsAndEveryLaneStaysWithinZeroAndOne) {
  // The constructor stores the start as given, so lanes above 1 are still there when the first
  // press arrives.
  PropertyColourItem& c = NewColour({1.5f, 0.5f, 0.0f, 2.0f});
  Next();  // green
  Right();
  EXPECT_EQ(c.Rgb(), (ColourVector{1.0f, 0.5f + k::kRgbEditStep[1], 0.0f, 1.0f}))
      << "a start above 1 comes down to 1 on the first right, the fourth lane included";
  Next();  // blue
  Left();
  EXPECT_EQ(c.rgb[2], 0.0f) << "not below 0";
  // Written directly, because no press can move this lane below 0.
  c.rgb[3] = -1.0f;
  Left();
  EXPECT_EQ(c.rgb[3], 0.0f) << "the fourth lane is limited too";
  // Construction was the last time `hsv` was computed, and the RGB presses since then have not
  // touched it.
  const ColourVector hsv = c.Hsv();
  Right();
  EXPECT_EQ(c.Hsv(), hsv) << "RGB edits leave the HSV copy alone";
}

TEST_F(ColourItemTest, TheModeSelectorSwitchesToHsvAndRecomputesAndBackWithoutRecomputing) {
  PropertyColourItem& c = NewColour({1, 0, 0, 1});
  for (int i = 0; i < 3; ++i) {
    Next();
  }
  ASSERT_EQ(c.component, PropertyColourItem::kModeSelector);
  c.SetRgb({0, 1, 0, 1});  // the colour changed under the item
  Right();
  EXPECT_EQ(c.mode, PropertyColourItem::kHsvMode);
  EXPECT_EQ(c.Hsv(), ColourRgbToHsv({0, 1, 0, 1}));
  c.SetRgb({0, 0, 1, 1});
  Right();
  EXPECT_EQ(c.mode, PropertyColourItem::kHsvMode) << "stays in HSV mode";
  EXPECT_EQ(c.Hsv(), ColourRgbToHsv({0, 0, 1, 1})) << "and recomputes again";
  const ColourVector hsv = c.Hsv();
  // White would give hue 0 and saturation 0, unlike the stored blue, so a recomputation on the
  // left press would show.
  c.SetRgb({1, 1, 1, 1});
  Left();
  EXPECT_EQ(c.mode, PropertyColourItem::kRgbMode);
  EXPECT_EQ(c.Hsv(), hsv) << "nothing recomputed";
  Left();
  EXPECT_EQ(c.mode, PropertyColourItem::kRgbMode) << "no mode below RGB";
}

TEST_F(ColourItemTest, InHsvModeHueSaturationAndValueStepAndTheColourFollows) {
  // Works out to hue 0, saturation 0.5 and value 0.8, leaving room to step each of them without
  // meeting a bound.
  PropertyColourItem& c = NewColour({0.8f, 0.4f, 0.4f, 0.5f});
  // Setting the mode directly skips the selector; `hsv` is already right because construction
  // filled it.
  c.mode = PropertyColourItem::kHsvMode;
  const ColourVector start = c.Hsv();

  Right();  // hue
  EXPECT_EQ(c.hsv[0], start[0] + k::kOne);
  EXPECT_EQ(c.Rgb(), ColourHsvToRgb(c.Hsv()));
  EXPECT_EQ(c.rgb[3], 0.5f);
  EXPECT_EQ(c.hsv[3], 0.5f);

  Next();  // saturation
  Left();
  EXPECT_EQ(c.hsv[1], start[1] - k::kColourValueScale);
  EXPECT_EQ(c.Rgb(), ColourHsvToRgb(c.Hsv()));

  Next();  // value, up to its bound
  // The whole range is 255 steps, so 300 presses reach the bound from any start and the surplus
  // presses must leave it there.
  for (int i = 0; i < 300; ++i) {
    Right();
  }
  EXPECT_EQ(c.hsv[2], k::kOne);
  for (int i = 0; i < 300; ++i) {
    Left();
  }
  EXPECT_EQ(c.hsv[2], k::kZero);
  // A value of 0 makes every colour lane 0, and the fourth lane still holds its start.
  EXPECT_EQ(c.Rgb(), (ColourVector{0, 0, 0, 0.5f}));
}

TEST_F(ColourItemTest, InHsvModeTheHueStaysWithinZeroAndItsEditBound) {
  PropertyColourItem& c = NewColour({1, 0, 0, 1});
  c.mode = PropertyColourItem::kHsvMode;
  // One step would give 360.5, which is limited to 360. The conversion treats that as hue 0, so
  // the colour is red again.
  c.hsv[0] = k::kHueEditMax - 0.5f;
  Right();
  EXPECT_EQ(c.hsv[0], k::kHueEditMax);
  EXPECT_EQ(c.Rgb(), ColourHsvToRgb({k::kHueEditMax, 1, 1, 1}));
  c.hsv[0] = 0.5f;
  Left();
  EXPECT_EQ(c.hsv[0], k::kZero);
}

TEST_F(ColourItemTest, DescribingLeavesTheColourAsItWas) {
  // 3.0e9 * 255 is far outside the range of s32 and -1 gives a negative number, so the conversion
  // to integers is tried beyond the normal display range.
  PropertyColourItem& c = NewColour({3.0e9f, -1, 0.5f, 1});
  const PropertyColourItem before = c;
  property_call::Describe(item_, 6, 3, 0);
  c.mode = PropertyColourItem::kHsvMode;
  property_call::Describe(item_, 6, 3, 0);
  // A mode that is neither RGB nor HSV takes the HSV numbers and the text for an unknown mode.
  c.mode = 7;
  property_call::Describe(item_, 6, 3, 0);
  // The test's own change is undone first, so the byte comparison of the whole item can only
  // differ by something Describe wrote.
  c.mode = before.mode;
  EXPECT_EQ(std::memcmp(&before, &c, sizeof(c)), 0);
  property_call::Destroy(item_, 1);
}

}  // namespace

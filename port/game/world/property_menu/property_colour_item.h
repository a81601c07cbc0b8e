#pragma once

// The colour item: edits a colour kept as four floats. The alternate
// button picks red, green, blue or the mode selector; left and right
// decrease or increase the pick. In RGB mode the colour's components
// change directly, in HSV mode its hue, saturation and value do and the
// colour is recomputed from them. The builder hands the address of `rgb`
// to whoever reads the live colour.

#include <array>
#include <type_traits>

#include "port/game/world/property_menu/property_item.h"

// Four single-precision lanes, as the vector unit holds them.
using ColourVector = std::array<f32, 4>;

// Constants of the game image that the colour item and the conversions
// use. Their values are not known; these make the usual hexcone
// conversion, with components in 0 to 1, hue in degrees and the display in
// steps of 1/255.
namespace colour_constants {
inline constexpr f32 kZero = 0.0f;
inline constexpr f32 kOne = 1.0f;
// Multiplies red, green and blue before the HSV conversion and for display.
inline constexpr f32 kColourInputScale = 255.0f;
// Gives the value from the largest scaled component; also the HSV edit step
// of saturation and value.
inline constexpr f32 kColourValueScale = 1.0f / 255.0f;
// A largest component or a saturation at or below it counts as grey; above
// 0, so that a grey's zero saturation never divides by its zero spread.
inline constexpr f32 kColourGreyThreshold = 1.0e-5f;
inline constexpr f32 kHueSectorWidth = 60.0f;
inline constexpr f32 kHueGreenOffset = 120.0f;
inline constexpr f32 kHueBlueOffset = 240.0f;
inline constexpr f32 kHueFullCircle = 360.0f;
inline constexpr f32 kHueToSector = 1.0f / 60.0f;
inline constexpr f32 kHueEditMax = 360.0f;
inline constexpr ColourVector kRgbEditStep = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 0.0f};
}  // namespace colour_constants

// (r, g, b, w) to (hue, saturation, value, w).
ColourVector ColourRgbToHsv(const ColourVector& rgb);
// (hue, saturation, value, w) to (r, g, b, w).
ColourVector ColourHsvToRgb(const ColourVector& hsv);

struct PropertyColourItem {
  static constexpr u8 kModeSelector = 3;
  static constexpr u8 kRgbMode = 0;
  static constexpr u8 kHsvMode = 1;

  PropertyItem item;    // +0
  be<u32> label;        // +20: text, not copied
  be<u32> labelLength;  // +24: without the terminator
  u8 component;         // +28: 0 to 2 a colour component, 3 the mode selector
  u8 mode;              // +29: 0 RGB, 1 HSV
  u8 pad[2];
  be<f32> rgb[4];  // +32, 16-byte aligned in an aligned item: red, green, blue, fourth
  be<f32> hsv[4];  // +48: hue, saturation, value, fourth

  static u32 Construct(u32 item, u32 name, const ColourVector& start);

  ColourVector Rgb() const { return {rgb[0], rgb[1], rgb[2], rgb[3]}; }
  ColourVector Hsv() const { return {hsv[0], hsv[1], hsv[2], hsv[3]}; }
  void SetRgb(const ColourVector& v);
  void SetHsv(const ColourVector& v);

  static void Describe(u32 item, u32 column, u32 line, u32 colour);
  static void Left(u32 item);
  static void Right(u32 item);
  // The next component, from the mode selector back to red.
  static void Alternate(u32 item, u32 argument);
};
static_assert(sizeof(PropertyColourItem) == 64);
static_assert(offsetof(PropertyColourItem, component) == 28 && offsetof(PropertyColourItem, mode) == 29 &&
              offsetof(PropertyColourItem, rgb) == 32 && offsetof(PropertyColourItem, hsv) == 48);
static_assert(std::is_trivially_copyable_v<PropertyColourItem>);

u32 PropertyColourItemClassTable();

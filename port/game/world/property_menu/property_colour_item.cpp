/*
 * Implements a menu item that edits a live colour, reached by the menu through a class table of
 * four handlers. One handler moves the pick, two step the picked component or switch the mode, and
 * one prints the line. `rgb` is the colour itself and `hsv` a working copy, refreshed at
 * construction, by a right press on the mode selector and by HSV edits; RGB edits leave it behind.
 * An HSV edit stores `hsv` first and derives `rgb` from it.
 */
#include "port/game/world/property_menu/property_colour_item.h"

#include <cmath>

#include "port/game/core/classes/debug_text.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/world/property_menu/property_menu_text.h"

namespace {

namespace a = orv::addr;
namespace k = colour_constants;

const GuestGlobal<PropertyItemSlots> g_class_table(
    "PropertyColourItem class table", MakePropertyItemClassTable({.describe = a::kPropertyColourItemDescribe,
                                                                  .left = a::kPropertyColourItemLeft,
                                                                  .right = a::kPropertyColourItemRight,
                                                                  .alternate = a::kPropertyColourItemAlternate}));

// The order of the arguments in Describe must match: label, cursor marker, separator, three
// numbers, mode text.
const PropertyMenuText g_line_format("PropertyColourItem line format", "%s%s%s %d %d %d%s");
const PropertyMenuText g_separator("PropertyColourItem separator", ":");
const PropertyMenuText g_rgb_text("PropertyColourItem RGB text", " RGB");
const PropertyMenuText g_hsv_text("PropertyColourItem HSV text", " HSV");
const PropertyMenuText g_no_mode_text("PropertyColourItem unknown mode", "");

PropertyColourItem& C(u32 item) { return *Translate<PropertyColourItem>(item); }

// The vector unit's minimum and maximum: a NaN lane stays NaN.
f32 LaneMin(f32 a, f32 b) { return std::isnan(a) || a < b ? a : b; }
f32 LaneMax(f32 a, f32 b) { return std::isnan(a) || a > b ? a : b; }

// The step vector of one selected lane; the others step by 0.
ColourVector Lane(u32 component, f32 step) {
  ColourVector v{};
  v[component] = step;
  return v;
}

ColourVector Add(const ColourVector& a, const ColourVector& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}
ColourVector Subtract(const ColourVector& a, const ColourVector& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}

s32 Truncate(f32 value) { return TruncateToS32(value); }

}  // namespace

u32 PropertyColourItemClassTable() { return g_class_table.address(); }

ColourVector ColourRgbToHsv(const ColourVector& in) {
  // Hue and saturation are ratios, so the scale cancels out of them; only the value is scaled back
  // at the end. The grey threshold is compared with the scaled maximum.
  const f32 r = in[0] * k::kColourInputScale;
  const f32 g = in[1] * k::kColourInputScale;
  const f32 b = in[2] * k::kColourInputScale;
  const f32 max = std::fmax(r, std::fmax(g, b));
  const f32 min = std::fmin(r, std::fmin(g, b));
  const f32 delta = max - min;
  f32 hue = k::kZero;
  f32 saturation = k::kZero;
  if (max > k::kColourGreyThreshold) {
    saturation = delta / max;
    // A saturation below the threshold skips the division by `delta` and leaves hue at 0, but is
    // itself returned unchanged.
    if (!(saturation < k::kColourGreyThreshold)) {
      // Example: (0.5, 0.2, 0.8) scales to 127.5, 51 and 204, so `delta` is 153 and saturation
      // 0.75. Blue is largest, and hue is 76.5 / 153 * 60 + 240 = 270.
      if (r == max) {
        hue = k::kHueSectorWidth * (g - b) / delta;
      } else if (g == max) {
        hue = std::fmaf((b - r) / delta, k::kHueSectorWidth, k::kHueGreenOffset);
      } else {
        hue = std::fmaf((r - g) / delta, k::kHueSectorWidth, k::kHueBlueOffset);
      }
      // Only the red branch can go below 0: magenta gives -60, which becomes 300.
      if (hue < k::kZero) {
        hue = hue + k::kHueFullCircle;
      }
    }
  }
  return {hue, saturation, max * k::kColourValueScale, in[3]};
}

ColourVector ColourHsvToRgb(const ColourVector& in) {
  const f32 s = in[1];
  const f32 v = in[2];
  if (!(s > k::kColourGreyThreshold)) {
    return {v, v, v, in[3]};
  }
  f32 h = in[0];
  // Written as a negation so that a NaN hue also becomes 0. Hues past the circle are not wrapped:
  // 400 is treated as 0, not as 40.
  if (!(h < k::kHueFullCircle)) {
    h = k::kZero;
  }
  // Example: hue 30, saturation 0.5, value 0.8 give x = 0.5, sector 0 and f = 0.5, so p = 0.4, t =
  // 0.6 and the result is (0.8, 0.6, 0.4).
  const f32 x = h * k::kHueToSector;
  const s32 i = Truncate(x);
  const f32 f = x - static_cast<f32>(i);
  const f32 p = v * (k::kOne - s);
  const f32 q = v * std::fmaf(-s, f, k::kOne);
  const f32 t = v * std::fmaf(-(k::kOne - f), s, k::kOne);
  switch (i) {
    case 0:
      return {v, t, p, in[3]};
    case 1:
      return {q, v, p, in[3]};
    case 2:
      return {p, v, t, in[3]};
    case 3:
      return {p, q, v, in[3]};
    case 4:
      return {t, p, v, in[3]};
    case 5:
      return {v, p, q, in[3]};
    // Reached, for instance, with a hue of -120, whose sector is negative.
    default:
      return {v, v, v, in[3]};
  }
}

void PropertyColourItem::SetRgb(const ColourVector& v) {
  for (size_t i = 0; i < 4; ++i) {
    rgb[i] = v[i];
  }
}

void PropertyColourItem::SetHsv(const ColourVector& v) {
  for (size_t i = 0; i < 4; ++i) {
    hsv[i] = v[i];
  }
}

u32 PropertyColourItem::Construct(u32 item, u32 name, const ColourVector& start) {
  PropertyItem::Construct(item);
  PropertyColourItem& c = C(item);
  c.item.table = PropertyColourItemClassTable();
  c.label = name;
  c.component = 0;
  c.mode = kRgbMode;
  c.SetRgb(start);
  c.labelLength = static_cast<u32>(GuestTextAt(name).size());
  // Reads the colour back from the item, so it has to follow SetRgb.
  c.SetHsv(ColourRgbToHsv(c.Rgb()));
  return item;
}

void PropertyColourItem::Describe(u32 item, u32 column, u32 line, u32 colour) {
  const PropertyColourItem& c = C(item);
  ColourVector shown = c.Rgb();
  s32 values[3];
  if (c.mode == kRgbMode) {
    for (size_t i = 0; i < 3; ++i) {
      values[i] = Truncate(shown[i] * k::kColourInputScale);
    }
  } else {
    // Recomputed from `rgb`, not taken from the stored `hsv`. For a grey the line therefore shows
    // hue 0 even if an edited hue is still stored.
    shown = ColourRgbToHsv(shown);
    values[0] = Truncate(shown[0]);
    values[1] = Truncate(shown[1] * k::kColourInputScale);
    values[2] = Truncate(shown[2] * k::kColourInputScale);
  }
  u32 mode_text = c.mode == kRgbMode   ? g_rgb_text.address()
                  : c.mode == kHsvMode ? g_hsv_text.address()
                                       : g_no_mode_text.address();
  SpillVarArgRegisters(g_line_format.address(), column, line, colour, c.label.value(), PropertyCursorMarkerText(),
                       g_separator.address(), values[0], values[1], values[2], mode_text);
}
GUEST_FUNCTION(a::kPropertyColourItemDescribe, PropertyColourItem::Describe);

void PropertyColourItem::Right(u32 item) {
  PropertyColourItem& c = C(item);
  if (c.component == kModeSelector) {
    if (c.mode == kRgbMode) {
      c.mode = kHsvMode;
    }
    // Runs on every right press, so pressing again in HSV mode picks up a colour changed from
    // elsewhere.
    c.SetHsv(ColourRgbToHsv(c.Rgb()));
    return;
  }
  if (c.component > kModeSelector) {
    return;
  }
  if (c.mode == kRgbMode) {
    ColourVector v = Add(c.Rgb(), Lane(c.component, k::kRgbEditStep[c.component]));
    // The step touches one lane, but the limit applies to all four, so a fourth lane above 1 comes
    // down as well.
    for (f32& lane : v) {
      lane = LaneMin(lane, k::kOne);
    }
    c.SetRgb(v);
    return;
  }
  // One degree for hue, 1/255 for saturation and value. The fourth lane steps by 0 and, unlike in
  // Left, is not limited.
  ColourVector v = Add(c.Hsv(), Lane(c.component, c.component == 0 ? k::kOne : k::kColourValueScale));
  v[0] = LaneMin(v[0], k::kHueEditMax);
  v[1] = LaneMin(v[1], k::kOne);
  v[2] = LaneMin(v[2], k::kOne);
  c.SetHsv(v);
  // `hsv` keeps the edited vector instead of being derived again from the new colour, so the hue
  // survives while saturation or value is 0.
  c.SetRgb(ColourHsvToRgb(v));
}
GUEST_FUNCTION(a::kPropertyColourItemRight, PropertyColourItem::Right);

void PropertyColourItem::Left(u32 item) {
  PropertyColourItem& c = C(item);
  if (c.component == kModeSelector) {
    // Back to RGB mode; nothing is recomputed.
    if (c.mode != kRgbMode) {
      // The guard above keeps the unsigned mode from wrapping from 0 to 255.
      c.mode = static_cast<u8>(c.mode - 1);
    }
    return;
  }
  if (c.component > kModeSelector) {
    return;
  }
  if (c.mode == kRgbMode) {
    ColourVector v = Subtract(c.Rgb(), Lane(c.component, k::kRgbEditStep[c.component]));
    for (f32& lane : v) {
      lane = LaneMax(lane, k::kZero);
    }
    c.SetRgb(v);
    return;
  }
  ColourVector v = Subtract(c.Hsv(), Lane(c.component, c.component == 0 ? k::kOne : k::kColourValueScale));
  for (f32& lane : v) {
    lane = LaneMax(lane, k::kZero);
  }
  c.SetHsv(v);
  c.SetRgb(ColourHsvToRgb(v));
}
GUEST_FUNCTION(a::kPropertyColourItemLeft, PropertyColourItem::Left);

void PropertyColourItem::Alternate(u32 item, u32 /*argument*/) {
  PropertyColourItem& c = C(item);
  // The comparison also brings a pick beyond the selector back to 0.
  c.component = c.component >= kModeSelector ? 0 : static_cast<u8>(c.component + 1);
}
GUEST_FUNCTION(a::kPropertyColourItemAlternate, PropertyColourItem::Alternate);

/*
 * Reduces a picture to its size, colour count and most common colour, and prepares its pixels for
 * that. ParseRegion and Crop narrow a picture first, Summarize counts it, FormatSummary prints the
 * result, and EncodePpm wraps the same bytes as an image file. The functions share no state, only
 * the packed three-byte pixel layout.
 */
#include "tools/screenshot/screen_summary.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include <fmt/format.h>

namespace orv::screenshot {

ScreenSummary Summarize(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  ScreenSummary summary;
  summary.width = width;
  summary.height = height;
  // Widened before multiplying, since the product of two 32-bit sizes can pass 32 bits.
  const uint64_t pixels = uint64_t{width} * height;
  // An empty picture or too few bytes gives the size with zero colours; this also keeps the
  // division by `pixels` below off zero.
  if (pixels == 0 || rgb.size() < pixels * 3) {
    return summary;
  }
  std::unordered_map<uint32_t, uint64_t> counts;
  for (uint64_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &rgb[i * 3];
    ++counts[(uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]];
  }
  uint64_t best = 0;
  for (const auto& [colour, count] : counts) {
    // Ties go to the lower value, so that the summary of one picture is
    // always the same.
    if (count > best || (count == best && colour < summary.most_common)) {
      best = count;
      summary.most_common = colour;
    }
  }
  summary.colours = counts.size();
  summary.most_common_share = static_cast<double>(best) / static_cast<double>(pixels);
  return summary;
}

std::optional<Region> ParseRegion(const std::string& text) {
  Region r;
  char comma1 = 0;
  char comma2 = 0;
  char times = 0;
  char rest = 0;
  // Seven conversions must succeed and no more: an eighth means text follows the height, as in
  // "1,0,2x1x".
  if (std::sscanf(text.c_str(), "%u%c%u%c%u%c%u%c", &r.x, &comma1, &r.y, &comma2, &r.width, &times, &r.height, &rest) !=
          7 ||
      comma1 != ',' || comma2 != ',' || times != 'x' || r.width == 0 || r.height == 0) {
    return std::nullopt;
  }
  return r;
}

std::vector<uint8_t> Crop(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, Region& region) {
  if (rgb.size() < uint64_t{width} * height * 3 || region.x >= width || region.y >= height) {
    region.width = 0;
    region.height = 0;
    return {};
  }
  // The check above ensures x < width, so the subtraction cannot wrap: x 2 in a width of 3 leaves
  // 1.
  region.width = std::min(region.width, width - region.x);
  region.height = std::min(region.height, height - region.y);
  std::vector<uint8_t> out;
  out.reserve(size_t{region.width} * region.height * 3);
  for (uint32_t y = region.y; y < region.y + region.height; ++y) {
    const uint8_t* row = &rgb[(size_t{y} * width + region.x) * 3];
    out.insert(out.end(), row, row + size_t{region.width} * 3);
  }
  return out;
}

std::string FormatSummary(const ScreenSummary& summary) {
  return fmt::format("{}x{} {} colours; most common {:06X} in {:.1f}%", summary.width, summary.height, summary.colours,
                     summary.most_common, summary.most_common_share * 100.0);
}

std::string EncodePpm(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  std::string out = fmt::format("P6\n{} {}\n255\n", width, height);
  // Bytes beyond width × height pixels are dropped.
  out.append(reinterpret_cast<const char*>(rgb.data()), std::min<size_t>(rgb.size(), size_t{width} * height * 3));
  return out;
}

}  // namespace orv::screenshot

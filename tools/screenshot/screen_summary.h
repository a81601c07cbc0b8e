#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::screenshot {

// What a picture holds, as a check tells a splash from frames: how many
// colours, and the most common one with its share.
struct ScreenSummary {
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t colours = 0;
  uint32_t most_common = 0;  // 0xRRGGBB
  double most_common_share = 0.0;
};

// `rgb`: width × height pixels of three bytes, top row first.
ScreenSummary Summarize(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

// A rectangle of a picture, one of the `rgb` layout above.
struct Region {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
// "X,Y,WxH", none when the text is not one.
std::optional<Region> ParseRegion(const std::string& text);
// The pixels of `region` clipped to the picture; `region` becomes the part
// that lies inside it.
std::vector<uint8_t> Crop(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb, Region& region);

// "1280x720 214 colours; most common 000000 in 91.3%".
std::string FormatSummary(const ScreenSummary& summary);

// A binary PPM (P6) of the pixels.
std::string EncodePpm(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace orv::screenshot

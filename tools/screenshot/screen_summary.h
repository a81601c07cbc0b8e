#pragma once

#include <cstdint>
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

// "1280x720 214 colours; most common 000000 in 91.3%".
std::string FormatSummary(const ScreenSummary& summary);

// A binary PPM (P6) of the pixels.
std::string EncodePpm(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace orv::screenshot

// orv-screenshot [--out FILE.ppm] [--region X,Y,WxH]: reads what the X
// display of $DISPLAY shows (its root window), prints a one-line summary of
// it (of the region only, when one is given) and, when asked, writes the
// whole screen as a PPM image. Exits 1 when there is no display to read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/screenshot/screen_summary.h"

namespace {

// The top eight bits of a channel under its mask.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // Without this, countr_zero would give the full width of the type, and a shift by that much is
  // undefined.
  if (mask == 0) {
    return 0;
  }
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  unsigned long value = (pixel & mask) >> shift;
  // Wider channels lose their low bits and narrower ones are moved up: a 5-bit 31 becomes 31 << 3
  // = 248, a 10-bit 1023 becomes 1023 >> 2 = 255.
  return static_cast<uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

}  // namespace

// Arguments are checked in full before the display is opened, so a bad one exits with 2 without
// touching X; display and file failures exit with 1.
int main(int argc, char** argv) {
  std::string out;
  std::optional<orv::screenshot::Region> region;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // When --out is the last argument it has no value, and it falls through to the unknown
    // argument message.
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg.rfind("--out=", 0) == 0) {
      out = arg.substr(6);
    } else if (arg == "--region" && i + 1 < argc) {
      region = orv::screenshot::ParseRegion(argv[++i]);
      if (!region) {
        fmt::print(stderr, "orv-screenshot: '{}' is not a region X,Y,WxH\n", argv[i]);
        return 2;
      }
    } else {
      fmt::print(stderr,
                 "orv-screenshot: unknown argument '{}' (usage: orv-screenshot [--out FILE.ppm] [--region X,Y,WxH])\n",
                 arg);
      return 2;
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fmt::print(stderr, "orv-screenshot: cannot open the display '{}'\n", XDisplayName(nullptr));
    return 1;
  }
  Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) {
    fmt::print(stderr, "orv-screenshot: the root window cannot be read\n");
    XCloseDisplay(display);
    return 1;
  }
  // From here on the size is that of the image received, so the loops and the buffer agree with
  // it.
  auto width = static_cast<uint32_t>(image->width);
  auto height = static_cast<uint32_t>(image->height);
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
      p[0] = Channel(pixel, image->red_mask);
      p[1] = Channel(pixel, image->green_mask);
      p[2] = Channel(pixel, image->blue_mask);
    }
  }
  // The pixels are now copied into `rgb`, and nothing below needs the image or the connection.
  XDestroyImage(image);
  XCloseDisplay(display);
  if (!out.empty()) {
    std::ofstream file(out, std::ios::binary);
    file << orv::screenshot::EncodePpm(width, height, rgb);
    if (!file) {
      fmt::print(stderr, "orv-screenshot: cannot write {}\n", out);
      return 1;
    }
  }
  if (region) {
    // Crop must run first, in its own statement: it shrinks *region to the part on the screen, and
    // Summarize needs that size to match `part`. A region wholly outside becomes 0x0 and is
    // reported with 0 colours, still with exit code 0.
    const std::vector<uint8_t> part = orv::screenshot::Crop(width, height, rgb, *region);
    fmt::print("{}\n", orv::screenshot::FormatSummary(orv::screenshot::Summarize(region->width, region->height, part)));
    return 0;
  }
  fmt::print("{}\n", orv::screenshot::FormatSummary(orv::screenshot::Summarize(width, height, rgb)));
  return 0;
}

/*
 * Encodes small pictures to PNG in memory and decodes them again, then feeds the decoder input it
 * has to refuse.
 */
#include "kit/host/ui/image_decode.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace tol::ui {
namespace {

std::vector<u8> EncodePng(int width, int height, const std::vector<u8>& rgba) {
  std::vector<u8> out;
  // The writer hands its output to the callback, whose context is `out`; appending keeps the bytes
  // right however many calls it makes.
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<u8*>(data);
        static_cast<std::vector<u8>*>(context)->insert(static_cast<std::vector<u8>*>(context)->end(), bytes,
                                                       bytes + size);
      },
      &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

TEST(DecodeImageTest, PngBecomesRgbaRowsTopFirst) {
  // PNG is lossless, so the bytes can be compared exactly, even the colour of the last pixel,
  // whose alpha is 0.
  const std::vector<u8> pixels = {255, 0, 0,   255, 0, 255, 0, 128,  // top row: red, half-clear green
                                  0,   0, 255, 255, 9, 9,   9, 0};
  std::vector<u8> png = EncodePng(2, 2, pixels);
  u32 w = 0;
  u32 h = 0;
  EXPECT_EQ(DecodeImageRGBA(png.data(), png.size(), w, h), pixels);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(h, 2u);
}

TEST(DecodeImageTest, DamagedDataGivesNothing) {
  // 4 by 4 pixels of 4 bytes each make the 64 bytes.
  std::vector<u8> png = EncodePng(4, 4, std::vector<u8>(64, 200));
  struct Row {
    const char* what;
    std::vector<u8> bytes;
  };
  const Row rows[] = {
      {"empty", {}},
      {"header only", std::vector<u8>(png.begin(), png.begin() + 8)},
      {"cut short", std::vector<u8>(png.begin(), png.begin() + png.size() / 2)},
      {"not an image", std::vector<u8>(100, 0x5A)},
  };
  for (const Row& r : rows) {
    // Starting from 7 shows that the decoder itself sets the sizes to 0 on failure.
    u32 w = 7;
    u32 h = 7;
    EXPECT_TRUE(DecodeImageRGBA(r.bytes.data(), r.bytes.size(), w, h).empty()) << r.what;
    EXPECT_EQ(w, 0u) << r.what;
    EXPECT_EQ(h, 0u) << r.what;
  }
  u32 w = 0;
  u32 h = 0;
  EXPECT_TRUE(DecodeImageRGBA(nullptr, 10, w, h).empty());
}

}  // namespace
}  // namespace tol::ui

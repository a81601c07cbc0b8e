/*
 * Turns RGBA pictures into PNG files and back, and measures how far one picture is from another.
 * WritePng encodes in memory first, so that a text chunk built here can be spliced into the bytes
 * before they go to disk. PngComment finds that text again by walking the chunks without decoding
 * pixels, while ReadPng leaves the decoding to stb_image. Compare works on pictures in memory
 * alone and touches no file.
 */
#include "tools/title/pixel_golden.h"

#include <stb_image.h>
#include <stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace orv::title::testing {

namespace {

using tol::u32;
using tol::u8;

constexpr char kCommentKeyword[] = "Comment";
// The signature and the header chunk (length, type, 13 bytes, check sum),
// which every PNG starts with.
constexpr size_t kSignatureSize = 8;
// 8 + 4 + 4 + 13 + 4 = 33, the first offset at which another chunk may stand, since PNG wants the
// header chunk first.
constexpr size_t kAfterHeader = kSignatureSize + 4 + 4 + 13 + 4;

void Put32(std::vector<u8>& out, u32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<u8>(v >> shift));
}
u32 Get32(const u8* p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }

// A text chunk: keyword, a zero, the text; the check sum over type and data.
std::vector<u8> TextChunk(const std::string& text) {
  // The array's size counts its closing zero, so these 8 bytes bring the separator that the format
  // wants after the keyword.
  std::vector<u8> data(kCommentKeyword, kCommentKeyword + sizeof(kCommentKeyword));
  data.insert(data.end(), text.begin(), text.end());
  std::vector<u8> chunk;
  // The length counts the data alone, not type or check sum: the text "abc" gives 8 + 3 = 11.
  Put32(chunk, static_cast<u32>(data.size()));
  const size_t type_at = chunk.size();
  chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, chunk.data() + type_at, static_cast<uInt>(chunk.size() - type_at));
  Put32(chunk, static_cast<u32>(crc));
  return chunk;
}

// A file that cannot be opened gives no bytes, which ReadPng turns into none and PngComment into
// an empty string.
std::vector<u8> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool WritePng(const std::filesystem::path& path, const Picture& picture, const std::string& comment) {
  // The product is taken in size_t so it does not wrap in 32 bits; the width limit keeps the row
  // stride, width * 4, within the int that stb takes.
  if (picture.width == 0 || picture.height == 0 || picture.rgba.size() != size_t{picture.width} * picture.height * 4 ||
      picture.width > INT_MAX / 4 || picture.height > INT_MAX) {
    return false;
  }
  std::vector<u8> png;
  const int ok = stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<u8>*>(context);
        out->insert(out->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
      },
      &png, static_cast<int>(picture.width), static_cast<int>(picture.height), 4, picture.rgba.data(),
      static_cast<int>(picture.width * 4));
  if (ok == 0 || png.size() < kAfterHeader) return false;
  if (!comment.empty()) {
    const std::vector<u8> chunk = TextChunk(comment);
    png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return out.good();
}

std::optional<Picture> ReadPng(const std::filesystem::path& path) {
  const std::vector<u8> bytes = ReadFile(path);
  if (bytes.empty() || bytes.size() > INT_MAX) return std::nullopt;
  int w = 0;
  int h = 0;
  int channels = 0;
  // The last argument asks for four channels, so the buffer holds 4 bytes a pixel whatever count
  // the file itself has.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  Picture picture{static_cast<u32>(w), static_cast<u32>(h), {}};
  picture.rgba.assign(pixels, pixels + size_t{picture.width} * picture.height * 4);
  stbi_image_free(pixels);
  return picture;
}

std::string PngComment(const std::filesystem::path& path) {
  const std::vector<u8> bytes = ReadFile(path);
  size_t at = kSignatureSize;
  // 12 is a chunk without data: length, type and check sum, 4 bytes each.
  while (at + 12 <= bytes.size()) {
    const u32 length = Get32(&bytes[at]);
    // Subtracting cannot wrap, as the loop has shown that 12 bytes are there; a chunk running past
    // the end stops the search.
    if (length > bytes.size() - at - 12) break;
    const u8* type = &bytes[at + 4];
    const u8* data = &bytes[at + 8];
    // The length is tested before the keyword, so the comparison stays inside the chunk's data.
    if (std::equal(type, type + 4, "tEXt") && length >= sizeof(kCommentKeyword) &&
        std::equal(kCommentKeyword, kCommentKeyword + sizeof(kCommentKeyword), data)) {
      return std::string(data + sizeof(kCommentKeyword), data + length);
    }
    at += 12 + length;
  }
  return {};
}

PictureDifference Compare(const Picture& actual, const Picture& expected) {
  PictureDifference d;
  d.same_size =
      actual.width == expected.width && actual.height == expected.height && actual.rgba.size() == expected.rgba.size();
  if (!d.same_size) return d;
  d.picture = {expected.width, expected.height, std::vector<u8>(expected.rgba.size())};
  const size_t pixels = size_t{expected.width} * expected.height;
  for (size_t i = 0; i < pixels; ++i) {
    // A pixel counts once, by its worst channel, alpha included.
    u32 worst = 0;
    for (size_t c = 0; c < 4; ++c) {
      worst =
          std::max<u32>(worst, static_cast<u32>(std::abs(int{actual.rgba[4 * i + c]} - int{expected.rgba[4 * i + c]})));
    }
    d.largest = std::max(d.largest, worst);
    u8* out = &d.picture.rgba[4 * i];
    if (worst > kChannelTolerance) {
      ++d.pixels_beyond;
      // From 128 + 3 = 131 up to 255, well above the dim copy, whose channels reach at most 255 /
      // 4 = 63.
      out[0] = static_cast<u8>(std::min<u32>(255, 128 + worst));
      out[1] = 0;
      out[2] = 0;
    } else {
      for (size_t c = 0; c < 3; ++c) out[c] = static_cast<u8>(expected.rgba[4 * i + c] / 4);
    }
    out[3] = 255;
  }
  d.share_beyond = pixels == 0 ? 0.0 : static_cast<double>(d.pixels_beyond) / static_cast<double>(pixels);
  return d;
}

}  // namespace orv::title::testing

/*
 * Turns an encoded image into a vector of RGBA bytes through stb_image, whose own buffer is copied
 * and then freed.
 */
#include "kit/host/ui/image_decode.h"

#include <climits>
#include <cstdlib>

#include <stb_image.h>

namespace tol::ui {

std::vector<u8> DecodeImageRGBA(const u8* data, size_t size, u32& width, u32& height) {
  width = 0;
  height = 0;
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX)) {
    return {};
  }
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
  if (!pixels) {
    return {};
  }
  std::vector<u8> out;
  if (w > 0 && h > 0) {
    out.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    width = static_cast<u32>(w);
    height = static_cast<u32>(h);
  }
  stbi_image_free(pixels);
  return out;
}

}  // namespace tol::ui

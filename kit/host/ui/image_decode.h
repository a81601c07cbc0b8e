#pragma once

#include <cstddef>
#include <vector>

#include "kit/core/types.h"

namespace tol::ui {

// Decodes a PNG, JPEG, BMP, TGA or GIF image held in memory into 8-bit RGBA
// rows, top row first. Damaged or unsupported data answers an empty buffer
// with both sizes 0.
std::vector<u8> DecodeImageRGBA(const u8* data, size_t size, u32& width, u32& height);

}  // namespace tol::ui

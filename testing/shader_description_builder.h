#pragma once

// Shader descriptions for tests of the feature selection and the
// generators: the 36-byte description, the 84-byte parameter block its
// word +0 names (the float table and six parameter arrays with their
// counts, and the words +60 to +80), and the 40-byte vertex format its
// word +4 names (one byte per element, then the 3-byte elements whose
// second byte is the usage index).

#include <array>
#include <functional>
#include <vector>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class ShaderDescriptionBuilder {
 public:
  // Without Elements the vertex format has none.
  explicit ShaderDescriptionBuilder(ImageBuilder& image);

  // Word +offset of the description (0..32; +24 and +26 are halves).
  ShaderDescriptionBuilder& Word(tol::u32 offset, tol::u32 value);
  ShaderDescriptionBuilder& Half(tol::u32 offset, tol::u16 value);

  // The parameter block: the float table (+4 count, +8 a 16-byte aligned
  // array), parameter array k = 0..5 (count at +12 + 4k, array at
  // +36 + 4k) and the words +60 to +80.
  ShaderDescriptionBuilder& Floats(const std::vector<float>& values);
  ShaderDescriptionBuilder& Array(tol::u32 k, const std::vector<tol::u32>& words);
  ShaderDescriptionBuilder& BlockWord(tol::u32 offset, tol::u32 value);
  // Where the parameter arrays go: by default image scratch; with this,
  // each array in a block the function hands out for its bytes (an
  // allocator's, so that readers bounded by the holding allocation see
  // exactly the array); the float table too.
  ShaderDescriptionBuilder& ArrayBlocks(std::function<tol::u32(tol::u32 size)> allocate);

  // The vertex format: its elements {kind, usage index, extra}, the list
  // ended by an element whose usage index is 0xFF when fewer than eight.
  ShaderDescriptionBuilder& Elements(const std::vector<std::array<tol::u8, 3>>& elements);
  // No vertex format (word +4 is 0) or no parameter block (word +0 is 0).
  ShaderDescriptionBuilder& NoVertexFormat();
  ShaderDescriptionBuilder& NoParameterBlock();

  // Places the records; answers the description's address.
  tol::u32 Build();

 private:
  ImageBuilder& image_;
  std::array<tol::u8, 36> description_{};
  std::array<tol::u8, 84> block_{};
  std::array<tol::u8, 40> format_{};
  std::vector<float> floats_;
  std::array<std::vector<tol::u32>, 6> arrays_;
  std::function<tol::u32(tol::u32)> allocate_;
  bool format_wanted_ = true;
  bool block_wanted_ = true;
};

}  // namespace orv::testing

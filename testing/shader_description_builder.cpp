/*
 * Collects a shader description, its parameter block and its vertex format as host byte arrays
 * already in big-endian order, and copies them into the image only when Build runs. The setters
 * change the builder's own state and return the builder, so calls chain. Build works from the
 * leaves up: the arrays first, then the block and the format, then the description, because a
 * record must hold the addresses of what it names before it is copied. Build writes description
 * words +0 and +4 itself, so values given to Word for them are lost.
 */
#include "testing/shader_description_builder.h"

#include <cstring>

#include "kit/core/guest_memory.h"

namespace orv::testing {

namespace {

void PutWord(tol::u8* at, tol::u32 value) {
  at[0] = static_cast<tol::u8>(value >> 24);
  at[1] = static_cast<tol::u8>(value >> 16);
  at[2] = static_cast<tol::u8>(value >> 8);
  at[3] = static_cast<tol::u8>(value);
}

// These are offsets in the parameter block, except kElements, which is in the vertex format. Array
// 5 has its count at 12 + 20 = 32 and its address at 36 + 20 = 56, so the tables end where the
// words from +60 begin.
constexpr tol::u32 kFloatCount = 4;
constexpr tol::u32 kFloatArray = 8;
constexpr tol::u32 kArrayCounts = 12;
constexpr tol::u32 kArrays = 36;
constexpr tol::u32 kElements = 8;

}  // namespace

ShaderDescriptionBuilder::ShaderDescriptionBuilder(ImageBuilder& image) : image_(image) { Elements({}); }

ShaderDescriptionBuilder& ShaderDescriptionBuilder::Word(tol::u32 offset, tol::u32 value) {
  PutWord(description_.data() + offset, value);
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::Half(tol::u32 offset, tol::u16 value) {
  description_[offset] = static_cast<tol::u8>(value >> 8);
  description_[offset + 1] = static_cast<tol::u8>(value);
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::Floats(const std::vector<float>& values) {
  floats_ = values;
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::Array(tol::u32 k, const std::vector<tol::u32>& words) {
  arrays_.at(k) = words;
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::ArrayBlocks(std::function<tol::u32(tol::u32 size)> allocate) {
  allocate_ = std::move(allocate);
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::BlockWord(tol::u32 offset, tol::u32 value) {
  PutWord(block_.data() + offset, value);
  return *this;
}

// Replaces the whole list; elements after the eighth are ignored. With two elements the leading
// bytes are 0, 1 and six times 0xFF, and the triples from +14 to +31 are FF FF 00, which ends the
// list.
ShaderDescriptionBuilder& ShaderDescriptionBuilder::Elements(const std::vector<std::array<tol::u8, 3>>& elements) {
  format_.fill(0);
  for (tol::u32 k = 0; k < 8; ++k) {
    format_[k] = k < elements.size() ? static_cast<tol::u8>(k) : 0xFF;
    const std::array<tol::u8, 3> element = k < elements.size() ? elements[k] : std::array<tol::u8, 3>{0xFF, 0xFF, 0};
    std::memcpy(format_.data() + kElements + 3 * k, element.data(), 3);
  }
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::NoVertexFormat() {
  format_wanted_ = false;
  return *this;
}

ShaderDescriptionBuilder& ShaderDescriptionBuilder::NoParameterBlock() {
  block_wanted_ = false;
  return *this;
}

tol::u32 ShaderDescriptionBuilder::Build() {
  if (block_wanted_) {
    PutWord(block_.data() + kFloatCount, static_cast<tol::u32>(floats_.size()));
    if (!floats_.empty()) {
      const tol::u32 table = allocate_ ? allocate_(4 * static_cast<tol::u32>(floats_.size()))
                                       : image_.Reserve(4 * static_cast<tol::u32>(floats_.size()), 16);
      for (size_t i = 0; i < floats_.size(); ++i)
        tol::memory::Store<float>(table + 4 * static_cast<tol::u32>(i), floats_[i]);
      PutWord(block_.data() + kFloatArray, table);
    }
    for (tol::u32 k = 0; k < 6; ++k) {
      // An empty array still gets its count of 0, and address 0 with nothing reserved for it.
      PutWord(block_.data() + kArrayCounts + 4 * k, static_cast<tol::u32>(arrays_[k].size()));
      tol::u32 array = 0;
      if (!arrays_[k].empty()) {
        const tol::u32 bytes = 4 * static_cast<tol::u32>(arrays_[k].size());
        array = allocate_ ? allocate_(bytes) : image_.Reserve(bytes, 16);
        for (size_t i = 0; i < arrays_[k].size(); ++i) {
          tol::memory::Store<tol::u32>(array + 4 * static_cast<tol::u32>(i), arrays_[k][i]);
        }
      }
      PutWord(block_.data() + kArrays + 4 * k, array);
    }
    PutWord(description_.data(), image_.Bytes(block_.data(), 84));
  } else {
    PutWord(description_.data(), 0);
  }
  if (format_wanted_) {
    PutWord(description_.data() + 4, image_.Bytes(format_.data(), 40));
  } else {
    PutWord(description_.data() + 4, 0);
  }
  return image_.Bytes(description_.data(), 36);
}

}  // namespace orv::testing

#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_memory.h"
#include "kit/core/types.h"

namespace orv::testing {

// Where the builder places what a test does not give an address for: a
// range of its own, apart from the image and every kit range.
inline constexpr tol::u32 kScratchStart = 0x90000000;
inline constexpr tol::u32 kScratchEnd = 0xA0000000;

// Writes what a test's game code reads from the image (constants, texts,
// dispatch tables, objects) into the current guest memory.
class ImageBuilder {
 public:
  ImageBuilder() = default;

  // At a chosen address.
  void WordAt(tol::u32 address, tol::u32 value);
  void HalfAt(tol::u32 address, tol::u16 value);
  void ByteAt(tol::u32 address, tol::u8 value);
  void FloatAt(tol::u32 address, float value);
  void DoubleAt(tol::u32 address, double value);
  void TextAt(tol::u32 address, std::string_view text);  // with its terminating zero
  void BytesAt(tol::u32 address, const void* data, tol::u32 size);
  void DispatchTableAt(tol::u32 address, std::initializer_list<tol::u32> slots);

  // Placed by the builder; each answers its guest address.
  tol::u32 Reserve(tol::u32 size, tol::u32 alignment = 16);
  tol::u32 Words(std::initializer_list<tol::u32> values);
  tol::u32 Floats(std::initializer_list<float> values);
  tol::u32 Text(std::string_view text);
  tol::u32 Bytes(const void* data, tol::u32 size);
  tol::u32 DispatchTable(std::initializer_list<tol::u32> slots);
  tol::u32 DispatchTable(const std::vector<tol::u32>& slots);
  // An object of `size` bytes whose first word is `table`.
  tol::u32 Object(tol::u32 table, tol::u32 size);

  // Binds a host function to an assigned guest address for dispatch slots.
  static tol::u32 Bind(tol::PPCFunc* function, const char* name = "");

 private:
  tol::u32 next_ = kScratchStart;
};

}  // namespace orv::testing

/*
 * Writes test data into guest memory, either at a given address or at one taken from a scratch
 * range. The placing methods get their space from Reserve, which moves next_ upwards, and then
 * store the content. Space is not given back, and two builders both start at kScratchStart, so
 * within one guest memory their data would overlap.
 */
#include "testing/image_builder.h"

#include <cstdlib>

#include <fmt/format.h>

namespace orv::testing {

using tol::u32;
namespace mem = tol::memory;

void ImageBuilder::WordAt(u32 address, u32 value) { mem::Store<u32>(address, value); }
void ImageBuilder::HalfAt(u32 address, tol::u16 value) { mem::Store<tol::u16>(address, value); }
void ImageBuilder::ByteAt(u32 address, tol::u8 value) { mem::Store<tol::u8>(address, value); }
void ImageBuilder::FloatAt(u32 address, float value) { mem::Store<float>(address, value); }
void ImageBuilder::DoubleAt(u32 address, double value) { mem::Store<double>(address, value); }

void ImageBuilder::TextAt(u32 address, std::string_view text) {
  mem::Write(address, text.data(), static_cast<u32>(text.size()));
  // The zero lands one byte past the text, so the caller needs size + 1 bytes of room.
  mem::Store<tol::u8>(address + static_cast<u32>(text.size()), 0);
}

void ImageBuilder::BytesAt(u32 address, const void* data, u32 size) { mem::Write(address, data, size); }

void ImageBuilder::DispatchTableAt(u32 address, std::initializer_list<u32> slots) {
  u32 a = address;
  for (u32 slot : slots) {
    mem::Store<u32>(a, slot);
    a += 4;
  }
}

u32 ImageBuilder::Reserve(u32 size, u32 alignment) {
  // Rounds up to the alignment, which must be a power of two: 0x90000005 at 16 gives 0x90000010.
  // The memory is not cleared, and after a size of 0 the next call may answer the same address.
  u32 address = (next_ + alignment - 1) & ~(alignment - 1);
  // Added in 64 bits, since a large size would wrap a 32-bit sum and pass the check.
  if (tol::u64{address} + size > kScratchEnd) {
    fmt::print(stderr, "ImageBuilder: scratch range full\n");
    std::abort();
  }
  next_ = address + size;
  return address;
}

u32 ImageBuilder::Words(std::initializer_list<u32> values) {
  u32 address = Reserve(static_cast<u32>(values.size() * 4), 4);
  // Plain words and dispatch slots have the same layout, consecutive 32-bit values; only the
  // alignment asked for differs.
  DispatchTableAt(address, values);
  return address;
}

u32 ImageBuilder::Floats(std::initializer_list<float> values) {
  u32 address = Reserve(static_cast<u32>(values.size() * 4), 4);
  u32 a = address;
  for (float f : values) {
    mem::Store<float>(a, f);
    a += 4;
  }
  return address;
}

u32 ImageBuilder::Text(std::string_view text) {
  u32 address = Reserve(static_cast<u32>(text.size() + 1), 4);
  TextAt(address, text);
  return address;
}

u32 ImageBuilder::Bytes(const void* data, u32 size) {
  u32 address = Reserve(size, 4);
  BytesAt(address, data, size);
  return address;
}

u32 ImageBuilder::DispatchTable(std::initializer_list<u32> slots) {
  u32 address = Reserve(static_cast<u32>(slots.size() * 4), 8);
  DispatchTableAt(address, slots);
  return address;
}

u32 ImageBuilder::DispatchTable(const std::vector<u32>& slots) {
  u32 address = Reserve(static_cast<u32>(slots.size() * 4), 8);
  for (size_t i = 0; i < slots.size(); ++i) {
    mem::Store<u32>(address + static_cast<u32>(i * 4), slots[i]);
  }
  return address;
}

u32 ImageBuilder::Object(u32 table, u32 size) {
  // At least 4 bytes, so that the table word fits even for size 0. Bytes after that word keep what
  // the memory held.
  u32 address = Reserve(size < 4 ? 4 : size, 16);
  mem::Store<u32>(address, table);
  return address;
}

u32 ImageBuilder::Bind(tol::PPCFunc* function, const char* name) {
  // Address 0 leaves the choice of address to the function table; the answer is the value to put
  // in a slot.
  return tol::runtime::RegisterHostFunction(function, 0, name);
}

}  // namespace orv::testing

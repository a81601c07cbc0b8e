#pragma once

// Growable arrays of plain 32-bit and 64-bit values in guest memory: three
// pointers {first, last, end} in the owner, growth by half the capacity.
// Storage comes from AllocateMemory and goes back through DeallocateStorage;
// an array never shrinks it.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct GrowableArray {
  be<u32> first;  // +0: 0 while the array never held storage
  be<u32> last;   // +4: one past the last element
  be<u32> end;    // +8: one past the storage
};
static_assert(sizeof(GrowableArray) == 12);
static_assert(std::is_trivially_copyable_v<GrowableArray>);

inline constexpr const char* kVectorTooLongMessage = "vector<T> too long";

// The operations for one element size. Past the largest count they raise the
// length error; a failed allocation is the out-of-memory error.
template <u32 ElementSize>
struct GrowableArrayOf {
  static constexpr u32 kElementSize = ElementSize;
  static constexpr u32 kMaxCount = 0xFFFFFFFFu / ElementSize;

  static u32 Size(u32 array);
  static u32 Capacity(u32 array);
  // Appends a copy of the element at `element`, which may lie inside the
  // array itself.
  static void PushBack(u32 array, u32 element);
  // Makes room for one more element.
  static void GrowForOne(u32 array);
  // Ensures room for n elements.
  static void Reserve(u32 array, u32 n);
};

// One 32-bit word per element (the game objects' motion steps).
using WordVector = GrowableArrayOf<4>;
// Pairs of 32-bit values (pairs of floats of the game objects).
using Vector8 = GrowableArrayOf<8>;

// The one static array of registered session objects of the online code.
struct RegistryVector {
  static constexpr u32 kAddress = 0x8308183C;
  static void PushBack(u32 element) { WordVector::PushBack(kAddress, element); }
  static void GrowForOne() { WordVector::GrowForOne(kAddress); }
  static void Reserve(u32 n) { WordVector::Reserve(kAddress, n); }
};

extern template struct GrowableArrayOf<4>;
extern template struct GrowableArrayOf<8>;

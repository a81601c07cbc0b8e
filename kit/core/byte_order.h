#pragma once

#include <bit>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "kit/core/types.h"

namespace tol {

template <typename T>
constexpr T ByteSwap(T value) {
  static_assert(std::is_trivially_copyable_v<T>);
  if constexpr (sizeof(T) == 1) {
    return value;
  } else if constexpr (sizeof(T) == 2) {
    return std::bit_cast<T>(__builtin_bswap16(std::bit_cast<u16>(value)));
  } else if constexpr (sizeof(T) == 4) {
    return std::bit_cast<T>(__builtin_bswap32(std::bit_cast<u32>(value)));
  } else {
    static_assert(sizeof(T) == 8, "only 1, 2, 4 and 8 byte values swap");
    return std::bit_cast<T>(__builtin_bswap64(std::bit_cast<u64>(value)));
  }
}

namespace detail {
template <size_t N>
struct StorageOf;
template <>
struct StorageOf<1> {
  using type = u8;
};
template <>
struct StorageOf<2> {
  using type = u16;
};
template <>
struct StorageOf<4> {
  using type = u32;
};
template <>
struct StorageOf<8> {
  using type = u64;
};
}  // namespace detail

// A big-endian value as it sits in guest memory. Reads as T, assigns from T;
// the raw storage never leaks, so a value cannot be swapped twice.
template <typename T>
class be {
  static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);

 public:
  // Kept as an integer: a swapped float is not a float, and loading it as one
  // would take a detour through the vector registers.
  using Storage = typename detail::StorageOf<sizeof(T)>::type;

  be() = default;
  constexpr be(T value) : raw_(ByteSwap(std::bit_cast<Storage>(value))) {}  // NOLINT: implicit on purpose

  constexpr operator T() const { return value(); }  // NOLINT
  constexpr T value() const { return std::bit_cast<T>(ByteSwap(raw_)); }

  constexpr be& operator=(T value) {
    raw_ = ByteSwap(std::bit_cast<Storage>(value));
    return *this;
  }

  // The stored bytes, for the rare code that copies them as a whole.
  constexpr Storage raw() const { return raw_; }
  static constexpr be FromRaw(Storage raw) {
    be result;
    result.raw_ = raw;
    return result;
  }

  be& operator+=(T v) { return *this = static_cast<T>(value() + v); }
  be& operator-=(T v) { return *this = static_cast<T>(value() - v); }
  be& operator*=(T v) { return *this = static_cast<T>(value() * v); }
  be& operator/=(T v) { return *this = static_cast<T>(value() / v); }
  be& operator|=(T v) requires std::is_integral_v<T> { return *this = static_cast<T>(value() | v); }
  be& operator&=(T v) requires std::is_integral_v<T> { return *this = static_cast<T>(value() & v); }
  be& operator^=(T v) requires std::is_integral_v<T> { return *this = static_cast<T>(value() ^ v); }
  be& operator<<=(int n) requires std::is_integral_v<T> { return *this = static_cast<T>(value() << n); }
  be& operator>>=(int n) requires std::is_integral_v<T> { return *this = static_cast<T>(value() >> n); }
  be& operator++() requires std::is_integral_v<T> { return *this = static_cast<T>(value() + 1); }
  be& operator--() requires std::is_integral_v<T> { return *this = static_cast<T>(value() - 1); }
  T operator++(int) requires std::is_integral_v<T> {
    T old = value();
    *this = static_cast<T>(old + 1);
    return old;
  }
  T operator--(int) requires std::is_integral_v<T> {
    T old = value();
    *this = static_cast<T>(old - 1);
    return old;
  }

 private:
  Storage raw_;
};

static_assert(sizeof(be<u32>) == 4 && alignof(be<u32>) == 4);
static_assert(std::is_trivially_copyable_v<be<u64>>);

}  // namespace tol

template <typename T>
struct fmt::formatter<tol::be<T>> : fmt::formatter<T> {
  template <typename Context>
  auto format(const tol::be<T>& v, Context& ctx) const {
    return fmt::formatter<T>::format(v.value(), ctx);
  }
};

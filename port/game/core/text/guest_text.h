#pragma once

// A constant text of the game image that the port supplies: zero-terminated
// bytes in the port's globals block, present in every address space.

#include <cstring>

#include "port/generated/default/orvendrake_pch.h"

template <size_t N>
struct GuestTextBytes {
  char bytes[N];
};

template <size_t N>
class GuestText {
 public:
  explicit GuestText(const char (&text)[N]) : global_(text, Bytes(text)) {}

  u32 address() const { return global_.address(); }

 private:
  static GuestTextBytes<N> Bytes(const char (&text)[N]) {
    GuestTextBytes<N> b{};
    std::memcpy(b.bytes, text, N);
    return b;
  }

  GuestGlobal<GuestTextBytes<N>> global_;
};

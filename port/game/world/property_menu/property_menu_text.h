#pragma once

// Fixed texts of the property menu's lines (formats, markers, labels): data
// of the game image, held here in the port's globals block. The debug-text
// routine prints nothing, so their wording is the port's.

#include <array>
#include <cstddef>

#include "port/generated/default/orvendrake_pch.h"

template <size_t N>
class PropertyMenuText {
 public:
  PropertyMenuText(const char* name, const char (&text)[N]) : text_(name, ToArray(text)) {}
  u32 address() const { return text_.address(); }

 private:
  static std::array<char, N> ToArray(const char (&text)[N]) {
    std::array<char, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
      bytes[i] = text[i];
    }
    return bytes;
  }
  GuestGlobal<std::array<char, N>> text_;
};

// The cursor marker, which the page puts in front of its selected line and
// the colour item repeats in its own line.
u32 PropertyCursorMarkerText();

#pragma once

// Package keys and the path constants they are made from, without the rest
// of the file layer, so the package builder hashes exactly as the game does.

#include <string>
#include <string_view>

#include "kit/core/types.h"

// The port's choice for the image's default base path: five characters.
inline constexpr char kDefaultBasePath[] = "game:";
static_assert(sizeof(kDefaultBasePath) == 6, "five characters and the terminator");
inline constexpr char kPathSeparator = '\\';

// From the last byte to the first, each taken signed, letters upper-cased
// and '/' counted as '\': h = h * 131 + byte.
constexpr tol::u32 HashPackagePathText(std::string_view path) {
  tol::u32 h = 0;
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c == '/') {
      c = '\\';
    }
    h = h * 131 + static_cast<tol::u32>(static_cast<tol::s32>(static_cast<signed char>(c)));
  }
  return h;
}
static_assert(HashPackagePathText("abc") == 1158498 && HashPackagePathText("ABC") == 1158498);
static_assert(HashPackagePathText("/") == 92 && HashPackagePathText("\\") == 92);

// The path the file layer builds for a name under the default base path.
inline std::string DefaultPackagePath(std::string_view name) {
  std::string path(kDefaultBasePath);
  path += kPathSeparator;
  path += name;
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
    }
  }
  return path;
}

#pragma once

// Precompiled shader cache files, as the shader sets read them: records of
// a cache key (32 bytes for pixel files, 28 for vertex files), the entry's
// binding words and the code the shader compiler makes of a text, one after
// another with no header, all numbers big-endian.

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::tools {

enum class ShaderCacheKind { kPixel, kVertex };

class ShaderCacheFileBuilder {
 public:
  explicit ShaderCacheFileBuilder(ShaderCacheKind kind) : kind_(kind) {}

  // A record: the key's words (8 for pixel files, 7 for vertex files), the
  // binding words and the text, compiled for the kind's profile. False (and
  // nothing added) when the key has the wrong length or the profile is not
  // one the compiler knows.
  bool Add(const std::vector<tol::u32>& key, const std::vector<tol::u32>& bindings, std::string_view text);
  // A record with code as it stands, for damaged or unusual files.
  void AddRaw(const std::vector<tol::u32>& key, const std::vector<tol::u32>& bindings,
              const std::vector<tol::u8>& code);

  const std::vector<tol::u8>& bytes() const { return bytes_; }
  tol::u32 records() const { return records_; }

  static tol::u32 KeyWords(ShaderCacheKind kind) { return kind == ShaderCacheKind::kPixel ? 8 : 7; }
  static std::string_view Profile(ShaderCacheKind kind) {
    return kind == ShaderCacheKind::kPixel ? "ps_3_0" : "vs_3_0";
  }

 private:
  ShaderCacheKind kind_;
  std::vector<tol::u8> bytes_;
  tol::u32 records_ = 0;
};

}  // namespace orv::tools

#pragma once

// Builders of the game's chunk files, for tests and the command-line tool:
// asset chunk files with their companion (scene bundles) and scene-data
// chunk files (chunk-pair resources). Big-endian throughout.

#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::tools {

using Bytes = std::vector<tol::u8>;

void AppendU32(Bytes& out, tol::u32 value);
tol::u32 FourCc(std::string_view code);

// An asset chunk file A and its companion B, one B chunk per A chunk:
// A chunk = {code, size, parameter, magic, payload}; B chunk = {code, size,
// 12 zero bytes, companion data}, so the handler's companion data starts
// 20 bytes in.
class AssetChunkFileBuilder {
 public:
  // The parameter defaults to the payload's length (as the game stores it).
  AssetChunkFileBuilder& Add(tol::u32 code, const Bytes& payload, const Bytes& companion);
  AssetChunkFileBuilder& Add(tol::u32 code, tol::u32 parameter, const Bytes& payload, const Bytes& companion);
  // Pads every chunk to a multiple of `alignment` bytes (1: no padding).
  AssetChunkFileBuilder& Align(tol::u32 alignment);
  const Bytes& primary() const { return a_; }
  const Bytes& companion() const { return b_; }

 private:
  void Pad(Bytes& out, size_t start) const;
  Bytes a_;
  Bytes b_;
  tol::u32 alignment_ = 4;
};

// A scene-data chunk file: for each entry a header chunk {code, size,
// parameter, 0, payload} and a data chunk {code, size, 12 zero bytes, data}.
class SceneDataChunkFileBuilder {
 public:
  SceneDataChunkFileBuilder& Add(tol::u32 code, tol::u32 parameter, const Bytes& payload, const Bytes& data);
  const Bytes& bytes() const { return out_; }

 private:
  Bytes out_;
};

}  // namespace orv::tools

/*
 * Builds two kinds of big-endian chunk files in which each chunk has a main part and a second
 * part. The asset builder keeps the parts in separate buffers, a_ and b_, and fills in their sizes
 * after padding; the scene data builder writes both back to back into one buffer, unpadded.
 */
#include "tools/chunkfile/chunk_file_builder.h"

#include "kit/core/big_endian_bytes.h"

namespace orv::tools {

namespace {

constexpr tol::u32 kMagic = 0x44332211;

void PutAt(Bytes& out, size_t at, tol::u32 value) { tol::StoreBigEndian32(&out[at], value); }

}  // namespace

void AppendU32(Bytes& out, tol::u32 value) {
  out.resize(out.size() + 4);
  PutAt(out, out.size() - 4, value);
}

// A short code is filled with spaces, so "AB" gives 0x41422020; characters past the fourth are
// ignored.
tol::u32 FourCc(std::string_view code) {
  tol::u32 v = 0;
  for (size_t i = 0; i < 4; ++i) {
    v = (v << 8) | (i < code.size() ? static_cast<tol::u8>(code[i]) : tol::u8{' '});
  }
  return v;
}

// The parameter is the bare payload size, unlike the size field, which includes header and
// padding.
AssetChunkFileBuilder& AssetChunkFileBuilder::Add(tol::u32 code, const Bytes& payload, const Bytes& companion) {
  return Add(code, static_cast<tol::u32>(payload.size()), payload, companion);
}

AssetChunkFileBuilder& AssetChunkFileBuilder::Add(tol::u32 code, tol::u32 parameter, const Bytes& payload,
                                                  const Bytes& companion) {
  size_t start = a_.size();
  AppendU32(a_, code);
  // Holds the size's place until the padding is known. At alignment 16 a 5-byte payload makes 21
  // bytes, padded and recorded as 32.
  AppendU32(a_, 0);
  AppendU32(a_, parameter);
  AppendU32(a_, kMagic);
  a_.insert(a_.end(), payload.begin(), payload.end());
  Pad(a_, start);
  PutAt(a_, start + 4, static_cast<tol::u32>(a_.size() - start));

  size_t b_start = b_.size();
  AppendU32(b_, code);
  AppendU32(b_, 0);
  b_.resize(b_.size() + 12, 0);
  b_.insert(b_.end(), companion.begin(), companion.end());
  Pad(b_, b_start);
  PutAt(b_, b_start + 4, static_cast<tol::u32>(b_.size() - b_start));
  return *this;
}

AssetChunkFileBuilder& AssetChunkFileBuilder::Align(tol::u32 alignment) {
  // Pad divides by this value, so 0 becomes 1, meaning no padding.
  alignment_ = alignment == 0 ? 1 : alignment;
  return *this;
}

void AssetChunkFileBuilder::Pad(Bytes& out, size_t start) const {
  while ((out.size() - start) % alignment_ != 0) {
    out.push_back(0);
  }
}

SceneDataChunkFileBuilder& SceneDataChunkFileBuilder::Add(tol::u32 code, tol::u32 parameter, const Bytes& payload,
                                                          const Bytes& data) {
  AppendU32(out_, code);
  AppendU32(out_, static_cast<tol::u32>(16 + payload.size()));
  AppendU32(out_, parameter);
  AppendU32(out_, 0);
  out_.insert(out_.end(), payload.begin(), payload.end());
  AppendU32(out_, code);
  // The second header is 20 bytes: code, size and 12 zero bytes.
  AppendU32(out_, static_cast<tol::u32>(20 + data.size()));
  out_.resize(out_.size() + 12, 0);
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}

}  // namespace orv::tools

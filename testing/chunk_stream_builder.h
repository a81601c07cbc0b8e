#pragma once

// Builders for the game's chunk streams: a stream of chunks (16-byte frame
// {tag, size, payload length, magic 0x44332211}, then the payload) and its
// companion stream of one data chunk per chunk (20-byte frame whose size
// word is at +4). Everything is big-endian.

#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

// Appends big-endian values to a byte vector.
class ByteWriter {
 public:
  tol::u32 size() const { return static_cast<tol::u32>(bytes_.size()); }
  const std::vector<tol::u8>& bytes() const { return bytes_; }

  ByteWriter& U8(tol::u8 v);
  ByteWriter& U16(tol::u16 v);
  ByteWriter& U32(tol::u32 v);
  ByteWriter& F32(float v);
  ByteWriter& Bytes(const std::vector<tol::u8>& v);
  ByteWriter& Text(std::string_view text);  // with its terminating zero
  ByteWriter& Zeros(tol::u32 count);
  ByteWriter& AlignTo(tol::u32 alignment);
  void PatchU32(tol::u32 offset, tol::u32 v);

 private:
  std::vector<tol::u8> bytes_;
};

// The four-character code of a text such as "KFRM".
constexpr tol::u32 FourCc(const char (&text)[5]) {
  return (tol::u32(tol::u8(text[0])) << 24) | (tol::u32(tol::u8(text[1])) << 16) | (tol::u32(tol::u8(text[2])) << 8) |
         tol::u32(tol::u8(text[3]));
}

class ChunkStreamBuilder {
 public:
  // Appends a chunk whose payload is padded to a multiple of 4 bytes, and its
  // data chunk holding `data`.
  void Add(tol::u32 tag, const std::vector<tol::u8>& payload, const std::vector<tol::u8>& data = {});
  // Appends a chunk frame as given, for malformed streams.
  void AddRaw(tol::u32 tag, tol::u32 size, tol::u32 payload_length, tol::u32 magic,
              const std::vector<tol::u8>& payload = {});

  const std::vector<tol::u8>& stream() const { return stream_.bytes(); }
  const std::vector<tol::u8>& companion() const { return companion_.bytes(); }

 private:
  ByteWriter stream_;
  ByteWriter companion_;
};

// A payload whose address words are written as offsets from the payload's
// start, with the relocation table {u16 tag 1, u16 0, u32 offset}... ending
// in a tag-0 entry that makes them addresses once loaded.
class RelocatedPayload {
 public:
  ByteWriter& out() { return out_; }
  // The writer's values, chained with the address words.
  RelocatedPayload& U8(tol::u8 v) {
    out_.U8(v);
    return *this;
  }
  RelocatedPayload& U16(tol::u16 v) {
    out_.U16(v);
    return *this;
  }
  RelocatedPayload& U32(tol::u32 v) {
    out_.U32(v);
    return *this;
  }
  RelocatedPayload& F32(float v) {
    out_.F32(v);
    return *this;
  }
  RelocatedPayload& Zeros(tol::u32 count) {
    out_.Zeros(count);
    return *this;
  }
  RelocatedPayload& Text(std::string_view text) {
    out_.Text(text);
    return *this;
  }
  tol::u32 size() const { return out_.size(); }
  // An address word that points `offset` bytes into the payload.
  RelocatedPayload& Address(tol::u32 offset);
  std::vector<tol::u8> payload() const { return out_.bytes(); }
  std::vector<tol::u8> relocations() const;

 private:
  ByteWriter out_;
  std::vector<tol::u32> words_;
};

}  // namespace orv::testing

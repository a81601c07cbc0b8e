/*
 * Builds test streams in memory through ByteWriter, whose calls append big-endian values and
 * return the writer, so they chain. ChunkStreamBuilder writes each chunk to two writers in step,
 * so the nth frame of both streams carries the same tag. RelocatedPayload notes where each address
 * word lands, and relocations() lists the words noted up to that call.
 */
#include "testing/chunk_stream_builder.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include "kit/core/big_endian_bytes.h"

namespace orv::testing {

using tol::u32;
using tol::u64;

ByteWriter& ByteWriter::U8(tol::u8 v) {
  bytes_.push_back(v);
  return *this;
}

ByteWriter& ByteWriter::U16(tol::u16 v) {
  bytes_.resize(bytes_.size() + 2);
  tol::StoreBigEndian16(&bytes_[bytes_.size() - 2], v);
  return *this;
}

ByteWriter& ByteWriter::U32(u32 v) {
  bytes_.resize(bytes_.size() + 4);
  tol::StoreBigEndian32(&bytes_[bytes_.size() - 4], v);
  return *this;
}

ByteWriter& ByteWriter::F32(float v) { return U32(std::bit_cast<u32>(v)); }

ByteWriter& ByteWriter::Bytes(const std::vector<tol::u8>& v) {
  bytes_.insert(bytes_.end(), v.begin(), v.end());
  return *this;
}

ByteWriter& ByteWriter::Text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

ByteWriter& ByteWriter::Zeros(u32 count) {
  bytes_.insert(bytes_.end(), count, 0);
  return *this;
}

ByteWriter& ByteWriter::AlignTo(u32 alignment) {
  while (bytes_.size() % alignment != 0) {
    bytes_.push_back(0);
  }
  return *this;
}

void ByteWriter::PatchU32(u32 offset, u32 v) {
  // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
  // and pass.
  if (u64{offset} + 4 > bytes_.size()) {
    throw std::out_of_range("ByteWriter::PatchU32 past the bytes written");
  }
  tol::StoreBigEndian32(&bytes_[offset], v);
}

void ChunkStreamBuilder::Add(u32 tag, const std::vector<tol::u8>& payload, const std::vector<tol::u8>& data) {
  // Rounds up to 4: a payload of 5 bytes gives 8, so the size word is 24 while the length word
  // stays 5.
  const u32 padded = (static_cast<u32>(payload.size()) + 3) & ~3u;
  stream_.U32(tag).U32(16 + padded).U32(static_cast<u32>(payload.size())).U32(0x44332211);
  // AlignTo counts from the start of the stream, so the padding agrees with the size word only
  // while earlier chunks ended on a multiple of 4.
  stream_.Bytes(payload).AlignTo(4);
  const u32 data_padded = (static_cast<u32>(data.size()) + 3) & ~3u;
  companion_.U32(tag).U32(20 + data_padded).U32(static_cast<u32>(data.size())).U32(0x44332211).U32(0);
  companion_.Bytes(data).AlignTo(4);
}

void ChunkStreamBuilder::AddRaw(u32 tag, u32 size, u32 payload_length, u32 magic, const std::vector<tol::u8>& payload) {
  // The companion still gets an empty chunk, which keeps the frames of both streams paired.
  stream_.U32(tag).U32(size).U32(payload_length).U32(magic).Bytes(payload);
  companion_.U32(tag).U32(20).U32(0).U32(0x44332211).U32(0);
}

RelocatedPayload& RelocatedPayload::Address(u32 offset) {
  // Taken before the word is appended, so it is the word's own offset.
  words_.push_back(out_.size());
  out_.U32(offset);
  return *this;
}

std::vector<tol::u8> RelocatedPayload::relocations() const {
  ByteWriter table;
  for (u32 word : words_) {
    table.U16(1).U16(0).U32(word);
  }
  table.U16(0).U16(0).U32(0);
  return table.bytes();
}

}  // namespace orv::testing

#pragma once

// A send hook for the transport's tests: each message a table sends is kept
// with its type, its owner and its payload bits.

#include <vector>

#include "port/game/net/transport/bit_stream.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"

namespace transport_test {

struct SentMessage {
  u32 type;
  u32 owner;
  orv::testing::wire::Bits payload;
};

inline std::vector<SentMessage>& Sent() {
  static std::vector<SentMessage> sent;
  return sent;
}

// The writer's bits 0 to its position.
inline orv::testing::wire::Bits WriterBits(u32 writer) {
  orv::testing::wire::Bits bits;
  const BitWriter& w = BitWriter::At(writer);
  for (u32 i = 0; i < w.position; ++i) bits.Put(GetBufferBits(1, w.data, i), 1);
  return bits;
}

inline void CaptureSend(u32 type, u32 writer, u32 owner) { Sent().push_back({type, owner, WriterBits(writer)}); }

// The hook's guest address; the record of sends starts empty.
inline u32 BindCapture() {
  Sent().clear();
  return orv::testing::ImageBuilder::Bind(GuestEntry<&CaptureSend>, "CaptureSend");
}

// A reader over the bits, in a buffer of its own.
inline u32 ReaderOver(orv::testing::ImageBuilder& image, const orv::testing::wire::Bits& bits) {
  const std::vector<u8> bytes = bits.Bytes();
  const u32 data = image.Reserve(static_cast<u32>(bytes.size()) + 1);
  if (!bytes.empty()) image.BytesAt(data, bytes.data(), static_cast<u32>(bytes.size()));
  const u32 reader = image.Reserve(sizeof(BitReader));
  BitReader::At(reader) = BitReader{0, bits.size(), 0, data};
  return reader;
}

}  // namespace transport_test

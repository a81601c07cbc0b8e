#include "port/game/world/nodes/byte_stream.h"

#include <cstring>

namespace {

ByteStream& Stream(u32 address) { return *Translate<ByteStream>(address); }

// Copies `count` numbers of `size` bytes from the cursor, each reversed.
void CopyReversed(ByteStream& stream, u32 destination, u32 size, u32 count) {
  u32 from = stream.cursor;
  for (u32 i = 0; i < count; ++i) {
    for (u32 b = 0; b < size; ++b) {
      Store<u8>(destination + i * size + b, Load<u8>(from + i * size + size - 1 - b));
    }
  }
  u32 total = size * count;
  stream.cursor = from + total;
  stream.remaining = stream.remaining - total;
}

u32 FailRead(u32 stream, u32 destination, u64 total) {
  // The destination holds the numbers the caller asked for; a count whose
  // bytes do not fit the address space cannot be a real one.
  if (GuestCheck(total <= 0xFFFFFFFFull)) {
    std::memset(Translate<u8>(destination), 0, static_cast<size_t>(total));
  }
  ByteStream::Fail(stream);
  return 0;
}

}  // namespace

void ByteStream::Fail(u32 stream) {
  Stream(stream).failed = 1;
  Stream(stream).remaining = 0;
}

u32 ByteStream::ReadByte(u32 stream_address, u32 destination) {
  ByteStream& stream = Stream(stream_address);
  if (stream.remaining == 0) {
    Store<u8>(destination, 0);
    stream.failed = 1;
    return 0;
  }
  CopyReversed(stream, destination, 1, 1);
  return 1;
}

u32 ByteStream::ReadBytes(u32 stream_address, u32 destination, u32 count) {
  ByteStream& stream = Stream(stream_address);
  if (stream.failed != 0 || stream.remaining < count) {
    return FailRead(stream_address, destination, count);
  }
  CopyReversed(stream, destination, count, 1);
  return 1;
}

u32 ByteStream::ReadElements(u32 stream_address, u32 destination, u32 size, u32 count) {
  ByteStream& stream = Stream(stream_address);
  u64 total = u64{size} * count;
  if (stream.remaining < total) {
    return FailRead(stream_address, destination, total);
  }
  CopyReversed(stream, destination, size, count);
  return 1;
}

u32 ByteStream::ReadU32(u32 stream, u32 destination) { return ReadBytes(stream, destination, 4); }

u32 ByteStream::ReadU16(u32 stream, u32 destination) { return ReadBytes(stream, destination, 2); }

u32 ByteStream::ReadBool(u32 stream, u32 destination) {
  GuestStackFrame frame(4);
  u32 result = ReadByte(stream, frame.address());
  Store<u8>(destination, Load<u8>(frame.address()) != 0 ? 1 : 0);
  return result;
}

u32 ByteStream::ReadU32Array(u32 stream, u32 destination, u32 count) {
  return ReadElements(stream, destination, 4, count);
}

u32 ByteStream::HasFailed(u32 stream) { return Stream(stream).failed; }

u32 ByteStream::IsEmpty(u32 stream) { return Stream(stream).remaining == 0 ? 1 : 0; }

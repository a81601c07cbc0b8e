/*
 * Decodes a framed file image through one cursor and one count of bytes left, kept in guest memory
 * beside a failure flag that later successful reads do not clear. Numbers go through a shared
 * reversing copy that advances the cursor but checks nothing, so its callers test the remaining
 * count first. Opening uses the same readers to verify the frame, then rewinds to the payload.
 * Short number reads, raw reads and skips empty the stream, while single-byte and string reads
 * only set the flag.
 */
#include "port/game/world/nodes/byte_stream.h"

#include <cstring>

#include "port/game/world/nodes/node_memory.h"

namespace {

ByteStream& Stream(u32 address) { return *Translate<ByteStream>(address); }

// Copies `count` numbers of `size` bytes from the cursor, each reversed.
void CopyReversed(ByteStream& stream, u32 destination, u32 size, u32 count) {
  u32 from = stream.cursor;
  for (u32 i = 0; i < count; ++i) {
    for (u32 b = 0; b < size; ++b) {
      // With size 4, destination byte 0 comes from source byte 3, so 01 00 00 00 is stored as 00
      // 00 00 01.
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

// The frame's tags, as little-endian words.
constexpr u32 kFrameTag = 0x44727554;  // "TurD"
constexpr u32 kEndTag = 0x4D464F45;    // "EOFM"
constexpr u32 kFrameBytes = 12;
// A length takes at most four groups of seven bits.
constexpr u32 kMaxLengthShift = 28;

}  // namespace

u32 ByteStream::Construct(u32 stream_address) {
  ByteStream& stream = Stream(stream_address);
  stream.context = 0;
  stream.buffer = 0;
  stream.cursor = 0;
  stream.remaining = 0;
  stream.failed = 1;
  return stream_address;
}

u32 ByteStream::OpenFramed(u32 stream_address, u32 image, u32 size, u32 context) {
  ByteStream& stream = Stream(stream_address);
  stream.context = context;
  if (size < kFrameBytes) {
    Fail(stream_address);
    return 0;
  }
  const u32 buffer = AllocateNodeMemory(size);
  if (buffer == 0) {
    Fail(stream_address);
    return 0;
  }
  tol::memory::Copy(buffer, image, size);
  stream.buffer = buffer;
  stream.cursor = buffer;
  stream.remaining = size;
  // ReadBytes refuses a failed stream and Construct leaves the flag at 1, so it must be cleared
  // before the tag can be read.
  stream.failed = 0;
  GuestStackFrame frame(8);
  const u32 tag = frame.address();
  const u32 length = frame.address() + 4;
  // size is at least 12 here, so the subtraction cannot wrap. Adding 12 to the length could:
  // 0xFFFFFFF8 + 12 wraps to 4.
  bool ok = ReadU32(stream_address, tag) != 0 && ReadU32(stream_address, length) != 0 && Load<u32>(tag) == kFrameTag &&
            Load<u32>(length) <= size - kFrameBytes;
  if (ok) {
    const u32 payload = Load<u32>(length);
    // The end tag must also use up the stream: a 16-byte file with a payload length of 3 matches
    // the tag but leaves one byte, and is refused.
    ok = Skip(stream_address, payload) != 0 && ReadU32(stream_address, tag) != 0 && Load<u32>(tag) == kEndTag &&
         stream.failed == 0 && stream.remaining == 0;
    if (ok) {
      // The checks consumed the whole stream, so it is rewound past the tag and length. Counting
      // the payload alone keeps later reads out of the end tag.
      stream.cursor = buffer + 8;
      stream.remaining = payload;
      stream.failed = 0;
      return 1;
    }
  }
  Fail(stream_address);
  return 0;
}

void ByteStream::FreeBuffer(u32 stream_address) {
  ByteStream& stream = Stream(stream_address);
  if (stream.buffer != 0) {
    FreeNodeMemory(stream.buffer);
    // Cleared so that a second release of the stream frees nothing.
    stream.buffer = 0;
    stream.cursor = 0;
    stream.remaining = 0;
  }
}

u32 ByteStream::Skip(u32 stream_address, u32 count) {
  ByteStream& stream = Stream(stream_address);
  if (stream.remaining < count) {
    Fail(stream_address);
    return 0;
  }
  stream.cursor = stream.cursor + count;
  stream.remaining = stream.remaining - count;
  return 1;
}

u32 ByteStream::ReadRaw(u32 stream_address, u32 destination, u32 count) {
  ByteStream& stream = Stream(stream_address);
  // Unlike ReadBytes, this does not look at the failure flag, so bytes left after a failed string
  // read can still be copied.
  if (stream.remaining < count) {
    return FailRead(stream_address, destination, count);
  }
  tol::memory::Copy(destination, stream.cursor, count);
  stream.cursor = stream.cursor + count;
  stream.remaining = stream.remaining - count;
  return 1;
}

u32 ByteStream::ReadString(u32 stream_address, u32 destination, u8 absent_when_empty) {
  // Stored first so that the early returns, failed or not, leave a zero address.
  Store<u32>(destination, 0);
  u32 length = 0;
  u32 shift = 0;
  GuestStackFrame frame(4);
  u8 byte = 0x80;
  while ((byte & 0x80) != 0) {
    if (ReadByte(stream_address, frame.address()) == 0) {
      return 0;
    }
    byte = Load<u8>(frame.address());
    // Bytes 0x80 0x01 contribute 0 and then 1 << 7, a length of 128.
    length |= u32{static_cast<u8>(byte & 0x7F)} << shift;
    shift += 7;
    // The shift is 28 after a fourth byte, which passes; a fifth brings it to 35.
    if (shift > kMaxLengthShift) {  // a fifth length byte
      Stream(stream_address).failed = 1;
      return 0;
    }
  }
  if (absent_when_empty != 0 && length == 0) {
    return 1;
  }
  ByteStream& stream = Stream(stream_address);
  if (stream.remaining < length) {
    stream.failed = 1;
    return 0;
  }
  // Four groups hold at most 28 bits, so length + 1 cannot wrap. The copy is a block of its own
  // that FreeBuffer does not release; freeing it falls to the caller.
  const u32 copy = AllocateNodeMemory(length + 1);
  if (copy == 0) {
    stream.failed = 1;
    return 0;
  }
  tol::memory::Copy(copy, stream.cursor, length);
  Store<u8>(copy + length, 0);
  stream.cursor = stream.cursor + length;
  stream.remaining = stream.remaining - length;
  Store<u32>(destination, copy);
  return 1;
}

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
  // The product needs 64 bits: 4 * 0x40000000 would wrap to 0 in 32 and pass the check. Once the
  // check passes, the total fits in 32 bits, so CopyReversed can multiply there.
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
  // ReadByte clears the scratch byte when the stream is at its end, so this store is well defined
  // even when the read fails.
  Store<u8>(destination, Load<u8>(frame.address()) != 0 ? 1 : 0);
  return result;
}

u32 ByteStream::ReadU32Array(u32 stream, u32 destination, u32 count) {
  return ReadElements(stream, destination, 4, count);
}

u32 ByteStream::HasFailed(u32 stream) { return Stream(stream).failed; }

// A failure that emptied the stream also gives 1, so HasFailed is needed to tell a normal end from
// a short read.
u32 ByteStream::IsEmpty(u32 stream) { return Stream(stream).remaining == 0 ? 1 : 0; }

/*
 * Writes the save image and checks it when it is read back. WriteImage fills the header and copies
 * the source record behind it, Checksum sums the result, and CheckSaveImage compares an image with
 * the buffer record that describes it. All three first require the buffer record to agree with its
 * own stored size, so the image has to be allocated for the current data size before it is written
 * or checked. When that fails, the writer leaves the image untouched and the checksum answers 0.
 */
#include "port/game/net/storage/options_save_buffer.h"

#include <cstring>

#include "port/game/net/storage/record_checksum.h"

namespace {

OptionsSaveBuffer& Buffer(u32 buffer) { return *Translate<OptionsSaveBuffer>(buffer); }

// The record describes an image that holds its header and data.
bool DescribesItsImage(const OptionsSaveBuffer& b) {
  // A size that would wrap gives 0 on both sides of the comparison, so the stored size must also
  // be nonzero.
  return b.image != 0 && b.storedSize == SaveImageStoredSize(b.dataSize) && b.storedSize != 0;
}

u32 SumWords(u32 address, u32 count) {
  u32 sum = 0;
  for (u32 i = 0; i < count; ++i) {
    sum += Load<u32>(address + i * 4);
  }
  return sum;
}

}  // namespace

u32 SaveImageStoredSize(u32 data_size) {
  // The largest size accepted is 0xFFFFF7F0; one more would wrap the addition below.
  if (data_size > 0xFFFFFFFFu - 0x80F) {
    return 0;
  }
  // 0x80F is the 16 header bytes plus 2047 for rounding up: 500 gives 2563, masked to 2048, and
  // 2033 gives 4096.
  return (data_size + 0x80F) & ~0x7FFu;
}

void OptionsSaveBuffer::WriteImage(u32 buffer) {
  const OptionsSaveBuffer& b = Buffer(buffer);
  // An image that was never allocated for this size is not written into.
  if (!DescribesItsImage(b) || b.source == 0) {
    return;
  }
  auto& header = *Translate<OptionsSaveImageHeader>(b.image);
  header.checksum = 0;
  header.version = kSaveImageVersion;
  header.dataSum = 0;
  header.dataSize = b.dataSize.value();
  std::memmove(Translate<u8>(b.image + kSaveImageHeaderSize), Translate<u8>(b.source), b.dataSize);
  // Whole words are summed, so one to three trailing bytes of a size that is not a multiple of 4
  // stay out.
  header.dataSum = SumWords(b.image + kSaveImageHeaderSize, b.dataSize / 4);
  // Comes last because the sum covers the version, the data sum and the data size, and Checksum
  // answers 0 until the size word matches.
  header.checksum = Checksum(buffer);
}

u32 OptionsSaveBuffer::Checksum(u32 buffer) {
  const OptionsSaveBuffer& b = Buffer(buffer);
  // The sum takes its length from the image's own size word, so that word must match the buffer's
  // before it is used.
  if (!DescribesItsImage(b) || Load<u32>(b.image + 12) != b.dataSize) {
    return 0;
  }
  // The image is a checksummed record and the buffer record its holder.
  return ComputeRecordChecksum(buffer);
}

u32 CheckSaveImage(u32 buffer, u32 bytes_read, const SaveImageCodes& codes) {
  if (buffer == 0) {
    return codes.headerMismatch;
  }
  const OptionsSaveBuffer& b = Buffer(buffer);
  if (!DescribesItsImage(b) || bytes_read != b.storedSize) {
    return codes.headerMismatch;
  }
  const auto& header = *Translate<OptionsSaveImageHeader>(b.image);
  if (header.dataSize != b.dataSize) {
    return codes.headerMismatch;
  }
  if (header.version != kSaveImageVersion) {
    return codes.wrongVersion;
  }
  if (OptionsSaveBuffer::Checksum(buffer) != header.checksum) {
    return codes.checksumMismatch;
  }
  return codes.valid;
}

GUEST_FUNCTION(0x8212DC90, OptionsSaveBuffer::WriteImage);
GUEST_FUNCTION(0x8212DC00, OptionsSaveBuffer::Checksum);

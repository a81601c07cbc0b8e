#pragma once

// The save image of the options record: a 16-byte header {checksum,
// version 19, data sum, data size}, the first 500 bytes of the record, zero
// padding to a multiple of 2048 bytes. The buffer record that describes it
// is the 28-byte record the state block keeps.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct OptionsSaveBuffer {
  be<u32> dataSize;    // +0: bytes of the record to save or load
  be<u32> imageSize;   // +4: data size + 16
  be<u32> storedSize;  // +8: image size rounded up to a multiple of 2048
  be<u32> image;       // +12: the image (the allocation)
  be<u32> data;        // +16: image + 16
  be<u32> source;      // +20: the record saved or loaded
  be<u32> allocation;  // +24: the block to free

  u32 address() const { return tol::memory::HostToGuest(this); }

  // Writes header and data from the source record (guest 0x8212DC90).
  static void WriteImage(u32 buffer);
  // Sum of the image's words from the version through the data (guest 0x8212DC00).
  static u32 Checksum(u32 buffer);
};
static_assert(sizeof(OptionsSaveBuffer) == 28);
static_assert(offsetof(OptionsSaveBuffer, storedSize) == 8 && offsetof(OptionsSaveBuffer, image) == 12);
static_assert(offsetof(OptionsSaveBuffer, source) == 20 && offsetof(OptionsSaveBuffer, allocation) == 24);
static_assert(std::is_trivially_copyable_v<OptionsSaveBuffer>);

struct OptionsSaveImageHeader {
  be<u32> checksum;  // +0
  be<u32> version;   // +4
  be<u32> dataSum;   // +8
  be<u32> dataSize;  // +12
};
static_assert(sizeof(OptionsSaveImageHeader) == 16);

inline constexpr u32 kSaveImageVersion = 19;
inline constexpr u32 kSaveImageHeaderSize = 16;
inline constexpr u32 kSaveImageBlock = 2048;
inline constexpr u32 kOptionsSaveDataSize = 500;

// (data size + 0x80F) AND NOT 0x7FF; 0 when the sum would wrap.
u32 SaveImageStoredSize(u32 data_size);

// The answers of the image checks; each check keeps its own code for a
// wrong version.
struct SaveImageCodes {
  u32 headerMismatch;
  u32 wrongVersion;
  u32 checksumMismatch;
  u32 valid;
};
// The checks in their order: bytes read against the stored size and the
// image's data-size word against the buffer's, then the version, then the
// checksum. A buffer whose fields cannot describe its own allocation is a
// header mismatch, so nothing is read outside the image.
u32 CheckSaveImage(u32 buffer, u32 bytes_read, const SaveImageCodes& codes);

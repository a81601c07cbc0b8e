#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace tol::system {

// XEX2 optional header keys the loader reads. The low byte tells where the
// value is: 0x00 or 0x01 inline, 0xFF at an offset behind its own size word,
// anything else at an offset, that many 32-bit words long.
namespace xex {
inline constexpr u32 kMagic = 0x58455832;  // "XEX2"
inline constexpr u32 kKeyFileFormatInfo = 0x000003FF;
inline constexpr u32 kKeyEntryPoint = 0x00010100;
inline constexpr u32 kKeyImageBaseAddress = 0x00010201;
inline constexpr u32 kKeyImportLibraries = 0x000103FF;
inline constexpr u32 kKeyExecutionInfo = 0x00040006;

inline constexpr u16 kEncryptionNone = 0;
inline constexpr u16 kCompressionNone = 0;
inline constexpr u16 kCompressionBasic = 1;
inline constexpr u16 kCompressionNormal = 2;

// Security info offsets used by the loader.
inline constexpr u32 kSecurityImageSize = 0x004;
inline constexpr u32 kSecurityLoadAddress = 0x110;
inline constexpr u32 kSecurityMinimumSize = 0x184;

inline constexpr u32 kHeaderSize = 0x18;
}  // namespace xex

struct XexImport {
  std::string library;
  u32 record_address = 0;  // guest address of the import record in the image
};

// What a loaded XEX2 file describes.
struct XexImage {
  u32 load_address = 0;
  u32 image_size = 0;
  u32 entry_point = 0;
  u32 title_id = 0;
  std::vector<XexImport> imports;
  std::vector<u8> image;  // the image as it is placed at load_address
};

// The largest image the loader places: the guest's image range.
inline constexpr u32 kMaxXexImageSize = 0x10000000;
// Bytes a file may hold beside its image (headers and block tables); a
// longer file is refused before it is read.
inline constexpr u32 kMaxXexHeaderBytes = 0x1000000;

// Parses and unpacks an XEX2 file held in memory, an image of at most
// `max_image_size` bytes (the title's image range). The image is allocated
// only once the header's size has been checked against the limit and
// against what the file's data gives. On failure answers nothing and says
// why in `error`.
std::optional<XexImage> ParseXex(const std::vector<u8>& file, std::string& error,
                                 u32 max_image_size = kMaxXexImageSize);

// Builds an XEX2 file the loader reads: the raw image stored uncompressed or
// with basic compression (runs of zeros dropped), no encryption.
struct XexWriteOptions {
  u32 load_address = 0x82000000;
  u32 entry_point = 0;
  u32 title_id = 0;
  bool basic_compression = true;
  std::vector<std::pair<std::string, std::vector<u32>>> import_libraries;  // library -> record addresses
};
std::vector<u8> WriteXex(const std::vector<u8>& image, const XexWriteOptions& options);

}  // namespace tol::system

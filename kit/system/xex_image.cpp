/*
 * Turns the bytes of an XEX2 file into a flat memory image with its entry point, title id and
 * imports, and builds such files from an image. ParseXex first gathers the optional headers into a
 * map, then works from them through addresses, storage format, image data and imports; a failed
 * check fills the error text and gives no image. Sizes and offsets come from the file, so ranges
 * are checked before they are read. WriteXex lays out the same structures in one growing buffer
 * and patches offsets in as they become known.
 */
#include "kit/system/xex_image.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "kit/core/big_endian_bytes.h"

namespace tol::system {

namespace {

// These readers check no bounds: the caller must already know that the range lies in the file.
u32 ReadBE32(const std::vector<u8>& f, u64 offset) { return LoadBigEndian32(&f[offset]); }
u16 ReadBE16(const std::vector<u8>& f, u64 offset) { return LoadBigEndian16(&f[offset]); }

// Compares with what is left after the offset, since offset + size could wrap. In a file of 100
// bytes, 8 bytes at 96 fail because only 4 are left.
bool InFile(const std::vector<u8>& f, u64 offset, u64 size) { return offset <= f.size() && size <= f.size() - offset; }

void PutBE32(std::vector<u8>& out, u64 offset, u32 v) { StoreBigEndian32(&out[offset], v); }

void AppendBE32(std::vector<u8>& out, u32 v) {
  out.resize(out.size() + 4);
  PutBE32(out, out.size() - 4, v);
}

void AppendBE16(std::vector<u8>& out, u16 v) {
  out.resize(out.size() + 2);
  StoreBigEndian16(&out[out.size() - 2], v);
}

}  // namespace

std::optional<XexImage> ParseXex(const std::vector<u8>& f, std::string& error, u32 max_image_size) {
  if (!InFile(f, 0, xex::kHeaderSize)) {
    error = fmt::format("file too short for an XEX2 header ({} bytes)", f.size());
    return std::nullopt;
  }
  if (ReadBE32(f, 0) != xex::kMagic) {
    error = fmt::format("not an XEX2 file (magic {:08X})", ReadBE32(f, 0));
    return std::nullopt;
  }
  u32 data_offset = ReadBE32(f, 0x08);
  u32 security_offset = ReadBE32(f, 0x10);
  u32 header_count = ReadBE32(f, 0x14);
  // The product is taken in 64 bits: a count of 0x20000000 would otherwise come out as 0 and pass.
  if (!InFile(f, xex::kHeaderSize, u64{header_count} * 8)) {
    error = fmt::format("{} optional headers do not fit in the file", header_count);
    return std::nullopt;
  }

  // Optional headers: key -> {offset of the data, size} (inline values point at the header's value word).
  struct Header {
    u64 offset;
    u64 size;
    u32 value;
  };
  std::map<u32, Header> headers;
  for (u32 i = 0; i < header_count; ++i) {
    u64 at = xex::kHeaderSize + u64{i} * 8;
    u32 key = ReadBE32(f, at);
    u32 value = ReadBE32(f, at + 4);
    // The low byte of the key tells where the data is: 00 or 01 is the value word itself, FF a
    // block that begins with its own size, and other numbers a count of 32-bit words. A key ending
    // in 06 has 24 bytes at the offset in its value.
    u32 low = key & 0xFF;
    Header h{at + 4, 4, value};
    if (low == 0xFF) {
      if (!InFile(f, value, 4)) {
        error = fmt::format("optional header {:08X} points outside the file", key);
        return std::nullopt;
      }
      h = {value, ReadBE32(f, value), value};
    } else if (low > 1) {
      h = {value, u64{low} * 4, value};
    }
    if (!InFile(f, h.offset, h.size)) {
      error = fmt::format("optional header {:08X} does not fit in the file", key);
      return std::nullopt;
    }
    // When a key occurs twice the later header wins.
    headers[key] = h;
  }

  XexImage image;
  auto entry = headers.find(xex::kKeyEntryPoint);
  if (entry == headers.end()) {
    error = "no entry point header";
    return std::nullopt;
  }
  image.entry_point = entry->second.value;

  if (!InFile(f, security_offset, xex::kSecurityMinimumSize)) {
    error = "security info outside the file";
    return std::nullopt;
  }
  image.image_size = ReadBE32(f, security_offset + xex::kSecurityImageSize);
  image.load_address = ReadBE32(f, security_offset + xex::kSecurityLoadAddress);
  if (auto base = headers.find(xex::kKeyImageBaseAddress); base != headers.end()) {
    image.load_address = base->second.value;
  }
  // The end is summed in 64 bits and may equal 4 GiB: 0x10000 bytes at 0xFFFF0000 still fit.
  if (image.image_size == 0 || image.image_size > std::min(max_image_size, kMaxXexImageSize) ||
      u64{image.load_address} + image.image_size > 0x100000000ull) {
    error = fmt::format("image of {:#x} bytes at {:08X} does not fit (at most {:#x} bytes)", image.image_size,
                        image.load_address, std::min(max_image_size, kMaxXexImageSize));
    return std::nullopt;
  }

  if (auto exec = headers.find(xex::kKeyExecutionInfo); exec != headers.end()) {
    if (exec->second.size < 16) {
      error = "execution info too short";
      return std::nullopt;
    }
    image.title_id = ReadBE32(f, exec->second.offset + 12);
  }

  // A file without a format header counts as plain, uncompressed data.
  u16 encryption = xex::kEncryptionNone;
  u16 compression = xex::kCompressionNone;
  std::vector<std::pair<u32, u32>> blocks;  // basic compression: {data size, zero size}
  if (auto ffi = headers.find(xex::kKeyFileFormatInfo); ffi != headers.end()) {
    const Header& h = ffi->second;
    if (h.size < 8) {
      error = "file format info too short";
      return std::nullopt;
    }
    encryption = ReadBE16(f, h.offset + 4);
    compression = ReadBE16(f, h.offset + 6);
    if (compression == xex::kCompressionBasic) {
      // Pairs follow the 8 fixed bytes: a header of 24 bytes holds two. A remainder under 8 bytes
      // is ignored.
      for (u64 at = h.offset + 8; at + 8 <= h.offset + h.size; at += 8) {
        blocks.emplace_back(ReadBE32(f, at), ReadBE32(f, at + 4));
      }
    }
  }
  if (encryption != xex::kEncryptionNone) {
    error = fmt::format("encrypted images are not supported (encryption type {})", encryption);
    return std::nullopt;
  }
  if (compression != xex::kCompressionNone && compression != xex::kCompressionBasic) {
    error = fmt::format("compression type {} is not supported (only none and basic)", compression);
    return std::nullopt;
  }

  // The image is only allocated once the file is known to give all of it.
  if (compression == xex::kCompressionNone) {
    if (!InFile(f, data_offset, image.image_size)) {
      error =
          fmt::format("image data ({:#x} bytes at {:#x}) runs past the end of the file", image.image_size, data_offset);
      return std::nullopt;
    }
    image.image.assign(f.begin() + data_offset, f.begin() + data_offset + image.image_size);
  } else {
    u64 in = data_offset;
    u64 out = 0;
    // This pass only checks and adds up; the sums are 64-bit and can't wrap. Blocks of {0x100,
    // 0x300} and {0x200, 0xA00} give 0x1000 image bytes from 0x300 file bytes.
    for (const auto& [data, zeros] : blocks) {
      if (!InFile(f, in, data) || out + data + zeros > image.image_size) {
        error = "basic compression blocks run past the file or the image";
        return std::nullopt;
      }
      in += data;
      out += u64{data} + zeros;
    }
    // Too little data is refused as well, so the image has its full stated size on success.
    if (out != image.image_size) {
      error = fmt::format("basic compression blocks give {:#x} bytes of an image of {:#x}", out, image.image_size);
      return std::nullopt;
    }
    // The zero runs are supplied here; the second pass just copies the data between them.
    image.image.assign(image.image_size, 0);
    in = data_offset;
    out = 0;
    for (const auto& [data, zeros] : blocks) {
      std::memcpy(image.image.data() + out, f.data() + in, data);
      in += data;
      out += u64{data} + zeros;
    }
  }

  if (auto imports = headers.find(xex::kKeyImportLibraries); imports != headers.end()) {
    const Header& h = imports->second;
    // The header loop showed that this end lies in the file, so the checks below compare with it
    // alone.
    u64 end = h.offset + h.size;
    if (h.size < 12) {
      error = "import libraries header too short";
      return std::nullopt;
    }
    u32 strings_size = ReadBE32(f, h.offset + 4);
    u32 library_count = ReadBE32(f, h.offset + 8);
    u64 strings = h.offset + 12;
    if (u64{strings_size} > end - strings) {
      error = "import library names run past their header";
      return std::nullopt;
    }
    std::vector<std::string> names;
    // Splits the names at runs of zeros, so padding adds no entry. The position in the list is the
    // index that the libraries refer to.
    for (u64 at = strings; at < strings + strings_size;) {
      std::string name;
      while (at < strings + strings_size && f[at] != 0) {
        name += static_cast<char>(f[at++]);
      }
      while (at < strings + strings_size && f[at] == 0) {
        ++at;
      }
      if (!name.empty()) {
        names.push_back(name);
      }
    }
    u64 at = strings + strings_size;
    for (u32 i = 0; i < library_count; ++i) {
      constexpr u64 kFixed = 4 + 20 + 4 + 4 + 4 + 2 + 2;
      if (at + kFixed > end) {
        error = fmt::format("import library {} runs past its header", i);
        return std::nullopt;
      }
      u32 size = ReadBE32(f, at);
      u16 name_index = ReadBE16(f, at + 36);
      u16 count = ReadBE16(f, at + 38);
      // The size has to cover the fixed part and the records: 3 records need 52 bytes. As it is
      // then at least 40, the loop also moves forward each time.
      if (size < kFixed + u64{count} * 4 || at + size > end || name_index >= names.size()) {
        error = fmt::format("import library {} is malformed", i);
        return std::nullopt;
      }
      for (u16 r = 0; r < count; ++r) {
        image.imports.push_back({names[name_index], ReadBE32(f, at + kFixed + u64{r} * 4)});
      }
      at += size;
    }
  }
  return image;
}

std::vector<u8> WriteXex(const std::vector<u8>& image, const XexWriteOptions& options) {
  // Optional header data, placed after the header table.
  std::vector<u8> ffi;
  AppendBE32(ffi, 0);  // size, patched below
  AppendBE16(ffi, xex::kEncryptionNone);
  AppendBE16(ffi, options.basic_compression ? xex::kCompressionBasic : xex::kCompressionNone);
  std::vector<u8> payload;
  if (options.basic_compression) {
    // Runs of data each followed by a run of zeros; long zero runs are dropped.
    size_t i = 0;
    while (i < image.size()) {
      size_t data_start = i;
      size_t data_end = i;
      size_t zeros = 0;
      // Extends the data over short zero runs and stops at 64 zeros or more, or at zeros that
      // reach the end. 5 data bytes, 10 zeros, 3 data bytes and 100 zeros become one block {18,
      // 100}.
      while (data_end < image.size()) {
        size_t z = data_end;
        while (z < image.size() && image[z] == 0) {
          ++z;
        }
        if (z - data_end >= 64 || z == image.size()) {
          zeros = z - data_end;
          break;
        }
        data_end = z + 1;
      }
      AppendBE32(ffi, static_cast<u32>(data_end - data_start));
      AppendBE32(ffi, static_cast<u32>(zeros));
      payload.insert(payload.end(), image.begin() + data_start, image.begin() + data_end);
      i = data_end + zeros;
    }
  } else {
    payload = image;
  }
  // The size counts its own word and the block pairs, so it is set after they are appended.
  PutBE32(ffi, 0, static_cast<u32>(ffi.size()));

  std::vector<u8> exec(24, 0);
  PutBE32(exec, 12, options.title_id);

  std::vector<u8> imports;
  if (!options.import_libraries.empty()) {
    std::vector<u8> strings;
    for (const auto& [name, records] : options.import_libraries) {
      strings.insert(strings.end(), name.begin(), name.end());
      strings.push_back(0);
    }
    while (strings.size() % 4 != 0) {
      strings.push_back(0);
    }
    AppendBE32(imports, 0);
    AppendBE32(imports, static_cast<u32>(strings.size()));
    AppendBE32(imports, static_cast<u32>(options.import_libraries.size()));
    imports.insert(imports.end(), strings.begin(), strings.end());
    // Numbers the libraries in the order of their names. The parser skips empty names, so the
    // indexes agree as long as each library has a name.
    u16 index = 0;
    for (const auto& [name, records] : options.import_libraries) {
      AppendBE32(imports, static_cast<u32>(40 + records.size() * 4));
      imports.resize(imports.size() + 20, 0);  // digest
      AppendBE32(imports, 0);                  // import id
      AppendBE32(imports, 0);                  // version
      AppendBE32(imports, 0);                  // minimum version
      AppendBE16(imports, index++);
      AppendBE16(imports, static_cast<u16>(records.size()));
      for (u32 r : records) {
        AppendBE32(imports, r);
      }
    }
    PutBE32(imports, 0, static_cast<u32>(imports.size()));
  }

  // Entries with data get its file offset as their value; the others carry the value itself. The
  // pointers refer to the vectors above, which must stay unchanged until the loop below has copied
  // them.
  struct Entry {
    u32 key;
    u32 value;
    const std::vector<u8>* data;
  };
  std::vector<Entry> entries = {
      {xex::kKeyFileFormatInfo, 0, &ffi},
      {xex::kKeyEntryPoint, options.entry_point, nullptr},
      {xex::kKeyImageBaseAddress, options.load_address, nullptr},
      {xex::kKeyExecutionInfo, 0, &exec},
  };
  if (!imports.empty()) {
    entries.push_back({xex::kKeyImportLibraries, 0, &imports});
  }

  // The entry list must be final here, because the table takes its full room before data is
  // appended behind it.
  std::vector<u8> out(xex::kHeaderSize + entries.size() * 8, 0);
  PutBE32(out, 0, xex::kMagic);
  PutBE32(out, 0x14, static_cast<u32>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    u64 at = xex::kHeaderSize + i * 8;
    PutBE32(out, at, entries[i].key);
    if (entries[i].data) {
      while (out.size() % 4 != 0) out.push_back(0);
      PutBE32(out, at + 4, static_cast<u32>(out.size()));
      out.insert(out.end(), entries[i].data->begin(), entries[i].data->end());
    } else {
      PutBE32(out, at + 4, entries[i].value);
    }
  }
  while (out.size() % 16 != 0) out.push_back(0);
  u32 security = static_cast<u32>(out.size());
  out.resize(out.size() + xex::kSecurityMinimumSize, 0);
  PutBE32(out, security, xex::kSecurityMinimumSize);
  PutBE32(out, security + xex::kSecurityImageSize, static_cast<u32>(image.size()));
  PutBE32(out, security + xex::kSecurityLoadAddress, options.load_address);
  PutBE32(out, 0x10, security);
  while (out.size() % 16 != 0) out.push_back(0);
  // The image data comes last, on a 16-byte boundary, and its start is recorded before it is
  // appended.
  PutBE32(out, 0x08, static_cast<u32>(out.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

}  // namespace tol::system

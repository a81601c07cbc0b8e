/*
 * Lays out package files in memory as byte vectors with big-endian words. The builder collects
 * files under hashed path keys, and Build writes them behind a directory. The free functions
 * produce contents that can be added to it: a compressed file, a table of packed blocks, or a
 * script package.
 */
#include "tools/package/package_builder.h"

#include <zlib.h>

#include <stdexcept>

#include "kit/core/big_endian_bytes.h"
#include "port/game/world/resources/package_path.h"

namespace orv::tools {

namespace {

void PutU32(Bytes& out, size_t at, tol::u32 v) { tol::StoreBigEndian32(&out[at], v); }

}  // namespace

Bytes CompressedFile(const Bytes& payload, int level) {
  // The length word is compressed together with the payload, so a reader has to inflate the first
  // four bytes to learn the size.
  Bytes raw(4 + payload.size());
  PutU32(raw, 0, static_cast<tol::u32>(payload.size()));
  std::copy(payload.begin(), payload.end(), raw.begin() + 4);
  uLongf bound = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(bound);
  if (compress2(out.data(), &bound, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
    throw std::runtime_error("zlib could not compress the file");
  }
  out.resize(bound);
  return out;
}

Bytes PackedBlockFile(const std::vector<Bytes>& blocks, int level) {
  constexpr size_t kBlocks = 6;
  if (blocks.size() > kBlocks) {
    throw std::runtime_error("a packed file holds at most six blocks");
  }
  // The table always takes 72 bytes; an empty or absent block keeps an all-zero entry, so the
  // others stay at their index.
  Bytes file(kBlocks * 12, 0);
  for (size_t d = 0; d < blocks.size(); ++d) {
    const Bytes& data = blocks[d];
    if (data.empty()) {
      continue;
    }
    uLongf packed = compressBound(static_cast<uLong>(data.size()));
    Bytes out(packed);
    if (compress2(out.data(), &packed, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
      throw std::runtime_error("zlib could not compress a block");
    }
    out.resize(packed);
    PutU32(file, 12 * d, static_cast<tol::u32>(file.size()));
    PutU32(file, 12 * d + 4, static_cast<tol::u32>(data.size()));
    PutU32(file, 12 * d + 8, static_cast<tol::u32>(packed));
    file.insert(file.end(), out.begin(), out.end());
    // Padding comes after the packed size is recorded, so that size excludes it: a first block of
    // 13 packed bytes ends at 85 and the next starts at 88.
    file.resize((file.size() + 3) & ~size_t{3}, 0);
  }
  return file;
}

tol::u32 PackageBuilder::KeyFor(std::string_view name) { return HashPackagePathText(DefaultPackagePath(name)); }

bool PackageBuilder::Add(std::string_view name, const Bytes& data) { return AddWithKey(KeyFor(name), data); }

// A key already present keeps its first data and answers false, also when two different names hash
// alike.
bool PackageBuilder::AddWithKey(tol::u32 key, const Bytes& data) { return files_.emplace(key, data).second; }

PackageBuilder& PackageBuilder::Align(tol::u32 alignment) {
  // Zero would make the remainder in Build divide by zero.
  alignment_ = alignment == 0 ? 1 : alignment;
  return *this;
}

Bytes PackageBuilder::Build() const {
  // Two files give 24 + 40 = 64 bytes; with an alignment of 2048 the first data then starts at
  // 2048.
  const tol::u32 directory_size = 24 + 20 * static_cast<tol::u32>(files_.size());
  Bytes out(directory_size, 0);
  PutU32(out, 8, directory_size);
  PutU32(out, 12, static_cast<tol::u32>(files_.size()) - 1);  // -1 for an empty package
  size_t index = 0;
  for (const auto& [key, data] : files_) {
    while (out.size() % alignment_ != 0) {
      out.push_back(0);
    }
    size_t entry = 24 + 20 * index++;
    PutU32(out, entry, key);
    PutU32(out, entry + 4, static_cast<tol::u32>(out.size()));
    PutU32(out, entry + 8, static_cast<tol::u32>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

Bytes ScriptPackageFile(const std::vector<ScriptPackageModule>& modules) {
  constexpr size_t kHeaderSize = 36;
  constexpr size_t kRecordSize = 32;
  constexpr size_t kRecordsAt = 48;
  // Offsets count from the field that holds them, not from the file's start: field 8 pointing at
  // 48 stores 40.
  const auto offset = [](size_t field, size_t target) { return static_cast<tol::u32>(target - field); };
  Bytes out(kRecordsAt + kRecordSize * modules.size(), 0);
  static_assert(kRecordsAt >= kHeaderSize);
  PutU32(out, 8, offset(8, kRecordsAt));
  PutU32(out, 12, static_cast<tol::u32>(modules.size()));
  PutU32(out, 32, offset(32, kRecordsAt));
  for (size_t i = 0; i < modules.size(); ++i) {
    const size_t record = kRecordsAt + kRecordSize * i;
    PutU32(out, record + 16, modules[i].key);
    PutU32(out, record + 20, offset(record + 20, out.size()));
    out.insert(out.end(), modules[i].name.begin(), modules[i].name.end());
    out.push_back(0);
    // Wraps to a negative offset that leads back to the file's start: the first record's field at
    // 72 stores 0xFFFFFFB8, which is -72.
    PutU32(out, record + 24, static_cast<tol::u32>(0 - (record + 24)));
  }
  // Modules follow in a second pass, after the last name, because each must start on a 16-byte
  // boundary.
  for (size_t i = 0; i < modules.size(); ++i) {
    while (out.size() % 16 != 0) {
      out.push_back(0);
    }
    const size_t record = kRecordsAt + kRecordSize * i;
    PutU32(out, record + 28, offset(record + 28, out.size()));
    out.insert(out.end(), modules[i].module.begin(), modules[i].module.end());
  }
  return out;
}

}  // namespace orv::tools

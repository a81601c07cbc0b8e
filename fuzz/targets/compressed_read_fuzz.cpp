// Compressed reads: a compressed file from the input, a loose file of the
// game data folder, streamed and inflated by the file layer into each of
// the two allocators. Every read ends and gives its buffer back; a file
// that zlib itself inflates whole into a size word and that many bytes must
// be delivered exactly, any other must deliver nothing.

#include <zlib.h>

#include <optional>
#include <string>

#include <fmt/format.h>
#include <vector>

#include "fuzz/targets/file_target_support.h"
#include "kit/core/big_endian_bytes.h"

namespace {

// Larger payloads only repeat the streaming of smaller ones, more slowly.
constexpr size_t kMaxPayload = 1u << 22;

// The payload zlib finds in the file: one whole stream, a size word and
// exactly that many bytes after it. Bytes after the stream's end are no
// part of it.
std::optional<std::vector<u8>> Expected(const uint8_t* data, size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    return std::nullopt;
  }
  std::vector<u8> out(4096);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int code = Z_OK;
  while (code == Z_OK) {
    if (z.total_out == out.size()) {
      if (out.size() > kMaxPayload) {
        break;
      }
      out.resize(out.size() * 2);
    }
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    code = inflate(&z, Z_NO_FLUSH);
    if (code == Z_BUF_ERROR && z.avail_out != 0) {
      break;  // the input ended inside the stream
    }
    if (code == Z_BUF_ERROR) {
      code = Z_OK;
    }
  }
  const size_t total = z.total_out;
  inflateEnd(&z);
  if (code != Z_STREAM_END || total < 4 || tol::LoadBigEndian32(out.data()) != total - 4) {
    return std::nullopt;
  }
  return std::vector<u8>(out.begin() + 4, out.begin() + static_cast<long>(total));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&file_fuzz::SetUpFiles);
  file_fuzz::WriteGameFile("fuzz.cmp", {data, size});
  const std::optional<std::vector<u8>> expected = Expected(data, size);
  for (bool b : {false, true}) {
    const u32 layer = file_fuzz::TheFiles().layer;
    FileSystem::BeginCompressedRead(layer, file_fuzz::Name("fuzz.cmp"), file_fuzz::kDataWord, file_fuzz::kSizeWord, b,
                                    !b);
    file_fuzz::PollToEnd();
    const u32 delivered = Load<u32>(file_fuzz::kDataWord);
    const u32 delivered_size = Load<u32>(file_fuzz::kSizeWord);
    if (expected.has_value() && expected->size() <= kMaxPayload) {
      if (delivered == 0 || delivered_size != expected->size()) {
        orv::fuzz::Fail(fmt::format("a whole compressed file of a {}-byte payload was delivered as {} bytes at {:08X}",
                                    expected->size(), delivered_size, delivered));
      }
      std::vector<u8> got(delivered_size);
      if (delivered_size != 0) {
        tol::memory::Read(got.data(), delivered, delivered_size);
      }
      if (got != *expected) {
        orv::fuzz::Fail("a compressed file was delivered with other bytes than its payload");
      }
    } else if (!expected.has_value() && delivered != 0) {
      orv::fuzz::Fail("a damaged compressed file was delivered");
    }
    if (delivered != 0) {
      FileSystem::FreeLoaded(layer, delivered, b ? 1 : 0);
    }
  }
  return 0;
}

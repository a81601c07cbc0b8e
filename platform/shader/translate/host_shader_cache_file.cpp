/*
 * Packs one translated shader and its source text into a checksummed byte image, and unpacks such
 * an image only when it matches the stage and text asked for. Writer and reader share the
 * little-endian helpers and fixed offsets, so a change to one side's layout needs the same change
 * in the other. Refusals come back as a fault string with no GLSL.
 */
#include "platform/shader/translate/host_shader_cache_file.h"

#include <cstring>

#include <fmt/format.h>

#include "platform/shader/shader_microcode.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;

// Lowest byte first whatever the host's byte order: 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLittle(std::vector<u8>& out, u64 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<u8>(value >> (8 * i)));
}

u64 Little(const u8* at, int bytes) {
  u64 value = 0;
  for (int i = bytes; i-- > 0;) value = value << 8 | at[i];
  return value;
}

u64 Checksum(const u8* bytes, size_t size) {
  return ShaderTextHash(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace

std::vector<u8> HostShaderFileBytes(const HostShader& shader, std::string_view text) {
  std::vector<u8> out(std::begin(kHostShaderFileMagic), std::end(kHostShaderFileMagic));
  PutLittle(out, kHostShaderTranslatorVersion, 4);
  PutLittle(out, static_cast<u8>(shader.stage), 4);
  PutLittle(out, shader.text_hash, 8);
  PutLittle(out, text.size(), 4);
  PutLittle(out, shader.glsl.size(), 4);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), shader.glsl.begin(), shader.glsl.end());
  // Must stay last, since the sum covers the header and both bodies: a 100-byte text with 300
  // bytes of GLSL gives 32 + 100 + 300 + 8 = 440 bytes.
  PutLittle(out, Checksum(out.data(), out.size()), 8);
  return out;
}

HostShaderFileRead ReadHostShaderFile(const std::vector<u8>& bytes, HostShaderStage stage, std::string_view text) {
  HostShaderFileRead read;
  // Makes the fixed header offsets read below, and the size minus 8, stay in range.
  if (bytes.size() < kHostShaderFileHeaderSize + 8) {
    read.fault = fmt::format("{} bytes, shorter than a cache file's header", bytes.size());
    return read;
  }
  if (std::memcmp(bytes.data(), kHostShaderFileMagic, sizeof kHostShaderFileMagic) != 0) {
    read.fault = "not a host shader cache file";
    return read;
  }
  const u64 version = Little(&bytes[8], 4);
  if (version != kHostShaderTranslatorVersion) {
    read.fault = fmt::format("written by translator version {}, not {}", version, kHostShaderTranslatorVersion);
    read.stale = true;
    return read;
  }
  const u64 text_size = Little(&bytes[24], 4);
  const u64 glsl_size = Little(&bytes[28], 4);
  // Both lengths come from 32-bit fields and are added in 64 bits, so the sum cannot wrap round to
  // a matching size.
  if (glsl_size > kHostShaderMaxGlsl || kHostShaderFileHeaderSize + text_size + glsl_size + 8 != bytes.size()) {
    read.fault = fmt::format("{} bytes, not the {} + {} its header gives", bytes.size(), text_size, glsl_size);
    return read;
  }
  const size_t body = bytes.size() - 8;
  if (Little(&bytes[body], 8) != Checksum(bytes.data(), body)) {
    read.fault = "its checksum does not match (damaged)";
    return read;
  }
  if (bytes[13] != 0 || bytes[14] != 0 || bytes[15] != 0) {
    read.fault = "not a host shader cache file (its stage word)";
    return read;
  }
  // The lengths are compared before memcmp, which keeps it inside both buffers.
  if (bytes[12] != static_cast<u8>(stage) || Little(&bytes[16], 8) != ShaderTextHash(text) ||
      text_size != text.size() || std::memcmp(&bytes[kHostShaderFileHeaderSize], text.data(), text.size()) != 0) {
    read.fault = "made from another shader text or stage";
    return read;
  }
  read.glsl.emplace(reinterpret_cast<const char*>(&bytes[kHostShaderFileHeaderSize + text_size]), glsl_size);
  return read;
}

std::string HostShaderFileName(HostShaderStage stage, u64 text_hash) {
  // Zero-padded to 16 digits, so vertex hash 0x2a gives vs000000000000002a.hostshader.
  return fmt::format("{}{:016x}.hostshader", stage == HostShaderStage::kVertex ? "vs" : "ps", text_hash);
}

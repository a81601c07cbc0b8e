// The host shader cache's files, read from the cache folder of a user's
// disk: the input is a stage byte, a text length (four bytes, little
// end first, cut to what follows), the shader text and then the file. A
// file the reader takes must be exactly the file the cache writes for that
// text; nothing else may be taken.

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/host_shader_cache_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const HostShaderStage stage = (data[0] & 1) != 0 ? HostShaderStage::kPixel : HostShaderStage::kVertex;
  size_t length = size_t{data[1]} | size_t{data[2]} << 8 | size_t{data[3]} << 16 | size_t{data[4]} << 24;
  if (length > size - 5) length = size - 5;
  const std::string_view text(reinterpret_cast<const char*>(data + 5), length);
  const std::vector<tol::u8> file(data + 5 + length, data + size);
  const HostShaderFileRead read = ReadHostShaderFile(file, stage, text);
  if (read.glsl.has_value() != read.fault.empty()) std::abort();
  if (read.glsl) {
    const HostShader shader{stage, *read.glsl, ShaderTextHash(text)};
    if (HostShaderFileBytes(shader, text) != file) std::abort();
  }
  return 0;
}

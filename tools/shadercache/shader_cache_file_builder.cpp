/*
 * Appends records to one growing byte buffer: Add checks the key, compiles the text and hands the
 * result to AddRaw, which does the writing and counting.
 */
#include "tools/shadercache/shader_cache_file_builder.h"

#include "platform/shader/shader_compiler.h"

namespace orv::tools {

namespace {

// The shift is signed so that it can reach -8 and end the loop; 0x102 goes out as 00 00 01 02.
void PutWord(std::vector<tol::u8>& bytes, tol::u32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.push_back(static_cast<tol::u8>(word >> shift));
  }
}

}  // namespace

bool ShaderCacheFileBuilder::Add(const std::vector<tol::u32>& key, const std::vector<tol::u32>& bindings,
                                 std::string_view text) {
  if (key.size() != KeyWords(kind_)) {
    return false;
  }
  const std::vector<tol::u8> code = ShaderCompilerMicrocode(Profile(kind_), text);
  if (code.empty()) {
    return false;
  }
  AddRaw(key, bindings, code);
  return true;
}

// The key's length is neither checked nor stored here.
void ShaderCacheFileBuilder::AddRaw(const std::vector<tol::u32>& key, const std::vector<tol::u32>& bindings,
                                    const std::vector<tol::u8>& code) {
  for (tol::u32 word : key) {
    PutWord(bytes_, word);
  }
  PutWord(bytes_, static_cast<tol::u32>(bindings.size()));
  for (tol::u32 word : bindings) {
    PutWord(bytes_, word);
  }
  // Bindings are counted in words, code in bytes: two bindings store 2 but fill 8 bytes.
  PutWord(bytes_, static_cast<tol::u32>(code.size()));
  bytes_.insert(bytes_.end(), code.begin(), code.end());
  ++records_;
}

}  // namespace orv::tools

#include "platform/shader/shader_compiler.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "platform/os/process_heap.h"

namespace {

using tol::s32;
using tol::u32;

std::atomic<u32> g_live{0};
const tol::StateResetRegistrar kReset("shader compiler", [] { g_live = 0; });

constexpr u32 kMaxName = 64;

// A zero-terminated guest text of at most `limit` characters; false when
// it is missing or longer.
bool ReadText(u32 address, u32 limit, std::string& text) {
  text.clear();
  if (address == 0) {
    return false;
  }
  const char* p = tol::memory::Translate<const char>(address);
  while (text.size() <= limit) {
    if (p[text.size()] == '\0') {
      return true;
    }
    text.push_back(p[text.size()]);
  }
  return false;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The entry point is a function of the source: its name as a whole word
// followed (after blanks) by an opening parenthesis.
bool DefinesFunction(std::string_view source, std::string_view name) {
  for (size_t at = source.find(name); at != std::string_view::npos; at = source.find(name, at + 1)) {
    if (at > 0 && IsNameChar(source[at - 1])) {
      continue;
    }
    size_t end = at + name.size();
    if (end < source.size() && IsNameChar(source[end])) {
      continue;
    }
    while (end < source.size() && std::isspace(static_cast<unsigned char>(source[end])) != 0) {
      ++end;
    }
    if (end < source.size() && source[end] == '(') {
      return true;
    }
  }
  return false;
}

s32 Refuse(const char* why) {
  TOL_LOG_WARN(tol::GetKitLogCategory(), "Shader compilation failed: {}", why);
  return kShaderCompileFailed;
}

}  // namespace

s32 ShaderCompilerCompileSource(u32 source, u32 length, u32 entry, u32 profile, tol::be<u32>* code) {
  if (code != nullptr) {
    *code = 0;
  }
  if (source == 0 || length == 0 || length > kMaxShaderSource) {
    return Refuse("no source text, or too much of it");
  }
  std::string entry_name;
  std::string profile_name;
  if (!ReadText(entry, kMaxName, entry_name) || entry_name.empty()) {
    return Refuse("no entry point name");
  }
  if (!ReadText(profile, kMaxName, profile_name)) {
    return Refuse("no profile");
  }
  const std::string_view text(tol::memory::Translate<const char>(source), length);
  const std::vector<tol::u8> microcode = ShaderCompilerMicrocode(profile_name, text);
  if (microcode.empty()) {
    return Refuse("unknown profile");
  }
  if (!DefinesFunction(text, entry_name)) {
    return Refuse("the source has no function of the entry point's name");
  }
  const u32 code_size = static_cast<u32>(microcode.size());
  const u32 buffer = PlatformHeapAlloc(PlatformGetProcessHeap(), 0, sizeof(ShaderCodeBuffer) + code_size);
  if (buffer == 0) {
    return kShaderCompileOutOfMemory;
  }
  auto* record = tol::memory::Translate<ShaderCodeBuffer>(buffer);
  record->data = buffer + sizeof(ShaderCodeBuffer);
  record->size = code_size;
  std::memcpy(tol::memory::Translate<tol::u8>(record->data), microcode.data(), code_size);
  ++g_live;
  if (code != nullptr) {
    *code = buffer;
  } else {
    ShaderCompilerReleaseBuffer(buffer);
  }
  return kShaderCompileOk;
}

std::vector<tol::u8> ShaderCompilerMicrocode(std::string_view profile, std::string_view text) {
  u32 tag = 0;
  if (profile.rfind("ps_", 0) == 0) {
    tag = kPixelShaderCodeTag;
  } else if (profile.rfind("vs_", 0) == 0) {
    tag = kVertexShaderCodeTag;
  } else {
    return {};
  }
  std::vector<tol::u8> code = {static_cast<tol::u8>(tag >> 24), static_cast<tol::u8>(tag >> 16),
                               static_cast<tol::u8>(tag >> 8), static_cast<tol::u8>(tag)};
  code.insert(code.end(), text.begin(), text.end());
  return code;
}

void ShaderCompilerReleaseBuffer(u32 code) {
  if (code == 0) {
    return;
  }
  PlatformHeapFree(PlatformGetProcessHeap(), 0, code);
  --g_live;
}

u32 ShaderCompilerLiveBuffers() { return g_live.load(); }

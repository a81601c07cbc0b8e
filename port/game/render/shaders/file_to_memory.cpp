#include "port/game/render/shaders/file_to_memory.h"

#include <cstring>
#include <limits>

#include "port/game/core/memory/allocation_wrappers.h"

namespace {

// Longer names are no name a file can have.
constexpr u32 kMaxPathLength = 1024;

FileToMemorySource* g_source = nullptr;

tol::LogCategoryId FileLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

std::optional<std::string> PathText(u32 path) {
  if (path == 0) {
    return std::nullopt;
  }
  std::string text;
  for (u32 i = 0; i < kMaxPathLength; ++i) {
    char c = static_cast<char>(Load<u8>(path + i));
    if (c == 0) {
      return text;
    }
    text.push_back(c);
  }
  return std::nullopt;
}

}  // namespace

FileToMemorySource* SetFileToMemorySource(FileToMemorySource* source) {
  FileToMemorySource* before = g_source;
  g_source = source;
  return before;
}

s32 LoadFileToMemory(u32 path, u32 out_data) {
  std::optional<std::string> name = PathText(path);
  if (!name) {
    TOL_LOG_WARN(FileLog(), "File load: the path at {:08X} is no name of at most {} bytes", path, kMaxPathLength);
    return -1;
  }
  std::optional<std::vector<u8>> bytes = g_source != nullptr ? g_source->Read(*name) : std::nullopt;
  if (!bytes) {
    return -1;
  }
  if (bytes->empty()) {
    Store<u32>(out_data, 0);
    return 0;
  }
  if (bytes->size() > static_cast<size_t>(std::numeric_limits<s32>::max())) {
    TOL_LOG_WARN(FileLog(), "File load: {} has {} bytes, more than a load can hold", *name, bytes->size());
    return -1;
  }
  const u32 size = static_cast<u32>(bytes->size());
  u32 block = AllocateMemory(size);
  if (block == 0) {
    TOL_LOG_WARN(FileLog(), "File load: no block of {} bytes for {}", size, *name);
    return -1;
  }
  std::memcpy(Translate<u8>(block), bytes->data(), size);
  Store<u32>(out_data, block);
  return static_cast<s32>(size);
}

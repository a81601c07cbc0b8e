#include "platform/shader/translate/shader_translator.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kit/host/logging.h"
#include "platform/shader/shader_constant_table.h"
#include "platform/shader/shader_microcode.h"
#include "platform/shader/translate/hlsl_to_spirv.h"
#include "platform/shader/translate/host_glsl.h"
#include "platform/shader/translate/host_shader_cache_file.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;

tol::LogCategoryId Category() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("shader");
  return id;
}

// What the memory cache keeps of one text: the text itself (a look-up
// compares it, so two texts sharing a hash never share a shader) and its
// host shader, null when it does not translate.
struct Kept {
  std::string text;
  std::shared_ptr<const HostShader> shader;
};

struct Cache {
  std::mutex lock;  // the map, the counts, the folder
  // By stage and std::hash of the text: cheaper than the text hash the
  // shader carries, which only a miss computes.
  std::unordered_map<u64, std::vector<Kept>> kept;
  HostShaderCacheCounts counts;
  std::filesystem::path folder;
  // Misses one at a time, so a text is translated (and warned about) once
  // however many threads ask for it together.
  std::mutex miss_lock;
  std::set<std::pair<u8, u32>> reported_without_text;
};

Cache& TheCache() {
  // Never destroyed: shader builds may still ask at exit.
  static Cache* cache = new Cache;
  return *cache;
}

u64 MemoryKey(HostShaderStage stage, std::string_view text) {
  return std::hash<std::string_view>{}(text)*2 + static_cast<u64>(stage);
}

const Kept* Find(Cache& cache, u64 key, std::string_view text) {
  const auto it = cache.kept.find(key);
  if (it == cache.kept.end()) return nullptr;
  for (const Kept& k : it->second) {
    if (k.text == text) return &k;
  }
  return nullptr;
}

struct Translation {
  std::string glsl;
  std::string error;
};

// The entry point: `main` when the text defines it; else the first of the
// text's functions that makes a shader of this stage (a text may hold a
// vertex and a pixel entry, and the kept code does not name which one a
// compile took).
Translation Translate(HostShaderStage stage, std::string_view text) {
  std::vector<std::string> candidates = ShaderFunctionsOfText(text);
  if (std::find(candidates.begin(), candidates.end(), "main") != candidates.end()) candidates = {"main"};
  if (candidates.empty()) return Translation{{}, "the text defines no function to enter (no main)"};
  Translation first;
  for (const std::string& entry : candidates) {
    const SpirvOfText spirv = HlslToSpirv(stage, text, entry);
    Translation t;
    if (spirv.words.empty()) {
      t.error = spirv.error;
    } else {
      GlslOfSpirv glsl = HostGlslOfSpirv(stage, spirv.words, text);
      t.glsl = std::move(glsl.glsl);
      t.error = std::move(glsl.error);
    }
    if (!t.glsl.empty()) return t;
    if (first.error.empty()) first.error = candidates.size() > 1 ? fmt::format("{}: {}", entry, t.error) : t.error;
  }
  return first;
}

std::optional<std::vector<u8>> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // A file far larger than any translation is no cache file: read no more
  // than what tells so.
  if (size < 0 || static_cast<u64>(size) > 2 * u64{kHostShaderMaxGlsl}) {
    return std::vector<u8>(kHostShaderFileHeaderSize, 0);
  }
  std::vector<u8> bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) return std::nullopt;
  return bytes;
}

// Written beside and renamed over, so a reader never sees half a file.
void WriteFile(const std::filesystem::path& folder, const std::string& name, const std::vector<u8>& bytes) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path path = folder / name;
  const std::filesystem::path partial = folder / (name + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      TOL_LOG_WARN(Category(), "host shader cache: could not write {}; the shader is kept in memory only",
                   partial.string());
      return;
    }
  }
  std::filesystem::rename(partial, path, error);
  if (error) {
    TOL_LOG_WARN(Category(), "host shader cache: could not write {} ({}); the shader is kept in memory only",
                 path.string(), error.message());
    std::filesystem::remove(partial, error);
  }
}

}  // namespace

std::shared_ptr<const HostShader> HostShaderForText(HostShaderStage stage, std::string_view text,
                                                    std::string_view name) {
  Cache& cache = TheCache();
  const u64 key = MemoryKey(stage, text);
  {
    std::lock_guard guard(cache.lock);
    if (const Kept* k = Find(cache, key, text)) {
      ++cache.counts.from_memory;
      return k->shader;
    }
  }
  std::lock_guard miss(cache.miss_lock);
  std::filesystem::path folder;
  {
    std::lock_guard guard(cache.lock);
    if (const Kept* k = Find(cache, key, text)) {
      ++cache.counts.from_memory;
      return k->shader;
    }
    folder = cache.folder;
  }
  auto shader = std::make_shared<HostShader>();
  shader->stage = stage;
  shader->text_hash = ShaderTextHash(text);
  const std::string file = HostShaderFileName(stage, shader->text_hash);
  bool from_disk = false;
  if (!folder.empty()) {
    if (const std::optional<std::vector<u8>> bytes = ReadFile(folder / file)) {
      HostShaderFileRead read = ReadHostShaderFile(*bytes, stage, text);
      if (read.glsl) {
        shader->glsl = std::move(*read.glsl);
        from_disk = true;
      } else if (read.stale) {
        TOL_LOG_DEBUG(Category(), "host shader cache: {} replaced ({})", (folder / file).string(), read.fault);
      } else {
        TOL_LOG_WARN(Category(), "host shader cache: {} refused ({}); translating {} again", (folder / file).string(),
                     read.fault, name);
      }
    }
  }
  std::shared_ptr<const HostShader> answer;
  if (from_disk) {
    answer = shader;
  } else {
    const Translation t = Translate(stage, text);
    if (t.glsl.empty()) {
      TOL_LOG_WARN(Category(), "shader {} does not translate ({} {:016x}), draws with it are skipped: {}", name,
                   stage == HostShaderStage::kVertex ? "vertex" : "pixel", shader->text_hash, t.error);
    } else {
      shader->glsl = t.glsl;
      answer = shader;
      if (!folder.empty()) WriteFile(folder, file, HostShaderFileBytes(*shader, text));
    }
  }
  std::lock_guard guard(cache.lock);
  if (from_disk) {
    ++cache.counts.from_disk;
  } else if (answer) {
    ++cache.counts.translated;
  } else {
    ++cache.counts.failed;
  }
  cache.kept[key].push_back(Kept{std::string(text), answer});
  return answer;
}

void SetHostShaderCacheFolder(const std::filesystem::path& folder) {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  cache.folder = folder;
}

HostShaderCacheCounts HostShaderCacheCountsNow() {
  Cache& cache = TheCache();
  std::lock_guard guard(cache.lock);
  return cache.counts;
}

bool ReportShaderWithoutText(HostShaderStage stage, u32 address) {
  Cache& cache = TheCache();
  {
    std::lock_guard guard(cache.lock);
    if (!cache.reported_without_text.insert({static_cast<u8>(stage), address}).second) return false;
  }
  TOL_LOG_WARN(Category(),
               "{} shader at {:08X} is console microcode with no text: it is not translated, draws with it are "
               "skipped",
               stage == HostShaderStage::kVertex ? "vertex" : "pixel", address);
  return true;
}

void LogHostShaderCacheCounts() {
  const HostShaderCacheCounts c = HostShaderCacheCountsNow();
  TOL_LOG_DEBUG(Category(), "host shaders: {} from memory, {} from the disk cache, {} translated, {} untranslatable",
                c.from_memory, c.from_disk, c.translated, c.failed);
}

void ResetHostShaderCacheForTesting() {
  Cache& cache = TheCache();
  std::lock_guard miss(cache.miss_lock);
  std::lock_guard guard(cache.lock);
  cache.kept.clear();
  cache.counts = {};
  cache.reported_without_text.clear();
}

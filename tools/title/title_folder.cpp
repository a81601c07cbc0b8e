#include "tools/title/title_folder.h"

#include <fmt/format.h>

#include <fstream>

#include "kit/core/big_endian_bytes.h"
#include "kit/system/xex_image.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/script/state/script_instance_pool.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/frame/frame_globals.h"
#include "tools/script_asm/script_asm.h"

namespace orv::title {

namespace {

constexpr tol::u32 kHeaderSize = 36;
constexpr tol::u32 kRecordAt = 48;
constexpr tol::u32 kRecordSize = 32;
constexpr tol::u32 kModuleAt = 96;

void Put32(std::vector<tol::u8>& bytes, tol::u32 offset, tol::u32 value) { tol::StoreBigEndian32(&bytes[offset], value); }

// An offset from the field at `field` to `target`, as the package stores it.
void PutOffset(std::vector<tol::u8>& bytes, tol::u32 field, tol::u32 target) { Put32(bytes, field, target - field); }

bool WriteFile(const std::filesystem::path& path, const std::vector<tol::u8>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

// A guest name ("shaders\\startup.psh") as a path below the folder.
std::filesystem::path HostPath(const std::filesystem::path& folder, std::string_view name) {
  std::filesystem::path path = folder;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty()) {
      path /= std::string(part);
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return path;
}

// The start-up pixel shader's source: the smallest the shader compiler
// takes.
constexpr std::string_view kStartupShaderSource =
    "float4 main(float2 uv : TEXCOORD0) : COLOR0\n"
    "{\n"
    "    return float4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";

}  // namespace

std::string StartupScriptSource(tol::u32 quit_frames) {
  // The body only waits; frames are counted in the hook, which runs once per
  // rendered frame whatever the number of fixed steps.
  return fmt::format(R"(; the synthetic title's start-up script
.variables 1
.const one, int 1
.const frames, int {}
.function frame, {:#x}

    push.zero
    var.store 0
wait:
    push.nil
    yield
    jump wait

frame:
    var.push 0
    const one
    add
    var.store 0
    var.push 0
    const frames
    lt
    jump.true more
    native 0, {:#x}
    pop
more:
    push.nil
    return
)",
                     quit_frames, ScriptHook::kFrame, synthetic_title::kQuitNative);
}

std::vector<tol::u8> ScriptPackage(tol::u32 key, const std::vector<tol::u8>& module) {
  static_assert(kRecordAt >= kHeaderSize && kModuleAt >= kRecordAt + kRecordSize);
  std::vector<tol::u8> bytes(kModuleAt + module.size(), 0);
  PutOffset(bytes, 8, kRecordAt);
  Put32(bytes, 12, 1);
  PutOffset(bytes, 32, kRecordAt);
  Put32(bytes, kRecordAt + 16, key);
  PutOffset(bytes, kRecordAt + 20, kModuleAt);
  PutOffset(bytes, kRecordAt + 24, 0);
  PutOffset(bytes, kRecordAt + 28, kModuleAt);
  std::copy(module.begin(), module.end(), bytes.begin() + kModuleAt);
  return bytes;
}

bool WriteGameFolder(const std::filesystem::path& folder, tol::u32 quit_frames, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder.string() + ": " + ec.message();
    return false;
  }
  std::vector<tol::u8> xex = tol::system::WriteXex(synthetic_title::BuildImage(), synthetic_title::XexOptions());
  if (!WriteFile(folder / "default.xex", xex, error)) {
    return false;
  }
  auto script = script_asm::Assemble(StartupScriptSource(quit_frames));
  if (!script.ok) {
    error = "the start-up script does not assemble: " + script.error;
    return false;
  }
  // The first resource the game waits for carries the start-up script; the
  // second holds a module of its own that does nothing.
  auto idle = script_asm::Assemble("    push.nil\n    return\n");
  if (!idle.ok) {
    error = "the idle script does not assemble: " + idle.error;
    return false;
  }
  const std::vector<tol::u8> packages[2] = {ScriptPackage(NameId(kStartupScript), script.module.bytes),
                                            ScriptPackage(NameId("idle"), idle.module.bytes)};
  for (size_t i = 0; i < 2; ++i) {
    if (!WriteFile(HostPath(folder, kStartupResources[i]), packages[i], error)) {
      return false;
    }
  }
  std::filesystem::path shader = HostPath(folder, kStartupShaderName);
  std::filesystem::create_directories(shader.parent_path(), ec);
  std::vector<tol::u8> source(kStartupShaderSource.begin(), kStartupShaderSource.end());
  return WriteFile(shader, source, error);
}

}  // namespace orv::title

#include "port/game/render/shaders/shader_build.h"

#include <array>
#include <atomic>
#include <string_view>

#include "platform/gpu/gpu_runtime.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

template <size_t N>
constexpr std::array<char, N> Bytes(const char (&text)[N]) {
  std::array<char, N> bytes{};
  for (size_t i = 0; i < N; ++i) {
    bytes[i] = text[i];
  }
  return bytes;
}

const GuestGlobal<std::array<char, sizeof(kShaderSourceEntryName)>> g_entry_name("ShaderBuildEntryName",
                                                                                 Bytes(kShaderSourceEntryName));
const GuestGlobal<std::array<char, 7>> g_pixel_profile("ShaderBuildPixelProfile", Bytes("ps_3_0"));
const GuestGlobal<std::array<char, 7>> g_vertex_profile("ShaderBuildVertexProfile", Bytes("vs_3_0"));

constexpr std::string_view kDefaultName = "unnamed";
// The request's name is at most 31 letters.
constexpr u32 kMaxNameLength = 31;

struct BuildKind {
  u32 shaderOffset;
  u32 countOffset;
  u32 blockOffset;
  u32 profile;
  bool defaultHeader;
  void (*generateA)(u32, u32);
  void (*generateB)(u32, u32);
  u32 (*create)(u32, u32, u32);
};

void AppendHeader(ShaderSourceOutput& out, u32 name, bool default_header) {
  if (name == 0 && !default_header) {
    return;
  }
  std::string_view text = kDefaultName;
  if (name != 0) {
    const char* letters = Translate<const char>(name);
    u32 length = 0;
    while (length < kMaxNameLength && letters[length] != 0) {
      ++length;
    }
    text = std::string_view(letters, length);
  }
  char* cursor = Translate<char>(out.cursor);
  cursor[0] = '/';
  cursor[1] = '/';
  cursor[2] = ' ';
  for (size_t i = 0; i < text.size(); ++i) {
    cursor[3 + i] = text[i];
  }
  cursor[3 + text.size()] = '\n';
  out.cursor = out.cursor + static_cast<u32>(text.size() + 4);
}

void Build(const BuildKind& kind, u32 description, u32 name, u32 entry) {
  GuestStackFrame text_frame(kShaderSourceBufferSize);
  GuestStackFrame out_frame(sizeof(ShaderSourceOutput) + 4);
  auto& out = *out_frame.as<ShaderSourceOutput>();
  const u32 code_slot = out_frame.address() + sizeof(ShaderSourceOutput);
  out.cursor = text_frame.address();
  out.bindingCount = 0;
  out.bindingSlot = entry + kind.blockOffset;
  AppendHeader(out, name, kind.defaultHeader);

  const u32 flags = Translate<ShaderDescription>(description)->flags;
  const bool first = flags == 0x80000003u || flags == 0x88000003u;
  (first ? kind.generateA : kind.generateB)(description, out_frame.address());
  Store<u32>(entry + kind.countOffset, out.bindingCount);

  Store<u32>(code_slot, 0);
  const s32 status = ShaderCompilerCompileSource(text_frame.address(), out.cursor - text_frame.address(),
                                                 g_entry_name.address(), kind.profile,
                                                 Translate<be<u32>>(code_slot));
  const u32 code = Load<u32>(code_slot);
  if (status == kShaderCompileOk && code != 0) {
    const auto& buffer = *Translate<ShaderCodeBuffer>(code);
    const u32 shader = kind.create(DrawDevice(), buffer.data, buffer.size);
    // The binding words are written before the shader word is published.
    std::atomic_ref<u32>(*Translate<u32>(entry + kind.shaderOffset))
        .store(tol::ByteSwap(shader), std::memory_order_release);
  }
  ShaderCompilerReleaseBuffer(code);
}

}  // namespace

void BuildPixelShader(u32 description, u32 name, u32 entry) {
  const BuildKind kind{offsetof(PixelShaderCacheEntry, shader),
                              offsetof(PixelShaderCacheEntry, bindingCount),
                              offsetof(PixelShaderCacheEntry, bindingBlock),
                              g_pixel_profile.address(),
                              false,
                              GeneratePixelShaderSourceA,
                              GeneratePixelShaderSourceB,
                              GpuCreatePixelShader};
  Build(kind, description, name, entry);
}

void BuildVertexShader(u32 description, u32 name, u32 entry) {
  const BuildKind kind{offsetof(VertexShaderCacheEntry, shader),
                              offsetof(VertexShaderCacheEntry, bindingCount),
                              offsetof(VertexShaderCacheEntry, bindingBlock),
                              g_vertex_profile.address(),
                              true,
                              GenerateVertexShaderSourceA,
                              GenerateVertexShaderSourceB,
                              GpuCreateVertexShader};
  Build(kind, description, name, entry);
}

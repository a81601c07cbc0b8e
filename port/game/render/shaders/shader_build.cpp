/*
 * Turns shader descriptions into source text, compiles the text and stores the resulting GPU
 * shaders in cache entries; it also makes a few fixed shaders chosen by number. The pixel and
 * vertex entry points each fill a table of sizes, offsets and functions, and one shared routine
 * then generates, compiles and publishes from it. Fixed shaders bypass that routine: they come
 * from ready microcode or from a simpler compile helper that returns the shader. Shared state is
 * the set of four source generators, the keys already logged as failed, and the guest word holding
 * the fixed pixel shader. That word must be filled by CompilePixelShaderFromText before the
 * functions that return it can give its result.
 */
#include "port/game/render/shaders/shader_build.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "kit/core/state_reset.h"
#include "platform/gpu/gpu_runtime.h"
#include "platform/os/debug_break.h"
#include "platform/shader/shader_compiler.h"
#include "port/game/render/draw/draw_state.h"
#include "port/game/render/renderer/render_log.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/vertex_shader_generator.h"
#include "port/game/render/shaders/shader_cache.h"
#include "port/game/render/shaders/shader_texts.h"

namespace {

// guest: the fixed pixel shader; not its owner.
const GuestGlobal<be<u32>> g_fixed_pixel_shader("FixedPixelShader");

// The request's name is at most 31 letters.
constexpr u32 kMaxNameLength = 31;

// Read anew by each pixel or vertex build, so a replacement takes effect from the next build. They
// are never null, because SetShaderSourceGenerators puts the default in place of a null.
ShaderSourceGenerator g_pixel_a = GeneratePixelShaderSourceA;
ShaderSourceGenerator g_pixel_b = GeneratePixelShaderSourceB;
ShaderSourceGenerator g_vertex_a = GenerateVertexShaderSourceA;
ShaderSourceGenerator g_vertex_b = GenerateVertexShaderSourceB;

// What differs between a pixel and a vertex build. The offsets are bytes from the entry's guest
// address, which lets Build write to either entry layout without knowing its type.
struct BuildKind {
  const char* name;
  // Bytes of key at the very start of the entry; both the compiler's key and the failure log read
  // them from there.
  u32 keySize;
  u32 shaderOffset;
  u32 countOffset;
  u32 blockOffset;
  u32 (*profile)();
  // With no name given, true writes the header with the default name and false leaves the header
  // out.
  bool defaultHeader;
  void (*generateA)(u32, u32);
  void (*generateB)(u32, u32);
  u32 (*create)(u32, u32, u32);
  // Pixel shaders are made only from a compile that succeeded; vertex
  // shaders from any code the compiler handed back.
  bool needsSuccess;
};

// The keys whose text failed to compile, so that each is logged once.
struct FailedKeys {
  // Held for both the insert and the reset's clear, so the two cannot overlap.
  std::mutex lock;
  std::set<std::string> keys;
};
// Allocated once and never deleted, so no destructor runs at exit while something might still log
// a failure.
FailedKeys& Failed() {
  static FailedKeys* failed = new FailedKeys;
  return *failed;
}
// True only the first time a key is seen. The kind's name goes in front so that a pixel and a
// vertex key with equal bytes stay apart, and the explicit size keeps zero bytes inside the key.
bool FirstFailure(const BuildKind& kind, u32 entry) {
  std::string key(kind.name);
  key.append(Translate<const char>(entry), kind.keySize);
  std::lock_guard guard(Failed().lock);
  return Failed().keys.insert(std::move(key)).second;
}

// The view points straight into guest memory and is valid only as long as that memory is. A name
// of 40 letters with no earlier zero yields its first 31.
std::string_view NameText(u32 name) {
  const char* letters = Translate<const char>(name);
  u32 length = 0;
  while (length < kMaxNameLength && letters[length] != 0) {
    ++length;
  }
  return std::string_view(letters, length);
}

// The header with the fixed format: "%s" replaced by the name.
void AppendHeader(u32 output, u32 name, bool default_header) {
  if (name == 0 && !default_header) {
    return;
  }
  const std::string_view text = NameText(name != 0 ? name : ShaderTexts::DefaultBuildName());
  const std::string_view format = kShaderHeaderFormat;
  // The format must contain the marker; the tail starts two characters after it, just past "%s".
  const size_t at = format.find("%s");
  std::string header(format.substr(0, at));
  header.append(text);
  header.append(format.substr(at + 2));
  ShaderSourceAppend(output, header);
}

// Guest words are big-endian, hence the swap. A reader that loads this word with acquire order and
// sees the shader also sees the binding count stored before it.
void PublishShader(u32 slot, u32 shader) {
  // The binding words are written before the shader word is published.
  std::atomic_ref<u32>(*Translate<u32>(slot)).store(tol::ByteSwap(shader), std::memory_order_release);
}

// The entry's key words must be filled in before the call, since they are read here but never
// written. The entry's shader word changes only if a shader is made.
void Build(const BuildKind& kind, u32 description, u32 name, u32 entry) {
  GuestStackFrame text_frame(kShaderSourceBufferSize);
  // One frame holds, in order, the text record, a 4-byte code slot, a 4-byte messages slot and the
  // compiler's parameter block. The addresses below follow this layout, so size and offsets must
  // change together.
  GuestStackFrame out_frame(sizeof(ShaderTextBuffer) + 8 + kShaderCompileParameterSize);
  auto& out = *out_frame.as<ShaderTextBuffer>();
  const u32 code_slot = out_frame.address() + sizeof(ShaderTextBuffer);
  const u32 messages_slot = code_slot + 4;
  const u32 parameters = messages_slot + 4;
  const u32 text = text_frame.address();
  // The cursor starts at the buffer's first byte, and its distance from there is later the length
  // given to the compiler.
  out.cursor = text;
  out.bindingCount = 0;
  out.bindingSlot = entry + kind.blockOffset;
  Store<u8>(text, 0);
  bool overflowed = false;
  {
    ShaderBuildScope build;
    const ShaderTextArea area(out_frame.address(), text + kShaderSourceBufferSize);
    AppendHeader(out_frame.address(), name, kind.defaultHeader);
    // The two values differ only in bit 0x08000000. Any other value, 0x80000002 for example, goes
    // to the second generator.
    const u32 flags = Translate<ShaderDescription>(description)->flags;
    const bool first = flags == 0x80000003u || flags == 0x88000003u;
    (first ? kind.generateA : kind.generateB)(description, out_frame.address());
    // Must be read inside the block, because the build scope ends with it.
    overflowed = build.failed();
  }
  Store<u32>(entry + kind.countOffset, out.bindingCount);
  // The text is incomplete, so it is not compiled, and the entry keeps the shader word it had.
  if (overflowed) {
    const ShaderDescription& d = *Translate<ShaderDescription>(description);
    TOL_LOG_WARN(RenderLog(),
                 "Shader build '{}': the {} text does not fit its {} bytes or its feature lists; no shader is made "
                 "(description {:08X} {:08X} {:08X} {:08X} {:08X} {:08X} {:04X} {:04X} {:08X} {:08X})",
                 name != 0 ? NameText(name) : std::string_view(), kind.name, kShaderSourceBufferSize, u32{d.geometry},
                 u32{d.parameters}, u32{d.flags}, u32{d.vertexKind}, u32{d.featureBits}, u32{d.stageFields},
                 u16{d.stageBitPairs}, u16{d.keyHalf}, u32{d.modeWord}, u32{d.floatCount});
    return;
  }

  std::memset(Translate<u8>(parameters), 0, kShaderCompileParameterSize);
  // The compiler keeps what it compiled under the entry's key words.
  ShaderCompilerKeyNextCompile(entry, kind.keySize);
  const s32 status = ShaderCompilerCompile(text, out.cursor - text, 0, 0, ShaderTexts::EntryName(), kind.profile(), 0,
                                           code_slot, messages_slot, 0, parameters);
  const u32 code = Load<u32>(code_slot);
  const u32 messages = Load<u32>(messages_slot);
  // If the compiler reports an error but still returns code, a vertex shader is created and the
  // failure is logged as well; a pixel shader is only logged.
  if (code != 0 && (status == kShaderCompileOk || !kind.needsSuccess)) {
    PublishShader(entry + kind.shaderOffset,
                  kind.create(DrawDevice(), ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code)));
  }
  // The status is tested first so that a successful build never enters its key in the failure set.
  if (status != kShaderCompileOk && FirstFailure(kind, entry)) {
    TOL_LOG_WARN(RenderLog(), "Shader build '{}': the {} text did not compile (status {:08X}): {}",
                 name != 0 ? NameText(name) : std::string_view(), kind.name, static_cast<u32>(status),
                 messages != 0 ? std::string_view(Translate<const char>(ShaderCompilerObjectData(messages)))
                               : std::string_view("no messages"));
  }
  // Released last: the shader is created from the code object's data, and the log line reads the
  // message text in place.
  ShaderCompilerReleaseObject(code);
  ShaderCompilerReleaseObject(messages);
}

// After a reset a key that fails again is logged again, and the nulls bring back the default
// generators.
const tol::StateResetRegistrar kReset("shader builds", [] {
  {
    std::lock_guard guard(Failed().lock);
    Failed().keys.clear();
  }
  SetShaderSourceGenerators(nullptr, nullptr, nullptr, nullptr);
});

// A fixed text compiled and made into a shader; 0 when it does not
// compile. The messages, when any came back, go to the debug output.
u32 CompileFixed(u32 text, u32 length, u32 profile, u32 (*create)(u32, u32, u32), bool write_messages,
                 s32* status_out) {
  // Two 4-byte slots: the code object, then the messages.
  GuestStackFrame frame(8);
  const s32 status = ShaderCompilerCompileSource(text, length, 0, 0, ShaderTexts::EntryName(), profile, 0,
                                                 frame.address(), frame.address() + 4, 0);
  *status_out = status;
  const u32 code = Load<u32>(frame.address());
  const u32 messages = Load<u32>(frame.address() + 4);
  if (messages != 0 && write_messages) {
    PlatformOutputDebugString(ShaderCompilerObjectData(messages));
  }
  ShaderCompilerReleaseObject(messages);
  u32 shader = 0;
  // Both conditions are needed whatever the shader type, unlike Build, which accepts vertex code
  // from a failed compile.
  if (status == kShaderCompileOk && code != 0) {
    shader = create(DrawDevice(), ShaderCompilerObjectData(code), ShaderCompilerObjectSize(code));
  }
  ShaderCompilerReleaseObject(code);
  return shader;
}

}  // namespace

void BuildPixelShader(u32 description, u32 name, u32 entry) {
  const BuildKind kind{"pixel",
                       kPixelShaderKeySize,
                       offsetof(PixelShaderCacheEntry, shader),
                       offsetof(PixelShaderCacheEntry, bindingCount),
                       offsetof(PixelShaderCacheEntry, bindingBlock),
                       ShaderTexts::PixelProfile,
                       false,
                       g_pixel_a,
                       g_pixel_b,
                       GpuCreatePixelShader,
                       true};
  Build(kind, description, name, entry);
}

void BuildVertexShader(u32 description, u32 name, u32 entry) {
  const BuildKind kind{"vertex",
                       kVertexShaderKeySize,
                       offsetof(VertexShaderCacheEntry, shader),
                       offsetof(VertexShaderCacheEntry, bindingCount),
                       offsetof(VertexShaderCacheEntry, bindingBlock),
                       ShaderTexts::VertexProfile,
                       true,
                       g_vertex_a,
                       g_vertex_b,
                       GpuCreateVertexShader,
                       false};
  Build(kind, description, name, entry);
}

// Numbers from 1 to the built-in count use ready microcode, 5 is generated and compiled, and the
// rest give 0. The built-in range is tested first.
u32 CreateFixedVertexShader(u32 description, u32 number) {
  // The top bit is ignored: 0x80000005 and 5 choose the same shader.
  number &= ~0x80000000u;
  if (number >= 1 && number <= kBuiltInVertexShaderCount) {
    return GpuCreateVertexShader(DrawDevice(), ShaderTexts::BuiltInVertexMicrocode(number),
                                 ShaderTexts::BuiltInVertexMicrocodeSize(number));
  }
  if (number != 5) {
    return 0;
  }
  GuestStackFrame text_frame(kShaderSourceBufferSize);
  GuestStackFrame out_frame(sizeof(ShaderTextBuffer));
  auto& out = *out_frame.as<ShaderTextBuffer>();
  const u32 text = text_frame.address();
  out.cursor = text;
  out.bindingCount = 0;
  // There is no cache entry here, so no binding block to point to.
  out.bindingSlot = 0;
  Store<u8>(text, 0);
  bool overflowed = false;
  {
    ShaderBuildScope build;
    const ShaderTextArea area(out_frame.address(), text + kShaderSourceBufferSize);
    // The generator's fixed-text operation: the description's feature bits
    // are its index count, the output record's first word its cursor.
    ForwardVertexGeneratorSlot8(Translate<ShaderDescription>(description)->featureBits,
                                out_frame.address() + offsetof(ShaderTextBuffer, cursor));
    overflowed = build.failed();
  }
  const u32 length = out.cursor - text;
  if (overflowed) {
    TOL_LOG_WARN(RenderLog(), "Fixed vertex shader 5: its text does not fit its {} bytes; no shader is made",
                 kShaderSourceBufferSize);
    return 0;
  }
  s32 status = 0;
  const u32 shader = CompileFixed(text, length, ShaderTexts::VertexProfile(), GpuCreateVertexShader, false, &status);
  // On failure the generated source itself goes to the debug output; the compiler's messages do
  // not, as false was passed above.
  if (status != kShaderCompileOk) {
    PlatformOutputDebugString(text);
  }
  return shader;
}

// Kind 1 creates a new shader on each call, while kind 2 hands back the shared one, which is 0 if
// its compile failed.
u32 CreateFixedPixelShader(u32 kind) {
  switch (kind & ~0x80000000u) {
    case 1:
      return GpuCreatePixelShader(DrawDevice(), ShaderTexts::BuiltInPixelMicrocode(),
                                  ShaderTexts::BuiltInPixelMicrocodeSize());
    case 2:
      return *g_fixed_pixel_shader;
    default:
      return 0;
  }
}

u32 FixedPixelShader() { return *g_fixed_pixel_shader; }

void CompilePixelShaderFromText() {
  s32 status = 0;
  const u32 shader = CompileFixed(ShaderTexts::FixedPixelSource(), static_cast<u32>(kFixedPixelShaderSource.size()),
                                  ShaderTexts::PixelProfile(), GpuCreatePixelShader, true, &status);
  if (status != kShaderCompileOk) {
    TOL_LOG_WARN(RenderLog(), "The fixed pixel shader did not compile (status {:08X}); its entry has no shader",
                 static_cast<u32>(status));
  }
  // A failure clears it: the shader before belongs to the set just flushed.
  *g_fixed_pixel_shader = shader;
  GuestStackFrame frame(sizeof(ShaderDescription));
  auto& description = *frame.as<ShaderDescription>();
  std::memset(&description, 0, sizeof(description));
  // With the top bit masked off as in CreateFixedPixelShader this is 2, the kind that returns the
  // word stored above. That is why the word is set before the description is queued.
  description.flags = 0x80000002u;
  ShaderCache::QueuePixelShader(frame.address(), ShaderTexts::FixedPixelRegistrationName());
}

// Each argument stands alone: a null restores that one default and leaves the others as given.
void SetShaderSourceGenerators(ShaderSourceGenerator pixel_a, ShaderSourceGenerator pixel_b,
                               ShaderSourceGenerator vertex_a, ShaderSourceGenerator vertex_b) {
  g_pixel_a = pixel_a != nullptr ? pixel_a : GeneratePixelShaderSourceA;
  g_pixel_b = pixel_b != nullptr ? pixel_b : GeneratePixelShaderSourceB;
  g_vertex_a = vertex_a != nullptr ? vertex_a : GenerateVertexShaderSourceA;
  g_vertex_b = vertex_b != nullptr ? vertex_b : GenerateVertexShaderSourceB;
}

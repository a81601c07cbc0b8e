// Programs from the bound shaders' texts: each stage translated once per
// text (by its hash; HostShaderForText unless a test brings its own
// translation), each pair linked once, and once more for each alpha
// comparison a draw with the alpha test on uses.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "kit/host/logging.h"
#include "platform/gpu/gl/gl_backend.h"
#include "platform/shader/shader_constant_table.h"
#include "platform/shader/translate/host_glsl.h"
#include "platform/shader/translate/host_shader_abi.h"

namespace gpu_gl {

static_assert(kTextureUnits == kHostVertexSamplerUnitBase + kHostVertexSamplerCount &&
              kHostVertexSamplerUnitBase == kHostPixelSamplerCount);

namespace {

std::string InfoLog(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, log.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, log.data());
  }
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  return log;
}

// The texture units a linked program samples (the pixel stage's, then the
// vertex stage's from kHostVertexSamplerUnitBase), from its active sampler
// uniforms and the units they are bound to.
u32 SamplerUnits(GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  u32 units = 0;
  for (GLint i = 0; i < count; ++i) {
    GLchar name[128];
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(name), nullptr, &size, &type, name);
    switch (type) {
      case GL_SAMPLER_1D:
      case GL_SAMPLER_2D:
      case GL_SAMPLER_3D:
      case GL_SAMPLER_CUBE:
      case GL_SAMPLER_2D_ARRAY:
      case GL_SAMPLER_2D_SHADOW:
      case GL_SAMPLER_2D_ARRAY_SHADOW:
      case GL_SAMPLER_CUBE_SHADOW:
        break;
      default:
        continue;
    }
    const GLint location = glGetUniformLocation(program, name);
    for (GLint element = 0; element < size && location >= 0; ++element) {
      GLint unit = -1;
      glGetUniformiv(program, location + element, &unit);
      if (unit >= 0 && unit < static_cast<GLint>(kTextureUnits)) units |= 1u << unit;
    }
  }
  return units;
}

// What a shader compiled for an alpha comparison is kept by beside its
// text's hash: a word of its own for each comparison, none without.
u64 AlphaVariant(std::optional<u32> alpha_function) {
  return alpha_function ? 0xA1FA7E5700000000ull | (*alpha_function + 1) : 0;
}

// And one compiled with some of its registers read as zeros: a word mixed
// from which ones (bits of the literal registers' list), none for none.
u64 ZeroVariant(u64 mask) { return mask != 0 ? (mask * 0x9E3779B97F4A7C15ull) ^ 0x2E80000000000000ull : 0; }

// Programs made from one pair for draws whose registers hold zeros: each
// combination a compile of its own, so few.
constexpr u32 kZeroVariantsPerProgram = 4;
constexpr size_t kMaxLiteralRegisters = 64;

// And for draws whose registers hold values the pair was drawn with more
// than kSteadyDraws times (values that change from draw to draw are not
// compiled for).
u64 ValueVariant(u64 index) { return (index * 0xC2B2AE3D27D4EB4Full) ^ 0x7A1E000000000000ull; }
constexpr u32 kValueVariantsPerProgram = 4;
constexpr u32 kSteadyDraws = 2;
constexpr size_t kRecentValues = 4;

}  // namespace

std::optional<std::string> Backend::TranslationOf(HostShaderStage stage, std::string_view text, u64 hash) {
  const char* kind = stage == HostShaderStage::kVertex ? "vertex" : "pixel";
  const std::string name = fmt::format("{} shader {:016X}", kind, hash);
  if (translator_) return translator_(stage, text, name);
  if (const std::shared_ptr<const HostShader> host = HostShaderForText(stage, text, name)) return host->glsl;
  return std::nullopt;
}

GLuint Backend::CompileStage(HostShaderStage stage, std::string_view text, u64 hash, std::optional<u32> alpha_function,
                             const FixedRegisters& fixed) {
  u64 fixed_word = 0;
  const auto mix = [&](u32 word) { fixed_word = (fixed_word ^ word) * 0x100000001B3ull; };
  for (const u32 reg : fixed.zero) mix(reg + 1);
  for (const u32 reg : fixed.registers) mix(reg + 0x1000);
  for (const float v : fixed.values) mix(std::bit_cast<u32>(v));
  const auto key =
      std::make_pair(static_cast<int>(stage), hash ^ AlphaVariant(alpha_function) ^ ZeroVariant(fixed_word));
  if (auto it = shaders_.find(key); it != shaders_.end()) {
    it->second.used_frame = frame_;
    return it->second.name;
  }
  bool clip = false;
  GLuint shader = 0;
  const char* kind = stage == HostShaderStage::kVertex ? "vertex" : "pixel";
  const std::string name = fmt::format("{} shader {:016X}", kind, hash);
  std::optional<std::string> glsl = TranslationOf(stage, text, hash);
  if (glsl && !fixed.zero.empty()) glsl = HostPixelGlslWithZeroRegisters(*glsl, fixed.zero);
  if (glsl && !fixed.registers.empty()) {
    // Without a register block to replace, it reads none: as it is.
    std::string held = HostPixelGlslWithRegisterValues(*glsl, fixed.registers, fixed.values);
    if (!held.empty()) glsl = std::move(held);
  }
  if (glsl && alpha_function) glsl = HostPixelGlslWithAlphaTest(*glsl, *alpha_function);
  if (!glsl) {
    Skip(fmt::format("a {} shader without a translation", kind));
  } else {
    shader = MakeShader(stage == HostShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    clip = glsl->find("gl_ClipDistance") != std::string::npos;
    const char* source = glsl->c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
      TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: the {}'s translation does not compile: {}", name,
                    InfoLog(shader, false));
      FreeShader(shader);
      shader = 0;
      Skip(fmt::format("a {} shader whose translation does not compile", kind));
    }
  }
  shaders_.emplace(key, KeptObject{shader, frame_});
  if (clip) clipping_shaders_.insert(shader);
  return shader;
}

ProgramEntry Backend::LinkProgram(GLuint vertex, GLuint pixel, u64 vertex_hash, u64 pixel_hash) {
  ProgramEntry entry;
  entry.pixel_hash = pixel_hash;
  if (vertex == 0 || pixel == 0) return entry;
  GLuint program = MakeProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, pixel);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: shaders {:016X} and {:016X} do not link: {}", vertex_hash,
                  pixel_hash, InfoLog(program, true));
    FreeProgram(program);
    return entry;
  }
  glDetachShader(program, vertex);
  glDetachShader(program, pixel);
  entry.program = program;
  entry.sampler_units = SamplerUnits(program);
  entry.clip_distances = clipping_shaders_.count(vertex) != 0;
  return entry;
}

const ProgramEntry* Backend::ProgramFor(const gpu_host::DrawCall& draw, std::optional<u32> alpha_function) {
  if (draw.vertex_text.empty()) {
    Skip("a vertex shader without a text (console microcode, or none bound)");
    return nullptr;
  }
  if (draw.pixel_text.empty()) {
    Skip("a pixel shader without a text (console microcode, or none bound)");
    return nullptr;
  }
  const auto key = std::make_pair(draw.vertex_hash, draw.pixel_hash ^ AlphaVariant(alpha_function));
  auto it = programs_.find(key);
  if (it == programs_.end()) {
    const GLuint vertex = CompileStage(HostShaderStage::kVertex, draw.vertex_text, draw.vertex_hash, std::nullopt);
    const GLuint pixel = CompileStage(HostShaderStage::kPixel, draw.pixel_text, draw.pixel_hash, alpha_function);
    ProgramEntry entry = LinkProgram(vertex, pixel, draw.vertex_hash, draw.pixel_hash);
    if (entry.program != 0) {
      if (std::optional<std::string> glsl = TranslationOf(HostShaderStage::kPixel, draw.pixel_text, draw.pixel_hash)) {
        entry.literal_registers = HostPixelLiteralRegisters(*glsl);
        if (entry.literal_registers.size() > kMaxLiteralRegisters) entry.literal_registers.clear();
      }
      for (const ShaderConstantDescription& c : ShaderConstantsOfText(draw.pixel_text)) {
        for (u32 r = c.first_register; r < c.first_register + c.register_count && r < kHostConstantRegisters; ++r) {
          entry.declared_registers.push_back(r);
        }
      }
      std::sort(entry.declared_registers.begin(), entry.declared_registers.end());
      entry.declared_registers.erase(std::unique(entry.declared_registers.begin(), entry.declared_registers.end()),
                                     entry.declared_registers.end());
      if (entry.declared_registers.size() > kMaxLiteralRegisters) entry.declared_registers.clear();
    }
    it = programs_.emplace(key, std::move(entry)).first;
  }
  ProgramEntry& generic = it->second;
  generic.used_frame = frame_;
  if (generic.program == 0) {
    Skip("a shader pair without a host program");
    return nullptr;
  }
  // The registers the pixel shader reads holding what they held at the
  // pair's last draws: a program with those values as constants of its
  // code draws the same pixels, and the host's compiler works out once
  // what a pixel would work out from them alone.
  if (!generic.declared_registers.empty()) {
    // Gathered into a buffer kept from draw to draw: no allocation a draw.
    std::vector<float>& values = held_values_;
    values.clear();
    for (const u32 reg : generic.declared_registers) {
      values.insert(values.end(), pixel_constants_.begin() + 4 * reg, pixel_constants_.begin() + 4 * reg + 4);
    }
    const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
    };
    for (const auto& [held, variant_key] : generic.value_variants) {
      if (!same(held, values)) continue;
      if (auto found = programs_.find(variant_key); found != programs_.end() && found->second.program != 0) {
        found->second.used_frame = frame_;
        return &found->second;
      }
    }
    // Counted among the few last held (the pair drawn with other values
    // between, as one pass drawn at two sizes each frame).
    auto recent = std::find_if(generic.recent_values.begin(), generic.recent_values.end(),
                               [&](const auto& r) { return same(r.first, values); });
    if (recent == generic.recent_values.end()) {
      if (generic.recent_values.size() < kRecentValues) {
        generic.recent_values.emplace_back(values, 0);
        recent = generic.recent_values.end() - 1;
      } else {
        recent = generic.recent_values.begin() + static_cast<std::ptrdiff_t>(generic.next_recent++ % kRecentValues);
        recent->first.assign(values.begin(), values.end());
        recent->second = 0;
      }
    }
    if (++recent->second > kSteadyDraws) {
      if (generic.value_variants.size() < kValueVariantsPerProgram) {
        const u64 index = generic.value_variants.size() + 1;
        const auto variant_key = std::make_pair(key.first, key.second ^ ValueVariant(index));
        FixedRegisters fixed;
        fixed.registers = generic.declared_registers;
        fixed.values = values;
        const GLuint vertex = CompileStage(HostShaderStage::kVertex, draw.vertex_text, draw.vertex_hash, std::nullopt);
        const GLuint pixel =
            CompileStage(HostShaderStage::kPixel, draw.pixel_text, draw.pixel_hash, alpha_function, fixed);
        // A program left at this key by an earlier entry of the pair goes.
        if (auto old = programs_.find(variant_key); old != programs_.end() && old->second.program != 0) {
          gl_.ProgramDeleted(old->second.program);
          FreeProgram(old->second.program);
        }
        auto made =
            programs_.insert_or_assign(variant_key, LinkProgram(vertex, pixel, draw.vertex_hash, draw.pixel_hash))
                .first;
        generic.value_variants.emplace_back(values, variant_key);
        made->second.used_frame = frame_;
        if (made->second.program != 0) return &made->second;
      }
    }
  }
  // Registers the pixel shader reads that hold zeros throughout: a program
  // compiled with them as literal zeros draws the same pixels, and the
  // host's compiler leaves out what they add (a bias of zero) or scale.
  u64 mask = 0;
  for (size_t i = 0; i < generic.literal_registers.size(); ++i) {
    const float* v = pixel_constants_.data() + 4 * generic.literal_registers[i];
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f) mask |= u64{1} << i;
  }
  if (mask == 0) return &generic;
  const auto variant_key = std::make_pair(key.first, key.second ^ ZeroVariant(mask));
  auto variant = programs_.find(variant_key);
  if (variant == programs_.end()) {
    if (generic.zero_variants >= kZeroVariantsPerProgram) return &generic;
    ++generic.zero_variants;
    const GLuint vertex = CompileStage(HostShaderStage::kVertex, draw.vertex_text, draw.vertex_hash, std::nullopt);
    FixedRegisters fixed;
    for (size_t i = 0; i < generic.literal_registers.size(); ++i) {
      if ((mask >> i) & 1) fixed.zero.push_back(generic.literal_registers[i]);
    }
    const GLuint pixel = CompileStage(HostShaderStage::kPixel, draw.pixel_text, draw.pixel_hash, alpha_function, fixed);
    variant = programs_.emplace(variant_key, LinkProgram(vertex, pixel, draw.vertex_hash, draw.pixel_hash)).first;
  }
  variant->second.used_frame = frame_;
  return variant->second.program != 0 ? &variant->second : &generic;
}

}  // namespace gpu_gl

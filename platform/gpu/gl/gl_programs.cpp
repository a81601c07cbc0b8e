// Programs from the bound shaders' texts: each stage translated once per
// text (by its hash; HostShaderForText unless a test brings its own
// translation), each pair linked once.
#include <fmt/format.h>

#include <memory>
#include <string>

#include "kit/host/logging.h"
#include "platform/gpu/gl/gl_backend.h"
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

}  // namespace

GLuint Backend::CompileStage(HostShaderStage stage, std::string_view text, u64 hash) {
  const auto key = std::make_pair(static_cast<int>(stage), hash);
  if (auto it = shaders_.find(key); it != shaders_.end()) {
    it->second.used_frame = frame_;
    return it->second.name;
  }
  bool clip = false;
  GLuint shader = 0;
  const char* kind = stage == HostShaderStage::kVertex ? "vertex" : "pixel";
  const std::string name = fmt::format("{} shader {:016X}", kind, hash);
  std::optional<std::string> glsl;
  if (translator_) {
    glsl = translator_(stage, text, name);
  } else if (const std::shared_ptr<const HostShader> host = HostShaderForText(stage, text, name)) {
    glsl = host->glsl;
  }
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

const ProgramEntry* Backend::ProgramFor(const gpu_host::DrawCall& draw) {
  if (draw.vertex_text.empty()) {
    Skip("a vertex shader without a text (console microcode, or none bound)");
    return nullptr;
  }
  if (draw.pixel_text.empty()) {
    Skip("a pixel shader without a text (console microcode, or none bound)");
    return nullptr;
  }
  const auto key = std::make_pair(draw.vertex_hash, draw.pixel_hash);
  auto it = programs_.find(key);
  if (it == programs_.end()) {
    ProgramEntry entry;
    const GLuint vertex = CompileStage(HostShaderStage::kVertex, draw.vertex_text, draw.vertex_hash);
    const GLuint pixel = CompileStage(HostShaderStage::kPixel, draw.pixel_text, draw.pixel_hash);
    if (vertex != 0 && pixel != 0) {
      GLuint program = MakeProgram();
      glAttachShader(program, vertex);
      glAttachShader(program, pixel);
      glLinkProgram(program);
      GLint ok = GL_FALSE;
      glGetProgramiv(program, GL_LINK_STATUS, &ok);
      if (ok != GL_TRUE) {
        TOL_LOG_ERROR(tol::GetKitLogCategory(), "Host GPU: shaders {:016X} and {:016X} do not link: {}",
                      draw.vertex_hash, draw.pixel_hash, InfoLog(program, true));
        FreeProgram(program);
      } else {
        glDetachShader(program, vertex);
        glDetachShader(program, pixel);
        entry.program = program;
        entry.sampler_units = SamplerUnits(program);
        entry.clip_distances = clipping_shaders_.count(vertex) != 0;
      }
    }
    it = programs_.emplace(key, entry).first;
  }
  it->second.used_frame = frame_;
  if (it->second.program == 0) {
    Skip("a shader pair without a host program");
    return nullptr;
  }
  return &it->second;
}

}  // namespace gpu_gl

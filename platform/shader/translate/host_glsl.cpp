#include "platform/shader/translate/host_glsl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spirv_cross/spirv_glsl.hpp>

#include "platform/shader/shader_constant_table.h"
#include "platform/shader/translate/host_shader_abi.h"

namespace {

using tol::u32;

// Names the translation gives; the text's own never start with them.
constexpr std::string_view kEntryName = "tol_entry";
// The registers' names differ by stage: the host links the members of
// both stages' blocks into one namespace.
std::string_view ConstantsName(HostShaderStage stage) {
  return stage == HostShaderStage::kVertex ? "tol_vc" : "tol_pc";
}

// A semantic split into its name (upper case) and index: "TEXCOORD1" is
// TEXCOORD and 1, "COLOR" COLOR and 0.
struct Semantic {
  std::string name;
  u32 index = 0;
};
Semantic SplitSemantic(std::string_view semantic) {
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])) != 0) --digits;
  Semantic s;
  for (char c : semantic.substr(0, digits))
    s.name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (char c : semantic.substr(digits)) s.index = std::min<u32>(s.index * 10 + static_cast<u32>(c - '0'), 1000);
  return s;
}

// The usages a vs_3_0 output or a ps_3_0 input may have.
bool IsUsage(const std::string& name) {
  for (std::string_view u : {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT",
                             "BINORMAL", "TESSFACTOR", "COLOR", "FOG", "DEPTH", "SAMPLE"}) {
    if (name == u) return true;
  }
  return false;
}

std::optional<u32> VaryingLocation(const Semantic& s) {
  if (s.name == "TEXCOORD") return HostVaryingLocation(HostVaryingSemantic::kTexcoord, s.index);
  if (s.name == "COLOR") return HostVaryingLocation(HostVaryingSemantic::kColor, s.index);
  return std::nullopt;
}

struct Failure {
  std::string why;
};

// A stage input or output as the text's code sees it: a private global of
// its own type, named by the translation, that the host's main fills or
// reads.
struct Interface {
  std::string name;    // the private global
  std::string type;    // its GLSL type
  u32 components = 4;  // 1 to 4
  Semantic semantic;
};

std::string TypeName(const spirv_cross::SPIRType& type, const std::string& what) {
  using spirv_cross::SPIRType;
  if (!type.array.empty() || type.columns != 1 || type.vecsize < 1 || type.vecsize > 4) {
    throw Failure{fmt::format("{} is an array or a matrix, which no host varying holds", what)};
  }
  const u32 n = type.vecsize;
  switch (type.basetype) {
    case SPIRType::Float:
      return n == 1 ? "float" : fmt::format("vec{}", n);
    case SPIRType::Int:
      return n == 1 ? "int" : fmt::format("ivec{}", n);
    case SPIRType::UInt:
      return n == 1 ? "uint" : fmt::format("uvec{}", n);
    case SPIRType::Boolean:
      return n == 1 ? "bool" : fmt::format("bvec{}", n);
    default:
      throw Failure{fmt::format("{} has a type no host varying holds", what)};
  }
}

constexpr std::string_view kSwizzle[5] = {"", "x", "xy", "xyz", "xyzw"};

// `value` (a vec4) as the interface's own type.
std::string FromVec4(const Interface& i, std::string_view value) {
  return fmt::format("{}({}.{})", i.type, value, kSwizzle[i.components]);
}

// The interface's value as a vec4, zeros after its own components.
std::string ToVec4(const Interface& i) {
  const std::string value =
      i.components == 1 ? fmt::format("float({})", i.name) : fmt::format("vec{}({})", i.components, i.name);
  switch (i.components) {
    case 1:
      return fmt::format("vec4({}, 0.0, 0.0, 0.0)", value);
    case 2:
      return fmt::format("vec4({}, 0.0, 0.0)", value);
    case 3:
      return fmt::format("vec4({}, 0.0)", value);
    default:
      return fmt::format("vec4({})", value);
  }
}

// The back end's own per-draw values, declared alike in both stages (a
// block both stages name must match).
std::string DrawStateBlock() {
  return fmt::format(
      "layout(binding = {}, std140) uniform tol_DrawState\n{{\n"
      "    vec4 tol_alpha_test; // comparison code, reference 0..1, enabled\n"
      "    vec4 tol_depth_offset; // added to the clip-space z per w\n}};\n",
      kHostDrawStateBinding);
}

// Places the float constants: each member of the text's constant block at
// its register, the block flattened to registers.
void PlaceConstants(spirv_cross::CompilerGLSL& c, const spirv_cross::ShaderResources& r, HostShaderStage stage,
                    std::string_view text) {
  if (r.uniform_buffers.empty()) return;
  if (r.uniform_buffers.size() > 1 || !r.storage_buffers.empty() || !r.push_constant_buffers.empty()) {
    throw Failure{"constants outside the one register file (a cbuffer of its own) are not taken"};
  }
  const spirv_cross::Resource& block = r.uniform_buffers[0];
  const std::vector<ShaderConstantDescription> table = ShaderConstantsOfText(text);
  const spirv_cross::SPIRType& type = c.get_type(block.base_type_id);
  for (u32 m = 0; m < type.member_types.size(); ++m) {
    const std::string& name = c.get_member_name(block.base_type_id, m);
    const auto placed =
        std::find_if(table.begin(), table.end(), [&](const ShaderConstantDescription& d) { return d.name == name; });
    if (placed == table.end()) {
      throw Failure{fmt::format("the constant {} has no float register (only float constants are taken)", name)};
    }
    const spirv_cross::SPIRType& member = c.get_type(type.member_types[m]);
    if (member.basetype != spirv_cross::SPIRType::Float) {
      throw Failure{fmt::format("the constant {} is not of a float type", name)};
    }
    c.set_member_decoration(block.base_type_id, m, spv::DecorationOffset, 16 * placed->first_register);
  }
  c.set_name(block.id, std::string(ConstantsName(stage)));
  c.set_name(block.base_type_id, std::string(ConstantsName(stage)));
  c.flatten_buffer_block(block.id);
}

void PlaceSamplers(spirv_cross::CompilerGLSL& c, const spirv_cross::ShaderResources& r, HostShaderStage stage,
                   std::string_view text) {
  if (!r.separate_images.empty() || !r.separate_samplers.empty() || !r.storage_images.empty()) {
    throw Failure{"textures apart from their samplers are not taken"};
  }
  const std::vector<ShaderSamplerDescription> table = ShaderSamplersOfText(text);
  for (const spirv_cross::Resource& s : r.sampled_images) {
    const std::string& name = c.get_name(s.id);
    const auto placed =
        std::find_if(table.begin(), table.end(), [&](const ShaderSamplerDescription& d) { return d.name == name; });
    if (placed == table.end()) throw Failure{fmt::format("the sampler {} has no sampler register", name)};
    u32 unit = placed->sampler_register;
    if (stage == HostShaderStage::kVertex) {
      if (unit >= kHostVertexSamplerCount) {
        throw Failure{fmt::format("the vertex sampler {} is at s{}, past the vertex samplers", name, unit)};
      }
      unit += kHostVertexSamplerUnitBase;
    }
    c.unset_decoration(s.id, spv::DecorationDescriptorSet);
    c.set_decoration(s.id, spv::DecorationBinding, unit);
  }
}

// Renames each stage input or output and takes it out of the interface
// (the declaration is made a private global afterwards).
std::vector<Interface> TakeInterface(spirv_cross::CompilerGLSL& c,
                                     const spirv_cross::SmallVector<spirv_cross::Resource>& resources,
                                     std::string_view prefix) {
  std::vector<Interface> out;
  for (const spirv_cross::Resource& v : resources) {
    if (c.has_decoration(v.id, spv::DecorationBuiltIn)) continue;
    const std::string& semantic = c.get_decoration_string(v.id, spv::DecorationHlslSemanticGOOGLE);
    if (semantic.empty()) throw Failure{fmt::format("the stage variable {} has no semantic", v.name)};
    Interface i;
    i.semantic = SplitSemantic(semantic);
    i.name = fmt::format("{}{}", prefix, out.size());
    const spirv_cross::SPIRType& type = c.get_type(v.type_id);
    i.type = TypeName(type, fmt::format("{} ({})", semantic, v.name));
    i.components = type.vecsize;
    c.set_name(v.id, i.name);
    c.unset_decoration(v.id, spv::DecorationLocation);
    c.unset_decoration(v.id, spv::DecorationComponent);
    out.push_back(std::move(i));
  }
  return out;
}

// SPIRV-Cross declares the renamed stage variables as `in T name;` or
// `out T name;` (perhaps after interpolation words); each becomes `T name;`.
// One it did not declare is declared in `declarations`.
void MakePrivate(std::string& glsl, const std::vector<Interface>& interfaces, std::string& declarations) {
  for (const Interface& i : interfaces) {
    const std::string tail = fmt::format(" {} {};\n", i.type, i.name);
    const size_t at = glsl.find(tail);
    if (at == std::string::npos) {
      declarations += fmt::format("{} {};\n", i.type, i.name);
      continue;
    }
    const size_t line = glsl.rfind('\n', at) + 1;
    glsl.replace(line, at + tail.size() - line, fmt::format("{} {};\n", i.type, i.name));
  }
}

void CheckOnce(std::set<std::string>& seen, const Semantic& s, std::string_view what) {
  const std::string key = fmt::format("{}{}", s.name, s.index);
  if (!seen.insert(key).second) throw Failure{fmt::format("two {} are {}", what, key)};
}

std::string VertexMain(const std::vector<Interface>& inputs, const std::vector<Interface>& outputs) {
  std::string head;
  std::string body = "void main()\n{\n";
  std::set<std::string> seen;
  for (const Interface& i : inputs) {
    CheckOnce(seen, i.semantic, "vertex inputs");
    const std::optional<tol::u8> usage = HostUsageOfSemantic(i.semantic.name);
    const std::optional<u32> location = usage && i.semantic.index < 256
                                            ? HostAttributeLocation(*usage, static_cast<tol::u8>(i.semantic.index))
                                            : std::nullopt;
    if (location) {
      head += fmt::format("layout(location = {}) in vec4 tol_attribute_{};\n", *location, *location);
      body += fmt::format("    {} = {};\n", i.name, FromVec4(i, fmt::format("tol_attribute_{}", *location)));
    } else {
      // No vertex element feeds it: the host's default.
      body += fmt::format("    {} = {};\n", i.name, FromVec4(i, "vec4(0.0, 0.0, 0.0, 1.0)"));
    }
  }
  for (u32 l = 0; l < kHostVaryingCount; ++l)
    head += fmt::format("layout(location = {}) out vec4 tol_varying_{};\n", l, l);
  body += fmt::format("    {}();\n", kEntryName);
  for (u32 l = 0; l < kHostVaryingCount; ++l) body += fmt::format("    tol_varying_{} = vec4(0.0);\n", l);
  seen.clear();
  bool position = false;
  for (const Interface& o : outputs) {
    CheckOnce(seen, o.semantic, "vertex outputs");
    if (o.semantic.name == "POSITION" || o.semantic.name == "SV_POSITION") {
      if (o.semantic.index != 0) throw Failure{"a vertex output POSITION past the first"};
      // The depth bias, where the host's polygon offset cannot give it (a
      // floating-point depth buffer), moves the window depth by a constant.
      body +=
          fmt::format("    gl_Position = {};\n    gl_Position.z += tol_depth_offset.x * gl_Position.w;\n", ToVec4(o));
      position = true;
    } else if (o.semantic.name == "PSIZE") {
      body += fmt::format("    gl_PointSize = float({}.x);\n", ToVec4(o));
    } else if (const std::optional<u32> l = VaryingLocation(o.semantic)) {
      body += fmt::format("    tol_varying_{} = {};\n", *l, ToVec4(o));
    } else if (!IsUsage(o.semantic.name)) {
      throw Failure{fmt::format("the vertex output {}{} has no usage a vertex shader may write", o.semantic.name,
                                o.semantic.index)};
    }
    // Any other usage (fog, a normal) has no host varying: the host passes
    // texture coordinates and colours, and a pixel input of another usage
    // reads zero.
  }
  if (!position) throw Failure{"the vertex shader writes no POSITION"};
  return head + DrawStateBlock() + "\n" + body + "}\n";
}

std::string PixelMain(const std::vector<Interface>& inputs, const std::vector<Interface>& outputs) {
  std::string head;
  std::string body = "void main()\n{\n";
  std::set<std::string> seen;
  for (const Interface& i : inputs) {
    CheckOnce(seen, i.semantic, "pixel inputs");
    if (i.semantic.name == "VPOS") {
      // The pixel's own coordinates, from the upper-left corner of the
      // target; the host's are at its centre.
      body += fmt::format("    {} = {};\n", i.name, FromVec4(i, "vec4(gl_FragCoord.xy - vec2(0.5), 0.0, 0.0)"));
      continue;
    }
    if (i.semantic.name == "VFACE") {
      // Positive on the console's front faces, those wound clockwise on the
      // screen: under the host's upper-left origin and counter-clockwise
      // front face they are the host's back faces.
      body += fmt::format("    {} = {};\n", i.name, FromVec4(i, "vec4(gl_FrontFacing ? -1.0 : 1.0)"));
      continue;
    }
    const std::optional<u32> l = VaryingLocation(i.semantic);
    if (!l) {
      if (!IsUsage(i.semantic.name) || i.semantic.name == "POSITION") {
        throw Failure{fmt::format("the pixel input {}{} has no usage a pixel shader may read", i.semantic.name,
                                  i.semantic.index)};
      }
      body += fmt::format("    {} = {};\n", i.name, FromVec4(i, "vec4(0.0)"));
      continue;
    }
    head += fmt::format("layout(location = {}) in vec4 tol_varying_{};\n", *l, *l);
    body += fmt::format("    {} = {};\n", i.name, FromVec4(i, fmt::format("tol_varying_{}", *l)));
  }
  head += DrawStateBlock();
  body += fmt::format("    {}();\n", kEntryName);
  seen.clear();
  bool alpha = false;
  for (const Interface& o : outputs) {
    CheckOnce(seen, o.semantic, "pixel outputs");
    const bool target = o.semantic.name == "COLOR" || o.semantic.name == "SV_TARGET";
    if (target && o.semantic.index < 4) {
      head += fmt::format("layout(location = {}) out vec4 tol_target_{};\n", o.semantic.index, o.semantic.index);
      body += fmt::format("    tol_target_{} = {};\n", o.semantic.index, ToVec4(o));
      alpha = alpha || o.semantic.index == 0;
    } else if (o.semantic.name == "DEPTH" || o.semantic.name == "SV_DEPTH") {
      body += fmt::format("    gl_FragDepth = float({}.x);\n", ToVec4(o));
    } else {
      throw Failure{fmt::format("the pixel output {}{} has no host place", o.semantic.name, o.semantic.index)};
    }
  }
  if (outputs.empty()) throw Failure{"the pixel shader writes no COLOR"};
  if (alpha) {
    // The runtime's comparison of the output's alpha with the reference,
    // both as the 8-bit values the device compares, by the comparison the
    // shader is compiled for (HostPixelGlslWithAlphaTest); compiled for
    // none, it tests nothing. Chosen when compiled, not read from the
    // block, so that a draw without the test runs none of it.
    head += fmt::format(
        "\n#ifdef {0}\nbool tol_alpha_passes(float alpha)\n{{\n"
        "    float a = floor(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);\n"
        "    float r = floor(clamp(tol_alpha_test.y, 0.0, 1.0) * 255.0 + 0.5);\n"
        "#if {0} == 0\n    return false;\n"
        "#elif {0} == 1\n    return a < r;\n"
        "#elif {0} == 2\n    return a == r;\n"
        "#elif {0} == 3\n    return a <= r;\n"
        "#elif {0} == 4\n    return a > r;\n"
        "#elif {0} == 5\n    return a != r;\n"
        "#elif {0} == 6\n    return a >= r;\n"
        "#else\n    return true;\n"
        "#endif\n}}\n#endif\n",
        kHostAlphaFunctionDefine);
    body +=
        fmt::format("#ifdef {}\n    if (!tol_alpha_passes(tol_target_0.a))\n    {{\n        discard;\n    }}\n#endif\n",
                    kHostAlphaFunctionDefine);
  }
  return head + "\n" + body + "}\n";
}

std::string ConstantBlock(HostShaderStage stage) {
  const u32 binding = stage == HostShaderStage::kVertex ? kHostVertexConstantsBinding : kHostPixelConstantsBinding;
  return fmt::format("layout(binding = {}, std140) uniform tol_{}Constants\n{{\n    vec4 {}[{}];\n}};", binding,
                     stage == HostShaderStage::kVertex ? "Vertex" : "Pixel", ConstantsName(stage),
                     kHostConstantRegisters);
}

// The flattened constants' declaration, `uniform vec4 tol_c[N];`, as the
// stage's block of all registers.
void MakeConstantBlock(std::string& glsl, HostShaderStage stage) {
  const std::string prefix = fmt::format("uniform vec4 {}[", ConstantsName(stage));
  const size_t at = glsl.find(prefix);
  if (at == std::string::npos) return;
  const size_t end = glsl.find('\n', at);
  glsl.replace(at, end - at, ConstantBlock(stage));
}

}  // namespace

GlslOfSpirv HostGlslOfSpirv(HostShaderStage stage, const std::vector<u32>& spirv, std::string_view text) {
  GlslOfSpirv out;
  try {
    spirv_cross::CompilerGLSL c(spirv);
    const spirv_cross::ShaderResources r = c.get_shader_resources();
    PlaceConstants(c, r, stage, text);
    PlaceSamplers(c, r, stage, text);
    const std::vector<Interface> inputs = TakeInterface(c, r.stage_inputs, "tol_in_");
    const std::vector<Interface> outputs = TakeInterface(c, r.stage_outputs, "tol_out_");
    const std::string main =
        stage == HostShaderStage::kVertex ? VertexMain(inputs, outputs) : PixelMain(inputs, outputs);
    spirv_cross::CompilerGLSL::Options options;
    options.version = 450;
    options.es = false;
    options.vulkan_semantics = false;
    // The host sets its clip control once to the runtime's (upper-left
    // origin, depth 0 to 1): positions pass as the text computes them.
    options.vertex.fixup_clipspace = false;
    options.vertex.flip_vert_y = false;
    c.set_common_options(options);
    std::string glsl = c.compile();
    const size_t entry = glsl.find("void main()\n");
    if (entry == std::string::npos) throw Failure{"the host code has no entry point"};
    glsl.replace(entry, 11, fmt::format("void {}()", kEntryName));
    std::string declarations;
    MakePrivate(glsl, inputs, declarations);
    MakePrivate(glsl, outputs, declarations);
    MakeConstantBlock(glsl, stage);
    glsl += "\n" + declarations + main;
    out.glsl = std::move(glsl);
  } catch (const Failure& f) {
    out.error = f.why;
  } catch (const std::exception& e) {
    out.error = fmt::format("the host code could not be written: {}", e.what());
  }
  return out;
}

std::string HostPixelGlslWithAlphaTest(std::string_view glsl, u32 function) {
  // After the version line, which must come first.
  const size_t line = glsl.starts_with("#version") ? glsl.find('\n') : std::string_view::npos;
  const size_t at = line == std::string_view::npos ? 0 : line + 1;
  return fmt::format("{}#define {} {}\n{}", glsl.substr(0, at), kHostAlphaFunctionDefine, function & 7,
                     glsl.substr(at));
}

namespace {

// Each `tol_pc[N]` of the GLSL with a literal N: where it starts, its
// length and N.
struct LiteralRead {
  size_t at = 0;
  size_t length = 0;
  u32 reg = 0;
};

std::vector<LiteralRead> LiteralReads(std::string_view glsl) {
  const std::string prefix = fmt::format("{}[", ConstantsName(HostShaderStage::kPixel));
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::vector<LiteralRead> reads;
  for (size_t at = glsl.find(prefix); at != std::string_view::npos; at = glsl.find(prefix, at + 1)) {
    if (at > 0 && word(glsl[at - 1])) continue;
    size_t end = at + prefix.size();
    u32 reg = 0;
    while (end < glsl.size() && std::isdigit(static_cast<unsigned char>(glsl[end])) != 0 &&
           reg < kHostConstantRegisters) {
      reg = reg * 10 + static_cast<u32>(glsl[end] - '0');
      ++end;
    }
    if (end == at + prefix.size() || end >= glsl.size() || glsl[end] != ']' || reg >= kHostConstantRegisters) continue;
    reads.push_back({at, end + 1 - at, reg});
  }
  return reads;
}

}  // namespace

std::vector<u32> HostPixelLiteralRegisters(std::string_view glsl) {
  std::vector<u32> registers;
  for (const LiteralRead& r : LiteralReads(glsl)) registers.push_back(r.reg);
  std::sort(registers.begin(), registers.end());
  registers.erase(std::unique(registers.begin(), registers.end()), registers.end());
  return registers;
}

std::string HostPixelGlslWithZeroRegisters(std::string_view glsl, const std::vector<u32>& zero) {
  std::string out;
  size_t from = 0;
  for (const LiteralRead& r : LiteralReads(glsl)) {
    if (std::find(zero.begin(), zero.end(), r.reg) == zero.end()) continue;
    out.append(glsl.substr(from, r.at - from));
    out.append("vec4(0.0)");
    from = r.at + r.length;
  }
  out.append(glsl.substr(from));
  return out;
}

std::string HostPixelGlslWithRegisterValues(std::string_view glsl, const std::vector<u32>& registers,
                                            const std::vector<float>& values) {
  const std::string block = ConstantBlock(HostShaderStage::kPixel);
  const size_t at = glsl.find(block);
  if (at == std::string_view::npos || registers.empty() || values.size() != 4 * registers.size()) return {};
  const u32 count = *std::max_element(registers.begin(), registers.end()) + 1;
  if (count > kHostConstantRegisters) return {};
  std::vector<std::string> entries(count, "vec4(0.0)");
  // By their bits: a decimal literal could round otherwise.
  const auto bits = [](float f) { return fmt::format("uintBitsToFloat(0x{:08X}u)", std::bit_cast<u32>(f)); };
  for (size_t i = 0; i < registers.size(); ++i) {
    const float* v = values.data() + 4 * i;
    entries[registers[i]] = fmt::format("vec4({}, {}, {}, {})", bits(v[0]), bits(v[1]), bits(v[2]), bits(v[3]));
  }
  const std::string constants = fmt::format("const vec4 {}[{}] = vec4[{}]({});", ConstantsName(HostShaderStage::kPixel),
                                            count, count, fmt::join(entries, ", "));
  std::string out(glsl);
  out.replace(at, block.size(), constants);
  return out;
}

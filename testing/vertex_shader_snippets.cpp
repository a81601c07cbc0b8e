#include "testing/vertex_shader_snippets.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "testing/shader_snippet_image.h"

namespace orv::testing {

namespace {

struct Snippet {
  tol::u32 address;
  std::string_view values;  // as ShaderSnippetImage::Format takes them
};

// Every format of the vertex generator, with the kinds of its values.
constexpr Snippet kSnippets[] = {
    // GenerateIndexedSource
    {0x820B2B44, "d"},
    {0x820B2B5C, "dd"},
    {0x820B2DC8, "dd"},
    {0x820B2B88, "dsss"},
    // features
    {0x820B3008, "d"},
    {0x820B2F60, "d"},
    {0x820B2F88, "d"},
    {0x820B2FB8, "d"},
    {0x820B2FE0, "d"},
    {0x820B31BC, "dd"},
    {0x820B3060, "dd"},
    {0x820B2F10, "d"},
    {0x820B2F38, "d"},
    {0x820B3034, "d"},
    {0x820B31E4, "dd"},
    {0x820B2E70, "d"},
    {0x820B2E98, "d"},
    {0x820B2EBC, "d"},
    {0x820B2EE8, "d"},
    {0x820B308C, ""},
    {0x820B3210, "d"},
    // list 2
    {0x820B34B0, "ddd"},
    {0x820B3574, ""},
    {0x820B34D0, ""},
    {0x820B34F0, ""},
    {0x820B3510, ""},
    {0x820B3530, ""},
    {0x820B3588, ""},
    {0x820B35A0, ""},
    {0x820B35D0, ""},
    {0x820B35B8, ""},
    {0x820B354C, ""},
    {0x820B3614, ""},
    // list 3
    {0x820B36AC, "ddd"},
    {0x820B36CC, "d"},
    {0x820B36E8, ""},
    {0x820B3704, "d"},
    {0x820B3724, ""},
    {0x820B3740, ""},
    {0x820B3760, "ddd"},
    {0x820B37C4, "dd"},
    {0x820B37E8, ""},
    {0x820B3848, "dd"},
    {0x820B3824, "d"},
    {0x820B3890, "d"},
    // list 4: opcodes with values
    {0x820B3A38, "ddxddddxdd"},
    {0x820B3AF8, "ddxddddxdd"},
    {0x820B3BC8, "dddd"},
    {0x820B3CC4, "ddxdx"},
    {0x820B3C9C, "ddxdx"},
    {0x820B3D1C, "ddxdx"},
    {0x820B3CEC, "ddxdx"},
    {0x820B3D8C, "ddxdx"},
    {0x820B3D4C, "ddxdx"},
    {0x820B3E30, "ddxdx"},
    {0x820B3DD8, "ddxdx"},
    {0x820B4A4C, "dd"},
    {0x820B4A78, "dd"},
    {0x820B61D8, "ddxdd"},
    {0x820B6358, "dxdddddd"},
    {0x820B6550, "dddd"},
    {0x820B4F28, "g"},
    // list 4: opcodes without values
    {0x820B3AD4, ""},
    {0x820B3B94, ""},
    {0x820B3DCC, ""},
    {0x820B3E74, ""},
    {0x820B3E1C, ""},
    {0x820B3E84, ""},
    {0x820B3E98, ""},
    {0x820B3EAC, ""},
    {0x820B3EC4, ""},
    {0x820B3EDC, ""},
    {0x820B3F08, ""},
    {0x820B3F30, ""},
    {0x820B3F58, ""},
    {0x820B3F7C, ""},
    {0x820B3FA0, ""},
    {0x820B40A8, ""},
    {0x820B41AC, ""},
    {0x820B41B4, ""},
    {0x820B41C4, ""},
    {0x820B41D4, ""},
    {0x820B41EC, ""},
    {0x820B4204, ""},
    {0x820B4220, ""},
    {0x820B4240, ""},
    {0x820B4298, ""},
    {0x820B42C8, ""},
    {0x820B4310, ""},
    {0x820B4358, ""},
    {0x820B43A0, ""},
    {0x820B43D4, ""},
    {0x820B43EC, ""},
    {0x820B4418, ""},
    {0x820B4460, ""},
    {0x820B4494, ""},
    {0x820B44B0, ""},
    {0x820B44FC, ""},
    {0x820B451C, ""},
    {0x820B453C, ""},
    {0x820B455C, ""},
    {0x820B457C, ""},
    {0x820B45A8, ""},
    {0x820B460C, ""},
    {0x820B4628, ""},
    {0x820B4684, ""},
    {0x820B46A0, ""},
    {0x820B4708, ""},
    {0x820B47A0, ""},
    {0x820B484C, ""},
    {0x820B4868, ""},
    {0x820B4890, ""},
    {0x820B48B4, ""},
    {0x820B48C8, ""},
    {0x820B48DC, ""},
    {0x820B4900, ""},
    {0x820B4AA0, ""},
    {0x820B4BC4, ""},
    {0x820B4BE0, ""},
    {0x820B4C44, ""},
    {0x820B4C4C, ""},
    {0x820B4C60, ""},
    {0x820B4DA8, ""},
    {0x820B4E24, ""},
    {0x820B4E44, ""},
    {0x820B4E60, ""},
    {0x820B4EDC, ""},
    {0x820B4EFC, ""},
    {0x820B57C8, ""},
    {0x820B5898, ""},
    {0x820B59AC, ""},
    {0x820B59CC, ""},
    {0x820B59F4, ""},
    {0x820B5A20, ""},
    {0x820B5B00, ""},
    {0x820B5BC4, ""},
    {0x820B5BEC, ""},
    {0x820B5C2C, ""},
    {0x820B5C48, ""},
    {0x820B5C94, ""},
    {0x820B5CAC, ""},
    {0x820B5CC8, ""},
    {0x820B5E1C, ""},
    {0x820B5E4C, ""},
    {0x820B5E84, ""},
    {0x820B5E98, ""},
    {0x820B5F04, ""},
    {0x820B5F2C, ""},
    {0x820B5F60, ""},
    {0x820B5FA4, ""},
    {0x820B5FC8, ""},
    {0x820B600C, ""},
    {0x820B6044, ""},
    {0x820B6070, ""},
    {0x820B60B4, ""},
    {0x820B60B8, ""},
    {0x820B6100, ""},
    {0x820B6128, ""},
    {0x820B6194, ""},
    {0x820B61BC, ""},
    {0x820B66B0, ""},
    {0x820B66C8, ""},
    {0x820B66E4, ""},
    {0x820B6700, ""},
    {0x820B6704, ""},
    {0x820B6728, ""},
    {0x820B6758, ""},
    {0x820B6770, ""},
    {0x820B6788, ""},
    {0x820B67A0, ""},
    {0x820B67A4, ""},
    {0x820B67C4, ""},
    {0x820B67FC, ""},
    {0x820B6814, ""},
    {0x820B6818, ""},
    {0x820B6838, ""},
};

constexpr tol::u32 kAssembly = 0x820B29B8;
constexpr VertexAssertion kAssertions[] = {kVertexFeatureAssertion, kVertexCountAssertion, kVertexList2Assertion,
                                           kVertexList3Assertion, kVertexList4Assertion};
constexpr std::u16string_view kFileText = u"vsgen";

// The room each placed address has before the next one.
const std::map<tol::u32, tol::u32>& Rooms() {
  static const std::map<tol::u32, tol::u32> rooms = [] {
    std::vector<tol::u32> starts{kAssembly};
    for (const Snippet& s : kSnippets) starts.push_back(s.address);
    for (const VertexAssertion& a : kAssertions) {
      starts.push_back(a.expression);
      starts.push_back(a.file);
    }
    std::sort(starts.begin(), starts.end());
    std::map<tol::u32, tol::u32> result;
    for (size_t i = 0; i < starts.size(); ++i) {
      result[starts[i]] = i + 1 < starts.size() ? starts[i + 1] - starts[i] : 0x1000;
    }
    return result;
  }();
  return rooms;
}

std::string ShortForm(tol::u32 address) { return fmt::format("{:03X}", address & 0xFFF); }

const Snippet* Find(tol::u32 address) {
  for (const Snippet& s : kSnippets) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

// The tag needs its values' placeholders too: two characters each.
bool Fits(const Snippet& s) {
  const size_t tag = ShaderSnippetImage::Tag(s.address).size() + (s.values.empty() ? 0 : 3 * s.values.size() - 1);
  return tag + 1 <= Rooms().at(s.address);
}

// The HLSL pack: each format a fragment that is valid where the assembly
// puts it, with the placeholders the generator fills.
std::string Kinds(std::string_view values) {
  std::string text;
  for (char kind : values) {
    text += ' ';
    text += kind == 'x' ? "%X" : kind == 'g' ? "%g" : kind == 's' ? "%s" : "%d";
  }
  return text;
}

std::string FeatureHlsl(tol::u32 address, std::string_view values) {
  const std::string tag = fmt::format("{:04X}", address & 0xFFFF);
  if (values.empty()) return "// " + tag + "\n";
  // The name carries the index value when there is one, so that the
  // features sharing a format stay distinct.
  const std::string name = values.size() == 2 ? "vs_" + tag + "_%d" : "vs_" + tag;
  std::string size;
  switch (address) {
    case 0x820B3008:
    case 0x820B2F60:
    case 0x820B2F88:
    case 0x820B2FB8:
    case 0x820B2FE0:
    case 0x820B3034:
    case 0x820B2EE8:
    case 0x820B3060:
      size = "[4]";
      break;
    case 0x820B31BC:
      size = "[2]";
      break;
    case 0x820B31E4:
      size = "[3]";
      break;
    default:
      break;
  }
  return "float4 " + name + size + " : register(c%d);\n";
}

std::string HlslOf(const Snippet& s) {
  const tol::u32 a = s.address;
  const std::string tag = fmt::format("{:04X}", a & 0xFFFF);
  if (a == 0x820B2B88) {
    return "// indexed source of %d\n%sfloat4 main(float4 p : POSITION) : POSITION {\n%s%s  return p;\n}\n";
  }
  if (a == 0x820B2B44) return "float4 ix%d;\n";
  if (a == 0x820B2B5C) return "  p.x += ix%d.x * %d;\n";
  if (a == 0x820B2DC8) return "  p.y += ix%d.y + %d;\n";
  if (a >= 0x820B2E70 && a <= 0x820B3210) return FeatureHlsl(a, s.values);
  // Structure members: the names and semantics carry three hex digits of
  // the address (the formats lie as close as 20 bytes apart).
  const std::string short_tag = ShortForm(a);
  if (a >= 0x820B34B0 && a <= 0x820B3614) {
    if (a == 0x820B34B0) return "  float%d i%d : TEXCOORD%d;\n";
    return "float4 a" + short_tag + ":A" + short_tag + ";\n";
  }
  if (a >= 0x820B36AC && a <= 0x820B3890) {
    const auto member = [&](std::string_view suffix) {
      return "float4 b" + short_tag + std::string(suffix) + ":TEXCOORD%d;\n";
    };
    switch (a) {
      case 0x820B36AC:
        return "  float%d o%d : TEXCOORD%d;\n";
      case 0x820B37C4:
        return "float4 c%d_" + short_tag + ":TEXCOORD%d;\n";
      case 0x820B3760:
        return member("a") + member("b") + member("c");
      case 0x820B3848:
        return member("a") + member("b");
      default:
        break;
    }
    if (!s.values.empty()) return member("");
    return "float4 b" + short_tag + ":B" + short_tag + ";\n";
  }
  // The body: statements of main; here comments that carry the values.
  return "  // " + tag + Kinds(s.values) + "\n";
}

constexpr std::string_view kHlslAssembly =
    "// generated vertex shader\n%s"
    "struct VS_OUTPUT {\n  float4 position : POSITION;\n%s};\n"
    "struct VS_INPUT {\n  float4 position : POSITION;\n%s};\n"
    "VS_OUTPUT main(VS_INPUT i) {\n  VS_OUTPUT o = (VS_OUTPUT)0;\n"
    "  o.position = mul(i.position, float4x4(vs_3008[0], vs_3008[1], vs_3008[2], vs_3008[3]));\n%s  return o;\n}\n";

}  // namespace

void PlaceVertexShaderHlsl(ImageBuilder& image) {
  PlaceVertexShaderSnippets(image);
  image.TextAt(kAssembly, kHlslAssembly);
  for (const Snippet& s : kSnippets) {
    std::string text = HlslOf(s);
    const tol::u32 room = Rooms().at(s.address);
    if (text.size() + 1 > room) {
      // A few characters of the body lie closer together than a comment
      // takes.
      if (!s.values.empty()) {
        throw std::logic_error(fmt::format("the vertex HLSL snippet {:08X} has no room", s.address));
      }
      text = room >= 8 ? "//" + ShortForm(s.address) + "\n" : "\n";
    }
    image.TextAt(s.address, text);
  }
}

void PlaceVertexShaderSnippets(ImageBuilder& image) {
  ShaderSnippetImage snippets(image);
  snippets.Assembly(kAssembly, 4);
  for (const Snippet& s : kSnippets) {
    if (Fits(s)) {
      snippets.Format(s.address, s.values);
    } else if (s.values.empty()) {
      snippets.Raw(s.address, ShortForm(s.address));
    } else {
      throw std::logic_error(fmt::format("the vertex snippet {:08X} has no room for its tag", s.address));
    }
  }
  for (const VertexAssertion& a : kAssertions) {
    snippets.Wide(a.expression, a.expressionText);
    snippets.Wide(a.file, kFileText);
  }
  for (tol::u32 k = 1; k <= 3; ++k) {
    static constexpr tol::u32 kTables[] = {0x82526B4C, 0x82526B64, 0x82534910};
    for (tol::u32 i = 0; i < 4; ++i) {
      if (k == 1 && i >= 2) break;
      image.WordAt(kTables[k - 1] + 4 * i, kVertexTableWordBase + 0x100 * k + i);
    }
  }
}

std::string VertexSnippet(tol::u32 address, std::initializer_list<std::string_view> values) {
  if (address == kAssembly) return ShaderSnippetImage::Tag(address, values);
  const Snippet* s = Find(address);
  if (s == nullptr) throw std::invalid_argument(fmt::format("{:08X} is no vertex snippet", address));
  return Fits(*s) ? ShaderSnippetImage::Tag(address, values) : ShortForm(address);
}

}  // namespace orv::testing

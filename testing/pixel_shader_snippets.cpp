#include "testing/pixel_shader_snippets.h"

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

// Every format of the pixel generator, with the kinds of its values.
constexpr Snippet kSnippets[] = {
    // features
    {0x820AD24C, ""},
    {0x820AD270, ""},
    {0x820AD2A0, ""},
    {0x820AD2F0, ""},
    {0x820AD33C, ""},
    {0x820AD370, ""},
    {0x820AD398, ""},
    {0x820AD3BC, ""},
    {0x820AD3E0, ""},
    {0x820AD48C, ""},
    {0x820AD4B4, ""},
    {0x820AD4DC, ""},
    {0x820AD504, ""},
    {0x820AD52C, ""},
    {0x820AD558, ""},
    {0x820AD584, ""},
    {0x820AD5B0, ""},
    {0x820AD5DC, ""},
    {0x820AD608, ""},
    {0x820AD630, ""},
    {0x820AD658, ""},
    {0x820AD680, ""},
    {0x820AD6A8, ""},
    {0x820AD6D0, ""},
    {0x820AD6F8, ""},
    {0x820AD720, ""},
    {0x820AD748, ""},
    {0x820AD770, ""},
    {0x820AD798, ""},
    {0x820AD7C0, ""},
    {0x820AD7E8, ""},
    {0x820AD818, ""},
    {0x820AD84C, ""},
    {0x820AD880, ""},
    {0x820AD9DC, ""},
    {0x820ADA00, "d"},
    {0x820ADA20, "d"},
    {0x820ADA40, "d"},
    {0x820ADA60, "d"},
    {0x820ADA80, "d"},
    {0x820ADAA0, "d"},
    {0x820ADAC0, "d"},
    {0x820ADAE0, "dd"},
    {0x820ADB50, "ddd"},
    {0x820ADBE4, "d"},
    {0x820ADC10, "dddd"},
    {0x820ADCD8, "ddd"},
    {0x820ADD7C, "dd"},
    {0x820ADDD8, "ddd"},
    // list 2
    {0x820AD220, "sdd"},
    // list 3
    {0x820AE080, ""},
    {0x820AE0A0, ""},
    {0x820AE0C0, ""},
    {0x820AE100, "d"},
    {0x820AE120, ""},
    {0x820AE138, ""},
    {0x820AE158, "d"},
    {0x820AE178, "ddd"},
    {0x820AE1DC, "d"},
    {0x820AE200, "dd"},
    {0x820AE248, "ddd"},
    {0x820AE268, "dd"},
    // list 4
    {0x820AE300, "d"},
    {0x820AE320, "d"},
    {0x820AE344, ""},
    {0x820AE360, "d"},
    {0x820AE388, "d"},
    // list 5
    {0x820ADDA4, "d"},
    {0x820ADE80, ""},
    {0x820ADEB8, ""},
    {0x820ADEEC, ""},
    {0x820ADF28, "d"},
    {0x820ADF58, ""},
    {0x820ADF88, "dd"},
    {0x820ADFB0, "dd"},
    {0x820ADFDC, "dd"},
    // body: fixed
    {0x820AE430, ""},
    {0x820AE528, ""},
    {0x820AE578, ""},
    {0x820AE650, ""},
    {0x820AE6A4, ""},
    {0x820AE6CC, ""},
    {0x820AE3F4, ""},
    {0x820AE858, ""},
    {0x820AE9F4, ""},
    {0x820AE9FC, ""},
    {0x820AEA14, ""},
    {0x820AEA34, ""},
    {0x820AEA54, ""},
    {0x820AEA94, ""},
    {0x820AEAB4, ""},
    {0x820AEAEC, ""},
    {0x820AEB0C, ""},
    {0x820AEB60, ""},
    {0x820AECC8, ""},
    {0x820AEE14, ""},
    {0x820AEEF0, ""},
    {0x820AEF58, ""},
    {0x820AFD58, ""},
    {0x820B08D8, ""},
    {0x820B0CB8, ""},
    {0x820B091C, ""},
    {0x820B08BC, ""},
    {0x820B0C0C, ""},
    {0x820AB898, ""},
    {0x820AC1E8, ""},
    {0x820B0CE0, ""},
    {0x820B1A30, ""},
    {0x820B1A68, ""},
    {0x820B1AF4, ""},
    {0x820B1B1C, ""},
    {0x820AEB34, ""},
    {0x820B07AC, ""},
    {0x820AFFE8, ""},
    {0x820AE3B4, ""},
    {0x820AEE34, ""},
    {0x820AEE70, ""},
    {0x820AF07C, ""},
    {0x820B0668, ""},
    {0x820AF09C, ""},
    {0x820AFC34, ""},
    {0x820AF0C4, ""},
    {0x820B06F8, ""},
    {0x820AF6DC, ""},
    {0x820B0738, ""},
    {0x820AFC5C, ""},
    {0x820B0050, ""},
    {0x820B081C, ""},
    {0x820B0C44, ""},
    {0x820AF0F8, ""},
    {0x820AF158, ""},
    {0x820AF1A0, ""},
    {0x820AF200, ""},
    {0x820AF248, ""},
    {0x820AF2A8, ""},
    {0x820AEFEC, ""},
    {0x820AEFD0, ""},
    {0x820AF028, ""},
    {0x820AEF9C, ""},
    {0x820B02F8, ""},
    {0x820AE4A8, ""},
    {0x820AFE60, ""},
    {0x820AE6F8, ""},
    {0x820AE748, ""},
    {0x820AE7F8, ""},
    {0x820AED00, ""},
    {0x820AEDAC, ""},
    {0x820AEDE4, ""},
    // body: parameter words and conditions
    {0x820AE474, "dd"},
    {0x820AE7BC, "ddds"},
    {0x820AE928, "ddddd"},
    {0x820AE844, "d"},
    {0x820AE904, "d"},
    {0x820AE91C, "d"},
    {0x820AE990, ""},
    {0x820AE994, "d"},
    {0x820AE9A0, "dds"},
    {0x820AA0B8, ""},
    {0x820AE9C0, "dd"},
    {0x820AF2F0, "dddddd"},
    {0x820AF438, "d"},
    {0x820AF708, "dddddddd"},
    {0x820AF910, "d"},
    {0x820AF9E8, "ddddddddddd"},
    {0x820AFC98, "d"},
    {0x820B07D8, "d"},
    {0x820B0840, "d"},
    {0x820AB328, ""},
    {0x820AB1B8, ""},
    {0x820B0934, "ds"},
    {0x820B09C4, ""},
    {0x820AE8A0, "d"},
    {0x820B0D90, "dsd"},
    {0x820B0E78, "sd"},
    {0x820B0F48, "sd"},
    {0x820B1A08, "d"},
    {0x820B1058, "d"},
    {0x820B17D0, ""},
    {0x820B1804, ""},
    {0x820B181C, ""},
    {0x820B1820, ""},
    {0x820B1848, ""},
    {0x820B1864, ""},
    {0x820B1880, ""},
    {0x820B189C, ""},
    {0x820B18A0, ""},
    {0x820B18C4, ""},
    {0x820B18F4, ""},
    {0x820B190C, ""},
    {0x820B1924, ""},
    {0x820B193C, ""},
    {0x820B1940, ""},
    {0x820B1960, ""},
    {0x820B1998, ""},
    {0x820B19B0, ""},
    {0x820B19B4, ""},
    {0x820B19E4, ""},
    {0x820B0130, "d"},
    {0x820AF500, "ddddd"},
    {0x820B20D8, ""},
    {0x820B2188, ""},
    {0x820B2200, ""},
    {0x820B22B0, ""},
    {0x820B2328, ""},
    {0x820B23D8, ""},
    {0x820B24B0, "s"},
    {0x820B1FCC, ""},
    {0x820B24F8, ""},
    {0x820B2530, ""},
    {0x820B2004, ""},
    {0x820B211C, ""},
    {0x820B2578, ""},
    {0x820B2154, ""},
    {0x820B21CC, ""},
    {0x820B25B8, ""},
    {0x820B2244, ""},
    {0x820B25F0, ""},
    {0x820B2274, ""},
    {0x820B22F4, ""},
    {0x820B236C, ""},
    {0x820B2434, ""},
    {0x820B2620, ""},
    {0x820B239C, "ss"},
    {0x820B1B5C, ""},
    {0x820B1BD8, ""},
    {0x820B1C88, ""},
    {0x820B1D00, ""},
    {0x820B1D78, ""},
    {0x820B1E60, ""},
    {0x820B1B9C, ""},
    {0x820B1C1C, ""},
    {0x820B1C5C, ""},
    {0x820B1DBC, ""},
    {0x820B1EB0, ""},
    {0x820B1F00, ""},
    {0x820B1F70, ""},
    {0x820B2040, ""},
    {0x820B2088, ""},
    {0x820B1DFC, ""},
    {0x820B1F4C, ""},
    {0x820B1CCC, ""},
    {0x820B1D44, ""},
    {0x820B1E2C, ""},
    {0x820B2678, ""},
    // body: id 69
    {0x820AFF6C, "ds"},
    {0x820B0284, ""},
    {0x820AFF94, "ds"},
    {0x820B02AC, ""},
    {0x820B0958, ""},
    {0x820B0A20, ""},
    {0x820AFFBC, ""},
    {0x820B003C, ""},
    {0x820B0A88, "sds"},
    {0x820B06AC, ""},
    {0x820B02D4, "ds"},
    {0x820B06D4, ""},
    {0x820B0AB0, ""},
    {0x820B0B20, ""},
    {0x820B0B88, ""},
    {0x820B0BD4, ""},
    {0x820B0C70, ""},
    {0x820B077C, ""},
    // operation sets
    {0x820B26D0, ""},
    {0x820B26FC, "d"},
    {0x820B2718, "sd"},
    {0x820B273C, "sds"},
    {0x820B275C, "d"},
    {0x820B2778, "d"},
    {0x820B2794, "d"},
    {0x820B27B0, "d"},
    {0x820B27CC, "d"},
    {0x820B27E8, "d"},
    {0x820B2804, ""},
    {0x820B2810, "sd"},
    {0x820B2830, "ds"},
    {0x820B28B4, "d"},
    {0x820B2924, "d"},
    {0x820B293C, "d"},
    {0x820B2954, "d"},
    {0x820B296C, "d"},
    {0x820B2984, "d"},
    {0x820B29A0, ""},
    {0x820B29A4, "d"},
    {0x820AB048, "dss"},
};

// The texts the emitters pass by their address.
constexpr tol::u32 kTexts[] = {0x820ACF48, 0x820AE6F4, 0x820AE744, 0x820B241C, 0x820B1FBC,
                               0x820B1EF4, 0x820B1EFC, 0x820B242C, 0x820B1F64};

constexpr tol::u32 kAssembly = 0x820A9EF0;
constexpr tol::u32 kNames = 0x82526A88;
constexpr tol::u32 kOperationFormats = 0x82526A2C;
constexpr tol::u32 kComponentTexts = 0x82526A74;
constexpr tol::u32 kSetWords = 0x825269FC;
constexpr tol::u32 kStageWords = 0x82534920;
constexpr PixelAssertion kAssertions[] = {kPixelCountAssertion, kPixelList3Assertion, kPixelList5Assertion,
                                          kPixelBodyAssertion, kPixelBody89Assertion};
constexpr std::u16string_view kFileText = u"psgen";

// The room each placed address has before the next one.
const std::map<tol::u32, tol::u32>& Rooms() {
  static const std::map<tol::u32, tol::u32> rooms = [] {
    std::vector<tol::u32> starts{kAssembly};
    for (const Snippet& s : kSnippets) starts.push_back(s.address);
    for (tol::u32 t : kTexts) starts.push_back(t);
    for (const PixelAssertion& a : kAssertions) {
      starts.push_back(a.expression);
      starts.push_back(a.file);
    }
    std::sort(starts.begin(), starts.end());
    std::map<tol::u32, tol::u32> result;
    for (size_t i = 0; i < starts.size(); ++i) {
      if (i + 1 < starts.size() && starts[i + 1] == starts[i]) {
        throw std::logic_error(fmt::format("the pixel snippet {:08X} is listed twice", starts[i]));
      }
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

std::string Placeholders(std::string_view values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ',';
    text += values[i] == 's' ? "%s" : "%d";
  }
  return text;
}

enum class Form { kTag, kShort, kCompact };

Form FormOf(const Snippet& s) {
  const tol::u32 room = Rooms().at(s.address);
  const size_t tag = ShaderSnippetImage::Tag(s.address).size() + (s.values.empty() ? 0 : 3 * s.values.size() - 1);
  if (tag + 1 <= room) return Form::kTag;
  if (s.values.empty()) return Form::kShort;
  if (4 + Placeholders(s.values).size() + 1 <= room) return Form::kCompact;
  throw std::logic_error(fmt::format("the pixel snippet {:08X} has no room for its values", s.address));
}

std::string Joined(std::initializer_list<std::string_view> values) {
  std::string text;
  bool first = true;
  for (std::string_view v : values) {
    if (!first) text += ',';
    text += v;
    first = false;
  }
  return text;
}

// The HLSL pack. The value list of 46 and the operation and slot texts
// are pieces of one comment line: they carry no line end.
bool IsPiece(tol::u32 address) {
  return address == 0x820AE990 || address == 0x820AE994 || (address >= 0x820B26D0 && address <= 0x820B29A4);
}

bool IsConstant(tol::u32 address) {
  return address == 0x820ADD7C || address == 0x820AD220 || (address >= 0x820ADA00 && address <= 0x820ADAC0);
}

std::string Values(std::string_view values) {
  std::string text;
  for (char kind : values) text += kind == 's' ? " %s" : " %d";
  return text;
}

std::string HlslOf(const Snippet& s) {
  const std::string tag = fmt::format("{:04X}", s.address & 0xFFFF);
  const tol::u32 room = Rooms().at(s.address);
  if (IsConstant(s.address)) {
    std::string text = s.address == 0x820ADD7C   ? "float4 ps_stage%d : register(c%d);\n"
                       : s.address == 0x820AD220 ? "float4 %s_%d : register(c%d);\n"
                                                 : "float4 p" + tag + ":register(c%d);\n";
    if (text.size() + 1 > room) throw std::logic_error(fmt::format("the pixel constant {:08X} has no room", s.address));
    return text;
  }
  if (IsPiece(s.address)) {
    std::string text = " " + ShortForm(s.address) + Values(s.values);
    if (text.size() + 1 > room) text = s.values.empty() ? "," : Values(s.values);
    return text;
  }
  std::string text = "// " + tag + Values(s.values) + "\n";
  if (text.size() + 1 > room) {
    if (!s.values.empty()) throw std::logic_error(fmt::format("the pixel HLSL snippet {:08X} has no room", s.address));
    text = room >= 7 ? "//" + ShortForm(s.address) + "\n" : "\n";
  }
  return text;
}

constexpr std::string_view kHlslAssembly =
    "// generated pixel shader\nfloat4 ps_base : register(c255);\n%s%s"
    "struct PS_INPUT {\n  float4 colour : COLOR0;\n%s};\n%s"
    "struct PS_OUTPUT {\n  float4 colour : COLOR0;\n%s};\n"
    "PS_OUTPUT main(PS_INPUT i) {\n  PS_OUTPUT o = (PS_OUTPUT)0;\n  o.colour = i.colour * ps_base;\n%s  return o;\n}\n";

}  // namespace

void PlacePixelShaderHlsl(ImageBuilder& image) {
  PlacePixelShaderSnippets(image);
  image.TextAt(kAssembly, kHlslAssembly);
  for (const Snippet& s : kSnippets) image.TextAt(s.address, HlslOf(s));
  for (tol::u32 k = 0; k < 16; ++k) image.WordAt(kOperationFormats + 4 * k, image.Text(fmt::format(" op{}", k)));
}

void PlacePixelShaderSnippets(ImageBuilder& image) {
  ShaderSnippetImage snippets(image);
  snippets.Assembly(kAssembly, 6);
  for (const Snippet& s : kSnippets) {
    switch (FormOf(s)) {
      case Form::kTag:
        snippets.Format(s.address, s.values);
        break;
      case Form::kShort:
        snippets.Raw(s.address, ShortForm(s.address));
        break;
      case Form::kCompact:
        snippets.Raw(s.address, ShortForm(s.address) + ":" + Placeholders(s.values));
        break;
    }
  }
  for (tol::u32 t : kTexts) image.TextAt(t, PixelText(t));
  for (const PixelAssertion& a : kAssertions) {
    snippets.Wide(a.expression, a.expressionText);
    snippets.Wide(a.file, kFileText);
  }
  for (tol::u32 i = 0; i < 6; ++i) image.TextAt(kNames + 32 * i, PixelName(i));
  for (tol::u32 k = 0; k < 16; ++k) image.WordAt(kOperationFormats + 4 * k, image.Text(PixelOperationFormat(k)));
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(kComponentTexts + 4 * i, image.Text(PixelComponentText(i)));
  for (tol::u32 w = 0; w < 6; ++w) image.WordAt(kSetWords + 4 * w, kPixelSetWordBase + w);
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(kStageWords + 4 * i, kPixelStageWordBase + i);
}

std::string PixelSnippet(tol::u32 address, std::initializer_list<std::string_view> values) {
  if (address == kAssembly) return ShaderSnippetImage::Tag(address, values);
  const Snippet* s = Find(address);
  if (s == nullptr) throw std::invalid_argument(fmt::format("{:08X} is no pixel snippet", address));
  switch (FormOf(*s)) {
    case Form::kTag:
      return ShaderSnippetImage::Tag(address, values);
    case Form::kShort:
      return ShortForm(address);
    case Form::kCompact:
      return ShortForm(address) + ":" + Joined(values);
  }
  return {};
}

std::string PixelText(tol::u32 address) { return ShortForm(address); }
std::string PixelName(tol::u32 index) { return fmt::format("name{}", index); }
std::string PixelOperationFormat(tol::u32 k) { return fmt::format("\u00ABop{}\u00BB", k); }
std::string PixelComponentText(tol::u32 i) { return fmt::format("c{}", i); }

std::string PixelReportLine(const PixelAssertion& a, tol::u32 line) {
  std::string expression(a.expressionText.begin(), a.expressionText.end());
  return fmt::format("(service trap) Assertion failed: {}, file psgen, line {}", expression, line);
}

}  // namespace orv::testing

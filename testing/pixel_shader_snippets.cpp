/*
 * Fills a test image with the pixel generator's formats, texts and tables, and computes the text
 * that each placed format should give. Placing and expecting both ask FormOf, so a format is
 * stored in the same form that PixelSnippet answers for.
 */
#include "testing/pixel_shader_snippets.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "port/game/system/startup/shader_snippet_pack.h"
#include "testing/shader_snippet_image.h"

namespace orv::testing {

namespace {

using shader_snippets::ShortForm;
using shader_snippets::Snippet;

constexpr tol::u32 kAssembly = shader_snippets::kPixelAssembly;
constexpr tol::u32 kNames = shader_snippets::kPixelNames;
constexpr tol::u32 kOperationFormats = shader_snippets::kPixelOperationFormats;
constexpr tol::u32 kComponentTexts = shader_snippets::kPixelComponentTexts;
constexpr tol::u32 kSetWords = 0x825269FC;
constexpr tol::u32 kStageWords = 0x82534920;
constexpr PixelAssertion kAssertions[] = {kPixelCountAssertion, kPixelList3Assertion, kPixelList5Assertion,
                                          kPixelBodyAssertion, kPixelBody89Assertion};
// All five assertions share this file text; PixelReportLine spells it out again, so the two must
// change together.
constexpr std::u16string_view kFileText = u"psgen";

// A linear search that gives null for an unlisted address.
const Snippet* Find(tol::u32 address) {
  for (const Snippet& s : shader_snippets::PixelSnippets()) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

// One letter per value: 's' becomes %s and anything else %d, so "sd" gives "%s,%d".
std::string Placeholders(std::string_view values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) text += ',';
    text += values[i] == 's' ? "%s" : "%d";
  }
  return text;
}

// The full tag, the short form alone, or the short form with a colon and the values.
enum class Form { kTag, kShort, kCompact };

Form FormOf(const Snippet& s) {
  const tol::u32 room = shader_snippets::PixelRoom(s.address);
  // n placeholders of two characters with commas between them take 3n - 1 characters, so two
  // values add 5.
  const size_t tag = ShaderSnippetImage::Tag(s.address).size() + (s.values.empty() ? 0 : 3 * s.values.size() - 1);
  if (tag + 1 <= room) return Form::kTag;
  if (s.values.empty()) return Form::kShort;
  // The 4 is the three digits and the colon. With values "sd" the format needs 4 + 5 + 1 = 10
  // bytes of room.
  if (4 + Placeholders(s.values).size() + 1 <= room) return Form::kCompact;
  throw std::logic_error(fmt::format("the pixel snippet {:08X} has no room for its values", s.address));
}

// Uses the same commas as Placeholders, so "1" and "x" give "1,x", just what "%d,%s" prints for
// them.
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

}  // namespace

void PlacePixelShaderHlsl(ImageBuilder& image) {
  // The tagged data must go in first: the pack then writes over its formats, while what the pack
  // does not touch stays. In the other order the tags would replace the HLSL.
  PlacePixelShaderSnippets(image);
  const shader_snippets::Pack pack = shader_snippets::PixelHlsl(image.Reserve(shader_snippets::kPixelHlslDataSize));
  for (const shader_snippets::PackText& t : pack.texts) image.TextAt(t.address, t.text);
  for (const shader_snippets::PackWord& w : pack.words) image.WordAt(w.address, w.value);
}

void PlacePixelShaderSnippets(ImageBuilder& image) {
  ShaderSnippetImage snippets(image);
  snippets.Assembly(kAssembly, 6);
  for (const Snippet& s : shader_snippets::PixelSnippets()) {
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
  for (tol::u32 t : shader_snippets::PixelPassedTexts()) image.TextAt(t, PixelText(t));
  for (const PixelAssertion& a : kAssertions) {
    // Both addresses are looked up before either wide text is written, so an address outside the
    // pack's list stops the set-up.
    const auto listed = shader_snippets::PixelAssertionTexts();
    if (std::find(listed.begin(), listed.end(), a.expression) == listed.end() ||
        std::find(listed.begin(), listed.end(), a.file) == listed.end()) {
      throw std::logic_error("a pixel assertion text lies where the pack leaves it no room");
    }
    snippets.Wide(a.expression, a.expressionText);
    snippets.Wide(a.file, kFileText);
  }
  // The name table holds the texts themselves in steps of 32 bytes, so name 2 lies at kNames + 64.
  // The operation and component tables hold the addresses of texts placed elsewhere.
  for (tol::u32 i = 0; i < 6; ++i) image.TextAt(kNames + 32 * i, PixelName(i));
  for (tol::u32 k = 0; k < 16; ++k) image.WordAt(kOperationFormats + 4 * k, image.Text(PixelOperationFormat(k)));
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(kComponentTexts + 4 * i, image.Text(PixelComponentText(i)));
  for (tol::u32 w = 0; w < 6; ++w) image.WordAt(kSetWords + 4 * w, kPixelSetWordBase + w);
  for (tol::u32 i = 0; i < 4; ++i) image.WordAt(kStageWords + 4 * i, kPixelStageWordBase + i);
}

std::string PixelSnippet(tol::u32 address, std::initializer_list<std::string_view> values) {
  // Answered before the look-up, as the assembly format is placed apart from the listed snippets.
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

std::string PixelText(tol::u32 address) { return shader_snippets::PixelPassedText(address); }
std::string PixelName(tol::u32 index) { return shader_snippets::PixelName(index); }
std::string PixelOperationFormat(tol::u32 k) { return fmt::format("\u00ABop{}\u00BB", k); }
std::string PixelComponentText(tol::u32 i) { return shader_snippets::PixelComponentText(i); }

std::string PixelReportLine(const PixelAssertion& a, tol::u32 line) {
  // Narrows each UTF-16 unit to one char, which keeps the text only while the assertion texts are
  // ASCII.
  std::string expression(a.expressionText.begin(), a.expressionText.end());
  return fmt::format("(service trap) Assertion failed: {}, file psgen, line {}", expression, line);
}

}  // namespace orv::testing

/*
 * Places the vertex snippets in a guest image and gives the text a test should expect from each.
 * Placement and VertexSnippet decide through the same Fits check, so the expected text follows the
 * form that was written. The HLSL variant runs the plain placement first and then lays its own
 * texts over it.
 */
#include "testing/vertex_shader_snippets.h"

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

constexpr tol::u32 kAssembly = shader_snippets::kVertexAssembly;
constexpr VertexAssertion kAssertions[] = {kVertexFeatureAssertion, kVertexCountAssertion, kVertexList2Assertion,
                                           kVertexList3Assertion, kVertexList4Assertion};
constexpr std::u16string_view kFileText = u"vsgen";

const Snippet* Find(tol::u32 address) {
  for (const Snippet& s : shader_snippets::VertexSnippets()) {
    if (s.address == address) return &s;
  }
  return nullptr;
}

// The tag needs its values' placeholders too: two characters each.
bool Fits(const Snippet& s) {
  // Three values add 3 * 3 - 1 = 8 characters: three placeholders and the two separators between
  // them. The comparison below adds one more for the terminator.
  const size_t tag = ShaderSnippetImage::Tag(s.address).size() + (s.values.empty() ? 0 : 3 * s.values.size() - 1);
  return tag + 1 <= shader_snippets::VertexRoom(s.address);
}

}  // namespace

void PlaceVertexShaderHlsl(ImageBuilder& image) {
  PlaceVertexShaderSnippets(image);
  for (const shader_snippets::PackText& t : shader_snippets::VertexHlsl()) image.TextAt(t.address, t.text);
}

void PlaceVertexShaderSnippets(ImageBuilder& image) {
  ShaderSnippetImage snippets(image);
  snippets.Assembly(kAssembly, 4);
  for (const Snippet& s : shader_snippets::VertexSnippets()) {
    if (Fits(s)) {
      snippets.Format(s.address, s.values);
    } else if (s.values.empty()) {
      snippets.Raw(s.address, ShortForm(s.address));
    } else {
      // The short form has nowhere to show values, so a snippet that takes some cannot fall back
      // to it.
      throw std::logic_error(fmt::format("the vertex snippet {:08X} has no room for its tag", s.address));
    }
  }
  for (const VertexAssertion& a : kAssertions) {
    const auto listed = shader_snippets::VertexAssertionTexts();
    // Both addresses must be ones the pack lists, or the wide texts could overwrite something
    // else.
    if (std::find(listed.begin(), listed.end(), a.expression) == listed.end() ||
        std::find(listed.begin(), listed.end(), a.file) == listed.end()) {
      throw std::logic_error("a vertex assertion text lies where the pack leaves it no room");
    }
    snippets.Wide(a.expression, a.expressionText);
    snippets.Wide(a.file, kFileText);
  }
  for (tol::u32 k = 1; k <= 3; ++k) {
    static constexpr tol::u32 kTables[] = {0x82526B4C, 0x82526B64, 0x82534910};
    for (tol::u32 i = 0; i < 4; ++i) {
      // Table 1 has two words, the others four. Word 3 of table 2 lies at 0x82526B70 and reads
      // 0x7203.
      if (k == 1 && i >= 2) break;
      image.WordAt(kTables[k - 1] + 4 * i, kVertexTableWordBase + 0x100 * k + i);
    }
  }
}

std::string VertexSnippet(tol::u32 address, std::initializer_list<std::string_view> values) {
  // Answered before the lookup because the assembly format is placed by its own call, not from the
  // snippet list.
  if (address == kAssembly) return ShaderSnippetImage::Tag(address, values);
  const Snippet* s = Find(address);
  if (s == nullptr) throw std::invalid_argument(fmt::format("{:08X} is no vertex snippet", address));
  return Fits(*s) ? ShaderSnippetImage::Tag(address, values) : ShortForm(address);
}

}  // namespace orv::testing

#pragma once

// The vertex generator's image data for tests, in the tagged snippet form
// (shader_snippet_image.h): every format it appends, its assembly formats,
// its wide assertion texts and the three value tables of its body program.
// Where the image leaves a format less room than its tag takes (formats of
// a few characters lie 4 to 12 bytes apart), the format is the last three
// hex digits of its address instead; such formats take no values.

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

// The value tables' words: table k (1..3) word i reads 0x7000 + 0x100·k + i.
inline constexpr tol::u32 kVertexTableWordBase = 0x7000;

void PlaceVertexShaderSnippets(ImageBuilder& image);
// The same addresses holding the HLSL snippet pack instead: every format a
// fragment that is valid HLSL where the assembly places it (constants
// declared with register(c%d) at their running total, input and output
// structure members, comment lines in the body that carry the values),
// the assembly formats complete vertex programs with an entry point
// `main`. The assertion texts and value tables are those above.
void PlaceVertexShaderHlsl(ImageBuilder& image);

// The text the placed format at `address` gives for these values.
std::string VertexSnippet(tol::u32 address, std::initializer_list<std::string_view> values = {});

// The texts of the vertex generator's assertion reports.
struct VertexAssertion {
  tol::u32 expression;
  tol::u32 file;
  std::u16string_view expressionText;
};
inline constexpr VertexAssertion kVertexFeatureAssertion{0x820B32EC, 0x820B3470, u"feature id"};
inline constexpr VertexAssertion kVertexCountAssertion{0x820B2E3C, 0x820B2DFC, u"register count"};
inline constexpr VertexAssertion kVertexList2Assertion{0x820B3670, 0x820B3630, u"list 2 entry"};
inline constexpr VertexAssertion kVertexList3Assertion{0x820B38F8, 0x820B38B8, u"list 3 entry"};
inline constexpr VertexAssertion kVertexList4Assertion{0x820B6890, 0x820B6850, u"list 4 entry"};

}  // namespace orv::testing

#pragma once

// The pixel generator's image data for tests, in the tagged snippet form
// (shader_snippet_image.h): every format it appends, its assembly format,
// its wide assertion texts, the name table, the operation formats and the
// three value tables. Where the image leaves a format less room than its
// tag takes, the format is the last three hex digits of its address
// followed by its values («994:%d» without the marks), or the three digits
// alone when it takes none. The texts it passes by address read as the
// last three hex digits of their address.

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

// Name table entry i (0..5) reads «name<i>»; operation format k (0..15)
// «op<k>»; T2 word w is 0x7200 + w, T4 word i 0x7400 + i; T3 text i reads
// «c<i>».
inline constexpr tol::u32 kPixelSetWordBase = 0x7200;
inline constexpr tol::u32 kPixelStageWordBase = 0x7400;

void PlacePixelShaderSnippets(ImageBuilder& image);
// The same addresses holding the HLSL snippet pack instead: the stage,
// binding and seven-register constants declared with register(c%d) at the
// registers the generator passes, every other format a comment line that
// carries its values (the value list, operation and slot pieces without
// a line end, as they go into one line), and the assembly a complete pixel
// program with an entry point `main` that reads its own constant ps_base at
// register(c255). The assertion texts, names and value
// tables are those above.
void PlacePixelShaderHlsl(ImageBuilder& image);

// The text the placed format at `address` gives for these values.
std::string PixelSnippet(tol::u32 address, std::initializer_list<std::string_view> values = {});
// The text a placed text address reads as.
std::string PixelText(tol::u32 address);
std::string PixelName(tol::u32 index);
std::string PixelOperationFormat(tol::u32 k);
std::string PixelComponentText(tol::u32 i);

// The assertion reports of the pixel generator, as the trap logs them.
struct PixelAssertion {
  tol::u32 expression;
  tol::u32 file;
  std::u16string_view expressionText;
};
inline constexpr PixelAssertion kPixelCountAssertion{0x820A9E9C, 0x820A9E60, u"pixel count"};
inline constexpr PixelAssertion kPixelList3Assertion{0x820AE2C8, 0x820AE28C, u"list 3 entry"};
inline constexpr PixelAssertion kPixelList5Assertion{0x820AE048, 0x820AE00C, u"list 5 entry"};
inline constexpr PixelAssertion kPixelBodyAssertion{0x820B2698, 0x820B2474, u"body entry"};
inline constexpr PixelAssertion kPixelBody89Assertion{0x820B0C64, 0x820B09E4, u"id89"};
std::string PixelReportLine(const PixelAssertion& a, tol::u32 line);

}  // namespace orv::testing

#pragma once

// The image data of the four further generators (running-register and
// fixed-register vertex, dual-mode and packed-constant pixel) for tests,
// in the tagged snippet form (shader_snippet_image.h): every format they
// append, their assembly and header formats, their wide assertion texts
// and their value tables. Where the image leaves a format less room than
// its tag takes, the format is the last three hex digits of its address,
// followed by its values («894:%d») when it takes any. The assembly
// formats read «A:[%s][%s]…», one placeholder per value.

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

// The body tables of the vertex pair: word w of the fixed-register T1..T2
// run (0x825268A4, 6 words) reads 0x7500 + w, of the running-register run
// (0x825268C4) 0x7600 + w.
inline constexpr tol::u32 kFixedVertexTableBase = 0x7500;
inline constexpr tol::u32 kRunningVertexTableBase = 0x7600;

// The dual-mode tables: T2 word w reads 0x7800 + w, T4 word i 0x7900 + i;
// operation format k (0..14) «op<k>», T3 text i «c<i>»; the texts passed
// by address read as the last three hex digits of their address.
inline constexpr tol::u32 kDualModeSetWordBase = 0x7800;
inline constexpr tol::u32 kDualModeStageWordBase = 0x7900;

// The packed-constant tables: T2 word w reads 0x7A00 + w, T4 word i (0..3)
// 0x7B00 + i; its format table and T3 read as the dual-mode ones.
inline constexpr tol::u32 kPackedSetWordBase = 0x7A00;
inline constexpr tol::u32 kPackedStageWordBase = 0x7B00;

void PlaceExtraShaderSnippets(ImageBuilder& image);
// The same with the packed-constant generator's formats as an HLSL pack:
// list 1's declarations constants at register(c%d) (arrays for the rows
// that take a range), the pieces of one line (id 46's value list, the
// operation-set texts) without a line end, every other format a comment
// line with its values, the assembly a pixel program with an entry point
// `main` that reads its own constant ps_base at register(c255).
void PlacePackedConstantPixelHlsl(ImageBuilder& image);

// The text the placed format at `address` gives for these values.
std::string ExtraSnippet(tol::u32 address, std::initializer_list<std::string_view> values = {});
std::string ExtraText(tol::u32 address);
std::string ExtraOperationFormat(tol::u32 k);
std::string ExtraComponentText(tol::u32 i);

// An assertion report of these generators, as the trap logs it.
struct ExtraAssertion {
  tol::u32 expression;
  tol::u32 file;
  tol::u32 line;
};
std::string ExtraReportLine(const ExtraAssertion& a);

inline constexpr ExtraAssertion kRunningSectionAssertion{0x8209D2E0, 0x8209D2A0, 300};
inline constexpr ExtraAssertion kRunningCountAssertion{0x8209CD34, 0x8209CEEC, 195};
inline constexpr ExtraAssertion kRunningList2Assertion14{0x8209D43C, 0x8209D484, 377};
inline constexpr ExtraAssertion kRunningList2Assertion{0x8209D504, 0x8209D4C4, 381};
inline constexpr ExtraAssertion kRunningList3Assertion{0x8209D6E0, 0x8209D6A0, 472};
inline constexpr ExtraAssertion kRunningBodyAssertion{0x8209EBD4, 0x8209EB94, 951};
inline constexpr ExtraAssertion kFixedSectionAssertion{0x8209BB4C, 0x8209BB0C, 295};
inline constexpr ExtraAssertion kFixedList2Assertion14{0x8209BD34, 0x8209BCF4, 382};
inline constexpr ExtraAssertion kFixedList2Assertion{0x8209BD78, 0x8209BD38, 387};

}  // namespace orv::testing

#pragma once

// Mathematics routines of the compiler's run time, as the game calls them.

namespace crt {

double cos(double x);
double sin(double x);
double pow(double x, double y);
// The base-10 logarithm (guest 0x821201B0).
double log10(double x);
double ceil(double x);
// The run time's tangent helper, which the game's tangent calls reach.
double CrtMathHelperB(double x);

}  // namespace crt

// Test hook, off unless a test arms it: a stand-in that `crt::cos` and
// `crt::sin` call in place of the run time's own, so a test can count the
// trigonometry a caller does. Null (the default) restores the real ones.
namespace crt_math_testing {
using MathFunction = double (*)(double);
void ReplaceCos(MathFunction stand_in);
void ReplaceSin(MathFunction stand_in);
}  // namespace crt_math_testing

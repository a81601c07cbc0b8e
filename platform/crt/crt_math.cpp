#include "platform/crt/crt_math.h"

#include <cmath>

namespace {

crt_math_testing::MathFunction g_cos_stand_in = nullptr;
crt_math_testing::MathFunction g_sin_stand_in = nullptr;

}  // namespace

namespace crt {

double cos(double x) { return g_cos_stand_in != nullptr ? g_cos_stand_in(x) : std::cos(x); }
double sin(double x) { return g_sin_stand_in != nullptr ? g_sin_stand_in(x) : std::sin(x); }
double pow(double x, double y) { return std::pow(x, y); }
double log10(double x) { return std::log10(x); }
double ceil(double x) { return std::ceil(x); }
double CrtMathHelperB(double x) { return std::tan(x); }

}  // namespace crt

namespace crt_math_testing {

// The pointer is a plain global: it affects every caller and stays set until replaced, so a test
// should pass null when done.
void ReplaceCos(MathFunction stand_in) { g_cos_stand_in = stand_in; }
void ReplaceSin(MathFunction stand_in) { g_sin_stand_in = stand_in; }

}  // namespace crt_math_testing

#include "platform/crt/crt_math.h"

#include <cmath>

namespace crt {

double cos(double x) { return std::cos(x); }
double sin(double x) { return std::sin(x); }

}  // namespace crt

#pragma once

// Mathematics routines of the compiler's run time, as the game calls them.

namespace crt {

double cos(double x);
double sin(double x);

}  // namespace crt

#include "port/game/core/maths/float_routines.h"

#include <cmath>

f32 WrapByPeriod(f32 value) { return WrapByPeriodWith(value, kWrapPeriod, kWrapLowerBound); }

// The game looped for ever on a value that a step leaves unchanged (not a
// number, an infinity, or a value so large that the period vanishes in its
// rounding); such a value is answered as it stands.
f32 WrapByPeriodWith(f32 value, f32 period, f32 lower_bound) {
  while (!(value < period)) {
    f32 next = value - period;
    if (next == value || std::isnan(next)) {
      return value;
    }
    value = next;
  }
  while (value < lower_bound) {
    f32 next = value + period;
    if (next == value) {
      return value;
    }
    value = next;
  }
  return value;
}

// guest 0x82147768
void SnapVectorToWindow(u32 source, u32 destination) {
  SnapVectorToWindowWith(source, destination, kSnapWindowLow, kSnapWindowHigh, kSnapValue);
}
GUEST_FUNCTION(0x82147768, SnapVectorToWindow);

void SnapVectorToWindowWith(u32 source, u32 destination, f32 low, f32 high, f32 snap) {
  for (u32 k = 0; k < 3; ++k) {
    f32 v = Load<f32>(source + k * 4);
    if (v > low && v < high) {
      v = snap;
    }
    Store<f32>(destination + k * 4, v);
  }
}

void Vector2Lerp(u32 destination, u32 a, u32 b, f32 t) {
  for (u32 k = 0; k < 2; ++k) {
    f32 from = Load<f32>(a + k * 4);
    f32 difference = Load<f32>(b + k * 4) - from;
    f32 step = t * difference;
    Store<f32>(destination + k * 4, from + step);
  }
}

f32 SquareRoot(f32 x) { return std::sqrt(x); }

f32 AngleOfVector2(f32 y, f32 x) { return std::atan2(y, x); }

void MatrixPair::RescaleFirst(u32 pair_address, f32 factor) {
  MatrixPair& pair = *Translate<MatrixPair>(pair_address);
  for (int k = 0; k < 16; ++k) {
    pair.first[k] = (k == 7 || k == 10) ? f32{pair.second[k]} : pair.second[k] * factor;
  }
}

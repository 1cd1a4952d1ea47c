// Linear interpolation between two order statistics as numpy's quantiles do
// it, kept finite for finite values of any size.
#pragma once

#include <cmath>

namespace orvane::core {

// numpy's _lerp: a + (b-a)*t below t = 0.5, b - (b-a)*(1-t) from 0.5 on.
// Where b - a overflows (two finite values of opposite sign, each above
// half the double range), numpy gives an infinity or NaN; the step is then
// taken in halves, each within range, so the result stays between a and b.
inline double np_lerp(double a, double b, double t) {
  const double d = b - a;
  if (std::isinf(d) && std::isfinite(a) && std::isfinite(b)) {
    const double half = b * 0.5 - a * 0.5;
    return t >= 0.5 ? (b - half * (1.0 - t)) - half * (1.0 - t) : (a + half * t) + half * t;
  }
  return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

}  // namespace orvane::core

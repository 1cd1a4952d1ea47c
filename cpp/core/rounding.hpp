// Rounding to a number of decimals exactly as numpy's np.round does it:
// scale by 10**d, round half to even (rint), unscale. This is not Python's
// correctly rounded round(); the two differ on some values, and the binning
// edges must match what numpy gives. One exception: where the scaled value
// leaves the double range (|x| * 10**d above 1.8e308, so x above about
// 1.8e303 at 5 decimals), numpy's answer is an infinity; such an x has no
// digits at that place to round away, so it is kept as it is. Finite values
// of any size stay finite and keep their order.
#pragma once

#include <cmath>
#include <cstddef>

namespace orvane::core {

// rint in the default rounding mode (half to even) without a libm call:
// adding and removing 2**52 leaves no fraction bits. Values from 2**52 up are
// whole already; NaN and infinities pass through.
inline double rint_even(double x) {
  constexpr double kTwo52 = 4503599627370496.0;
  const double a = std::fabs(x);
  if (!(a < kTwo52)) return x;
  const double t = a + kTwo52;  // IEEE order is kept: no fast-math here
  return std::copysign(t - kTwo52, x);
}

// numpy's power of ten: exact for the table, repeated multiplication beyond.
inline double np_power_of_ten(int n) {
  static const double kP10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (n < 9) return kP10[n];
  double r = 1e9;
  while (n-- > 9) r *= 10.0;
  return r;
}

// x rounded at the place 1/f (f = 10**d, d >= 0): scale, rint, unscale; x
// itself where the scaled value overflows (an infinite x stays infinite).
inline double round_scaled_up(double x, double f) {
  const double y = x * f;
  return std::isinf(y) ? x : rint_even(y) / f;
}

// x rounded at the place f (f = 10**-d, d < 0); x itself where the rounded
// value would leave the double range.
inline double round_scaled_down(double x, double f) {
  const double r = rint_even(x / f) * f;
  return std::isinf(r) ? x : r;
}

// np.round(x, decimals) for one float64 (finite values stay finite).
inline double np_round(double x, int decimals) {
  if (decimals >= 0) return round_scaled_up(x, np_power_of_ten(decimals));
  return round_scaled_down(x, np_power_of_ten(-decimals));
}

inline void np_round_inplace(double* v, std::size_t n, int decimals) {
  if (decimals >= 0) {
    const double f = np_power_of_ten(decimals);
    for (std::size_t i = 0; i < n; ++i) v[i] = round_scaled_up(v[i], f);
  } else {
    const double f = np_power_of_ten(-decimals);
    for (std::size_t i = 0; i < n; ++i) v[i] = round_scaled_down(v[i], f);
  }
}

}  // namespace orvane::core

// Rounding to a number of decimals exactly as numpy's np.round does it:
// scale by 10**d, round half to even (rint), unscale. This is not Python's
// correctly rounded round(); the two differ on some values, and the binning
// edges must match what numpy gives.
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

// np.round(x, decimals) for one float64.
inline double np_round(double x, int decimals) {
  if (decimals >= 0) {
    const double f = np_power_of_ten(decimals);
    return rint_even(x * f) / f;
  }
  const double f = np_power_of_ten(-decimals);
  return rint_even(x / f) * f;
}

inline void np_round_inplace(double* v, std::size_t n, int decimals) {
  if (decimals >= 0) {
    const double f = np_power_of_ten(decimals);
    for (std::size_t i = 0; i < n; ++i) v[i] = rint_even(v[i] * f) / f;
  } else {
    const double f = np_power_of_ten(-decimals);
    for (std::size_t i = 0; i < n; ++i) v[i] = rint_even(v[i] / f) * f;
  }
}

}  // namespace orvane::core

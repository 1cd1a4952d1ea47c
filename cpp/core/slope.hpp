// Least-squares slope of a column against its row positions 0..n-1.
//
// Sums follow numpy's pairwise summation (the order np.add.reduce uses on a
// contiguous float64 array), so the slope of a float64 column is bit for bit
// what the numpy expression
//   sum((x - mean(x)) * (y - mean(y))) / sum((x - mean(x)) ** 2)
// gives, without materialising the intermediate arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pairwise_sum.hpp"

namespace orvane::core {

// Slope of y[0..n-1] against 0..n-1. A NaN anywhere gives NaN; fewer than two
// rows give NaN (0/0, and the means of no rows are NaN); never throws.
inline double slope_least_squares(const double* y, std::size_t n) {
  const double nd = static_cast<double>(n);
  // mean(arange(n)): the integer sum is exact in a double well beyond 10^7 rows.
  const double x_sum = n == 0 ? 0.0 : static_cast<double>(std::uint64_t{n} * (n - 1) / 2);
  const double x_mean = x_sum / nd;
  const double y_mean = numpy_sum([y](std::size_t i) { return y[i]; }, n) / nd;
  const double num = numpy_sum(
      [&](std::size_t i) { return (static_cast<double>(i) - x_mean) * (y[i] - y_mean); }, n);
  const double den = numpy_sum(
      [&](std::size_t i) {
        const double d = static_cast<double>(i) - x_mean;
        return d * d;
      },
      n);
  return num / den;
}

}  // namespace orvane::core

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

namespace orvane::core {

// numpy's block size for pairwise summation.
inline constexpr std::size_t kPairwiseBlock = 128;

// Sum of term(begin) .. term(begin + n - 1) in numpy's pairwise order: fewer
// than 8 terms summed in a row (from -0.0); up to 128 terms with 8 running
// sums combined as ((r0+r1)+(r2+r3))+((r4+r5)+(r6+r7)) plus the tail; larger
// blocks split at half rounded down to a multiple of 8.
template <class Term>
double pairwise_sum(const Term& term, std::size_t begin, std::size_t n) {
  if (n < 8) {
    double res = -0.0;
    for (std::size_t i = 0; i < n; ++i) res += term(begin + i);
    return res;
  }
  if (n <= kPairwiseBlock) {
    double r[8];
    for (std::size_t j = 0; j < 8; ++j) r[j] = term(begin + j);
    std::size_t i = 8;
    for (; i < n - (n % 8); i += 8) {
      for (std::size_t j = 0; j < 8; ++j) r[j] += term(begin + i + j);
    }
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += term(begin + i);
    return res;
  }
  std::size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_sum(term, begin, n2) + pairwise_sum(term, begin + n2, n - n2);
}

// np.add.reduce of n terms: the reduction starts from 0.0.
template <class Term>
double numpy_sum(const Term& term, std::size_t n) {
  return 0.0 + pairwise_sum(term, 0, n);
}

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

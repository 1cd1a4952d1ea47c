// numpy's pairwise summation, the order np.add.reduce adds a contiguous
// float64 array in, so sums agree with numpy's to the last bit.
#pragma once

#include <cstddef>
#include <vector>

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

// The pairwise sum of a[0] .. a[n-1] (without the reduction's start value).
inline double pairwise_sum(const double* a, std::size_t n) {
  return pairwise_sum([a](std::size_t i) { return a[i]; }, 0, n);
}

// np.add.reduce of n terms: the reduction starts from 0.0.
template <class Term>
double numpy_sum(const Term& term, std::size_t n) {
  return 0.0 + pairwise_sum(term, 0, n);
}

inline double numpy_sum(const std::vector<double>& v) {
  return 0.0 + pairwise_sum(v.data(), v.size());
}

}  // namespace orvane::core

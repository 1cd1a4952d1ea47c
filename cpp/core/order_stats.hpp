// Order statistics of data kept in sorted parts, read without merging them.
#pragma once

#include <algorithm>
#include <cstddef>

namespace orvane::core {

// The k-th smallest (0-based, k < na + nb) of the union of two ascending
// arrays, in O(log min(na, nb)). Taking i values from a and k + 1 - i from b
// gives the k + 1 smallest for the least i with a[i] >= b[k - i] (or i = na,
// or none left in b); the value at k is the larger of the last value taken
// from each part. Ties go to either part alike, so the value is the one a
// full sort of both parts puts at k.
inline double kth_smallest_of_two(const double* a, std::size_t na, const double* b, std::size_t nb,
                                  std::size_t k) {
  std::size_t lo = k + 1 > nb ? k + 1 - nb : 0, hi = std::min(na, k + 1);
  while (lo < hi) {
    const std::size_t i = lo + (hi - lo) / 2, j = k + 1 - i;
    if (j > 0 && a[i] < b[j - 1]) {
      lo = i + 1;
    } else {
      hi = i;
    }
  }
  const std::size_t i = lo, j = k + 1 - i;
  if (i == 0) return b[j - 1];
  if (j == 0) return a[i - 1];
  return std::max(a[i - 1], b[j - 1]);
}

}  // namespace orvane::core

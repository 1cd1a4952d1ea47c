// Mapping numeric values to the WOE of their bin: missing first, then the
// special values, then the right-closed interval found by binary search over
// the cut points. One pass, no allocation per value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace orvane::core {

struct NumericWoeLookup {
  // Cut points in their stored order; the search is Python's bisect_left, so
  // a value equal to a cut point lands in the bin that the cut point closes.
  std::vector<double> edges;
  // WOE per bin number 0..edges.size() (the fallback WOE where a bin has no
  // table row); one entry when there are no cut points.
  std::vector<double> bin_woe;
  // (special value, WOE), matched by ==; -0.0 equals 0.0. Keys are unique.
  std::vector<std::pair<double, double>> specials;
  // WOE of a missing value.
  double missing_woe = 0.0;
};

// The number of cut points strictly below x, by the same halving steps as
// Python's bisect.bisect_left (so unsorted cut points behave as there too).
inline std::size_t bisect_left(const double* a, std::size_t n, double x) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (a[mid] < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// x: float64 values, or integers (int64), each compared as the float64 that
// numpy's cast to float64 gives.
template <class T>
void apply_numeric_woe(const NumericWoeLookup& lk, const T* x, std::size_t n, double* out) {
  const double* edges = lk.edges.data();
  const std::size_t ne = lk.edges.size();
  const bool one_bin = ne == 0;
  const double bin0 = lk.bin_woe.empty() ? lk.missing_woe : lk.bin_woe[0];
  const auto* sp = lk.specials.data();
  const std::size_t ns = lk.specials.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(x[i]);
    if (std::isnan(v)) {
      out[i] = lk.missing_woe;
      continue;
    }
    bool special = false;
    for (std::size_t k = 0; k < ns; ++k) {
      if (sp[k].first == v) {
        out[i] = sp[k].second;
        special = true;
        break;
      }
    }
    if (special) continue;
    out[i] = one_bin ? bin0 : lk.bin_woe[bisect_left(edges, ne, v)];
  }
}

}  // namespace orvane::core

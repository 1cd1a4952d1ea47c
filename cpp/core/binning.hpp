// Bin assignment by binary search with pandas.cut's rules: bins closed on the
// right (searchsorted side "left") or on the left (side "right"); with
// include_lowest a value equal to the first edge goes to the first bin;
// missing values and values outside the edges get code -1.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::core {

// numpy.searchsorted of `v` in the m sorted edges `e` (m >= 1), branch-free:
// side "left" (first edge >= v) when bins are closed on the right, side
// "right" (first edge > v) otherwise.
inline std::size_t edge_search(const double* e, std::size_t m, double v, bool right) {
  const double* base = e;
  std::size_t len = m;
  if (right) {
    while (len > 1) {
      const std::size_t half = len / 2;
      base = (base[half] < v) ? base + half : base;
      len -= half;
    }
    if (*base < v) ++base;
  } else {
    while (len > 1) {
      const std::size_t half = len / 2;
      base = (base[half] <= v) ? base + half : base;
      len -= half;
    }
    if (*base <= v) ++base;
  }
  return static_cast<std::size_t>(base - e);
}

inline void cut_codes(const double* x, std::size_t n, const std::vector<double>& edges, bool right,
                      bool include_lowest, std::int64_t* codes) {
  const std::size_t m = edges.size();
  const double* b = edges.data();
  const double first = m ? edges[0] : 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    if (std::isnan(v) || m == 0) {
      codes[i] = -1;
      continue;
    }
    std::size_t id = edge_search(b, m, v, right);
    if (include_lowest && v == first) id = 1;
    codes[i] = (id == 0 || id == m) ? -1 : static_cast<std::int64_t>(id) - 1;
  }
}

// Sorted distinct values (np.unique of a float vector; NaN last, kept once each
// as numpy >= 1.21 collapses them).
inline std::vector<double> sorted_unique(std::vector<double> v) {
  std::sort(v.begin(), v.end(), [](double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
  });
  std::vector<double> out;
  out.reserve(v.size());
  for (double d : v) {
    if (!out.empty() && (out.back() == d || (std::isnan(out.back()) && std::isnan(d)))) continue;
    out.push_back(d);
  }
  return out;
}

}  // namespace orvane::core

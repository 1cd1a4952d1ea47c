// Order statistics as numpy computes them: np.percentile with the default
// linear method (bit for bit, including numpy's two-sided lerp) and
// np.linspace. Selection is done with one multi-rank partition, O(n log k),
// instead of a full sort.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvane::core {

// Puts the values of the given ranks (ascending, distinct) at their sorted
// places in v, as numpy's partition with several kth does.
inline void select_ranks(std::vector<double>& v, const std::vector<std::size_t>& ranks,
                         std::size_t rlo, std::size_t rhi, std::size_t lo, std::size_t hi) {
  if (rlo >= rhi || lo >= hi) return;
  const std::size_t mid = rlo + (rhi - rlo) / 2;
  const std::size_t k = ranks[mid];
  std::nth_element(v.begin() + lo, v.begin() + k, v.begin() + hi);
  select_ranks(v, ranks, rlo, mid, lo, k);
  select_ranks(v, ranks, mid + 1, rhi, k + 1, hi);
}

inline void select_ranks(std::vector<double>& v, std::vector<std::size_t> ranks) {
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  select_ranks(v, ranks, 0, ranks.size(), 0, v.size());
}

// numpy's _lerp: a + (b-a)*t below t = 0.5, b - (b-a)*(1-t) from 0.5 on.
inline double np_lerp(double a, double b, double t) {
  const double d = b - a;
  return t >= 0.5 ? b - d * (1.0 - t) : a + d * t;
}

// np.percentile(values, percents) with the linear method. `values` holds no
// NaN and is reordered. `percents` are on the 0..100 scale.
inline std::vector<double> np_percentile_linear(std::vector<double>& values,
                                                const std::vector<double>& percents) {
  const std::size_t n = values.size();
  std::vector<double> out(percents.size());
  if (n == 0) {
    std::fill(out.begin(), out.end(), std::nan(""));
    return out;
  }
  std::vector<std::size_t> prev(percents.size()), next(percents.size());
  std::vector<double> gamma(percents.size());
  std::vector<std::size_t> ranks;
  const double last = static_cast<double>(n - 1);
  for (std::size_t j = 0; j < percents.size(); ++j) {
    const double q = percents[j] / 100.0;
    const double vi = last * q;
    double p = std::floor(vi);
    gamma[j] = vi - p;
    if (vi >= last) {
      prev[j] = next[j] = n - 1;
    } else if (vi < 0) {
      prev[j] = next[j] = 0;
    } else {
      prev[j] = static_cast<std::size_t>(p);
      next[j] = prev[j] + 1;
    }
    ranks.push_back(prev[j]);
    ranks.push_back(next[j]);
  }
  select_ranks(values, ranks);
  for (std::size_t j = 0; j < percents.size(); ++j) {
    out[j] = np_lerp(values[prev[j]], values[next[j]], gamma[j]);
  }
  return out;
}

// np.linspace(start, stop, num) with endpoint true.
inline std::vector<double> np_linspace(double start, double stop, std::size_t num) {
  std::vector<double> y(num);
  if (num == 0) return y;
  const double div = static_cast<double>(num > 1 ? num - 1 : 1);
  const double delta = stop - start;
  const double step = delta / div;
  for (std::size_t i = 0; i < num; ++i) {
    const double fi = static_cast<double>(i);
    y[i] = (step == 0 ? (fi / div) * delta : fi * step) + start;
  }
  if (num > 1) y[num - 1] = stop;
  return y;
}

}  // namespace orvane::core

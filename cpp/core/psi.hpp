// Population stability index pieces: bin counts of values cut at fixed
// right-closed edges (each value rounded first, as numpy rounds), shares with a
// floor, and the sum of the per-bin terms in numpy's pairwise order, so that a
// PSI reads to the last bit as the pandas computation gives it.
//
// The natural logarithm is not taken here: numpy's vectorised log and the C
// library's differ in the last bit on some inputs, so the caller takes the
// logs of all ratios in one numpy call between `psi_ratios` and `psi_finish`.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/pairwise_sum.hpp"
#include "core/rounding.hpp"

namespace orvane::core {

// Bin of one value in the bins (e[0], e[1]], (e[1], e[2]], ... given by `m`
// ascending edges: pandas.cut with right=True, include_lowest=False. -1 for
// NaN and for values outside every bin (at or below e[0], above e[m-1]).
inline std::int64_t right_closed_bin(double v, const double* e, std::size_t m) {
  if (m < 2 || std::isnan(v)) return -1;
  // Number of edges below v (searchsorted side "left").
  std::size_t lo = 0, len = m;
  while (len > 0) {
    const std::size_t half = len / 2;
    if (e[lo + half] < v) {
      lo += half + 1;
      len -= half + 1;
    } else {
      len = half;
    }
  }
  return (lo == 0 || lo == m) ? -1 : static_cast<std::int64_t>(lo) - 1;
}

// Values to bins: rounded to `precision` decimals first (np.round) when
// `round` is set. The power of ten is computed once.
class BinCutter {
 public:
  BinCutter(const std::vector<double>& edges, int precision, bool round)
      : edges_(edges.data()), n_edges_(edges.size()), round_(round) {
    scale_up_ = precision >= 0;
    factor_ = round ? np_power_of_ten(precision >= 0 ? precision : -precision) : 1.0;
  }

  std::int64_t operator()(double v) const {
    if (round_) v = scale_up_ ? round_scaled_up(v, factor_) : round_scaled_down(v, factor_);
    return right_closed_bin(v, edges_, n_edges_);
  }
  std::size_t bins() const { return n_edges_ < 2 ? 0 : n_edges_ - 1; }

 private:
  const double* edges_;
  std::size_t n_edges_;
  bool round_;
  bool scale_up_ = true;
  double factor_ = 1.0;
};

// counts[b] += values of x[0..n) in bin b.
inline void count_bins(const double* x, std::size_t n, const BinCutter& cut, std::int64_t* counts) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t b = cut(x[i]);
    if (b >= 0) ++counts[b];
  }
}

// The same over the rows rows[0..m) of x.
inline void count_bins_at(const double* x, const std::int64_t* rows, std::size_t m,
                          const BinCutter& cut, std::int64_t* counts) {
  for (std::size_t i = 0; i < m; ++i) {
    const std::int64_t b = cut(x[rows[i]]);
    if (b >= 0) ++counts[b];
  }
}

// One pass over x for rows split into groups: counts[g * bins + b] for the
// rows whose group code is g (codes < 0 belong to no group).
inline void count_bins_by_group(const double* x, const std::int32_t* group, std::size_t n,
                                const BinCutter& cut, std::int64_t* counts) {
  const std::size_t k = cut.bins();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t g = group[i];
    if (g < 0) continue;
    const std::int64_t b = cut(x[i]);
    if (b >= 0) ++counts[static_cast<std::size_t>(g) * k + static_cast<std::size_t>(b)];
  }
}

// Shares of one side: count / total over the bins (0/0 gives NaN), then every
// share below `content` raised to it (NaN stays NaN).
inline void floored_shares(const std::int64_t* counts, std::size_t k, double content,
                           double* shares) {
  std::int64_t total = 0;
  for (std::size_t b = 0; b < k; ++b) total += counts[b];
  const double t = static_cast<double>(total);
  for (std::size_t b = 0; b < k; ++b) {
    const double s = static_cast<double>(counts[b]) / t;
    shares[b] = s < content ? content : s;
  }
}

// Per bin: diff = actual - expected and ratio = actual / expected.
inline void psi_ratios(const double* expected, const double* actual, std::size_t k, double* diff,
                       double* ratio) {
  for (std::size_t b = 0; b < k; ++b) {
    diff[b] = actual[b] - expected[b];
    ratio[b] = actual[b] / expected[b];
  }
}

// numpy's sum of an integer (or bool) array as float64: the cast runs
// through buffers of 8192 values, each summed pairwise and added to the
// total in turn. (Values already cast to float64 are summed by the same
// buffers.)
template <class T>
double np_buffered_sum(const T* a, std::size_t n) {
  constexpr std::size_t kBuffer = 8192;
  double total = 0.0;
  for (std::size_t i = 0; i < n; i += kBuffer) {
    const std::size_t m = n - i < kBuffer ? n - i : kBuffer;
    if constexpr (std::is_same_v<T, double>) {
      total += pairwise_sum(a + i, m);
    } else {
      double buf[kBuffer];
      for (std::size_t j = 0; j < m; ++j) buf[j] = static_cast<double>(a[i + j]);
      total += pairwise_sum(buf, m);
    }
  }
  return total;
}

// numpy's mean of a contiguous one-dimensional array of n > 0 values: a
// float64 array summed pairwise in one piece, an integer or bool array
// through the cast's buffers; the sum over n.
template <class T>
double np_mean(const T* a, std::size_t n) {
  if constexpr (std::is_same_v<T, double>) {
    return pairwise_sum(a, n) / static_cast<double>(n);
  } else {
    return np_buffered_sum(a, n) / static_cast<double>(n);
  }
}

// Terms diff * log(ratio) in place of `diff`, and their sum as pandas'
// Series.sum gives it: missing terms count as 0, numpy's order of addition.
inline double psi_finish(double* diff_then_terms, const double* log_ratio, std::size_t k) {
  std::vector<double> filled(k);
  for (std::size_t b = 0; b < k; ++b) {
    const double t = diff_then_terms[b] * log_ratio[b];
    diff_then_terms[b] = t;
    filled[b] = std::isnan(t) ? 0.0 : t;
  }
  return 0.0 + pairwise_sum(filled.data(), k);
}

}  // namespace orvane::core

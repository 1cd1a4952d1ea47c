// Descriptive statistics of one column per group, as pandas' Series.describe
// gives them for each group's values: count, mean, sample standard deviation,
// minimum, percentiles (numpy's linear rule) and maximum, the mean and the
// deviation summed in numpy's pairwise order over the group's values in row
// order with missing values counted as 0 (pandas' nanops), so that they read
// the same to the last bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/psi.hpp"  // np_pairwise_sum
#include "core/quantile.hpp"

namespace orvane::core {

// Rows of each group, in row order: rows[offsets[g] .. offsets[g+1]) for g in
// 0..n_groups-1 (a stable counting sort of the group codes; -1 = no group).
struct GroupIndex {
  std::vector<std::int64_t> rows;
  std::vector<std::size_t> offsets;
  std::size_t n_groups() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::size_t size(std::size_t g) const { return offsets[g + 1] - offsets[g]; }
};

inline GroupIndex index_groups(const std::int32_t* codes, std::size_t n, std::size_t n_groups) {
  GroupIndex gi;
  gi.offsets.assign(n_groups + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] >= 0) ++gi.offsets[static_cast<std::size_t>(codes[i]) + 1];
  }
  for (std::size_t g = 0; g < n_groups; ++g) gi.offsets[g + 1] += gi.offsets[g];
  gi.rows.resize(gi.offsets[n_groups]);
  std::vector<std::size_t> next(gi.offsets.begin(), gi.offsets.end() - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] >= 0) gi.rows[next[static_cast<std::size_t>(codes[i])]++] = static_cast<std::int64_t>(i);
  }
  return gi;
}

// numpy's sum of an integer array as float64: the cast runs through buffers
// of 8192 values, each summed pairwise and added to the total in turn.
inline double np_buffered_sum(const double* a, std::size_t n) {
  constexpr std::size_t kBuffer = 8192;
  double total = 0.0;
  for (std::size_t i = 0; i < n; i += kBuffer) {
    total += np_pairwise_sum(a + i, n - i < kBuffer ? n - i : kBuffer);
  }
  return total;
}

struct DescribeStats {
  double count = 0, mean = 0, std = 0, min = 0, max = 0;
  std::vector<double> quantiles;
};

// Series.describe of `values` (one group's values in row order, NaN missing).
// `integer_values`: the values came from an integer column (the mean's sum is
// then the buffered sum of a cast). `percents` on the 0..100 scale, as pandas
// passes them to numpy. `work` is scratch space.
inline void describe_values(const double* values, std::size_t n, bool integer_values,
                            const std::vector<double>& percents, std::vector<double>& work,
                            DescribeStats& out) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  work.resize(n);
  std::size_t count = 0;
  double lo = kNaN, hi = kNaN;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    if (std::isnan(v)) {
      work[i] = 0.0;
      continue;
    }
    work[i] = v;
    ++count;
    if (count == 1 || v < lo) lo = v;
    if (count == 1 || v > hi) hi = v;
  }
  const double c = static_cast<double>(count);
  out.count = c;
  out.min = lo;
  out.max = hi;
  const double sum = 0.0 + np_pairwise_sum(work.data(), n);
  out.mean = count > 0 ? (integer_values ? np_buffered_sum(work.data(), n) : sum) / c : kNaN;
  if (count <= 1) {
    out.std = kNaN;
  } else {
    // Two passes: squared distances from the mean, 0 where missing.
    const double avg = sum / c;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = avg - work[i];
      work[i] = std::isnan(values[i]) ? 0.0 : d * d;
    }
    out.std = std::sqrt((0.0 + np_pairwise_sum(work.data(), n)) / (c - 1.0));
  }
  out.quantiles.assign(percents.size(), kNaN);
  if (count > 0) {
    work.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(values[i])) work.push_back(values[i]);
    }
    out.quantiles = np_percentile_linear(work, percents);
  }
}

}  // namespace orvane::core

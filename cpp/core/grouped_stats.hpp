// Descriptive statistics of one column per group, as pandas' Series.describe
// gives them for each group's values: count, mean, sample standard deviation,
// minimum, percentiles (numpy's linear rule) and maximum, the mean and the
// deviation summed in numpy's pairwise order over the group's values in row
// order with missing values counted as 0 (pandas' nanops), so that they read
// the same to the last bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/pairwise_sum.hpp"
#include "core/psi.hpp"  // np_buffered_sum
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
    if (codes[i] < 0) continue;
    gi.rows[next[static_cast<std::size_t>(codes[i])]++] = static_cast<std::int64_t>(i);
  }
  return gi;
}

// The values of the wanted ranks (ascending, distinct) of `v` (no NaN), as a
// full sort would place them, without sorting: one pass counts the values
// per equal-width bucket of [min, max], the buckets holding wanted ranks are
// gathered and only they are partitioned. The bucket of a value never
// decreases as the value grows, so the order statistics are exact. Falls back
// to partitioning the whole array for infinite or constant data.
inline std::vector<double> values_at_ranks(std::vector<double>& v,
                                           const std::vector<std::size_t>& ranks) {
  const std::size_t n = v.size();
  std::vector<double> out(ranks.size());
  double lo = v[0], hi = v[0];
  for (double x : v) {
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
  }
  const double span = hi - lo;
  if (n < 4096 || !std::isfinite(span) || !(span > 0)) {
    select_ranks(v, ranks);
    for (std::size_t j = 0; j < ranks.size(); ++j) out[j] = v[ranks[j]];
    return out;
  }
  const std::size_t n_buckets = std::min<std::size_t>(4096, n / 16);
  const double scale = static_cast<double>(n_buckets) / span;
  auto bucket_of = [&](double x) {
    const double b = (x - lo) * scale;
    const std::size_t i = b <= 0 ? 0 : static_cast<std::size_t>(b);
    return i < n_buckets ? i : n_buckets - 1;
  };
  std::vector<std::size_t> count(n_buckets + 1, 0);
  for (double x : v) ++count[bucket_of(x) + 1];
  for (std::size_t b = 0; b < n_buckets; ++b) count[b + 1] += count[b];  // values below bucket b
  // Buckets that hold a wanted rank, and each one's values.
  std::vector<std::size_t> want_bucket(ranks.size());
  std::vector<int> slot(n_buckets, -1);
  std::vector<std::vector<double>> items;
  for (std::size_t j = 0; j < ranks.size(); ++j) {
    std::size_t b = static_cast<std::size_t>(
                        std::upper_bound(count.begin(), count.end(), ranks[j]) - count.begin()) -
                    1;
    want_bucket[j] = b;
    if (slot[b] < 0) {
      slot[b] = static_cast<int>(items.size());
      items.emplace_back();
      items.back().reserve(count[b + 1] - count[b]);
    }
  }
  for (double x : v) {
    const int s = slot[bucket_of(x)];
    if (s >= 0) items[static_cast<std::size_t>(s)].push_back(x);
  }
  for (std::size_t j = 0; j < ranks.size(); ++j) {
    std::vector<double>& it = items[static_cast<std::size_t>(slot[want_bucket[j]])];
    auto at = it.begin() + static_cast<std::ptrdiff_t>(ranks[j] - count[want_bucket[j]]);
    std::nth_element(it.begin(), at, it.end());
    out[j] = *at;
  }
  return out;
}

// np.percentile(values, percents) with the linear method (values without NaN;
// reordered), the selection done by buckets.
inline std::vector<double> percentiles_linear(std::vector<double>& values,
                                              const std::vector<double>& percents) {
  const PercentileRanks pr(values.size(), percents);
  return pr.lerp(values_at_ranks(values, pr.ranks));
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
  const double sum = 0.0 + pairwise_sum(work.data(), n);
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
    out.std = std::sqrt((0.0 + pairwise_sum(work.data(), n)) / (c - 1.0));
  }
  out.quantiles.assign(percents.size(), kNaN);
  if (count > 0 && !percents.empty()) {
    work.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isnan(values[i])) work.push_back(values[i]);
    }
    out.quantiles = percentiles_linear(work, percents);
  }
}

}  // namespace orvane::core

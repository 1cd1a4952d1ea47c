// np.percentile with the linear method of a column that is only read: the
// wanted order statistics are found by one bracketing pass on several threads
// (a sorted sample names a narrow value range around each wanted rank; the
// pass counts the values below each range and gathers the few inside it),
// then selected inside the gathered values. The column is never copied or
// reordered. When a bracket misses its rank (an unlucky sample) or the column
// is small, a copy is selected by partitioning, as np_percentile_linear does.
// Order statistics are exact either way, so the result is numpy's to the bit
// for columns without NaN and without negative zeros (between 0.0 and -0.0
// numpy's own choice decides the sign; callers hand those to numpy).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/quantile.hpp"
#include "core/row_chunks.hpp"

namespace orvane::core {

namespace detail {

// Values of the given ranks (ascending, distinct) of v[0..n), into `out` in
// the same order. Returns false when the sample's brackets miss a rank or
// gather too many values; `out` is then unspecified.
inline bool bracket_ranks_view(const double* v, std::size_t n,
                               const std::vector<std::size_t>& ranks, std::vector<double>& out) {
  const std::size_t s = 32768;
  std::vector<double> sample(s);
  // Pseudo-random sample places (a fixed 64-bit LCG), so that periodic
  // patterns in the row order cannot bias the sample.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < s; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    sample[i] = v[static_cast<std::size_t>((state >> 11) % n)];
  }
  std::sort(sample.begin(), sample.end());
  // A sample rank's spread is at most sqrt(s)/2: four of those either side.
  const double margin = 2.0 * std::sqrt(static_cast<double>(s)) + 8.0;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::vector<double> los, his;
  for (std::size_t r : ranks) {
    const double q =
        static_cast<double>(r) / static_cast<double>(n - 1) * static_cast<double>(s - 1);
    const double a = std::max(0.0, q - margin);
    const double b = std::min(static_cast<double>(s - 1), q + margin);
    double lo = sample[static_cast<std::size_t>(a)], hi = sample[static_cast<std::size_t>(b)];
    if (a <= 0.0) lo = -kInf;
    if (b >= static_cast<double>(s - 1)) hi = kInf;
    if (!los.empty() && lo <= his.back()) {
      his.back() = std::max(his.back(), hi);
    } else {
      los.push_back(lo);
      his.push_back(hi);
    }
  }
  const std::size_t nb = los.size();
  const std::size_t cap = n / 16 + 1024;
  struct Chunk {
    std::vector<std::size_t> between;  // values above bracket j-1 and below bracket j
    std::vector<std::vector<double>> items;
    bool overflow = false;
  };
  std::vector<Chunk> parts(8);
  const std::size_t used = for_row_chunks(n, [&](std::size_t b0, std::size_t e0, std::size_t c) {
    Chunk& ch = parts[c];
    ch.between.assign(nb + 1, 0);
    ch.items.resize(nb);
    const std::size_t expect = (e0 - b0) / 4 / std::max<std::size_t>(1, nb) + 64;
    for (auto& it : ch.items) it.reserve(expect);
    const double* lo = los.data();
    const double* hi = his.data();
    for (std::size_t i = b0; i < e0; ++i) {
      const double x = v[i];
      // Number of brackets starting at or below x, counted without branches.
      std::size_t k = 0;
      for (std::size_t j = 0; j < nb; ++j) k += (lo[j] <= x);
      if (k > 0 && x <= hi[k - 1]) {
        auto& items = ch.items[k - 1];
        if (items.size() >= cap) {
          ch.overflow = true;
          return;
        }
        items.push_back(x);
      } else {
        ++ch.between[k];
      }
    }
  });
  std::vector<std::size_t> between(nb + 1, 0);
  for (std::size_t c = 0; c < used; ++c) {
    if (parts[c].overflow) return false;
    for (std::size_t j = 0; j <= nb; ++j) between[j] += parts[c].between[j];
  }
  std::vector<std::vector<double>> items(nb);
  std::vector<std::size_t> below(nb);
  std::size_t run = 0;
  for (std::size_t j = 0; j < nb; ++j) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < used; ++c) total += parts[c].items[j].size();
    if (total >= cap) return false;
    items[j].reserve(total);
    for (std::size_t c = 0; c < used; ++c) {
      items[j].insert(items[j].end(), parts[c].items[j].begin(), parts[c].items[j].end());
    }
    run += between[j];
    below[j] = run;
    run += total;
  }
  // Each rank must fall inside its bracket's gathered values.
  out.clear();
  std::size_t j = 0;
  for (std::size_t r : ranks) {
    while (j < nb && r >= below[j] + items[j].size()) ++j;
    if (j == nb || r < below[j]) return false;
    auto it = items[j].begin() + static_cast<std::ptrdiff_t>(r - below[j]);
    std::nth_element(items[j].begin(), it, items[j].end());
    out.push_back(*it);
  }
  return true;
}

}  // namespace detail

// np.percentile(v[0..n), percents) with the linear method; `percents` are on
// the 0..100 scale. `v` holds neither NaN nor -0.0 (see above) and is not
// changed.
inline std::vector<double> np_percentile_linear_view(const double* v, std::size_t n,
                                                     const std::vector<double>& percents) {
  if (n >= (1u << 17) && !percents.empty() && percents.size() <= 128) {
    std::vector<std::size_t> prev(percents.size()), next(percents.size());
    std::vector<double> gamma(percents.size());
    std::vector<std::size_t> ranks;
    const double last = static_cast<double>(n - 1);
    for (std::size_t j = 0; j < percents.size(); ++j) {
      const double vi = last * (percents[j] / 100.0);
      const double p = std::floor(vi);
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
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::vector<double> at;
    if (detail::bracket_ranks_view(v, n, ranks, at)) {
      auto value_of = [&](std::size_t r) {
        return at[static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), r) -
                                           ranks.begin())];
      };
      std::vector<double> out(percents.size());
      for (std::size_t j = 0; j < percents.size(); ++j) {
        out[j] = np_lerp(value_of(prev[j]), value_of(next[j]), gamma[j]);
      }
      return out;
    }
  }
  std::vector<double> copy(v, v + n);
  return np_percentile_linear(copy, percents);
}

}  // namespace orvane::core

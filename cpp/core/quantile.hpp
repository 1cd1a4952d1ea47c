// Order statistics as numpy computes them: np.percentile with the default
// linear method (bit for bit, including numpy's two-sided lerp) and
// np.linspace. Selection is done with one multi-rank partition, O(n log k),
// instead of a full sort.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/lerp.hpp"
#include "core/thread_pool.hpp"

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

namespace detail {

// Multi-rank selection for large inputs in one pass: a sample brackets
// each wanted rank between two sample values; one pass counts the values below
// each bracket and gathers the values inside it; the ranks are then selected
// inside the small gathered buckets. When a bracket misses its rank (an
// unlucky sample), returns false and the caller falls back to partitioning.
// On success the wanted ranks hold their order statistics in `v`'s places;
// the other places of `v` are left unspecified (the caller discards `v`).
inline bool select_ranks_bracketed(std::vector<double>& v, const std::vector<std::size_t>& ranks) {
  const std::size_t n = v.size();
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
  struct Bracket {
    double lo, hi;
    std::size_t below = 0;
    std::vector<double> items;
  };
  std::vector<Bracket> br;
  for (std::size_t r : ranks) {
    const double q = static_cast<double>(r) / static_cast<double>(n - 1) *
                     static_cast<double>(s - 1);
    const double a = std::max(0.0, q - margin),
                 b = std::min(static_cast<double>(s - 1), q + margin);
    double lo = sample[static_cast<std::size_t>(a)], hi = sample[static_cast<std::size_t>(b)];
    if (a <= 0.0) lo = -std::numeric_limits<double>::infinity();
    if (b >= static_cast<double>(s - 1)) hi = std::numeric_limits<double>::infinity();
    if (!br.empty() && lo <= br.back().hi) {
      br.back().hi = std::max(br.back().hi, hi);
    } else {
      br.push_back({lo, hi, 0, {}});
    }
  }
  const std::size_t nb = br.size();
  std::vector<double> los(nb);
  for (std::size_t j = 0; j < nb; ++j) los[j] = br[j].lo;
  const std::size_t cap = n / 16 + 1024;
  // One pass over the rows, in chunks on several threads: each chunk counts
  // the values between brackets and gathers the values inside them.
  struct Chunk {
    std::vector<std::size_t> below;  // values above bracket j-1 and below bracket j
    std::vector<std::vector<double>> items;
    bool overflow = false;
  };
  std::vector<Chunk> parts(chunk_count(n));
  const std::size_t used = run_row_chunks(n, [&](std::size_t b0, std::size_t e0, std::size_t c) {
    Chunk& ch = parts[c];
    ch.below.assign(nb + 1, 0);
    ch.items.resize(nb);
    const std::size_t expect = (e0 - b0) / 4 / std::max<std::size_t>(1, nb) + 64;
    for (auto& it : ch.items) it.reserve(expect);
    const double* x_all = v.data();
    for (std::size_t i = b0; i < e0; ++i) {
      const double x = x_all[i];
      // Number of brackets starting at or below x, counted without branches.
      std::size_t k = 0;
      for (std::size_t j = 0; j < nb; ++j) k += (los[j] <= x);
      if (k > 0 && x <= br[k - 1].hi) {
        auto& items = ch.items[k - 1];
        if (items.size() >= cap) {
          ch.overflow = true;
          return;
        }
        items.push_back(x);
      } else {
        ++ch.below[k];
      }
    }
  });
  std::vector<std::size_t> below_bracket(nb + 1, 0);
  for (std::size_t c = 0; c < used; ++c) {
    if (parts[c].overflow) return false;
    for (std::size_t j = 0; j <= nb; ++j) below_bracket[j] += parts[c].below[j];
  }
  for (std::size_t j = 0; j < nb; ++j) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < used; ++c) total += parts[c].items[j].size();
    if (total >= cap) return false;
    br[j].items.reserve(total);
    for (std::size_t c = 0; c < used; ++c) {
      br[j].items.insert(br[j].items.end(), parts[c].items[j].begin(), parts[c].items[j].end());
    }
  }
  std::size_t run = 0;
  for (std::size_t j = 0; j < nb; ++j) {
    run += below_bracket[j];
    br[j].below = run;
    run += br[j].items.size();
  }
  // Each rank must fall inside its bracket's gathered values.
  std::size_t j = 0;
  std::vector<std::pair<std::size_t, double>> found;
  for (std::size_t r : ranks) {
    while (j < nb && r >= br[j].below + br[j].items.size()) ++j;
    if (j == nb || r < br[j].below) return false;
    Bracket& b = br[j];
    auto it = b.items.begin() + static_cast<std::ptrdiff_t>(r - b.below);
    std::nth_element(b.items.begin(), it, b.items.end());
    found.emplace_back(r, *it);
  }
  for (const auto& [r, val] : found) v[r] = val;
  return true;
}

}  // namespace detail

inline void select_ranks(std::vector<double>& v, std::vector<std::size_t> ranks) {
  std::sort(ranks.begin(), ranks.end());
  ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
  if (v.size() >= (1u << 17) && !ranks.empty() && ranks.size() <= 256) {
    if (detail::select_ranks_bracketed(v, ranks)) return;
  }
  select_ranks(v, ranks, 0, ranks.size(), 0, v.size());
}

// The ranks np.percentile (linear) reads for each level, and its weights.
struct PercentileRanks {
  std::vector<std::size_t> prev, next, ranks;  // ranks: prev and next, sorted, distinct
  std::vector<double> gamma;

  PercentileRanks(std::size_t n, const std::vector<double>& percents)
      : prev(percents.size()), next(percents.size()), gamma(percents.size()) {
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
  }

  // The percentiles from the values of `ranks` (in their order).
  std::vector<double> lerp(const std::vector<double>& at) const {
    auto value_of = [&](std::size_t r) {
      return at[static_cast<std::size_t>(std::lower_bound(ranks.begin(), ranks.end(), r) -
                                         ranks.begin())];
    };
    std::vector<double> out(prev.size());
    for (std::size_t j = 0; j < prev.size(); ++j) {
      out[j] = np_lerp(value_of(prev[j]), value_of(next[j]), gamma[j]);
    }
    return out;
  }
};

// np.percentile(values, percents) with the linear method. `values` holds no
// NaN and is reordered. `percents` are on the 0..100 scale.
inline std::vector<double> np_percentile_linear(std::vector<double>& values,
                                                const std::vector<double>& percents) {
  const std::size_t n = values.size();
  std::vector<double> out(percents.size());
  bool has_nan = false;
  for (double x : values) has_nan = has_nan || std::isnan(x);
  if (n == 0 || has_nan) {  // numpy gives NaN for every level then
    std::fill(out.begin(), out.end(), std::nan(""));
    return out;
  }
  const PercentileRanks pr(n, percents);
  select_ranks(values, pr.ranks);
  for (std::size_t j = 0; j < percents.size(); ++j) {
    out[j] = np_lerp(values[pr.prev[j]], values[pr.next[j]], pr.gamma[j]);
  }
  return out;
}

// np.linspace(start, stop, num) with endpoint true. Where stop - start
// overflows (finite ends of opposite sign, each above half the double range)
// numpy's points are infinities and NaN; the points are then start plus i
// half-steps twice, each sum within range, so they rise from start to stop.
inline std::vector<double> np_linspace(double start, double stop, std::size_t num) {
  std::vector<double> y(num);
  if (num == 0) return y;
  const double div = static_cast<double>(num > 1 ? num - 1 : 1);
  const double delta = stop - start;
  if (std::isinf(delta) && std::isfinite(start) && std::isfinite(stop)) {
    const double half_step = (stop * 0.5 - start * 0.5) / div;
    for (std::size_t i = 0; i < num; ++i) {
      const double h = static_cast<double>(i) * half_step;
      y[i] = (start + h) + h;
    }
    if (num > 1) y[num - 1] = stop;
    return y;
  }
  const double step = delta / div;
  for (std::size_t i = 0; i < num; ++i) {
    const double fi = static_cast<double>(i);
    y[i] = (step == 0 ? (fi / div) * delta : fi * step) + start;
  }
  if (num > 1) y[num - 1] = stop;
  return y;
}

}  // namespace orvane::core

// Per-bin statistics of a score against a 0/1 target, as a grouped
// aggregation of pandas computes them: counts of non-missing values, sums and
// means with pandas' compensated (Kahan) summation in row order, minimum and
// maximum skipping NaN. Bins are integer codes (-1: no bin), optionally
// crossed with group codes. Plus the labelling of equal-count slices and the
// bin codes of sorted edges.
#pragma once

#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace orvane::core {

// Kahan sum as pandas' group_sum/group_mean keep it (compensation reset when
// an infinity makes it NaN).
struct KahanSum {
  double sum = 0.0, comp = 0.0;
  void add(double v) {
    const double y = v - comp;
    const double t = sum + y;
    comp = t - sum - y;
    if (comp != comp) comp = 0.0;
    sum = t;
  }
};

// a + b with int64 wrap-around, as numpy's int64 sums overflow (no undefined
// behaviour on overflow).
inline std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

struct CellStats {
  std::int64_t rows = 0;       // rows carrying both keys
  std::int64_t n_true = 0;     // non-missing targets
  std::int64_t n_score = 0;    // non-missing scores
  KahanSum sum_true, sum_score;
  std::int64_t isum_true = 0, isum_score = 0;  // exact sums of integer columns
  double min_score = std::numeric_limits<double>::quiet_NaN();
  double max_score = std::numeric_limits<double>::quiet_NaN();
};

// Aggregates rows into cells group * n_bins + bin. `group` may be null (one
// group). Integer columns (flags) are also summed exactly in int64.
inline std::vector<CellStats> aggregate_cells(std::size_t n, const std::int32_t* bin,
                                              const std::int32_t* group, std::size_t n_bins,
                                              std::size_t n_groups, const double* y_true,
                                              const double* y_score, bool true_is_int,
                                              bool score_is_int) {
  std::vector<CellStats> cells(n_bins * std::max<std::size_t>(1, n_groups));
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t b = bin[i];
    if (b < 0) continue;
    std::size_t c = static_cast<std::size_t>(b);
    if (group) {
      if (group[i] < 0) continue;
      c += static_cast<std::size_t>(group[i]) * n_bins;
    }
    CellStats& s = cells[c];
    ++s.rows;
    const double t = y_true[i];
    if (!std::isnan(t)) {
      ++s.n_true;
      s.sum_true.add(t);
      if (true_is_int) s.isum_true = wrapping_add(s.isum_true, static_cast<std::int64_t>(t));
    }
    const double v = y_score[i];
    if (!std::isnan(v)) {
      ++s.n_score;
      s.sum_score.add(v);
      if (score_is_int) s.isum_score = wrapping_add(s.isum_score, static_cast<std::int64_t>(v));
      if (std::isnan(s.min_score) || v < s.min_score) s.min_score = v;
      if (std::isnan(s.max_score) || v > s.max_score) s.max_score = v;
    }
  }
  return cells;
}

// A double as an unsigned key whose order is the numeric order (no NaN);
// -0.0 is taken as 0.0 so the two count as one value, as pandas counts them.
inline std::uint64_t order_key(double v) {
  if (v == 0.0) v = 0.0;
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u >> 63) ? ~u : (u | (std::uint64_t{1} << 63));
}

// The values a full ascending sort of x[0..n) puts at the positions `ranks`
// (ascending, each < n), without sorting: one pass for the key range, one
// counting the values in 2^16 buckets of that range, one gathering the
// buckets that hold a wanted position, whose values are then partially
// sorted. The passes run over row chunks on a few threads. False when x
// holds a NaN.
inline bool values_at_ranks(const double* x, std::size_t n, const std::vector<std::size_t>& ranks,
                            std::vector<double>& out) {
  out.assign(ranks.size(), 0.0);
  if (ranks.empty()) return true;
  struct Range {
    std::uint64_t kmin = ~std::uint64_t{0}, kmax = 0;
    bool nan = false;
  };
  std::vector<Range> ranges(chunk_count(n));
  const std::size_t chunks = run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
    Range& r = ranges[c];
    for (std::size_t i = b; i < e; ++i) {
      if (std::isnan(x[i])) {
        r.nan = true;
        return;
      }
      const std::uint64_t k = order_key(x[i]);
      r.kmin = std::min(r.kmin, k);
      r.kmax = std::max(r.kmax, k);
    }
  });
  Range all;
  for (std::size_t c = 0; c < chunks; ++c) {
    if (ranges[c].nan) return false;
    all.kmin = std::min(all.kmin, ranges[c].kmin);
    all.kmax = std::max(all.kmax, ranges[c].kmax);
  }
  const std::uint64_t kmin = all.kmin, span = all.kmax - all.kmin;
  int shift = 0;
  while ((span >> shift) >= (std::uint64_t{1} << 16)) ++shift;
  const std::size_t nbuck = static_cast<std::size_t>(span >> shift) + 1;
  auto bucket = [&](double v) { return static_cast<std::size_t>((order_key(v) - kmin) >> shift); };
  std::vector<std::vector<std::size_t>> counts(chunks);
  run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
    std::vector<std::size_t>& k = counts[c];
    k.assign(nbuck, 0);
    for (std::size_t i = b; i < e; ++i) ++k[bucket(x[i])];
  });
  std::vector<std::size_t> start(nbuck + 1, 0);
  for (std::size_t bk = 0; bk < nbuck; ++bk) {
    std::size_t total = 0;
    for (std::size_t c = 0; c < chunks; ++c) total += counts[c][bk];
    start[bk + 1] = start[bk] + total;
  }
  counts.clear();
  // the bucket of each wanted position, and a slot for each such bucket
  std::vector<std::int32_t> slot(nbuck, -1);
  std::vector<std::size_t> rank_bucket(ranks.size()), slot_bucket;
  std::size_t bk = 0;
  for (std::size_t r = 0; r < ranks.size(); ++r) {
    while (start[bk + 1] <= ranks[r]) ++bk;
    rank_bucket[r] = bk;
    if (slot[bk] < 0) {
      slot[bk] = static_cast<std::int32_t>(slot_bucket.size());
      slot_bucket.push_back(bk);
    }
  }
  // each chunk gathers its values of the wanted buckets; then one list each
  std::vector<std::vector<std::vector<double>>> parts(chunks);
  run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
    std::vector<std::vector<double>>& mine = parts[c];
    mine.resize(slot_bucket.size());
    for (std::size_t i = b; i < e; ++i) {
      const std::int32_t sl = slot[bucket(x[i])];
      if (sl >= 0) mine[static_cast<std::size_t>(sl)].push_back(x[i]);
    }
  });
  std::vector<std::vector<double>> held(slot_bucket.size());
  for (std::size_t sl = 0; sl < slot_bucket.size(); ++sl) {
    held[sl].reserve(start[slot_bucket[sl] + 1] - start[slot_bucket[sl]]);
    for (std::size_t c = 0; c < chunks; ++c)
      held[sl].insert(held[sl].end(), parts[c][sl].begin(), parts[c][sl].end());
  }
  parts.clear();
  // wanted positions ascending: each selection narrows the range of the next
  std::size_t done_slot = ~std::size_t{0}, lo = 0;
  for (std::size_t r = 0; r < ranks.size(); ++r) {
    const std::size_t sl = static_cast<std::size_t>(slot[rank_bucket[r]]);
    std::vector<double>& v = held[sl];
    const std::size_t local = ranks[r] - start[rank_bucket[r]];
    if (sl != done_slot) {
      done_slot = sl;
      lo = 0;
    }
    if (local >= lo) {
      std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(lo),
                       v.begin() + static_cast<std::ptrdiff_t>(local), v.end());
      lo = local + 1;
    }
    out[r] = v[local];
  }
  return true;
}

// Label of every equal-count slice: slice i of `bins` gets 100*(i+1)/bins
// truncated toward zero; p = len / bins rows per slice, the last slice takes
// the rest. Returns the label per ranking position's slice through
// slice_of(position) = min(position / p, bins - 1) (p = 0: the last slice).
inline std::int64_t slice_label(std::int64_t i, std::int64_t bins) {
  return static_cast<std::int64_t>(static_cast<double>(100 * (i + 1)) / static_cast<double>(bins));
}

// Bin code of x among ascending edges for intervals [e_k, e_k+1) (left
// closed, pandas cut with right=False) or (e_k, e_k+1] (right closed):
// -1 outside the edges or for NaN.
inline std::int32_t edge_code(const std::vector<double>& edges, double x, bool right) {
  if (std::isnan(x)) return -1;
  const auto it = right ? std::lower_bound(edges.begin(), edges.end(), x)
                        : std::upper_bound(edges.begin(), edges.end(), x);
  const std::ptrdiff_t ids = it - edges.begin();
  if (ids == 0 || ids == static_cast<std::ptrdiff_t>(edges.size())) return -1;
  return static_cast<std::int32_t>(ids - 1);
}

}  // namespace orvane::core

// Per-bin gains accumulations: one pass over the rows gives, per bin code,
// the row count, the counts of known, bad and good targets, the target sum
// and the score's min/max/sum; distinct scores per bin are counted from each
// bin's scores (in a small hash table, or by a radix sort when they are
// many). The table columns (shares, running sums, KS, bad-rate
// shifts and rank-order bumps) and the one-row summary are computed from
// those per-bin figures. NaN = missing everywhere.
#pragma once

#include "core/bin_summary.hpp"
#include "core/kept_rows.hpp"
#include "core/rounding.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvane::core::gains {

// Figures of one bin (or of all rows, for the totals).
struct BinStats {
  double n = 0;         // rows
  double perf_cnt = 0;  // rows with a known target
  double n_bad = 0;     // target == 1
  double n_good = 0;    // target == 0
  double sum_y = 0;     // sum of the known targets
  double s_cnt = 0;     // rows with a known score
  double s_sum = 0;
  double s_min = std::numeric_limits<double>::infinity();
  double s_max = -std::numeric_limits<double>::infinity();
  double unique = 0;    // distinct known scores

  void merge(const BinStats& o) {
    n += o.n;
    perf_cnt += o.perf_cnt;
    n_bad += o.n_bad;
    n_good += o.n_good;
    sum_y += o.sum_y;
    s_cnt += o.s_cnt;
    s_sum += o.s_sum;
    s_min = std::min(s_min, o.s_min);
    s_max = std::max(s_max, o.s_max);
  }
  double min() const { return s_cnt > 0 ? s_min : std::nan(""); }
  double max() const { return s_cnt > 0 ? s_max : std::nan(""); }
  double avg_score() const { return s_cnt > 0 ? s_sum / s_cnt : std::nan(""); }
  double mean_y() const { return perf_cnt > 0 ? sum_y / perf_cnt : std::nan(""); }
};

// ---- distinct values ---------------------------------------------------------

// Scores are counted by their order keys (core::order_key, bin_summary.hpp).

// Sorts keys (LSD radix, 11-bit digits; digits that every key shares are
// skipped, which for scores of one scale is most of the high ones).
inline void radix_sort(std::uint64_t* a, std::size_t n, std::vector<std::uint64_t>& tmp) {
  if (n < 2048) {
    std::sort(a, a + n);
    return;
  }
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr int kPasses = (64 + kBits - 1) / kBits;
  std::vector<std::size_t> hist(kBuckets * kPasses, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = a[i];
    for (int p = 0; p < kPasses; ++p) ++hist[p * kBuckets + ((k >> (p * kBits)) & (kBuckets - 1))];
  }
  tmp.resize(n);
  std::uint64_t* src = a;
  std::uint64_t* dst = tmp.data();
  for (int p = 0; p < kPasses; ++p) {
    std::size_t* h = &hist[p * kBuckets];
    const std::size_t first = (src[0] >> (p * kBits)) & (kBuckets - 1);
    if (h[first] == n) continue;  // every key has this digit
    std::size_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t c = h[b];
      h[b] = sum;
      sum += c;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t k = src[i];
      dst[h[(k >> (p * kBits)) & (kBuckets - 1)]++] = k;
    }
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, n * sizeof(std::uint64_t));
}

// Number of distinct values of sorted keys.
inline std::size_t count_sorted_distinct(const std::uint64_t* a, std::size_t n) {
  std::size_t d = n ? 1 : 0;
  for (std::size_t i = 1; i < n; ++i) d += a[i] != a[i - 1];
  return d;
}

// A set of order keys in an open-addressing table (order keys are never 0,
// which marks an empty slot) that grows up to `max_slots` slots. An insert
// that would need more returns false; the set is then left unusable (the
// caller counts another way).
class KeySet {
 public:
  explicit KeySet(std::size_t max_slots) : max_slots_(max_slots) {}

  bool insert(std::uint64_t key) {
    if (slots_.empty()) grow(kFirstBits);
    if (!place(key)) return true;
    if (2 * count_ > slots_.size()) {
      if (2 * slots_.size() > max_slots_) return false;
      grow(bits_ + 1);
    }
    return true;
  }
  std::size_t size() const { return count_; }
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (std::uint64_t v : slots_) {
      if (v) fn(v);
    }
  }

 private:
  static constexpr std::size_t kFirstBits = 10;

  // True when the key was new.
  bool place(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    for (;;) {
      const std::uint64_t v = slots_[h];
      if (v == key) return false;
      if (v == 0) {
        slots_[h] = key;
        ++count_;
        return true;
      }
      h = (h + 1) & mask;
    }
  }
  void grow(std::size_t bits) {
    std::vector<std::uint64_t> old(std::move(slots_));
    bits_ = bits;
    slots_.assign(std::size_t{1} << bits, 0);
    count_ = 0;
    for (std::uint64_t v : old) {
      if (v) place(v);
    }
  }

  std::size_t max_slots_, bits_ = 0, count_ = 0;
  std::vector<std::uint64_t> slots_;
};

// Number of distinct keys: counted in a KeySet while the distinct values stay
// few, else by a radix sort of the keys in place.
inline std::size_t count_distinct(std::uint64_t* a, std::size_t n,
                                  std::vector<std::uint64_t>& tmp) {
  if (n >= 2048) {
    KeySet set(std::size_t{1} << 14);
    bool ok = true;
    for (std::size_t i = 0; i < n && ok; ++i) ok = set.insert(a[i]);
    if (ok) return set.size();
  }
  radix_sort(a, n, tmp);
  return count_sorted_distinct(a, n);
}

// ---- the per-bin pass --------------------------------------------------------

struct BinPass {
  std::vector<BinStats> bins;
  BinStats total;  // all rows; `unique` counted over all rows when asked
};

template <class T>
inline bool target_missing(T y) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isnan(y);
  } else {
    return false;
  }
}

namespace detail {

// What each chunk of the pass gathered: per bin, its figures and (while they
// stay few) the order keys of its distinct scores.
struct ChunkFigures {
  std::vector<std::vector<BinStats>> stats;  // [chunk][bin]
  std::vector<std::vector<KeySet>> sets;     // [chunk][bin]; none where a set overflowed
  bool any_full = false;                     // some chunk's sets overflowed
};

template <class T>
inline void add_target(BinStats& s, T target) {
  if (target_missing(target)) return;
  const double y = static_cast<double>(target);
  s.perf_cnt += 1;
  s.sum_y += y;
  s.n_bad += (y == 1.0);
  s.n_good += (y == 0.0);
}

inline void add_score(BinStats& s, double x) {
  s.s_cnt += 1;
  s.s_sum += x;
  if (x < s.s_min) s.s_min = x;
  if (x > s.s_max) s.s_max = x;
}

// One pass over the chunks between `bounds`: each chunk's per-bin figures,
// and with `collect` its per-bin sets of distinct score keys (a chunk drops
// its sets once one outgrows its limit).
template <class T>
inline ChunkFigures accumulate_chunks(const std::int32_t* codes, const double* score,
                                      const T* target, const std::vector<std::size_t>& bounds,
                                      std::size_t k, bool collect) {
  constexpr std::size_t kChunkSlots = std::size_t{1} << 12;
  const std::size_t chunks = bounds.size() - 1;
  ChunkFigures f;
  f.stats.resize(chunks);
  f.sets.resize(chunks);
  std::vector<std::uint8_t> full(chunks, 0);  // one flag per chunk: chunks write their own
  for_bounds(bounds, [&](std::size_t b, std::size_t e, std::size_t c) {
    std::vector<BinStats> acc(k);
    std::vector<KeySet> set;
    bool keep_set = collect;
    if (keep_set) set.assign(k, KeySet(kChunkSlots));
    for (std::size_t i = b; i < e; ++i) {
      const std::int32_t code = codes[i];
      if (code < 0) continue;
      BinStats& s = acc[static_cast<std::size_t>(code)];
      s.n += 1;
      add_target(s, target[i]);
      const double x = score[i];
      if (std::isnan(x)) continue;
      add_score(s, x);
      if (keep_set && !set[static_cast<std::size_t>(code)].insert(order_key(x))) {
        keep_set = false;
        set.clear();
        full[c] = 1;
      }
    }
    f.stats[c] = std::move(acc);
    f.sets[c] = std::move(set);
  });
  for (std::uint8_t x : full) f.any_full = f.any_full || x;
  return f;
}

// Whether the score ranges of the bins holding scores do not overlap. Bins
// are score intervals, so they normally do not, and their distinct counts
// then add up to the count over all rows.
inline bool disjoint_ranges(const std::vector<BinStats>& bins) {
  std::vector<std::size_t> held;
  for (std::size_t j = 0; j < bins.size(); ++j) {
    if (bins[j].s_cnt > 0) held.push_back(j);
  }
  std::sort(held.begin(), held.end(), [&](std::size_t a, std::size_t b) {
    return order_key(bins[a].s_min) < order_key(bins[b].s_min);
  });
  for (std::size_t t = 1; t < held.size(); ++t) {
    if (!(order_key(bins[held[t - 1]].s_max) < order_key(bins[held[t]].s_min))) return false;
  }
  return true;
}

// fn(j) for every bin j in turn: on a few threads when the rows are many.
template <class Fn>
inline void for_each_bin(std::size_t n, std::size_t k, Fn&& fn) {
  if (n < (std::size_t{1} << 16)) {
    for (std::size_t t = 0; t < k; ++t) fn(t);
  } else {
    run_jobs(k, fn);
  }
}

inline double sum_of_unique(const std::vector<BinStats>& bins) {
  double u = 0;
  for (const BinStats& s : bins) u += s.unique;
  return u;
}

// Distinct scores per bin (and over all rows with `total_unique`) by joining
// the chunks' sets; every chunk kept its sets.
inline void unique_from_sets(const ChunkFigures& f, std::size_t n, bool total_unique, bool disjoint,
                             BinPass& out) {
  const std::size_t k = out.bins.size();
  for_each_bin(n, k, [&](std::size_t j) {
    KeySet bin(~std::size_t{0});
    for (const std::vector<KeySet>& sets : f.sets) {
      sets[j].for_each([&](std::uint64_t v) { bin.insert(v); });
    }
    out.bins[j].unique = static_cast<double>(bin.size());
  });
  if (!total_unique) return;
  if (disjoint) {
    out.total.unique = sum_of_unique(out.bins);
    return;
  }
  KeySet all(~std::size_t{0});
  for (const std::vector<KeySet>& sets : f.sets) {
    for (const KeySet& set : sets) set.for_each([&](std::uint64_t v) { all.insert(v); });
  }
  out.total.unique = static_cast<double>(all.size());
}

// Distinct scores per bin (and over all rows with `total_unique`) when the
// sets overflowed: the scores' keys grouped by bin (a counting sort whose
// chunks write at offsets from the per-chunk counts) and counted bin by bin,
// largest bins first.
inline void unique_by_grouping(const ChunkFigures& f, const std::vector<std::size_t>& bounds,
                               const std::int32_t* codes, const double* score, std::size_t n,
                               bool total_unique, bool disjoint, BinPass& out) {
  const std::size_t k = out.bins.size(), chunks = f.stats.size();
  std::vector<std::size_t> start(k + 1, 0);
  for (std::size_t j = 0; j < k; ++j) {
    start[j + 1] = start[j] + static_cast<std::size_t>(out.bins[j].s_cnt);
  }
  // Every key is written by the scatter below before it is read.
  std::unique_ptr<std::uint64_t[]> keys(new std::uint64_t[std::max<std::size_t>(1, start[k])]);
  {
    std::vector<std::vector<std::size_t>> pos(chunks, std::vector<std::size_t>(k));
    for (std::size_t j = 0; j < k; ++j) {
      std::size_t p = start[j];
      for (std::size_t c = 0; c < chunks; ++c) {
        pos[c][j] = p;
        p += static_cast<std::size_t>(f.stats[c][j].s_cnt);
      }
    }
    for_bounds(bounds, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::vector<std::size_t>& at = pos[c];
      for (std::size_t i = b; i < e; ++i) {
        const double x = score[i];
        const std::int32_t code = codes[i];
        if (code >= 0 && !std::isnan(x)) keys[at[static_cast<std::size_t>(code)]++] = order_key(x);
      }
    });
  }
  std::vector<std::size_t> order(k);
  for (std::size_t j = 0; j < k; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return start[a + 1] - start[a] > start[b + 1] - start[b];
  });
  for_each_bin(n, k, [&](std::size_t t) {
    const std::size_t j = order[t];
    std::vector<std::uint64_t> tmp;
    out.bins[j].unique = static_cast<double>(
        count_distinct(keys.get() + start[j], start[j + 1] - start[j], tmp));
  });
  if (!total_unique) return;
  if (disjoint) {
    out.total.unique = sum_of_unique(out.bins);
  } else {
    std::vector<std::uint64_t> tmp;
    out.total.unique = static_cast<double>(count_distinct(keys.get(), start[k], tmp));
  }
}

}  // namespace detail

// codes[i] in [0, k): the bin of row i; a negative code leaves the row out.
// `score` may hold NaN, and so may `target` when it is floating-point.
// `total_unique` also counts the distinct scores over all rows; without
// `per_bin_unique` no distinct values are counted at all.
//
// Distinct scores are collected on the way, in one small set per chunk and
// bin, and the sets of a bin are joined; when a set outgrows its limit (many
// distinct scores) the scores are instead grouped by bin and counted bin by
// bin on a few threads.
template <class T>
inline BinPass bin_pass(const std::int32_t* codes, const double* score, const T* target,
                        std::size_t n, std::size_t k, bool total_unique,
                        bool per_bin_unique = true) {
  // Chunks of the kept rows: the figures are the same whether the rows left
  // out are in the arrays or not.
  const std::vector<std::size_t> bounds = kept_row_bounds(
      n, [codes](std::size_t i) { return codes[i] >= 0; });
  const detail::ChunkFigures f = detail::accumulate_chunks(codes, score, target, bounds, k,
                                                           per_bin_unique);
  BinPass out;
  out.bins.assign(k, BinStats{});
  for (const std::vector<BinStats>& part : f.stats) {
    for (std::size_t j = 0; j < k; ++j) out.bins[j].merge(part[j]);
  }
  for (const BinStats& s : out.bins) out.total.merge(s);
  if (!per_bin_unique) return out;
  const bool disjoint = !total_unique || detail::disjoint_ranges(out.bins);
  if (f.any_full) {
    detail::unique_by_grouping(f, bounds, codes, score, n, total_unique, disjoint, out);
  } else {
    detail::unique_from_sets(f, n, total_unique, disjoint, out);
  }
  return out;
}

// ---- table columns -----------------------------------------------------------

struct Columns {
  std::vector<double> min, max, n, prop, perf_cnt, avg_score, unique, avg_bad, avg_good, n_bad,
      n_good, lift, bad_pct, good_pct, n_cum_bad, n_cum_good, cum_bad_pct, cum_good_pct, ks, shift;
  std::vector<std::int64_t> bump;
};

// The gains columns of bins in table order. `rows_b` is the row count of the
// binned frame and `mean_y` the mean of its known targets.
inline Columns table_columns(const std::vector<BinStats>& bins, double rows_b, double mean_y,
                             bool ascending) {
  const std::size_t k = bins.size();
  Columns c;
  for (auto* v :
       {&c.min,     &c.max,      &c.n,         &c.prop,       &c.perf_cnt,    &c.avg_score,
        &c.unique,  &c.avg_bad,  &c.avg_good,  &c.n_bad,      &c.n_good,      &c.lift,
        &c.bad_pct, &c.good_pct, &c.n_cum_bad, &c.n_cum_good, &c.cum_bad_pct, &c.cum_good_pct,
        &c.ks,      &c.shift})
    v->resize(k);
  c.bump.resize(k);
  double tot_bad = 0, tot_good = 0;
  for (std::size_t j = 0; j < k; ++j) {
    const BinStats& s = bins[j];
    c.min[j] = s.min();
    c.max[j] = s.max();
    c.n[j] = s.n;
    c.prop[j] = s.n / rows_b;
    c.perf_cnt[j] = s.perf_cnt;
    c.avg_score[j] = s.avg_score();
    c.unique[j] = s.unique;
    c.avg_bad[j] = s.perf_cnt > 0 ? s.n_bad / s.perf_cnt : 0.0;
    c.avg_good[j] = s.perf_cnt > 0 ? s.n_good / s.perf_cnt : 0.0;
    c.n_bad[j] = s.n_bad;
    c.n_good[j] = s.n_good;
    c.lift[j] = c.avg_bad[j] / mean_y;
    tot_bad += s.n_bad;
    tot_good += s.n_good;
  }
  double cb = 0, cg = 0;
  for (std::size_t j = 0; j < k; ++j) {
    c.bad_pct[j] = c.n_bad[j] / tot_bad;
    c.good_pct[j] = c.n_good[j] / tot_good;
    cb += c.n_bad[j];
    cg += c.n_good[j];
    c.n_cum_bad[j] = cb;
    c.n_cum_good[j] = cg;
    c.cum_bad_pct[j] = cb / tot_bad;
    c.cum_good_pct[j] = cg / tot_good;
    c.ks[j] = std::fabs(c.cum_bad_pct[j] - c.cum_good_pct[j]);
    // The higher-score bin's rate over the lower-score bin's, minus 1.
    if (j == 0) {
      c.shift[j] = std::nan("");
    } else {
      c.shift[j] = ascending ? c.avg_bad[j] / c.avg_bad[j - 1] - 1.0
                             : c.avg_bad[j - 1] / c.avg_bad[j] - 1.0;
    }
    c.bump[j] = c.shift[j] < 0 ? 1 : 0;
  }
  return c;
}

// ---- the one-row summary -----------------------------------------------------

// Largest / smallest of the values rounded to 4 decimals, NaN skipped (NaN
// when every value is missing).
inline double rounded_extreme(const std::vector<double>& v, bool largest) {
  double r = std::nan("");
  for (double x : v) {
    if (std::isnan(x)) continue;
    const double y = np_round(x, 4);
    if (std::isnan(r) || (largest ? y > r : y < r)) r = y;
  }
  return r;
}

// Sum with NaN skipped; `zero_inf` counts infinite values as 0.
inline double nansum(const std::vector<double>& v, bool zero_inf = false) {
  double s = 0;
  for (double x : v) {
    if (std::isnan(x) || (zero_inf && std::isinf(x))) continue;
    s += x;
  }
  return s;
}

// pandas' mean with NaN skipped (NaN for no value).
inline double nanmean(const std::vector<double>& v) {
  double s = 0;
  std::size_t c = 0;
  for (double x : v) {
    if (std::isnan(x)) continue;
    s += x;
    ++c;
  }
  return c ? s / static_cast<double>(c) : std::nan("");
}

inline double nanmax(const std::vector<double>& v) {
  double r = std::nan("");
  for (double x : v) {
    if (!std::isnan(x) && (std::isnan(r) || x > r)) r = x;
  }
  return r;
}

}  // namespace orvane::core::gains

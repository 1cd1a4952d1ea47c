// WOE tables and their re-application: the monotonicity test of a per-bin
// sequence, per-group statistics of a binned column (one pass over the rows
// given each row's group id), and the mapping pass that re-bins a column on
// stored edges, gives each row its bin's WOE and gathers the per-bin facts
// the checks need (raw minimum and maximum, rows without a WOE).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/binning.hpp"
#include "core/rounding.hpp"
#include "core/thread_pool.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::core {

// ---- monotonicity -----------------------------------------------------------

enum class NanPolicy { kDrop, kForward, kBackward, kError, kInvalid };
enum class TrendDirection { kAuto, kIncreasing, kDecreasing, kInvalid };
enum class MonoStatus { kOk, kNanFound, kBadPolicy, kBadDirection };

struct MonoOutcome {
  MonoStatus status = MonoStatus::kOk;
  bool flag = false;
  int direction = 0;  // 1 rising, -1 falling, 0 none
};

// The test in its fixed order: the missing-value policy is looked at only when
// a value is missing; one value or none is monotone without a direction (the
// direction text is not checked then); differences involving a missing value
// fail every comparison.
inline MonoOutcome monotonic_test(std::vector<double> s, NanPolicy policy, TrendDirection dir,
                                  bool strict) {
  MonoOutcome r;
  const bool has_nan = std::any_of(s.begin(), s.end(), [](double v) { return std::isnan(v); });
  if (has_nan) {
    switch (policy) {
      case NanPolicy::kDrop:
        s.erase(std::remove_if(s.begin(), s.end(), [](double v) { return std::isnan(v); }),
                s.end());
        break;
      case NanPolicy::kForward:
        for (std::size_t i = 1; i < s.size(); ++i) {
          if (std::isnan(s[i])) s[i] = s[i - 1];
        }
        break;
      case NanPolicy::kBackward:
        for (std::size_t i = s.size(); i-- > 1;) {
          if (std::isnan(s[i - 1])) s[i - 1] = s[i];
        }
        break;
      case NanPolicy::kError:
        r.status = MonoStatus::kNanFound;
        return r;
      case NanPolicy::kInvalid:
        r.status = MonoStatus::kBadPolicy;
        return r;
    }
  }
  if (s.size() <= 1) {
    r.flag = true;
    return r;
  }
  bool all_ge = true, all_le = true, all_gt = true, all_lt = true;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const double d = s[i] - s[i - 1];
    all_ge = all_ge && d >= 0;
    all_le = all_le && d <= 0;
    all_gt = all_gt && d > 0;
    all_lt = all_lt && d < 0;
  }
  const bool up = strict ? all_gt : all_ge;
  const bool down = strict ? all_lt : all_le;
  switch (dir) {
    case TrendDirection::kAuto:
      if (up) {
        r.flag = true, r.direction = 1;
      } else if (down) {
        r.flag = true, r.direction = -1;
      }
      return r;
    case TrendDirection::kIncreasing:
      if (up) r.flag = true, r.direction = 1;
      return r;
    case TrendDirection::kDecreasing:
      if (down) r.flag = true, r.direction = -1;
      return r;
    case TrendDirection::kInvalid:
      r.status = MonoStatus::kBadDirection;
      return r;
  }
  return r;
}

// ---- per-group statistics -----------------------------------------------------

// Compensated summation as pandas' grouped sum and mean do it, so a bin's mean
// reads to the last bit as pandas gives it.
struct KahanSum {
  double sum = 0.0, comp = 0.0;
  void add(double v) {
    const double y = v - comp;
    const double t = sum + y;
    comp = (t - sum) - y;
    sum = t;
  }
};

struct GroupStats {
  std::vector<double> min, max, mean;     // of the variable, missing skipped
  std::vector<std::uint64_t> rows;        // rows of the group
  std::vector<double> target_sum;         // sum of the target, missing skipped
  std::vector<std::uint64_t> n1, n0, nn;  // target == 1, == 0, not missing
};

// One pass over rows with group ids 0..k-1 (a negative id belongs to no group).
inline GroupStats group_stats(const std::int64_t* ids, std::size_t n, std::size_t k,
                              const double* var, const double* target) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  GroupStats g;
  g.min.assign(k, kNaN);
  g.max.assign(k, kNaN);
  g.mean.assign(k, kNaN);
  g.rows.assign(k, 0);
  g.target_sum.assign(k, 0.0);
  g.n1.assign(k, 0);
  g.n0.assign(k, 0);
  g.nn.assign(k, 0);
  std::vector<KahanSum> vsum(k), tsum(k);
  std::vector<std::uint64_t> vcount(k, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t id = ids[i];
    if (id < 0) continue;
    const auto j = static_cast<std::size_t>(id);
    ++g.rows[j];
    const double v = var[i];
    if (!std::isnan(v)) {
      if (vcount[j] == 0 || v < g.min[j]) g.min[j] = v;
      if (vcount[j] == 0 || v > g.max[j]) g.max[j] = v;
      vsum[j].add(v);
      ++vcount[j];
    }
    const double t = target[i];
    if (!std::isnan(t)) {
      tsum[j].add(t);
      ++g.nn[j];
      if (t == 1.0) ++g.n1[j];
      if (t == 0.0) ++g.n0[j];
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    if (vcount[j]) g.mean[j] = vsum[j].sum / static_cast<double>(vcount[j]);
    g.target_sum[j] = tsum[j].sum;
  }
  return g;
}

// ---- re-applying stored edges ---------------------------------------------------

struct MapSettings {
  std::vector<double> edges;    // ascending cut points, infinities at the ends
  std::vector<double> bin_woe;  // WOE per bin (NaN: no stored label)
  bool right = true;
  bool include_lowest = false;
  bool round_values = true;     // round to `decimals` here (float64 input)
  int decimals = 5;
  double fill = -999999.0;      // stands in for a missing value before the cut
};

struct MapSummary {
  std::size_t outside = 0;  // rows that fell in no bin
  std::size_t unmapped = 0; // rows whose WOE is missing
  std::vector<std::uint64_t> rows, raw_count;
  std::vector<double> raw_min, raw_max;
};

// The summary of a range of rows, before merging: one extra slot past the
// last bin takes the rows whose raw value is missing, so the per-row update
// needs no branch; minimum and maximum start at +inf and -inf.
inline MapSummary map_part(std::size_t bins) {
  MapSummary p;
  p.rows.assign(bins, 0);
  p.raw_count.assign(bins + 1, 0);
  p.raw_min.assign(bins + 1, std::numeric_limits<double>::infinity());
  p.raw_max.assign(bins + 1, -std::numeric_limits<double>::infinity());
  return p;
}

// np_round(x, decimals) of n values as round_scaled_up(x, scale) with
// scale = 10**decimals (decimals >= 0), a NaN result replaced by `fill`: the
// same operations in the same order, two values at a time with SSE2 (a
// value whose scaled form overflows is kept as it is).
inline void round_fill(const double* x, std::size_t n, double scale, double fill, double* out) {
  constexpr double kTwo52 = 4503599627370496.0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d sc = _mm_set1_pd(scale), two52 = _mm_set1_pd(kTwo52), fv = _mm_set1_pd(fill);
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
  for (; i + 2 <= n; i += 2) {
    const __m128d xv = _mm_loadu_pd(x + i);
    const __m128d y = _mm_mul_pd(xv, sc);
    const __m128d a = _mm_andnot_pd(sign, y);
    // (a + 2**52) - 2**52 is never negative: the sign of y is or-ed in.
    const __m128d r = _mm_or_pd(_mm_sub_pd(_mm_add_pd(a, two52), two52), _mm_and_pd(sign, y));
    const __m128d small = _mm_cmplt_pd(a, two52);  // false for NaN, as rint_even's test
    const __m128d q = _mm_div_pd(_mm_or_pd(_mm_and_pd(small, r), _mm_andnot_pd(small, y)), sc);
    const __m128d over = _mm_cmpeq_pd(a, inf);  // the scaled value overflowed: keep x
    const __m128d t = _mm_or_pd(_mm_and_pd(over, xv), _mm_andnot_pd(over, q));
    const __m128d ok = _mm_cmpord_pd(t, t);
    _mm_storeu_pd(out + i, _mm_or_pd(_mm_and_pd(ok, t), _mm_andnot_pd(ok, fv)));
  }
#endif
  for (; i < n; ++i) {
    const double t = round_scaled_up(x[i], scale);
    out[i] = std::isnan(t) ? fill : t;
  }
}

// For each of the n values, the number of the m edges below it (`right`) or
// at or below it (otherwise). With SSE2, eight values at a time keep their
// counts in registers across the edges.
inline void count_edges_below(const double* e, std::size_t m, bool right, const double* v,
                              std::size_t n, std::int64_t* out) {
  std::size_t i0 = 0;
#if defined(__SSE2__)
  for (; i0 + 8 <= n; i0 += 8) {
    const __m128d v0 = _mm_loadu_pd(v + i0), v1 = _mm_loadu_pd(v + i0 + 2),
                  v2 = _mm_loadu_pd(v + i0 + 4), v3 = _mm_loadu_pd(v + i0 + 6);
    __m128i c0 = _mm_setzero_si128(), c1 = c0, c2 = c0, c3 = c0;
    // A true comparison is all ones (-1): subtracting it counts the edge.
    const auto count = [&](auto below) {
      for (std::size_t j = 0; j < m; ++j) {
        const __m128d ej = _mm_set1_pd(e[j]);
        c0 = _mm_sub_epi64(c0, _mm_castpd_si128(below(ej, v0)));
        c1 = _mm_sub_epi64(c1, _mm_castpd_si128(below(ej, v1)));
        c2 = _mm_sub_epi64(c2, _mm_castpd_si128(below(ej, v2)));
        c3 = _mm_sub_epi64(c3, _mm_castpd_si128(below(ej, v3)));
      }
    };
    if (right) {
      count([](__m128d a, __m128d b) { return _mm_cmplt_pd(a, b); });
    } else {
      count([](__m128d a, __m128d b) { return _mm_cmple_pd(a, b); });
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0), c0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0 + 2), c1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0 + 4), c2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i0 + 6), c3);
  }
#endif
  for (; i0 < n; ++i0) {
    std::int64_t c = 0;
    for (std::size_t j = 0; j < m; ++j) c += right ? e[j] < v[i0] : e[j] <= v[i0];
    out[i0] = c;
  }
}

// Re-bins rows [begin, end) of `cut_src` (already rounded unless
// round_values), writes each row's WOE into `woe_out` and, when given, its bin
// into `codes_out`, and adds the rows to `part` (from map_part). The values
// are cut a block at a time: rounding and filling, then counting the edges
// below each value, run over the whole block (with SSE2, several values at
// once); the per-bin tallies follow in one scalar loop. Rows are independent,
// so any split into ranges gives the same rows and, merged, the same summary.
inline void map_woe_rows(const MapSettings& s, const double* cut_src, const double* raw,
                         std::size_t begin, std::size_t end, double* woe_out,
                         std::int64_t* codes_out, MapSummary& part) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr std::size_t kBlock = 256;
  const std::size_t m = s.edges.size();
  const std::size_t k = m < 2 ? 0 : m - 1;
  if (k == 0) {  // no bin: every row is outside
    for (std::size_t i = begin; i < end; ++i) {
      woe_out[i] = kNaN;
      if (codes_out) codes_out[i] = -1;
    }
    part.outside += end - begin;
    return;
  }
  const double* e = s.edges.data();
  const double* w = s.bin_woe.data();
  const double first = e[0];
  const double fill = s.fill;
  const bool round_here = s.round_values && s.decimals >= 0;
  const double scale = np_power_of_ten(s.decimals >= 0 ? s.decimals : 0);
  const bool count_edges = m <= 32;
  std::uint64_t* nrows = part.rows.data();
  std::uint64_t* rc = part.raw_count.data();
  double* mn = part.raw_min.data();
  double* mx = part.raw_max.data();
  std::size_t outside = 0;
  alignas(64) double v[kBlock];
  alignas(64) std::int64_t id[kBlock];
  for (std::size_t b0 = begin; b0 < end; b0 += kBlock) {
    const std::size_t len = std::min(kBlock, end - b0);
    const double* x = cut_src + b0;
    if (round_here) {
      round_fill(x, len, scale, fill, v);
    } else if (s.round_values) {
      for (std::size_t i = 0; i < len; ++i) {
        const double t = np_round(x[i], s.decimals);
        v[i] = std::isnan(t) ? fill : t;
      }
    } else {
      for (std::size_t i = 0; i < len; ++i) v[i] = x[i] == x[i] ? x[i] : fill;
    }
    if (count_edges) {
      count_edges_below(e, m, s.right, v, len, id);
    } else {
      for (std::size_t i = 0; i < len; ++i) {
        id[i] = static_cast<std::int64_t>(edge_search(e, m, v[i], s.right));
      }
    }
    // The bin as pandas.cut finds it: closed on the right (or the left), the
    // first edge included when include_lowest; -1 when the value lies in no bin.
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t row = b0 + i;
      const std::int64_t below = id[i];
      std::int64_t code = (below == 0 || below == static_cast<std::int64_t>(m)) ? -1 : below - 1;
      if (s.include_lowest && v[i] == first) code = 0;
      if (std::isnan(v[i])) code = -1;
      if (codes_out) codes_out[row] = code;
      if (code < 0) {
        ++outside;
        woe_out[row] = kNaN;
        continue;
      }
      const auto j = static_cast<std::size_t>(code);
      woe_out[row] = w[j];
      ++nrows[j];
      const double r = raw[row];
      const std::size_t slot = r == r ? j : k;  // a missing raw value: the spare slot
      ++rc[slot];
      mn[slot] = r < mn[slot] ? r : mn[slot];
      mx[slot] = r > mx[slot] ? r : mx[slot];
    }
  }
  part.outside += outside;
}

// Adds `p` (from map_part) to `into`.
inline void merge_part(MapSummary& into, const MapSummary& p) {
  into.outside += p.outside;
  for (std::size_t j = 0; j < into.rows.size(); ++j) into.rows[j] += p.rows[j];
  for (std::size_t j = 0; j < into.raw_count.size(); ++j) {
    into.raw_count[j] += p.raw_count[j];
    into.raw_min[j] = p.raw_min[j] < into.raw_min[j] ? p.raw_min[j] : into.raw_min[j];
    into.raw_max[j] = p.raw_max[j] > into.raw_max[j] ? p.raw_max[j] : into.raw_max[j];
  }
}

// The merged parts as callers read them: one entry per bin, the raw minimum
// and maximum NaN for a bin without a raw value, and the rows without a WOE
// (outside every bin, or in a bin without a stored WOE).
inline void finish_summary(const MapSettings& s, MapSummary& sum) {
  const std::size_t k = sum.rows.size();
  sum.raw_count.resize(k);
  sum.raw_min.resize(k);
  sum.raw_max.resize(k);
  sum.unmapped = sum.outside;
  for (std::size_t j = 0; j < k; ++j) {
    if (sum.raw_count[j] == 0) {
      sum.raw_min[j] = sum.raw_max[j] = std::numeric_limits<double>::quiet_NaN();
    }
    if (std::isnan(s.bin_woe[j])) sum.unmapped += sum.rows[j];
  }
}

// The summary of a column from those of its row ranges (from map_part, at
// least one), merged and finished.
inline MapSummary merge_parts(const MapSettings& s, std::vector<MapSummary>&& parts) {
  MapSummary out = std::move(parts[0]);
  for (std::size_t c = 1; c < parts.size(); ++c) merge_part(out, parts[c]);
  parts.clear();
  finish_summary(s, out);
  return out;
}

// Re-bins `cut_src` (already rounded unless round_values) and writes each
// row's WOE into `woe_out` and, when given, its bin into `codes_out`; the
// per-bin minimum and maximum are taken over `raw` (the column as it stands).
inline MapSummary map_woe_pass(const MapSettings& s, const double* cut_src, const double* raw,
                               std::size_t n, double* woe_out, std::int64_t* codes_out) {
  const std::size_t k = s.edges.size() < 2 ? 0 : s.edges.size() - 1;
  std::vector<MapSummary> parts(chunk_count(n), map_part(k));
  run_row_chunks(n, [&](std::size_t b, std::size_t end, std::size_t c) {
    map_woe_rows(s, cut_src, raw, b, end, woe_out, codes_out, parts[c]);
  });
  return merge_parts(s, std::move(parts));
}

}  // namespace orvane::core

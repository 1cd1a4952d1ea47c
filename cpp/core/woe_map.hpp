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
#include "core/row_chunks.hpp"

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

// The bin of one value among sorted edges, as pandas.cut finds it: closed on
// the right (or the left), the first edge included when include_lowest; -1
// when the value lies in no bin.
inline std::int64_t cut_one(double v, const double* e, std::size_t m, bool right,
                            bool include_lowest) {
  if (m < 2 || std::isnan(v)) return -1;
  if (include_lowest && v == e[0]) return 0;
  if (m <= 32) {
    // A few edges: count those below (or at) v; no dependent loads, no branches.
    std::size_t id = 0;
    if (right) {
      for (std::size_t k = 0; k < m; ++k) id += e[k] < v;
    } else {
      for (std::size_t k = 0; k < m; ++k) id += e[k] <= v;
    }
    if (id == 0 || id == m) return -1;
    return static_cast<std::int64_t>(id) - 1;
  }
  const std::size_t id = edge_search(e, m, v, right);
  if (id == 0 || id == m) return -1;
  return static_cast<std::int64_t>(id) - 1;
}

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

// Re-bins `cut_src` (already rounded unless round_values) and writes each
// row's WOE into `woe_out` and, when given, its bin into `codes_out`; the
// per-bin minimum and maximum are taken over `raw` (the column as it stands).
inline MapSummary map_woe_pass(const MapSettings& s, const double* cut_src, const double* raw,
                               std::size_t n, double* woe_out, std::int64_t* codes_out) {
  const std::size_t k = s.edges.size() < 2 ? 0 : s.edges.size() - 1;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Part {
    MapSummary m;
  };
  std::vector<Part> parts(8);
  for (auto& p : parts) {
    p.m.rows.assign(k, 0);
    p.m.raw_count.assign(k, 0);
    p.m.raw_min.assign(k, kNaN);
    p.m.raw_max.assign(k, kNaN);
  }
  const double* e = s.edges.data();
  const std::size_t m = s.edges.size();
  for_row_chunks(n, [&](std::size_t b, std::size_t end, std::size_t c) {
    MapSummary& ps = parts[c].m;
    for (std::size_t i = b; i < end; ++i) {
      double v = cut_src[i];
      if (s.round_values) v = np_round(v, s.decimals);
      if (std::isnan(v)) v = s.fill;
      const std::int64_t code = cut_one(v, e, m, s.right, s.include_lowest);
      if (codes_out) codes_out[i] = code;
      if (code < 0) {
        ++ps.outside;
        woe_out[i] = kNaN;
        ++ps.unmapped;
        continue;
      }
      const auto j = static_cast<std::size_t>(code);
      const double w = s.bin_woe[j];
      woe_out[i] = w;
      if (std::isnan(w)) ++ps.unmapped;
      ++ps.rows[j];
      const double r = raw[i];
      if (!std::isnan(r)) {
        if (ps.raw_count[j] == 0 || r < ps.raw_min[j]) ps.raw_min[j] = r;
        if (ps.raw_count[j] == 0 || r > ps.raw_max[j]) ps.raw_max[j] = r;
        ++ps.raw_count[j];
      }
    }
  });
  MapSummary out = std::move(parts[0].m);
  for (std::size_t c = 1; c < parts.size(); ++c) {
    const MapSummary& p = parts[c].m;
    out.outside += p.outside;
    out.unmapped += p.unmapped;
    for (std::size_t j = 0; j < k; ++j) {
      out.rows[j] += p.rows[j];
      if (p.raw_count[j] == 0) continue;
      if (out.raw_count[j] == 0 || p.raw_min[j] < out.raw_min[j]) out.raw_min[j] = p.raw_min[j];
      if (out.raw_count[j] == 0 || p.raw_max[j] > out.raw_max[j]) out.raw_max[j] = p.raw_max[j];
      out.raw_count[j] += p.raw_count[j];
    }
  }
  return out;
}

}  // namespace orvane::core

// Monotone WOE binning on counts per interval: bin statistics, the
// monotonicity test, numpy-linear quantiles, the greedy monotone merge and the
// chi-square post-merge. Pure C++: no Python here; the caller supplies the
// chi-square CDF through a callback. The whole per-feature fit is in
// monotone_kernel.hpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/lerp.hpp"

namespace orvane::core::monotone {

// Raised where Python's math.log refuses its argument (a ratio <= 0).
struct MathDomainError : std::domain_error {
  MathDomainError() : std::domain_error("math domain error") {}
};

// Raised where Python's float division refuses a zero divisor (possible only
// when eps is 0 or cancels a total).
struct ZeroDivision : std::domain_error {
  ZeroDivision() : std::domain_error("float division by zero") {}
};

// Counts of one row group: rows, sum of the target (B), rows with target 0 (G),
// rows with target 1 (for the chi-square test).
struct Counts {
  std::int64_t n = 0;
  double bad = 0.0;
  double good = 0.0;
  std::int64_t ones = 0;
  void add(double y) {
    ++n;
    if (!std::isnan(y)) bad += y;
    if (y == 0.0) good += 1.0;
    if (y == 1.0) ++ones;
  }
  void merge(const Counts& o) {
    n += o.n;
    bad += o.bad;
    good += o.good;
    ones += o.ones;
  }
};

struct BinStats {
  std::int64_t n = 0;
  double bad = 0.0;  // B, stored truncated toward zero by the caller
  double good = 0.0;
  double bad_rate = 0.0;
  double pct_bad = 0.0;
  double pct_good = 0.0;
  double woe = 0.0;
  double iv = 0.0;
};

// Statistics of a group against the totals tb, tg (shares and WOE with eps).
inline BinStats bin_stats(std::int64_t n, double b, double g, double tb, double tg, double eps) {
  BinStats s;
  s.n = n;
  s.bad = b;
  s.good = g;
  s.bad_rate = (b + g) > 0 ? b / (b + g) : 0.0;
  if (tb + eps == 0.0 || tg + eps == 0.0) throw ZeroDivision();
  s.pct_bad = b / (tb + eps);
  s.pct_good = g / (tg + eps);
  if (s.pct_good + eps == 0.0) throw ZeroDivision();
  double ratio = (s.pct_bad + eps) / (s.pct_good + eps);
  if (ratio <= 0.0) throw MathDomainError();
  s.woe = std::log(ratio);
  s.iv = (s.pct_bad - s.pct_good) * s.woe;
  return s;
}

// Non-strict monotonicity by position; any NaN makes it false.
inline bool is_monotone(const std::vector<double>& w) {
  if (w.size() < 2) return true;
  bool up = true, down = true;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (!(w[i - 1] <= w[i])) up = false;
    if (!(w[i - 1] >= w[i])) down = false;
  }
  return up || down;
}

// The greedy step: of the pairs stepping against the majority direction, the
// one with the smallest WOE difference (leftmost on ties). Returns the pair's
// left table position, or -1 when there is nothing to fix.
inline long greedy_pick(const std::vector<double>& w) {
  long ups = 0, downs = 0;
  for (std::size_t i = 1; i < w.size(); ++i) {
    if (w[i - 1] <= w[i]) ++ups;
    if (w[i - 1] >= w[i]) ++downs;
  }
  const bool fix_ups = ups < downs;
  long best = -1;
  double best_d = 0.0;
  for (std::size_t i = 1; i < w.size(); ++i) {
    bool in = fix_ups ? (w[i - 1] <= w[i]) : (w[i - 1] >= w[i]);
    if (!in) continue;
    double d = std::fabs(w[i] - w[i - 1]);
    if (best < 0 || d < best_d) {
      best = static_cast<long>(i) - 1;
      best_d = d;
    }
  }
  return best;
}

// numpy's default ("linear") quantiles: the two order statistics a quantile
// reads and the weight between them, then the interpolation as numpy does it.
inline void quantile_index(double n, double q, long last, long& pi, long& ni, double& t) {
  double vi = (n - 1.0) * q;
  double prev = std::floor(vi);
  if (vi >= n - 1.0) {
    pi = ni = last;
    prev = -1.0;  // numpy marks the clipped index as -1 before taking gamma
  } else if (vi < 0) {
    pi = ni = 0;
    prev = 0.0;
  } else {
    pi = static_cast<long>(prev);
    ni = pi + 1;
  }
  t = vi - prev;
}

inline std::vector<double> linear_quantiles(const std::vector<double>& arranged,
                                            const std::vector<double>& qs) {
  std::vector<double> out;
  out.reserve(qs.size());
  const double n = static_cast<double>(arranged.size());
  const long last = static_cast<long>(arranged.size()) - 1;
  for (double q : qs) {
    long pi, ni;
    double t;
    quantile_index(n, q, last, pi, ni, t);
    out.push_back(np_lerp(arranged[pi], arranged[ni], t));
  }
  return out;
}

// Sorted distinct values (np.unique).
inline void sort_unique(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Interval of x among right-closed intervals of ascending cuts: the number of
// cuts below x (a branch-free binary search; the hot loop of the fit).
inline std::size_t interval_of(const std::vector<double>& cuts, double x) {
  const std::size_t m = cuts.size();
  if (m == 0) return 0;
  const double* c = cuts.data();
  std::size_t pos = 0;
  std::size_t step = std::size_t(1) << (63 - __builtin_clzll(m));
  for (; step > 0; step >>= 1) {
    std::size_t next = pos + step;
    pos = (next <= m && c[next - 1] < x) ? next : pos;
  }
  return pos;
}

// Current intervals over the starting intervals: cuts[k] separates interval k
// and k + 1; each interval holds merged counts.
struct Intervals {
  std::vector<double> cuts;
  std::vector<Counts> full;    // all normal rows
  std::vector<Counts> sample;  // chi-square sample rows (may be empty)

  // Non-empty intervals: their positions and the WOE of each.
  void table(double tb, double tg, double eps, std::vector<std::size_t>& pos,
             std::vector<double>& woe) const {
    pos.clear();
    woe.clear();
    for (std::size_t k = 0; k < full.size(); ++k) {
      if (full[k].n == 0) continue;
      pos.push_back(k);
      woe.push_back(bin_stats(full[k].n, full[k].bad, full[k].good, tb, tg, eps).woe);
    }
  }
  // Removes the cuts between interval a and interval b (a < b), merging them.
  void merge_range(std::size_t a, std::size_t b) {
    for (std::size_t k = a + 1; k <= b; ++k) {
      full[a].merge(full[k]);
      if (!sample.empty()) sample[a].merge(sample[k]);
    }
    full.erase(full.begin() + a + 1, full.begin() + b + 1);
    if (!sample.empty()) sample.erase(sample.begin() + a + 1, sample.begin() + b + 1);
    cuts.erase(cuts.begin() + a, cuts.begin() + b);
  }
};

// Greedy passes (at most 100): merge until the WOE of the non-empty intervals
// is monotone. A merge removes every cut between the two chosen bins, so the
// chosen pair is merged even when empty intervals lie between or below it.
inline void greedy_merge(Intervals& iv, double tb, double tg, double eps, long min_n_bins) {
  std::vector<std::size_t> pos;
  std::vector<double> w;
  for (int pass = 0; pass < 100; ++pass) {
    iv.table(tb, tg, eps, pos, w);
    if (is_monotone(w)) return;
    if (static_cast<long>(iv.cuts.size()) < min_n_bins - 1) return;
    long p = greedy_pick(w);
    if (p < 0) return;
    iv.merge_range(pos[p], pos[p + 1]);
  }
}

// Pearson chi-square (no continuity correction) of two adjacent intervals'
// 2x2 table of (target 1, target 0) counts; returns -1 for "p = 1.0" (an
// empty side or no counted row) and -2 for "p = 0.0" (a zero expected cell).
inline double pair_chi2(const Counts& i, const Counts& j) {
  if (i.n == 0 || j.n == 0) return -1.0;
  double t[2][2] = {{static_cast<double>(i.ones), i.good}, {static_cast<double>(j.ones), j.good}};
  double rs[2] = {t[0][0] + t[0][1], t[1][0] + t[1][1]};
  double cs[2] = {t[0][0] + t[1][0], t[0][1] + t[1][1]};
  double total = t[0][0] + t[0][1] + t[1][0] + t[1][1];
  if (total == 0.0) return -1.0;
  double e[2][2];
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      e[r][c] = rs[r] * cs[c] / total;
      if (e[r][c] == 0.0) return -2.0;
    }
  double s = 0.0;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      double d = t[r][c] - e[r][c];
      s += d * d / e[r][c];
    }
  return s;
}

// Batch of 1 - chi2.cdf(x, df=1), supplied by the caller.
using PValueFn = std::function<std::vector<double>(const std::vector<double>&)>;

// Chi-square post-merge on the intervals (sample counts for the p-values, full
// counts for the monotonicity test); at most 200 iterations.
inline void chi2_merge(Intervals& iv, double tb, double tg, double eps, long min_n_bins,
                       double alpha, const PValueFn& pvalues) {
  std::vector<long> forbidden;  // sorted pair indices
  std::vector<std::size_t> pos;
  std::vector<double> w;
  for (int it = 0; it < 200; ++it) {
    long n_bins = static_cast<long>(iv.cuts.size()) + 1;
    if (n_bins <= min_n_bins) return;
    std::vector<double> stats(static_cast<std::size_t>(n_bins - 1));
    std::vector<double> to_eval;
    for (long bi = 0; bi + 1 < n_bins; ++bi) {
      stats[bi] = pair_chi2(iv.sample[bi], iv.sample[bi + 1]);
      if (stats[bi] >= 0) to_eval.push_back(stats[bi]);
    }
    std::vector<double> ev = to_eval.empty() ? std::vector<double>() : pvalues(to_eval);
    std::size_t k = 0;
    long best = -1;
    double best_p = 0.0;
    for (long bi = 0; bi + 1 < n_bins; ++bi) {
      double p = stats[bi] == -1.0 ? 1.0 : stats[bi] == -2.0 ? 0.0 : ev[k++];
      if (!(p >= alpha)) continue;
      if (std::binary_search(forbidden.begin(), forbidden.end(), bi)) continue;
      if (best < 0 || p > best_p) {
        best = bi;
        best_p = p;
      }
    }
    if (best < 0) return;
    Intervals trial = iv;
    trial.merge_range(static_cast<std::size_t>(best), static_cast<std::size_t>(best) + 1);
    trial.table(tb, tg, eps, pos, w);
    if (is_monotone(w)) {
      iv = std::move(trial);
      for (long& f : forbidden)
        if (f > best) --f;
    } else {
      forbidden.insert(std::lower_bound(forbidden.begin(), forbidden.end(), best), best);
    }
  }
}

}  // namespace orvane::core::monotone

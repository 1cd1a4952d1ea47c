// The monotone WOE fit of one numeric feature, end to end: the starting
// quantiles and the counts per starting interval, then the greedy passes and
// the optional chi-square post-merge on those counts, so a feature costs
// O(rows) plus O(bins^2). With a 0/1 or integral target on a large column the
// quantiles and counts come from two passes without a sort
// (quantile_pass.hpp); otherwise, or where those passes decline (few
// distinct values, crowded buckets), each row is routed once and the normal
// values are sorted once. Pure C++: the caller supplies the sort, the seeded
// draws and the chi-square CDF through callbacks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/monotone_fit.hpp"
#include "core/order_stats.hpp"
#include "core/quantile_pass.hpp"

namespace orvane::core::monotone {

// Row positions of a seeded draw of k rows out of n (the caller reproduces
// pandas' sample(n=k, random_state=42)).
using SampleFn = std::function<std::vector<std::int64_t>(std::int64_t n, std::int64_t k)>;

// The input of the native fit. An infinite normal value is outside its
// domain (numpy's quantiles of such values are not finite, and what follows
// is the pandas path's to decide): the first pass over the rows, which reads
// every row anyway, checks for one and the fit stops there (non_finite).
struct NumericFitInput {
  const double* x = nullptr;  // feature, NaN = missing
  const double* y = nullptr;  // target, NaN = missing
  std::size_t n = 0;
  bool sv_has_nan = false;
  std::vector<double> sv;  // special values in group order; NaN never matches
  std::vector<double> qs;  // starting quantiles in [0, 1]
  long min_n_bins = 2;
  double eps = 1e-6;
  bool chi2 = false;
  double alpha = 0.01;
  long long chi2_init_size = 1000;
  bool binary_target = false;  // every target is 0 or 1: counts need no sums
  const std::uint8_t* y01 = nullptr;  // with a 0/1 target: the target as bytes (less to read)
  // Every target value is a whole number (or missing) and their absolute sum
  // is below 2^53: sums of targets are exact in any order.
  bool integral_target = false;
  // Threads fitting features side by side (0: this feature's row passes are
  // not shared); idle workers of the pool help with its row passes.
  std::size_t share_threads = 0;
};

// Sorts a buffer of finite doubles ascending in place.
using SortFn = std::function<void(double*, std::size_t)>;

struct NumericFitResult {
  bool non_finite = false;  // an infinite normal value: stopped after the first pass
  Counts missing;           // rows with a missing feature (a group when sv_has_nan)
  std::vector<Counts> sv;   // one per special value
  double tb = 0.0, tg = 0.0;  // totals of the normal rows
  std::vector<double> edges;
  std::vector<std::pair<std::size_t, Counts>> bins;  // non-empty bins: number, counts
  bool early = false;  // few values or no cut point
  long few_values = 0;  // N < 10
  bool is_monotonic = true;
};

// Stratified sample positions (into the normal rows) for the chi-square p-values.
inline std::vector<std::int64_t> chi2_sample(const std::vector<double>& ys, long long size,
                                             const SampleFn& draw) {
  const std::int64_t n_full = static_cast<std::int64_t>(ys.size());
  size = std::max(size, -1LL);  // every negative size draws the same (one row per target value)
  std::vector<std::int64_t> out;
  if (n_full <= size) {
    out.resize(ys.size());
    for (std::int64_t i = 0; i < n_full; ++i) out[i] = i;
    return out;
  }
  // Groups by target value in order of first occurrence; missing targets in none.
  std::vector<double> keys;
  std::vector<std::vector<std::int64_t>> groups;
  for (std::int64_t i = 0; i < n_full; ++i) {
    double v = ys[i];
    if (std::isnan(v)) continue;
    std::size_t g = 0;
    while (g < keys.size() && !(keys[g] == v)) ++g;
    if (g == keys.size()) {
      keys.push_back(v);
      groups.emplace_back();
    }
    groups[g].push_back(i);
  }
  std::vector<std::uint8_t> taken(ys.size(), 0);
  for (const auto& grp : groups) {
    const auto gn = static_cast<std::int64_t>(grp.size());
    double want = static_cast<double>(size * gn) / static_cast<double>(n_full);
    std::int64_t k = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::nearbyint(want)));
    k = std::min(k, gn);
    for (std::int64_t p : draw(gn, k)) {
      out.push_back(grp[p]);
      taken[grp[p]] = 1;
    }
  }
  const auto got = static_cast<std::int64_t>(out.size());
  if (got < size) {
    std::vector<std::int64_t> remain;
    for (std::int64_t i = 0; i < n_full; ++i)
      if (!taken[i]) remain.push_back(i);
    std::int64_t extra = std::min<std::int64_t>(size - got,
                                                static_cast<std::int64_t>(remain.size()));
    if (extra > 0)
      for (std::int64_t p : draw(static_cast<std::int64_t>(remain.size()), extra))
        out.push_back(remain[p]);
  }
  return out;
}

// Counts per interval of the normal rows. With a 0/1 target each row adds
// to two integer counters; four interleaved copies keep consecutive rows of
// one interval from waiting on each other.
inline std::vector<Counts> count_intervals(const std::vector<double>& cuts, const double* xs,
                                           const double* ys, std::size_t n, bool binary) {
  const std::size_t k = cuts.size() + 1;
  std::vector<Counts> out(k);
  if (!binary) {
    for (std::size_t i = 0; i < n; ++i) out[interval_of(cuts, xs[i])].add(ys[i]);
    return out;
  }
  std::vector<std::int64_t> rows(4 * k, 0), ones(4 * k, 0);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t u = 0; u < 4; ++u) {
      std::size_t b = u * k + interval_of(cuts, xs[i + u]);
      ++rows[b];
      ones[b] += ys[i + u] == 1.0;
    }
  }
  for (; i < n; ++i) {
    std::size_t b = interval_of(cuts, xs[i]);
    ++rows[b];
    ones[b] += ys[i] == 1.0;
  }
  for (std::size_t b = 0; b < k; ++b) {
    Counts& c = out[b];
    for (std::size_t u = 0; u < 4; ++u) {
      c.n += rows[u * k + b];
      c.ones += ones[u * k + b];
    }
    c.bad = static_cast<double>(c.ones);
    c.good = static_cast<double>(c.n - c.ones);
  }
  return out;
}

// numpy's linear quantiles of the union of two sorted arrays.
inline std::vector<double> linear_quantiles_two(const double* a, std::size_t na, const double* b,
                                                std::size_t nb, const std::vector<double>& qs) {
  std::vector<double> out;
  const std::size_t n = na + nb;
  const long last = static_cast<long>(n) - 1;
  for (double q : qs) {
    long pi, ni;
    double t;
    quantile_index(static_cast<double>(n), q, last, pi, ni, t);
    double lo = kth_smallest_of_two(a, na, b, nb, static_cast<std::size_t>(pi));
    double hi = ni == pi ? lo : kth_smallest_of_two(a, na, b, nb, static_cast<std::size_t>(ni));
    out.push_back(np_lerp(lo, hi, t));
  }
  return out;
}

// A reusable buffer that is not zero-filled: every slot used is written first.
struct Scratch {
  std::unique_ptr<double[]> data;
  std::size_t cap = 0;
  double* get(std::size_t n) {
    if (n > cap) {
      data.reset(new double[n]);
      cap = n;
    }
    return data.get();
  }
};

// Buffers that the features fitted one after another by one thread reuse.
struct Workspace {
  Scratch x, y, bad;
  PassBuffers pass;
};

// Per-row special-value routing shared by both fit loops; returns true for a
// normal row.
struct Router {
  const double* sv;
  std::size_t nsv;
  NumericFitResult& r;
  bool route(double xv, double yv) {
    if (std::isnan(xv)) {
      r.missing.add(yv);
      return false;
    }
    bool special = false;
    for (std::size_t j = 0; j < nsv; ++j) special |= (xv == sv[j]);
    if (special) {
      for (std::size_t j = 0; j < nsv; ++j)
        if (xv == sv[j]) r.sv[j].add(yv);
      return false;
    }
    return true;
  }
};

// The greedy passes and the optional chi-square post-merge on the counts per
// starting interval, then the non-empty bins. xs, ys: the normal rows in row
// order (read only by the chi-square sample).
inline void merge_and_finish(const NumericFitInput& in, Intervals& iv, const double* xs,
                             const double* ys, std::size_t n_norm, const SampleFn& draw,
                             const PValueFn& pvalues, NumericFitResult& r) {
  greedy_merge(iv, r.tb, r.tg, in.eps, in.min_n_bins);
  if (in.chi2 && !iv.cuts.empty()) {
    std::vector<double> yv(ys, ys + n_norm);
    std::vector<std::int64_t> pick = chi2_sample(yv, in.chi2_init_size, draw);
    iv.sample.assign(iv.cuts.size() + 1, Counts());
    for (std::int64_t p : pick) iv.sample[interval_of(iv.cuts, xs[p])].add(ys[p]);
    chi2_merge(iv, r.tb, r.tg, in.eps, in.min_n_bins, in.alpha, pvalues);
  }
  r.edges = iv.cuts;
  std::vector<double> w;
  for (std::size_t k = 0; k < iv.full.size(); ++k) {
    if (iv.full[k].n == 0) continue;
    r.bins.emplace_back(k, iv.full[k]);
    w.push_back(bin_stats(iv.full[k].n, iv.full[k].bad, iv.full[k].good, r.tb, r.tg, in.eps).woe);
  }
  r.is_monotonic = is_monotone(w);
}

// The counts of one early result: every normal row in one bin.
inline void one_bin_result(const Counts& all, NumericFitResult& r) {
  if (all.n > 0) r.bins.emplace_back(0, all);
  r.early = true;
  r.is_monotonic = true;
}

// The fit from the two passes of quantile_pass.hpp; false when they decline
// and the caller sorts.
inline bool fit_by_pass(const NumericFitInput& in, const SampleFn& draw, const PValueFn& pvalues,
                        Workspace& ws, NumericFitResult& r) {
  PassInput pin;
  pin.x = in.x;
  pin.n = in.n;
  pin.y01 = in.binary_target ? in.y01 : nullptr;
  pin.y = in.y;
  pin.sv = in.sv.data();
  pin.nsv = in.sv.size();
  pin.qs = &in.qs;
  pin.share_threads = in.share_threads;
  if (in.chi2) {
    pin.keep_x = ws.x.get(in.n);
    pin.keep_y = ws.y.get(in.n);
  }
  PassResult pr = QuantilePass(pin, ws.pass).run();
  if (pr.status == PassStatus::kNonFinite) {
    r.non_finite = true;
    return true;
  }
  if (pr.status != PassStatus::kDone) return false;
  r.missing = pr.missing;
  r.sv = pr.sv;
  r.tb = pr.all.bad;
  r.tg = pr.all.good;
  if (pr.n_norm < 10 || pr.cuts.empty()) {
    one_bin_result(pr.all, r);
    r.few_values = pr.n_norm < 10;
    return true;
  }
  Intervals iv;
  iv.cuts = std::move(pr.cuts);
  iv.full = std::move(pr.intervals);
  merge_and_finish(in, iv, pin.keep_x, pin.keep_y, pr.n_norm, draw, pvalues, r);
  return true;
}

// The normal rows of a column after routing: in row order (xs, ys) where
// kept, and with a 0/1 target split into bad values from the front of one
// buffer and good values from its back.
struct RoutedRows {
  bool split = false;  // a 0/1 target: values parted by target
  double* xs = nullptr;
  double* ys = nullptr;
  double* vb = nullptr;      // bad values, n_bad of them
  double* vg_end = nullptr;  // good values end here, n_good of them before it
  std::size_t n_norm = 0, n_bad = 0, n_good = 0;
  bool non_finite = false;
};

// Routes each row once into missing, special and normal rows.
inline RoutedRows route_rows(const NumericFitInput& in, Workspace& ws, NumericFitResult& r) {
  Router router{in.sv.data(), in.sv.size(), r};
  RoutedRows rows;
  rows.split = in.binary_target;
  const bool keep_rows = !rows.split || in.chi2;
  rows.xs = keep_rows ? ws.x.get(in.n) : nullptr;
  rows.ys = keep_rows ? ws.y.get(in.n) : nullptr;
  rows.vb = rows.split ? ws.bad.get(in.n) : nullptr;
  rows.vg_end = rows.split ? rows.vb + in.n : nullptr;
  double* const vb = rows.vb;
  double* const vg_end = rows.vg_end;
  std::size_t n_norm = 0, n_bad = 0, n_good = 0;
  bool non_finite = false;
  if (rows.split && in.y01 && !keep_rows) {
    // The common case: one store per normal row, into the bad or good part.
    for (std::size_t i = 0; i < in.n; ++i) {
      const double xv = in.x[i];
      const std::uint8_t yb = in.y01[i];
      if (std::isnan(xv) || router.nsv) {
        if (!router.route(xv, static_cast<double>(yb))) continue;
      }
      non_finite |= std::isinf(xv);
      ++n_norm;
      double* dst = yb ? vb + n_bad : vg_end - 1 - n_good;
      *dst = xv;
      n_bad += yb;
      n_good += 1 - yb;
    }
  } else {
    for (std::size_t i = 0; i < in.n; ++i) {
      const double xv = in.x[i], yv = in.y[i];
      if (!router.route(xv, yv)) continue;
      non_finite |= std::isinf(xv);
      if (keep_rows) {
        rows.xs[n_norm] = xv;
        rows.ys[n_norm] = yv;
      }
      ++n_norm;
      if (rows.split) {
        const bool is_bad = yv == 1.0;
        double* dst = is_bad ? vb + n_bad : vg_end - 1 - n_good;
        *dst = xv;
        n_bad += is_bad;
        n_good += !is_bad;
      }
    }
  }
  rows.n_norm = n_norm;
  rows.n_bad = n_bad;
  rows.n_good = n_good;
  rows.non_finite = non_finite;
  return rows;
}

// With a 0/1 target: the bad and good values sorted apart, the starting cut
// points from the union of the two and the counts per interval from binary
// searches, so no counting pass is needed. False when there is no cut point.
inline bool start_split(const NumericFitInput& in, const RoutedRows& rows, const SortFn& sort_buf,
                        Intervals& iv) {
  double* vb = rows.vb;
  double* vg = rows.vg_end - rows.n_good;
  const std::size_t n_bad = rows.n_bad, n_good = rows.n_good;
  sort_buf(vb, n_bad);
  sort_buf(vg, n_good);
  std::vector<double> cuts = linear_quantiles_two(vb, n_bad, vg, n_good, in.qs);
  sort_unique(cuts);
  if (cuts.empty()) return false;
  iv.full.assign(cuts.size() + 1, Counts());
  std::size_t prev_b = 0, prev_g = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    std::size_t ub = k < cuts.size()
                         ? static_cast<std::size_t>(std::upper_bound(vb, vb + n_bad, cuts[k]) - vb)
                         : n_bad;
    std::size_t ug = k < cuts.size()
                         ? static_cast<std::size_t>(std::upper_bound(vg, vg + n_good, cuts[k]) - vg)
                         : n_good;
    Counts& c = iv.full[k];
    c.ones = static_cast<std::int64_t>(ub - prev_b);
    c.n = static_cast<std::int64_t>(ub - prev_b + ug - prev_g);
    c.bad = static_cast<double>(ub - prev_b);
    c.good = static_cast<double>(ug - prev_g);
    prev_b = ub;
    prev_g = ug;
  }
  iv.cuts = std::move(cuts);
  return true;
}

// Any other target: the normal values sorted once for the starting cut
// points, then the rows counted per interval. False when there is no cut point.
inline bool start_sorted(const NumericFitInput& in, const RoutedRows& rows, const SortFn& sort_buf,
                         Intervals& iv) {
  std::vector<double> sorted(rows.xs, rows.xs + rows.n_norm);
  sort_buf(sorted.data(), rows.n_norm);
  std::vector<double> cuts = linear_quantiles(sorted, in.qs);
  sort_unique(cuts);
  if (cuts.empty()) return false;
  iv.full = count_intervals(cuts, rows.xs, rows.ys, rows.n_norm, false);
  iv.cuts = std::move(cuts);
  return true;
}

// The fit of one numeric feature. With a 0/1 or integral target on a large
// column the starting intervals come from two passes without a sort;
// otherwise, or where those passes decline, each row is routed once
// (missing, special, normal) and the normal values are sorted once. Then the
// greedy passes and the optional chi-square post-merge run on counts.
inline NumericFitResult fit_numeric(const NumericFitInput& in, const SampleFn& draw,
                                    const PValueFn& pvalues, const SortFn& sort_values,
                                    Workspace& ws) {
  NumericFitResult r;
  r.sv.resize(in.sv.size());
  if ((in.binary_target || in.integral_target) && fit_by_pass(in, draw, pvalues, ws, r)) return r;
  const RoutedRows rows = route_rows(in, ws, r);
  if (rows.non_finite) {
    r.non_finite = true;
    return r;
  }
  Counts all;
  if (rows.split) {
    all.n = static_cast<std::int64_t>(rows.n_norm);
    all.ones = static_cast<std::int64_t>(rows.n_bad);
    all.bad = static_cast<double>(rows.n_bad);
    all.good = static_cast<double>(rows.n_good);
  } else {
    for (std::size_t i = 0; i < rows.n_norm; ++i) all.add(rows.ys[i]);
  }
  r.tb = all.bad;
  r.tg = all.good;
  if (rows.n_norm < 10) {
    r.few_values = 1;
    one_bin_result(all, r);
    return r;
  }
  auto sort_buf = [&](double* v, std::size_t n) {
    if (sort_values) {
      sort_values(v, n);
    } else {
      std::sort(v, v + n);
    }
  };
  Intervals iv;
  if (!(rows.split ? start_split(in, rows, sort_buf, iv) : start_sorted(in, rows, sort_buf, iv))) {
    one_bin_result(all, r);
    return r;
  }
  merge_and_finish(in, iv, rows.xs, rows.ys, rows.n_norm, draw, pvalues, r);
  return r;
}

}  // namespace orvane::core::monotone

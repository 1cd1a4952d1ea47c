// Ranking curves of a 0/1 target against a score: the ROC points (with the
// collinear-point drop of scikit-learn's roc_curve), the precision-recall
// points, the share of scores at or below each threshold, the trapezoid area
// and the KS gap. The scores of the two classes are sorted apart (by the
// caller, with any ascending sort) and walked together from the top, so ties
// need no order and the whole curve costs one sort.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/pairwise_sum.hpp"

namespace orvane::core {

// numpy.trapezoid(y, x): sum of diff(x) * (y[1:] + y[:-1]) / 2.0.
inline double trapezoid(const double* y, const double* x, std::size_t n) {
  if (n < 2) return 0.0;
  std::vector<double> t(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) t[i] = (x[i + 1] - x[i]) * (y[i + 1] + y[i]) / 2.0;
  return numpy_sum(t);
}

// One distinct score of the descending walk: how many scores of each class
// lie at or above it, and how many scores of both lie at or below it.
struct CurvePoint {
  double threshold;
  double tps;  // positives with score >= threshold
  double fps;  // negatives with score >= threshold
  std::size_t at_or_below;
};

// Calls visit(point) for every distinct score, highest first. `pos` and `neg`
// hold the scores of each class sorted ascending; NaN must not occur.
template <class Visit>
void walk_distinct_scores(const double* pos, std::size_t np, const double* neg, std::size_t nn,
                          Visit&& visit) {
  const std::size_t n = np + nn;
  std::size_t ip = np, in = nn;  // unread counts from the top
  std::size_t above = 0;         // scores strictly above the current one
  while (ip > 0 || in > 0) {
    double t;
    if (ip == 0) t = neg[in - 1];
    else if (in == 0) t = pos[ip - 1];
    else t = pos[ip - 1] > neg[in - 1] ? pos[ip - 1] : neg[in - 1];
    std::size_t group = 0;
    while (ip > 0 && pos[ip - 1] == t) {
      --ip;
      ++group;
    }
    while (in > 0 && neg[in - 1] == t) {
      --in;
      ++group;
    }
    visit(CurvePoint{t, static_cast<double>(np - ip), static_cast<double>(nn - in), n - above});
    above += group;
  }
}

// ROC points after scikit-learn's drop of intermediate points: a point is
// kept when it is the first or the last one, or when the step in false or in
// true positives changes there (a corner). Counts are exact integers.
struct RocPoints {
  std::vector<double> fps, tps, thresholds;
  std::vector<std::size_t> at_or_below;
};

inline RocPoints roc_points(const double* pos, std::size_t np, const double* neg, std::size_t nn) {
  RocPoints out;
  CurvePoint prev2{}, prev{};
  std::size_t seen = 0;
  auto keep = [&out](const CurvePoint& p) {
    out.fps.push_back(p.fps);
    out.tps.push_back(p.tps);
    out.thresholds.push_back(p.threshold);
    out.at_or_below.push_back(p.at_or_below);
  };
  walk_distinct_scores(pos, np, neg, nn, [&](const CurvePoint& p) {
    if (seen == 0) {
      keep(p);
    } else if (seen >= 2) {
      // decide on prev, whose neighbours are prev2 and p
      const bool corner = (p.fps - prev.fps) != (prev.fps - prev2.fps) ||
                          (p.tps - prev.tps) != (prev.tps - prev2.tps);
      if (corner) keep(prev);
    }
    prev2 = prev;
    prev = p;
    ++seen;
  });
  if (seen >= 2) keep(prev);
  return out;
}

// Precision-recall points, one per distinct score, highest first.
struct PrPoints {
  std::vector<double> tps, fps, thresholds;
  std::vector<std::size_t> at_or_below;
};

inline PrPoints pr_points(const double* pos, std::size_t np, const double* neg, std::size_t nn) {
  PrPoints out;
  walk_distinct_scores(pos, np, neg, nn, [&out](const CurvePoint& p) {
    out.tps.push_back(p.tps);
    out.fps.push_back(p.fps);
    out.thresholds.push_back(p.threshold);
    out.at_or_below.push_back(p.at_or_below);
  });
  return out;
}

// 100 * mean(scores <= t): the mean first, as numpy's mean of a mask gives it.
inline double share_percent(std::size_t count, std::size_t n) {
  return static_cast<double>(count) / static_cast<double>(n) * 100.0;
}

// KS of a curve: the first row of the largest signed gap tpr - fpr and the
// largest absolute gap, NaN rows skipped. index = -1 when every gap is NaN.
struct KsResult {
  std::ptrdiff_t index = -1;
  double ks = std::numeric_limits<double>::quiet_NaN();
};

inline KsResult ks_of(const double* tpr, const double* fpr, std::size_t n) {
  KsResult r;
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double g = tpr[i] - fpr[i];
    if (std::isnan(g)) continue;
    if (r.index < 0 || g > best) {
      best = g;
      r.index = static_cast<std::ptrdiff_t>(i);
    }
    const double a = std::fabs(g);
    if (std::isnan(r.ks) || a > r.ks) r.ks = a;
  }
  return r;
}

// Break-even row: the first row of the smallest |precision - recall|, NaN
// rows skipped; -1 when there is none.
inline std::ptrdiff_t break_even_of(const double* precision, const double* recall, std::size_t n) {
  std::ptrdiff_t idx = -1;
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::fabs(precision[i] - recall[i]);
    if (std::isnan(d)) continue;
    if (idx < 0 || d < best) {
      best = d;
      idx = static_cast<std::ptrdiff_t>(i);
    }
  }
  return idx;
}

}  // namespace orvane::core

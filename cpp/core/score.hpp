// Score arithmetic on probability and model-score columns: points from the odds
// of a probability, and the stretch-and-cap scaling of model scores.
// Element-wise over a typed buffer; header-only so only its users compile it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/thread_pool.hpp"
#include <vector>

namespace orvane::core {

// 500 points at odds 1:15 (p = 1/16), 20 points fewer each time the odds double.
inline constexpr double kScoreAtBaseOdds = 500.0;
inline constexpr double kBaseOddsInverse = 15.0;
inline constexpr double kPointsToDoubleOdds = 20.0;

// Model scores are stretched by 1.112 and capped just below 1 (seven nines).
inline constexpr double kScaleFactor = 1.112;
inline constexpr double kScaleCap = 0.9999999;

// Which domain faults the logarithm met, so the caller can warn as numpy's
// log ufunc does ("divide by zero" for log 0, "invalid value" for log x<0).
struct LogDomainFaults {
  bool log_of_zero = false;
  bool log_of_negative = false;
};

// The constants of the points formula, computed the way numpy computes them:
// 20 / log(2) and log(15) in double precision.
struct OddsScoreConstants {
  double factor = kPointsToDoubleOdds / std::log(2.0);
  double log_base_odds = std::log(kBaseOddsInverse);
};

// 500 - factor * (log 15 + log(p / (1 - p))): p = 0 gives +inf, p = 1 gives
// -inf, p outside [0, 1] and NaN give NaN. Nothing is clipped or validated.
inline double odds_score_one(double p, const OddsScoreConstants& k, LogDomainFaults& faults) {
  const double ratio = p / (1.0 - p);
  if (ratio == 0.0) {
    faults.log_of_zero = true;
  } else if (ratio < 0.0) {
    faults.log_of_negative = true;
  }
  return kScoreAtBaseOdds - k.factor * (k.log_base_odds + std::log(ratio));
}

// out[i] = points of p[i]; T is any arithmetic type (read as double).
template <class T>
LogDomainFaults odds_score(const T* p, std::size_t n, double* out) {
  const OddsScoreConstants k;
  LogDomainFaults faults;
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = odds_score_one(static_cast<double>(p[i]), k, faults);
  }
  return faults;
}

// x * 1.112, capped at 0.9999999 when strictly above it; NaN stays NaN (the
// comparison is false) and nothing is clipped from below.
inline double scale_score_one(double x) {
  const double s = x * kScaleFactor;
  return s > kScaleCap ? kScaleCap : s;
}

template <class T>
void scale_score(const T* x, std::size_t n, double* out) {
  for (std::size_t i = 0; i < n; ++i) out[i] = scale_score_one(static_cast<double>(x[i]));
}

// The two kernels over a whole column, in row chunks on the pool for long
// columns. Each element is computed on its own: the split changes nothing.
template <class T>
LogDomainFaults odds_score_parallel(const T* p, std::size_t n, double* out) {
  std::vector<LogDomainFaults> faults(chunk_count(n));
  run_row_chunks(n, [&](std::size_t begin, std::size_t end, std::size_t c) {
    faults[c] = odds_score(p + begin, end - begin, out + begin);
  });
  LogDomainFaults all;
  for (const LogDomainFaults& f : faults) {
    all.log_of_zero = all.log_of_zero || f.log_of_zero;
    all.log_of_negative = all.log_of_negative || f.log_of_negative;
  }
  return all;
}

template <class T>
void scale_score_parallel(const T* x, std::size_t n, double* out) {
  run_row_chunks(n, [&](std::size_t begin, std::size_t end, std::size_t) {
    scale_score(x + begin, end - begin, out + begin);
  });
}

}  // namespace orvane::core

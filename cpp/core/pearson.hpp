// Pairwise-complete Pearson correlation of many columns, computed as pandas'
// DataFrame.corr computes it (Welford's updates over the rows where both
// values are finite, NaN for no row or no spread; the pair (i, j), i <= j, is
// updated with column j as x and column i as y, since the updates are not
// symmetric), so that each coefficient is pandas' to the last bit. Columns are
// contiguous arrays; pairs are spread over worker threads.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/thread_pool.hpp"

namespace orvane::core {

namespace detail {

// One column against W others at once (independent update chains, so the
// processor overlaps them). inv[k] = 1.0 / k.
template <int W>
void pearson_block(const double* x, const double* const* ys, std::size_t n, const double* inv,
                   double* out) {
  std::int64_t nobs[W] = {};
  double mx[W] = {}, my[W] = {}, sx[W] = {}, sy[W] = {}, cxy[W] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double vx = x[i];
    if (!std::isfinite(vx)) continue;
    for (int j = 0; j < W; ++j) {
      const double vy = ys[j][i];
      if (!std::isfinite(vy)) continue;
      const double r = inv[++nobs[j]];
      const double dx = vx - mx[j];
      const double dy = vy - my[j];
      mx[j] += r * dx;
      my[j] += r * dy;
      sx[j] += (vx - mx[j]) * dx;
      sy[j] += (vy - my[j]) * dy;
      cxy[j] += (vx - mx[j]) * dy;
    }
  }
  for (int j = 0; j < W; ++j) {
    double v = std::numeric_limits<double>::quiet_NaN();
    if (nobs[j] >= 1) {
      const double divisor = std::sqrt(sx[j] * sy[j]);
      if (divisor != 0) v = cxy[j] / divisor;
    }
    out[j] = v;
  }
}

}  // namespace detail

// The k x k coefficient matrix (row-major) of `cols` (k columns of n values;
// NaN and infinities missing). The diagonal is filled like the other cells.
inline std::vector<double> pearson_matrix(const std::vector<const double*>& cols, std::size_t n,
                                          std::size_t threads = 0) {
  const std::size_t k = cols.size();
  std::vector<double> out(k * k);
  std::vector<double> inv(n + 1);
  for (std::size_t i = 1; i <= n; ++i) inv[i] = 1.0 / static_cast<double>(i);
  constexpr int W = 4;
  run_jobs(
      k,
      [&](std::size_t xi) {
        double res[W];
        std::size_t yi = 0;
        for (; yi + W <= xi + 1; yi += W) {
          const double* ys[W] = {cols[yi], cols[yi + 1], cols[yi + 2], cols[yi + 3]};
          detail::pearson_block<W>(cols[xi], ys, n, inv.data(), res);
          for (int j = 0; j < W; ++j) out[xi * k + yi + j] = out[(yi + j) * k + xi] = res[j];
        }
        for (; yi <= xi; ++yi) {
          const double* ys[1] = {cols[yi]};
          detail::pearson_block<1>(cols[xi], ys, n, inv.data(), res);
          out[xi * k + yi] = out[yi * k + xi] = res[0];
        }
      },
      threads);
  return out;
}

}  // namespace orvane::core

// Gaussian kernel density of one sample on an evenly spaced grid, as scipy's
// gaussian_kde gives it with a scalar bandwidth factor (kernel variance =
// factor^2 * the sample variance with n - 1), on the grid seaborn draws:
// linspace(min - cut*h, max + cut*h, gridsize), h the kernel's deviation.
//
// Along an even grid the kernel of one point is a chain of products:
// exp(-w_{j+1}^2/2) = exp(-w_j^2/2) * r_j and r_{j+1} = r_j * exp(-d^2), with
// w_j = (g_j - x)/h and d the grid step over h. Each point costs a few exp()
// calls and one multiplication pair per grid point it reaches before the
// kernel underflows, instead of one exp() per grid point; the chains carry a
// relative error of about k^2 * 1e-16 after k steps (k <= gridsize). The
// chains are first cut at 12 kernel deviations (what they leave out is far
// below 1e-12 of every grid point's sum, which is checked; otherwise they run
// to their ends), so a point costs about 24 / (grid step over h) steps.
//
// A chain ends with the product that falls below 1e-300, and in double that
// product is often subnormal, which the processor computes on a path ~100
// times slower than a normal multiplication (it dominated the whole sum).
// The chains therefore run with subnormal results flushed to 0 (x86 SSE
// control): such a product ends its chain either way, so the sums are the
// same bits. Only exp() of arguments below -700, whose results may be
// subnormal, and the sum with such a kernel's first term are computed
// without flushing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include "core/thread_pool.hpp"
#include <vector>
#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvane::core {

struct KdeCurve {
  std::vector<double> grid, density;
};

namespace kde_detail {

// Subnormal results flushed to 0 in this thread while alive (x86; elsewhere
// nothing changes). keep_subnormals() lets them be for a moment.
struct FlushSubnormals {
#if defined(__x86_64__) || defined(__SSE2__)
  unsigned saved = _mm_getcsr();
  FlushSubnormals() { _mm_setcsr(saved | 0x8000u); }
  ~FlushSubnormals() { _mm_setcsr(saved); }
  struct Keep {
    unsigned flushing = _mm_getcsr();
    explicit Keep(unsigned saved_csr) { _mm_setcsr(saved_csr); }
    ~Keep() { _mm_setcsr(flushing); }
  };
  Keep keep_subnormals() const { return Keep(saved); }
#else
  struct Keep {};
  Keep keep_subnormals() const { return Keep{}; }
#endif
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;
};

// exp(x) for |x| <= 700 (where the result is a normal double), within about
// two units in the last place, written without calls or branches so that
// the lanes' loop runs it on vector registers: x = k ln2 + r (|r| <= ln2/2,
// ln2 in two parts so k ln2 is exact), exp(r) by its Taylor series to the
// 13th power (what is left out is below 1e-17 relative), times 2^k built in
// the exponent bits.
inline double exp_lane(double x) {
  constexpr double kLog2e = 1.4426950408889634;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // low 32 bits zero
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: rounds to an integer
  const double shifted = x * kLog2e + kShift;
  const double kf = shifted - kShift;
  const double r = (x - kf * kLn2Hi) - kf * kLn2Lo;
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  // k sits in the low bits of `shifted`
  std::int64_t shifted_bits, shift_bits;
  std::memcpy(&shifted_bits, &shifted, sizeof shifted_bits);
  std::memcpy(&shift_bits, &kShift, sizeof shift_bits);
  const std::int64_t k = shifted_bits - shift_bits;
  const std::uint64_t scale_bits = static_cast<std::uint64_t>(k + 1023) << 52;
  double scale;
  std::memcpy(&scale, &scale_bits, sizeof scale);
  return p * scale;
}

}  // namespace kde_detail

// False when the sample has fewer than two values or no spread (no density).
// The points are summed on at most `max_threads` threads (the result is the
// same for any number).
inline bool gaussian_kde_curve(const double* x, std::size_t n, double factor, std::size_t gridsize,
                               double cut, KdeCurve& out, std::size_t max_threads = 8) {
  if (n < 2 || gridsize < 2) return false;
  double mean = 0.0, lo = x[0], hi = x[0];
  for (std::size_t i = 0; i < n; ++i) {
    mean += x[i];
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  mean /= static_cast<double>(n);
  double ss = 0.0;
  for (std::size_t i = 0; i < n; ++i) ss += (x[i] - mean) * (x[i] - mean);
  const double var = ss / static_cast<double>(n - 1);
  // one distinct value (whose variance may come out a rounding error above 0)
  // has no density
  if (!(hi > lo) || !(var > 0) || !std::isfinite(var)) return false;
  const double h = std::sqrt(var * factor * factor);
  // numpy.linspace
  const double start = lo - h * cut, stop = hi + h * cut;
  const double step = (stop - start) / static_cast<double>(gridsize - 1);
  // a grid step the kernel width cannot measure (bandwidth 0 or below the
  // smallest double, a range beyond the largest) gives no density either
  if (!(h > 0) || !std::isfinite(step / h) || !(step / h > 0)) return false;
  out.grid.resize(gridsize);
  for (std::size_t j = 0; j < gridsize; ++j) out.grid[j] = start + static_cast<double>(j) * step;
  out.grid[gridsize - 1] = stop;
  out.density.assign(gridsize, 0.0);

  const double d = step / h;
  const double s = std::exp(-d * d);
  const double half_d2 = 0.5 * d * d;
  // The first pass with the kernels cut short, for a grid step of at most 4
  // kernel deviations: the kernel of a point at w_k = w0 + k*d is
  // t0 * E^k * C_k with t0 = exp(-w0^2/2), E = exp(-d*w0) and the constant
  // C_k = exp(-k^2 d^2 / 2). Eight points go side by side, so the products
  // of each step are independent of each other (the whole-chain pass waits
  // on each product in turn), and a point costs two exponentials of small
  // arguments (exp_lane, on vector registers) instead of three exp() calls.
  // Within the cut every term, and every power of E, is a normal double
  // (|w0| <= d/2, k*d <= 12 + 2d), and a term's relative error is about
  // (k + 6) * 1e-16.
  constexpr std::size_t kLanes = 8;
  std::vector<double> c_k;
  // Points in fixed chunks, each chunk summed into its own grid array and the
  // arrays added in chunk order: the result does not depend on the number of
  // threads or on timing. (Splitting the grid instead would leave one thread
  // with the dense part of a skewed score.)
  const std::size_t chunk = 1u << 15;
  const std::size_t n_chunks = (n + chunk - 1) / chunk;
  std::vector<double> partial(n_chunks * gridsize, 0.0);
  // The cut pass over the points of one chunk (see c_k): the terms are
  // summed into a grid padded by `reach` cells on each side, which are
  // dropped at the end.
  auto run_lanes = [&](double* acc, std::size_t ia, std::size_t ib, std::size_t reach) {
    const double jmax = static_cast<double>(gridsize - 1);
    std::vector<double> padded(gridsize + 2 * reach, 0.0);
    double* mid = padded.data() + reach;
    const double* ck = c_k.data();
    for (std::size_t i0 = ia; i0 < ib; i0 += kLanes) {
      const std::size_t m = std::min(kLanes, ib - i0);
      double t0[kLanes], e[kLanes], ei[kLanes], up[kLanes], dn[kLanes], a0[kLanes], a1[kLanes],
          weight[kLanes];
      std::ptrdiff_t j0[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) {
        // lanes past the chunk's end repeat its last point with a zero weight
        const double x_l = x[i0 + std::min(l, m - 1)];
        const double u = (start - x_l) / h;
        const double jr = std::min(std::max(std::round(-u / d), 0.0), jmax);
        const double w0 = u + jr * d;
        j0[l] = static_cast<std::ptrdiff_t>(jr);
        // (the points lie on the grid's span, so |w0| <= d/2)
        const bool live = l < m && std::fabs(w0) <= 38.7;
        a0[l] = live ? -0.5 * w0 * w0 : 0.0;
        a1[l] = live ? -d * w0 : 0.0;
        weight[l] = live ? 1.0 : 0.0;
      }
      // |arguments| <= d^2 / 2 <= 8
      for (std::size_t l = 0; l < kLanes; ++l) {
        t0[l] = kde_detail::exp_lane(a0[l]) * weight[l];
        e[l] = kde_detail::exp_lane(a1[l]);
        ei[l] = 1.0 / e[l];
        up[l] = dn[l] = t0[l];
      }
      for (std::size_t l = 0; l < kLanes; ++l) mid[j0[l]] += t0[l];
      for (std::size_t k = 1; k <= reach; ++k) {
        for (std::size_t l = 0; l < kLanes; ++l) {
          up[l] *= e[l];
          dn[l] *= ei[l];
        }
        const double ckk = ck[k];
        const auto kk = static_cast<std::ptrdiff_t>(k);
        for (std::size_t l = 0; l < kLanes; ++l) {
          mid[j0[l] + kk] += up[l] * ckk;
          mid[j0[l] - kk] += dn[l] * ckk;
        }
      }
    }
    std::copy(mid, mid + gridsize, acc);
  };
  // Each chain runs at most `reach` grid steps from the point's nearest grid
  // point (every step when `reach` is the grid size).
  auto run_chunk = [&](std::size_t c, std::size_t reach) {
    double* acc = partial.data() + c * gridsize;
    std::fill(acc, acc + gridsize, 0.0);
    const std::size_t ia = c * chunk, ib = std::min(n, ia + chunk);
    if (!c_k.empty() && reach < gridsize) {
      run_lanes(acc, ia, ib, reach);
      return;
    }
    const double jmax = static_cast<double>(gridsize - 1);
    const kde_detail::FlushSubnormals flush;
    for (std::size_t i = ia; i < ib; ++i) {
      const double u = (start - x[i]) / h;  // w_j = u + j*d
      const double jr = std::min(std::max(std::round(-u / d), 0.0), jmax);
      const std::size_t j0 = static_cast<std::size_t>(jr);
      const double w0 = u + jr * d;
      // beyond 38.7 deviations exp(-w^2/2) is 0 in double: no grid point is reached
      if (std::fabs(w0) > 38.7) continue;
      const double a0 = -0.5 * w0 * w0, ar = -d * w0 - half_d2, aq = d * w0 - half_d2;
      double t0, r0, q0;
      auto first_terms = [&] {
        t0 = std::exp(a0);
        r0 = std::exp(ar);
        q0 = std::exp(aq);
        acc[j0] += t0;
      };
      if (a0 < -700 || ar < -700 || aq < -700) {
        // results (and a sum with t0) that may be subnormal: kept as they are
        [[maybe_unused]] const auto keep = flush.keep_subnormals();
        first_terms();
      } else {
        first_terms();
      }
      // the chains stop below 1e-300
      double term = t0, r = r0;
      const std::size_t up = std::min(gridsize, j0 + 1 + reach);
      for (std::size_t j = j0 + 1; j < up; ++j) {
        term *= r;
        if (term < 1e-300) break;
        acc[j] += term;
        r *= s;
      }
      term = t0;
      double q = q0;
      const std::size_t down = j0 > reach ? j0 - reach : 0;
      for (std::size_t j = j0; j > down; --j) {
        term *= q;
        if (term < 1e-300) break;
        acc[j - 1] += term;
        q *= s;
      }
    }
  };
  auto run_all = [&](std::size_t reach) {
    run_jobs(n_chunks, [&](std::size_t c) { run_chunk(c, reach); }, std::max<std::size_t>(1, max_threads));
    std::fill(out.density.begin(), out.density.end(), 0.0);
    for (std::size_t c = 0; c < n_chunks; ++c)
      for (std::size_t j = 0; j < gridsize; ++j) out.density[j] += partial[c * gridsize + j];
  };
  // First the kernels within kReachDev deviations of each point: a kernel
  // value beyond is below exp(-kReachDev^2/2), so the n values left out add
  // less than n * that to a grid point's sum. Where a sum is not at least
  // 1e12 times that (a grid point far from every point: a gap in the scores,
  // a very narrow kernel), every kernel is followed to its end instead.
  constexpr double kReachDev = 12.0;
  const double steps = std::ceil(kReachDev / d) + 1.0;
  const double left_out = static_cast<double>(n) * std::exp(-0.5 * kReachDev * kReachDev);
  const bool cut_short = steps < static_cast<double>(gridsize);
  if (cut_short && d <= 4.0) {
    c_k.resize(static_cast<std::size_t>(steps) + 1);
    for (std::size_t k = 0; k < c_k.size(); ++k) {
      const double kd = static_cast<double>(k) * d;
      c_k[k] = std::exp(-0.5 * kd * kd);
    }
  }
  if (cut_short) run_all(static_cast<std::size_t>(steps));
  if (!cut_short || !std::all_of(out.density.begin(), out.density.end(),
                                 [&](double v) { return v >= 1e12 * left_out; }))
    run_all(gridsize);
  const double norm = 1.0 / (static_cast<double>(n) * h * std::sqrt(2.0 * std::numbers::pi));
  for (double& v : out.density) v *= norm;
  return true;
}

}  // namespace orvane::core

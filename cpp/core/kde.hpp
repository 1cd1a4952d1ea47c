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

// One sample's kernel sums on the grid: the grid itself (start, step,
// `gridsize` points), the kernel deviation h, d = step / h, and the cut
// pass's constants c_k = exp(-(k d)^2 / 2) (empty when the cut pass does not
// run).
struct KdeSums {
  const double* x = nullptr;
  std::size_t n = 0;
  std::size_t gridsize = 0;
  double start = 0.0, h = 0.0, d = 0.0;
  std::vector<double> c_k;
};

// The sample's range and its variance with n - 1; false for a sample with no
// density: one distinct value (whose variance may come out a rounding error
// above 0) or a variance that is not a finite positive number.
inline bool sample_spread(const double* x, std::size_t n, double& lo, double& hi, double& var) {
  double mean = 0.0;
  lo = x[0];
  hi = x[0];
  for (std::size_t i = 0; i < n; ++i) {
    mean += x[i];
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  mean /= static_cast<double>(n);
  double ss = 0.0;
  for (std::size_t i = 0; i < n; ++i) ss += (x[i] - mean) * (x[i] - mean);
  var = ss / static_cast<double>(n - 1);
  return hi > lo && var > 0 && std::isfinite(var);
}

// The first pass with the kernels cut short, for a grid step of at most 4
// kernel deviations: the kernel of a point at w_k = w0 + k*d is
// t0 * E^k * C_k with t0 = exp(-w0^2/2), E = exp(-d*w0) and the constant
// C_k = exp(-k^2 d^2 / 2). Eight points go side by side, so the products
// of each step are independent of each other (the whole-chain pass waits
// on each product in turn), and a point costs two exponentials of small
// arguments (exp_lane, on vector registers) instead of three exp() calls.
// Within the cut every term, and every power of E, is a normal double
// (|w0| <= d/2, k*d <= 12 + 2d), and a term's relative error is about
// (k + 6) * 1e-16. The points [ia, ib) are summed into a grid padded by
// `reach` cells on each side, which are dropped when copied to `acc`.
inline void sum_lanes(const KdeSums& k, double* acc, std::size_t ia, std::size_t ib,
                      std::size_t reach) {
  constexpr std::size_t kLanes = 8;
  const double d = k.d;
  const double jmax = static_cast<double>(k.gridsize - 1);
  std::vector<double> padded(k.gridsize + 2 * reach, 0.0);
  double* mid = padded.data() + reach;
  const double* ck = k.c_k.data();
  for (std::size_t i0 = ia; i0 < ib; i0 += kLanes) {
    const std::size_t m = std::min(kLanes, ib - i0);
    double t0[kLanes], e[kLanes], ei[kLanes], up[kLanes], dn[kLanes], a0[kLanes], a1[kLanes],
        weight[kLanes];
    std::ptrdiff_t j0[kLanes];
    for (std::size_t l = 0; l < kLanes; ++l) {
      // lanes past the chunk's end repeat its last point with a zero weight
      const double x_l = k.x[i0 + std::min(l, m - 1)];
      const double u = (k.start - x_l) / k.h;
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
      t0[l] = exp_lane(a0[l]) * weight[l];
      e[l] = exp_lane(a1[l]);
      ei[l] = 1.0 / e[l];
      up[l] = dn[l] = t0[l];
    }
    for (std::size_t l = 0; l < kLanes; ++l) mid[j0[l]] += t0[l];
    for (std::size_t kk = 1; kk <= reach; ++kk) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        up[l] *= e[l];
        dn[l] *= ei[l];
      }
      const double ckk = ck[kk];
      const auto off = static_cast<std::ptrdiff_t>(kk);
      for (std::size_t l = 0; l < kLanes; ++l) {
        mid[j0[l] + off] += up[l] * ckk;
        mid[j0[l] - off] += dn[l] * ckk;
      }
    }
  }
  std::copy(mid, mid + k.gridsize, acc);
}

// The whole-chain pass over the points [ia, ib) (see the file's comment):
// each chain runs at most `reach` grid steps from the point's nearest grid
// point and stops below 1e-300.
inline void sum_chains(const KdeSums& k, double* acc, std::size_t ia, std::size_t ib,
                       std::size_t reach) {
  const double d = k.d;
  const double s = std::exp(-d * d);
  const double half_d2 = 0.5 * d * d;
  const double jmax = static_cast<double>(k.gridsize - 1);
  const FlushSubnormals flush;
  for (std::size_t i = ia; i < ib; ++i) {
    const double u = (k.start - k.x[i]) / k.h;  // w_j = u + j*d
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
    double term = t0, r = r0;
    const std::size_t up = std::min(k.gridsize, j0 + 1 + reach);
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
}

// The kernel sums of every point on the grid into `density`, each chain run
// at most `reach` steps (every step when `reach` is the grid size). Points go
// in fixed chunks, each chunk summed into its own grid array and the arrays
// added in chunk order: the result does not depend on the number of threads
// or on timing. (Splitting the grid instead would leave one thread with the
// dense part of a skewed score.)
inline void sum_kernels(const KdeSums& k, std::size_t reach, std::size_t max_threads,
                        std::vector<double>& density) {
  const std::size_t chunk = 1u << 15;
  const std::size_t n_chunks = (k.n + chunk - 1) / chunk;
  const std::size_t g = k.gridsize;
  std::vector<double> partial(n_chunks * g, 0.0);
  run_jobs(
      n_chunks,
      [&](std::size_t c) {
        double* acc = partial.data() + c * g;
        const std::size_t ia = c * chunk, ib = std::min(k.n, ia + chunk);
        if (!k.c_k.empty() && reach < g) {
          sum_lanes(k, acc, ia, ib, reach);
        } else {
          sum_chains(k, acc, ia, ib, reach);
        }
      },
      std::max<std::size_t>(1, max_threads));
  std::fill(density.begin(), density.end(), 0.0);
  for (std::size_t c = 0; c < n_chunks; ++c)
    for (std::size_t j = 0; j < g; ++j) density[j] += partial[c * g + j];
}

}  // namespace kde_detail

// False when the sample has fewer than two values or no spread (no density).
// The points are summed on at most `max_threads` threads (the result is the
// same for any number).
inline bool gaussian_kde_curve(const double* x, std::size_t n, double factor, std::size_t gridsize,
                               double cut, KdeCurve& out, std::size_t max_threads = 8) {
  if (n < 2 || gridsize < 2) return false;
  double lo, hi, var;
  if (!kde_detail::sample_spread(x, n, lo, hi, var)) return false;
  kde_detail::KdeSums k;
  k.x = x;
  k.n = n;
  k.gridsize = gridsize;
  k.h = std::sqrt(var * factor * factor);
  // numpy.linspace
  k.start = lo - k.h * cut;
  const double stop = hi + k.h * cut;
  const double step = (stop - k.start) / static_cast<double>(gridsize - 1);
  // a grid step the kernel width cannot measure (bandwidth 0 or below the
  // smallest double, a range beyond the largest) gives no density either
  if (!(k.h > 0) || !std::isfinite(step / k.h) || !(step / k.h > 0)) return false;
  out.grid.resize(gridsize);
  for (std::size_t j = 0; j < gridsize; ++j) out.grid[j] = k.start + static_cast<double>(j) * step;
  out.grid[gridsize - 1] = stop;
  out.density.assign(gridsize, 0.0);
  k.d = step / k.h;
  // First the kernels within kReachDev deviations of each point: a kernel
  // value beyond is below exp(-kReachDev^2/2), so the n values left out add
  // less than n * that to a grid point's sum. Where a sum is not at least
  // 1e12 times that (a grid point far from every point: a gap in the scores,
  // a very narrow kernel), every kernel is followed to its end instead.
  constexpr double kReachDev = 12.0;
  const double steps = std::ceil(kReachDev / k.d) + 1.0;
  const double left_out = static_cast<double>(n) * std::exp(-0.5 * kReachDev * kReachDev);
  const bool cut_short = steps < static_cast<double>(gridsize);
  if (cut_short && k.d <= 4.0) {
    k.c_k.resize(static_cast<std::size_t>(steps) + 1);
    for (std::size_t j = 0; j < k.c_k.size(); ++j) {
      const double jd = static_cast<double>(j) * k.d;
      k.c_k[j] = std::exp(-0.5 * jd * jd);
    }
  }
  if (cut_short)
    kde_detail::sum_kernels(k, static_cast<std::size_t>(steps), max_threads, out.density);
  if (!cut_short || !std::all_of(out.density.begin(), out.density.end(),
                                 [&](double v) { return v >= 1e12 * left_out; }))
    kde_detail::sum_kernels(k, gridsize, max_threads, out.density);
  const double norm = 1.0 / (static_cast<double>(n) * k.h * std::sqrt(2.0 * std::numbers::pi));
  for (double& v : out.density) v *= norm;
  return true;
}

}  // namespace orvane::core

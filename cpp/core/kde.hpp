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
// relative error of about k^2 * 1e-16 after k steps (k <= gridsize).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvane::core {

struct KdeCurve {
  std::vector<double> grid, density;
};

namespace kde_detail {

// Eight kernel chains stepped side by side (one alone leaves the core idle
// between its serial multiplications), at most `steps` times: step k of lane
// l multiplies term[l] by ratio[l], holds it at 0 once below 1e-300 (and the
// ratio with it), then multiplies the ratio by s; the terms of step k are
// stored at out[l * stride + k], so each lane's terms lie in a row. Returns
// the steps taken: it stops once every lane is 0. Only products and
// comparisons, so every instruction set gives the same bits.
constexpr std::size_t kLanes = 8;
typedef double Lanes __attribute__((vector_size(64)));
typedef long long LaneMask __attribute__((vector_size(64)));

#define ORVANE_KDE_CHAIN_BODY                                        \
  Lanes t, r;                                                        \
  std::memcpy(&t, term, sizeof t);                                   \
  std::memcpy(&r, ratio, sizeof r);                                  \
  std::size_t k = 1;                                                 \
  for (; k <= steps; ++k) {                                          \
    Lanes u = t * r;                                                 \
    u = (Lanes)((LaneMask)u & ~(LaneMask)(u < 1e-300));              \
    r = (Lanes)((LaneMask)(r * s) & ~(LaneMask)(u == 0.0));          \
    t = u;                                                           \
    for (std::size_t l = 0; l < kLanes; ++l) out[l * stride + k] = u[l]; \
    if ((k & 3) == 0) {                                              \
      const LaneMask live = (LaneMask)(u != 0.0);                    \
      long long any = 0;                                             \
      for (std::size_t l = 0; l < kLanes; ++l) any |= live[l];       \
      if (!any) break;                                               \
    }                                                                \
  }                                                                  \
  std::memcpy(term, &t, sizeof t);                                   \
  std::memcpy(ratio, &r, sizeof r);                                  \
  return k > steps ? steps : k;

inline std::size_t chains_baseline(double* term, double* ratio, double s, std::size_t steps,
                                   std::size_t stride, double* out) {
  ORVANE_KDE_CHAIN_BODY
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) inline std::size_t chains_avx2(double* term, double* ratio,
                                                               double s, std::size_t steps,
                                                               std::size_t stride, double* out) {
  ORVANE_KDE_CHAIN_BODY
}
__attribute__((target("avx512f"))) inline std::size_t chains_avx512(double* term, double* ratio,
                                                                   double s, std::size_t steps,
                                                                   std::size_t stride,
                                                                   double* out) {
  ORVANE_KDE_CHAIN_BODY
}
#endif
#undef ORVANE_KDE_CHAIN_BODY

// Subnormal results of products flushed to 0 while alive (x86 SSE control).
struct FlushSubnormals {
#if defined(__x86_64__) || defined(__SSE2__)
  unsigned saved = _mm_getcsr();
  FlushSubnormals() { _mm_setcsr(saved | 0x8000u); }
  ~FlushSubnormals() { _mm_setcsr(saved); }
#endif
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;
};

using ChainFn = std::size_t (*)(double*, double*, double, std::size_t, std::size_t, double*);

inline ChainFn chain_fn() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const ChainFn fn = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return &chains_avx512;
    return __builtin_cpu_supports("avx2") ? &chains_avx2 : &chains_baseline;
  }();
  return fn;
#else
  return &chains_baseline;
#endif
}

}  // namespace kde_detail

// False when the sample has fewer than two values or no spread (no density).
inline bool gaussian_kde_curve(const double* x, std::size_t n, double factor, std::size_t gridsize,
                               double cut, KdeCurve& out) {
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
  if (!(var > 0) || !std::isfinite(var)) return false;
  const double h = std::sqrt(var * factor * factor);
  // numpy.linspace
  const double start = lo - h * cut, stop = hi + h * cut;
  const double step = (stop - start) / static_cast<double>(gridsize - 1);
  out.grid.resize(gridsize);
  for (std::size_t j = 0; j < gridsize; ++j) out.grid[j] = start + static_cast<double>(j) * step;
  out.grid[gridsize - 1] = stop;
  out.density.assign(gridsize, 0.0);

  const double d = step / h;
  const double s = std::exp(-d * d);
  const double half_d2 = 0.5 * d * d;
  // Points in fixed chunks, each chunk summed into its own grid array and the
  // arrays added in chunk order: the result does not depend on the number of
  // threads or on timing. (Splitting the grid instead would leave one thread
  // with the dense part of a skewed score.)
  const std::size_t chunk = 1u << 15;
  const std::size_t n_chunks = (n + chunk - 1) / chunk;
  std::vector<double> partial(n_chunks * gridsize, 0.0);
  // Points go in groups of kLanes whose chains are stepped side by side (the
  // chains are serial products, so one alone leaves the core idle between
  // multiplications). A chain that falls below 1e-300 is held at 0 from there
  // on: adding those zeros changes no sum, so every grid value gets exactly
  // the additions, in point order, of one chain run per point.
  constexpr std::size_t kLanes = kde_detail::kLanes;
  const kde_detail::ChainFn chains = kde_detail::chain_fn();
  auto step_chains = [&](double* term, double* ratio, std::size_t steps, double* out) {
    return chains(term, ratio, s, steps, gridsize, out);
  };
  auto run_chunk = [&](std::size_t c) {
    double* acc = partial.data() + c * gridsize;
    const std::size_t ia = c * chunk, ib = std::min(n, ia + chunk);
    const double jmax = static_cast<double>(gridsize - 1);
    std::vector<double> right(kLanes * gridsize), left(kLanes * gridsize);
    for (std::size_t i0 = ia; i0 < ib; i0 += kLanes) {
      const std::size_t g = std::min(kLanes, ib - i0);
      std::size_t j0[kLanes] = {};
      bool live[kLanes] = {};
      double t0[kLanes] = {}, tr[kLanes] = {}, r[kLanes] = {}, tl[kLanes] = {}, q[kLanes] = {};
      std::size_t n_right = 0, n_left = 0;  // longest chain of the group each way
      for (std::size_t l = 0; l < g; ++l) {
        const double x_i = x[i0 + l];
        const double u = (start - x_i) / h;  // w_j = u + j*d
        const double jr = std::min(std::max(std::round(-u / d), 0.0), jmax);
        j0[l] = static_cast<std::size_t>(jr);
        const double w0 = u + jr * d;
        // beyond 38.7 deviations exp(-w^2/2) is 0 in double: no grid point is reached
        if (std::fabs(w0) > 38.7) continue;
        live[l] = true;
        t0[l] = std::exp(-0.5 * w0 * w0);
        tr[l] = tl[l] = t0[l];
        r[l] = std::exp(-d * w0 - half_d2);
        q[l] = std::exp(d * w0 - half_d2);
        n_right = std::max(n_right, gridsize - 1 - j0[l]);
        n_left = std::max(n_left, j0[l]);
      }
      // step k of a lane's chain is its grid point j0 + k (right) or j0 - k
      // (left); each lane's steps form a row: right[l * gridsize + k]
      std::size_t len_r, len_l;
      {
        // a product below the smallest normal double is dropped by the 1e-300
        // test anyway: flushing it to 0 gives the same terms without the
        // slow subnormal path
        kde_detail::FlushSubnormals flush;
        len_r = step_chains(tr, r, n_right, right.data());
        len_l = step_chains(tl, q, n_left, left.data());
      }
      for (std::size_t l = 0; l < g; ++l) {
        if (!live[l]) continue;
        const std::size_t j = j0[l];
        acc[j] += t0[l];
        const double* rt = right.data() + l * gridsize;
        const std::size_t kr = std::min(len_r, gridsize - 1 - j);
        for (std::size_t k = 1; k <= kr; ++k) acc[j + k] += rt[k];
        const double* lt = left.data() + l * gridsize;
        const std::size_t kl = std::min(len_l, j);
        for (std::size_t k = 1; k <= kl; ++k) acc[j - k] += lt[k];
      }
    }
  };
  const std::size_t hw = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({hw, 8, n_chunks});
  if (workers <= 1) {
    for (std::size_t c = 0; c < n_chunks; ++c) run_chunk(c);
  } else {
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w)
      pool.emplace_back([&, w] {
        for (std::size_t c = w; c < n_chunks; c += workers) run_chunk(c);
      });
    for (auto& t : pool) t.join();
  }
  for (std::size_t c = 0; c < n_chunks; ++c)
    for (std::size_t j = 0; j < gridsize; ++j) out.density[j] += partial[c * gridsize + j];
  const double norm = 1.0 / (static_cast<double>(n) * h * std::sqrt(2.0 * std::numbers::pi));
  for (double& v : out.density) v *= norm;
  return true;
}

}  // namespace orvane::core

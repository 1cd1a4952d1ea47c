// Mapping numeric values to the WOE of their bin: missing first, then the
// special values, then the right-closed interval found by binary search over
// the cut points. One pass, no allocation per value. With ascending cut
// points the rows go in blocks through loops without branches (the bin is
// the number of cut points below the value), which compilers vectorize; the
// block loops are compiled for AVX-512, AVX2 and the baseline and chosen by
// the processor at hand.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::core {

struct NumericWoeLookup {
  // Cut points in their stored order; the search is Python's bisect_left, so
  // a value equal to a cut point lands in the bin that the cut point closes.
  std::vector<double> edges;
  // WOE per bin number 0..edges.size() (the fallback WOE where a bin has no
  // table row); one entry when there are no cut points.
  std::vector<double> bin_woe;
  // (special value, WOE), matched by ==; -0.0 equals 0.0. Keys are unique.
  std::vector<std::pair<double, double>> specials;
  // WOE of a missing value.
  double missing_woe = 0.0;
};

// The number of cut points strictly below x, by the same halving steps as
// Python's bisect.bisect_left (so unsorted cut points behave as there too).
inline std::size_t bisect_left(const double* a, std::size_t n, double x) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (a[mid] < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

namespace woe_detail {

constexpr std::size_t kBlock = 512;

struct BlockArgs {
  const double* edges;
  std::size_t ne;
  const double* bin_woe;
  const double* sv;
  const double* sv_woe;
  std::size_t ns;
  double missing;
};

// One block of at most kBlock values: the bin of each (cut points below it),
// its WOE, then the special values' WOE, then the missing WOE over it.
#define ORVANE_WOE_BLOCK_BODY                                              \
  std::uint32_t idx[kBlock];                                               \
  for (std::size_t i = 0; i < nb; ++i) idx[i] = 0;                         \
  for (std::size_t j = 0; j < a.ne; ++j) {                                 \
    const double e = a.edges[j];                                           \
    for (std::size_t i = 0; i < nb; ++i) idx[i] += e < x[i];               \
  }                                                                        \
  for (std::size_t i = 0; i < nb; ++i) out[i] = a.bin_woe[idx[i]];         \
  for (std::size_t k = 0; k < a.ns; ++k) {                                 \
    const double sv = a.sv[k], w = a.sv_woe[k];                            \
    for (std::size_t i = 0; i < nb; ++i) out[i] = x[i] == sv ? w : out[i]; \
  }                                                                        \
  for (std::size_t i = 0; i < nb; ++i) out[i] = x[i] != x[i] ? a.missing : out[i];

inline void block_baseline(const double* x, std::size_t nb, double* out, const BlockArgs& a) {
  ORVANE_WOE_BLOCK_BODY
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) inline void block_avx2(const double* x, std::size_t nb, double* out,
                                                       const BlockArgs& a) {
  ORVANE_WOE_BLOCK_BODY
}
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) inline void block_avx512(
    const double* x, std::size_t nb, double* out, const BlockArgs& a) {
  ORVANE_WOE_BLOCK_BODY
}
#endif
#undef ORVANE_WOE_BLOCK_BODY

using BlockFn = void (*)(const double*, std::size_t, double*, const BlockArgs&);

inline BlockFn block_fn() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const BlockFn fn = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
      return &block_avx512;
    return __builtin_cpu_supports("avx2") ? &block_avx2 : &block_baseline;
  }();
  return fn;
#else
  return &block_baseline;
#endif
}

}  // namespace woe_detail

// x: float64 values, or integers (int64), each compared as the float64 that
// numpy's cast to float64 gives.
template <class T>
void apply_numeric_woe(const NumericWoeLookup& lk, const T* x, std::size_t n, double* out) {
  const double* edges = lk.edges.data();
  const std::size_t ne = lk.edges.size();
  bool ascending = lk.bin_woe.size() == ne + 1;
  for (std::size_t j = 1; j < ne && ascending; ++j) ascending = edges[j - 1] < edges[j];
  if (ascending) {
    // Counting the cut points below a value is bisect_left on ascending cut
    // points; special keys are unique, so at most one matches.
    std::vector<double> sv, sw;
    for (const auto& [key, w] : lk.specials) {
      sv.push_back(key);
      sw.push_back(w);
    }
    const woe_detail::BlockArgs a{edges,     ne,        lk.bin_woe.data(), sv.data(),
                                  sw.data(), sv.size(), lk.missing_woe};
    const woe_detail::BlockFn fn = woe_detail::block_fn();
    double xd[woe_detail::kBlock];
    for (std::size_t b = 0; b < n; b += woe_detail::kBlock) {
      const std::size_t nb = std::min(woe_detail::kBlock, n - b);
      if constexpr (std::is_same_v<T, double>) {
        fn(x + b, nb, out + b, a);
      } else {
        for (std::size_t i = 0; i < nb; ++i) xd[i] = static_cast<double>(x[b + i]);
        fn(xd, nb, out + b, a);
      }
    }
    return;
  }
  const bool one_bin = ne == 0;
  const double bin0 = lk.bin_woe.empty() ? lk.missing_woe : lk.bin_woe[0];
  const auto* sp = lk.specials.data();
  const std::size_t ns = lk.specials.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(x[i]);
    if (std::isnan(v)) {
      out[i] = lk.missing_woe;
      continue;
    }
    bool special = false;
    for (std::size_t k = 0; k < ns; ++k) {
      if (sp[k].first == v) {
        out[i] = sp[k].second;
        special = true;
        break;
      }
    }
    if (special) continue;
    out[i] = one_bin ? bin0 : lk.bin_woe[bisect_left(edges, ne, v)];
  }
}

}  // namespace orvane::core

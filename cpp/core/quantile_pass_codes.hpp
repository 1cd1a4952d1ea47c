// Row-level pieces of the quantile pass (quantile_pass.hpp): the pass's
// sizes, special values matched on their bits, the per-row codes of a 0/1
// target's rows (one loop compiled for several instruction sets) and the
// streaming stores of those codes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/monotone_fit.hpp"

namespace orvane::core::monotone {

namespace pass_detail {

// Rows below which sorting costs no more than the sample and two passes.
constexpr std::size_t kMinRows = std::size_t{1} << 16;
constexpr std::size_t kBuckets = std::size_t{1} << 13;
// Sample size: one row in 256, between 2048 and 16384.
inline std::size_t sample_size(std::size_t n) {
  return std::clamp<std::size_t>(n / 256, 2048, 16384);
}

// Special values matched on their bits, four at a time without branches: a
// value equals a special value as a double exactly when its bits are the
// special value's, or for a zero, the other zero's. Unused slots hold a NaN
// pattern, which only NaN rows can show, and those are missing first.
struct SpecialBits {
  static constexpr std::size_t kSlots = 4;
  std::uint64_t bits[kSlots][2];
  explicit SpecialBits(const double* sv, std::size_t nsv) {
    constexpr std::uint64_t kUnused = 0x7FF8000000000001ull;
    for (std::size_t k = 0; k < kSlots; ++k) bits[k][0] = bits[k][1] = kUnused;
    for (std::size_t k = 0; k < nsv && k < kSlots; ++k) {
      const double v = sv[k];
      bits[k][0] = std::bit_cast<std::uint64_t>(v);
      bits[k][1] = v == 0.0 ? std::bit_cast<std::uint64_t>(-v) : bits[k][0];
    }
  }
  // `code` unless the bits match special value k: then `first + k`. Only the
  // first kUsed slots are looked at.
  template <std::size_t kUsed>
  std::size_t code(std::uint64_t u, std::size_t code, std::size_t first) const {
    for (std::size_t k = 0; k < kUsed; ++k)
      code = (u == bits[k][0]) | (u == bits[k][1]) ? first + k : code;
    return code;
  }
};

inline bool is_nan_bits(std::uint64_t u) {
  return (u & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull;
}
inline bool is_inf_bits(std::uint64_t u) {
  return (u & 0x7FFFFFFFFFFFFFFFull) == 0x7FF0000000000000ull;
}

inline Counts minus(const Counts& a, const Counts& b) {
  Counts c;
  c.n = a.n - b.n;
  c.bad = a.bad - b.bad;
  c.good = a.good - b.good;
  c.ones = a.ones - b.ones;
  return c;
}

// Puts the given ranks (ascending, distinct, local to v) at their sorted
// places in v.
inline void select_ranks_in(double* v, const std::vector<std::size_t>& ranks, std::size_t rlo,
                            std::size_t rhi, std::size_t lo, std::size_t hi) {
  if (rlo >= rhi || lo >= hi) return;
  const std::size_t mid = rlo + (rhi - rlo) / 2;
  const std::size_t k = ranks[mid];
  std::nth_element(v + lo, v + k, v + hi);
  select_ranks_in(v, ranks, rlo, mid, lo, k);
  select_ranks_in(v, ranks, mid + 1, rhi, k + 1, hi);
}

// The per-row codes of a 0/1 target's rows, 2 * code + target (codes: the
// buckets, then missing, then one per special value), in a loop without
// branches that compilers vectorize; returns true when a normal value is
// infinite. Compiled three times on x86-64 (for AVX-512, AVX2 and the
// baseline) and chosen by the processor at hand.
struct CodeParams {
  double base, scale, top;
  std::uint64_t sv[SpecialBits::kSlots][2];
  std::uint32_t missing, first_sv;
};

#define ORVANE_PASS_CODES_BODY                                                                \
  const double base = p.base, scale = p.scale, top = p.top;                                   \
  const std::uint64_t s00 = p.sv[0][0], s01 = p.sv[0][1], s10 = p.sv[1][0], s11 = p.sv[1][1], \
                      s20 = p.sv[2][0], s21 = p.sv[2][1], s30 = p.sv[3][0], s31 = p.sv[3][1]; \
  const std::uint32_t missing = p.missing, first = p.first_sv;                                \
  std::uint32_t non_finite = 0;                                                               \
  for (std::size_t i = 0; i < n; ++i) {                                                       \
    const double xv = x[i];                                                                   \
    std::uint64_t u;                                                                          \
    std::memcpy(&u, &xv, sizeof u); /* bit_cast: vectorizers take memcpy better */            \
    const double f = (xv - base) * scale;                                                     \
    std::uint32_t code = static_cast<std::uint32_t>(std::max(0.0, std::min(f, top)));         \
    code = (u == s00) | (u == s01) ? first : code;                                            \
    code = (u == s10) | (u == s11) ? first + 1 : code;                                        \
    code = (u == s20) | (u == s21) ? first + 2 : code;                                        \
    code = (u == s30) | (u == s31) ? first + 3 : code;                                        \
    const std::uint64_t a = u & 0x7FFFFFFFFFFFFFFFull;                                        \
    code = a > 0x7FF0000000000000ull ? missing : code;                                        \
    non_finite |= static_cast<std::uint32_t>(code < missing) &                                \
                  static_cast<std::uint32_t>(a == 0x7FF0000000000000ull);                     \
    codes[i] = static_cast<std::uint16_t>(2 * code + y01[i]);                                 \
  }                                                                                           \
  return non_finite != 0;

inline bool codes_baseline(const double* x, const std::uint8_t* y01, std::size_t n,
                           std::uint16_t* codes, const CodeParams& p) {
  ORVANE_PASS_CODES_BODY
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) inline bool codes_avx2(const double* x, const std::uint8_t* y01,
                                                       std::size_t n, std::uint16_t* codes,
                                                       const CodeParams& p) {
  ORVANE_PASS_CODES_BODY
}
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) inline bool codes_avx512(
    const double* x, const std::uint8_t* y01, std::size_t n, std::uint16_t* codes,
    const CodeParams& p) {
  ORVANE_PASS_CODES_BODY
}
#endif

#undef ORVANE_PASS_CODES_BODY

inline bool row_codes(const double* x, const std::uint8_t* y01, std::size_t n, std::uint16_t* codes,
                      const CodeParams& p) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const int level = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
      return 2;
    return __builtin_cpu_supports("avx2") ? 1 : 0;
  }();
  if (level == 2) return codes_avx512(x, y01, n, codes, p);
  if (level == 1) return codes_avx2(x, y01, n, codes, p);
#endif
  return codes_baseline(x, y01, n, codes, p);
}

// Copies a block of codes to the row codes of a large column, which the
// second pass reads only after every chunk's first pass: on x86-64 with
// stores that bypass the cache, so the destination's lines are not first
// read from memory. stream_fence() orders them before the chunk reports
// itself done.
inline void stream_codes(std::uint16_t* dst, const std::uint16_t* src, std::size_t len) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if ((reinterpret_cast<std::uintptr_t>(dst) & 15) == 0) {
    for (; i + 8 <= len; i += 8)
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
                       _mm_load_si128(reinterpret_cast<const __m128i*>(src + i)));
  }
#endif
  std::memcpy(dst + i, src + i, (len - i) * sizeof(std::uint16_t));
}
inline void stream_fence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace pass_detail

}  // namespace orvane::core::monotone

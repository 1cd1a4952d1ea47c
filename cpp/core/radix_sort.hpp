// LSD radix sort of doubles (no NaN): a fixed number of linear passes, so a
// column of 10^6 values sorts in a few milliseconds without comparisons.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace orvane::core {

namespace radix_detail {
// Order-preserving map of a double's bits to an unsigned key.
inline std::uint64_t key_of(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return (u & 0x8000000000000000ULL) ? ~u : (u | 0x8000000000000000ULL);
}
inline double value_of(std::uint64_t k) {
  std::uint64_t u = (k & 0x8000000000000000ULL) ? (k & 0x7FFFFFFFFFFFFFFFULL) : ~k;
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
}  // namespace radix_detail

// Sorts `v` ascending (values must not be NaN); `scratch` is reused between
// calls to avoid fresh allocations.
inline void radix_sort(std::vector<double>& v, std::vector<std::uint64_t>& scratch) {
  using namespace radix_detail;
  constexpr int kBits = 11, kPasses = 6, kBuckets = 1 << kBits;
  const std::size_t n = v.size();
  if (n < 2) return;
  std::vector<std::uint64_t> keys(n);
  scratch.resize(n);
  std::vector<std::array<std::uint32_t, kBuckets>> hist(kPasses);
  for (auto& h : hist) h.fill(0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t k = key_of(v[i]);
    keys[i] = k;
    for (int p = 0; p < kPasses; ++p) ++hist[p][(k >> (p * kBits)) & (kBuckets - 1)];
  }
  std::uint64_t* src = keys.data();
  std::uint64_t* dst = scratch.data();
  for (int p = 0; p < kPasses; ++p) {
    auto& h = hist[p];
    // A digit that every key shares needs no pass.
    if (h[(src[0] >> (p * kBits)) & (kBuckets - 1)] == n) continue;
    std::uint32_t sum = 0;
    for (auto& c : h) {
      std::uint32_t t = c;
      c = sum;
      sum += t;
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t k = src[i];
      dst[h[(k >> (p * kBits)) & (kBuckets - 1)]++] = k;
    }
    std::swap(src, dst);
  }
  for (std::size_t i = 0; i < n; ++i) v[i] = value_of(src[i]);
}

}  // namespace orvane::core

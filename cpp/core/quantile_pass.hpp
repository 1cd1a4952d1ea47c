// The starting cut points of a numeric feature (numpy's linear quantiles of
// its normal values) and the target counts per starting interval, from two
// passes over the rows instead of a sort.
//
// The value range that a small sample shows around the wanted quantiles is
// split into many equal-width buckets (values outside it fall into the end
// buckets); bucket numbers rise
// with the value, so buckets are ordered runs of the sorted values. The
// first pass counts the rows per bucket and target (missing and special
// rows per code of their own); the cumulative counts then name the few
// buckets that hold the wanted order statistics, and the second pass keeps
// only the values of those buckets, in which the order statistics are
// selected. A cut point lies between two neighbouring order statistics, so
// its bucket is one of theirs or holds no row: the count of rows at or below
// it is the counts of the buckets below plus a count among the kept values.
// Order statistics are exact, so the cut points are numpy's to the bit; with
// integral target values every count and sum is exact in any order, so the
// interval counts equal those of a row-order count. A wanted bucket crowded
// by one value (few distinct values, a value repeated very often) has that
// value's rows counted rather than kept. When the sample shows a wanted
// bucket crowded by several values (a range far wider than where the values
// lie), the pass declines and the caller sorts. With a 0/1 target both passes
// can run in row chunks on the pool (thread_pool.hpp): each
// chunk counts into tables of its own and writes its kept values after those
// of the chunks before it, so the result is the same for any split. The
// row-level pieces (per-row codes, special values on their bits) are in
// quantile_pass_codes.hpp.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/monotone_fit.hpp"
#include "core/quantile_pass_codes.hpp"
#include "core/thread_pool.hpp"

namespace orvane::core::monotone {

enum class PassStatus { kDone, kDeclined, kNonFinite };

struct PassInput {
  const double* x = nullptr;
  std::size_t n = 0;
  const std::uint8_t* y01 = nullptr;  // a 0/1 target as bytes, or
  const double* y = nullptr;          // integral target values (NaN = missing)
  const double* sv = nullptr;         // special values; NaN never matches
  std::size_t nsv = 0;
  const std::vector<double>* qs = nullptr;  // quantile levels in [0, 1]
  double* keep_x = nullptr;  // when set: the normal rows, in row order
  double* keep_y = nullptr;
  // When above 0, the passes of a 0/1 target without kept rows run in row
  // chunks on the pool, two per thread of this many (idle workers help).
  std::size_t share_threads = 0;
};

struct PassResult {
  PassStatus status = PassStatus::kDeclined;
  Counts missing;
  std::vector<Counts> sv;
  Counts all;  // the normal rows
  std::size_t n_norm = 0;
  std::vector<double> cuts;       // distinct quantiles, ascending
  std::vector<Counts> intervals;  // per starting interval (cuts.size() + 1)
};

// Buffers that one thread reuses from feature to feature.
struct PassBuffers {
  std::unique_ptr<std::uint16_t[]> codes;  // per row, written before it is read
  std::size_t codes_cap = 0;
  std::vector<double> sample, kept_x, kept_y, scratch;
  std::vector<std::int32_t> rows;
  // Per row chunk of the 0/1 pass: rows per (code, target).
  std::vector<std::vector<std::int32_t>> chunk_rows;
  std::vector<Counts> counts;
  std::vector<std::uint16_t> slot_of_code;  // the keep pass's table of wanted codes
};

class QuantilePass {
 public:
  QuantilePass(const PassInput& in, PassBuffers& buf) : in_(in), buf_(buf) {}

  PassResult run() {
    PassResult r;
    r.sv.resize(in_.nsv);
    // Counts per bucket are 32-bit.
    if (in_.n < pass_detail::kMinRows || in_.n > 0x7fffffff || in_.qs->empty()) return r;
    if (in_.nsv > pass_detail::SpecialBits::kSlots) return r;
    for (std::size_t a = 0; a < in_.nsv; ++a)  // one code per special value
      for (std::size_t b = a + 1; b < in_.nsv; ++b)
        if (in_.sv[a] == in_.sv[b]) return r;
    if (!plan()) return r;
    if (in_.y01 && !in_.keep_x) {
      count_binary(r);  // the common case
    } else if (in_.y01) {
      count_pass<true, true, 4>(r);
    } else if (in_.keep_x) {
      count_pass<false, true, 4>(r);
    } else {
      count_pass<false, false, 4>(r);
    }
    if (r.status == PassStatus::kNonFinite) return r;
    r.status = PassStatus::kDone;
    if (r.n_norm >= 10 && !finish(r)) r.status = PassStatus::kDeclined;
    return r;
  }

 private:
  // The rows of a wanted bucket whose one value was counted, other than that value.
  struct Odd {
    std::vector<double> x, y;
    Counts equal;           // rows of the counted value
    std::size_t below = 0;  // other rows below it
  };

  std::size_t bucket_of(double x) const {
    const double f = (x - base_) * scale_;
    // Values below the range go to bucket 0, values above to the last, NaN
    // to 0 (min and max without branches; a NaN argument gives the other).
    return static_cast<std::size_t>(std::max(0.0, std::min(f, top_)));
  }

  // The bucket grid over the sample's range, and whether the wanted order
  // statistics would land in buckets that are not crowded.
  bool plan() {
    using pass_detail::kBuckets;
    std::vector<double>& s = buf_.sample;
    s.clear();
    const std::size_t size = pass_detail::sample_size(in_.n), run = in_.n / size;
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // One row at a seeded place in each of `size` equal runs of rows, so that
    // no pattern in the row order biases the sample.
    for (std::size_t i = 0; i < size; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const double v = in_.x[i * run + static_cast<std::size_t>((state >> 11) % run)];
      if (!std::isfinite(v)) continue;
      bool special = false;
      for (std::size_t j = 0; j < in_.nsv; ++j) special |= v == in_.sv[j];
      if (!special) s.push_back(v);
    }
    if (s.size() < size / 8) return false;
    std::sort(s.begin(), s.end());
    // The grid spans the sample's values from a little below the lowest
    // wanted quantile to a little above the highest, not the whole sample:
    // one far outlier (a long right tail) would otherwise widen every bucket
    // until the middle ones are crowded. Values outside fall into the end
    // buckets, which no wanted order statistic is near.
    const auto [qlo, qhi] = std::minmax_element(in_.qs->begin(), in_.qs->end());
    const double last_pos = static_cast<double>(s.size() - 1);
    const double margin = static_cast<double>(s.size()) / 32.0;
    auto lo = static_cast<std::size_t>(std::max(0.0, std::floor(*qlo * last_pos - margin)));
    auto hi = static_cast<std::size_t>(std::min(last_pos, std::ceil(*qhi * last_pos + margin)));
    if (!(s[hi] > s[lo])) {  // one value there: the whole range, so its rows are counted
      lo = 0;
      hi = s.size() - 1;
    }
    base_ = s[lo];
    const double width = s[hi] - s[lo];
    if (!(width > 0.0) || !std::isfinite(width)) return false;
    scale_ = static_cast<double>(kBuckets) / width;
    top_ = static_cast<double>(kBuckets - 1);
    if (!std::isfinite(scale_)) return false;
    // The sample's share of the bucket at each quantile's place.
    const double m = static_cast<double>(s.size());
    for (double q : *in_.qs) {
      const auto at = static_cast<std::size_t>(q * (m - 1.0));
      const std::size_t b = bucket_of(s[at]);
      auto first = std::partition_point(s.begin(), s.end(),
                                        [&](double v) { return bucket_of(v) < b; });
      auto last = std::partition_point(first, s.end(), [&](double v) { return bucket_of(v) <= b; });
      // A crowded bucket is taken only when the sample shows one value in it
      // (few distinct values, or one value repeated very often, as the zeros
      // of a balance): the pass counts that value's rows instead of keeping
      // them.
      if (static_cast<double>(last - first) > m / 128.0) {
        if (*first != *(last - 1)) return false;
        dominant_.emplace_back(b, *first);
      }
    }
    return true;
  }

  std::uint16_t* codes_for(std::size_t n) {
    if (buf_.codes_cap < n) {
      buf_.codes.reset(new std::uint16_t[n]);
      buf_.codes_cap = n;
    }
    return buf_.codes.get();
  }

  // Row chunks of a pass: one without sharing; with it, two per thread (at
  // least 2^16 rows each), so that a thread the operating system holds back
  // for a while delays the last pass of a fit by half a share at most.
  std::size_t pass_chunks() const {
    if (in_.share_threads == 0) return 1;
    return std::clamp<std::size_t>(in_.n >> 16, 1, 2 * in_.share_threads);
  }
  // Chunks start on a multiple of 8 rows: 16-byte aligned in the codes.
  std::size_t chunk_begin(std::size_t c) const {
    return c >= chunks_ ? in_.n : (in_.n * c / chunks_) & ~std::size_t{7};
  }
  template <class Fn>
  void for_chunks(const Fn& fn) {
    if (chunks_ == 1) {
      fn(std::size_t{0});
      return;
    }
    run_chunks(chunks_, fn);
  }

  // First pass for a 0/1 target without kept rows: the codes of each block of
  // rows in a vectorized loop, then the rows per code counted from them while
  // they are still in the cache (four interleaved tables, so that neighbouring
  // rows of one code do not wait on each other). Each row chunk counts into
  // tables of its own, kept for the second pass; their sums are exact.
  void count_binary(PassResult& r) {
    using pass_detail::kBuckets;
    const std::size_t ncodes = kBuckets + 1 + pass_detail::SpecialBits::kSlots;
    pass_detail::CodeParams p;
    p.base = base_;
    p.scale = scale_;
    p.top = top_;
    const pass_detail::SpecialBits special(in_.sv, in_.nsv);
    std::memcpy(p.sv, special.bits, sizeof(p.sv));
    p.missing = static_cast<std::uint32_t>(kBuckets);
    p.first_sv = p.missing + 1;
    std::uint16_t* const codes = codes_for(in_.n);
    const std::size_t stride = 2 * ncodes;
    chunks_ = pass_chunks();
    if (buf_.chunk_rows.size() < chunks_) buf_.chunk_rows.resize(chunks_);
    std::vector<char> non_finite(chunks_, 0);
    // Codes of a large column (beyond the caches) bypass them on the way out.
    const bool stream = in_.n >= (std::size_t{1} << 21);
    for_chunks([&](std::size_t ch) {
      const std::size_t b = chunk_begin(ch), e = chunk_begin(ch + 1);
      // The interleaved tables belong to the thread that runs the chunk, not
      // to the chunk: only their sums are kept.
      static thread_local std::vector<std::int32_t> table;
      table.assign(4 * stride, 0);
      std::int32_t* const t = table.data();
      constexpr std::size_t kBlock = 4096;
      alignas(64) std::uint16_t block[kBlock];
      for (std::size_t lo = b; lo < e; lo += kBlock) {
        const std::size_t len = std::min(e - lo, kBlock);
        if (pass_detail::row_codes(in_.x + lo, in_.y01 + lo, len, block, p)) {
          non_finite[ch] = 1;
          break;
        }
        std::size_t i = 0;
        for (; i + 4 <= len; i += 4) {
          ++t[block[i]];
          ++t[stride + block[i + 1]];
          ++t[2 * stride + block[i + 2]];
          ++t[3 * stride + block[i + 3]];
        }
        for (; i < len; ++i) ++t[block[i]];
        if (stream) {
          pass_detail::stream_codes(codes + lo, block, len);
        } else {
          std::memcpy(codes + lo, block, len * sizeof(std::uint16_t));
        }
      }
      if (stream) pass_detail::stream_fence();
      if (non_finite[ch]) return;
      std::vector<std::int32_t>& rows = buf_.chunk_rows[ch];
      rows.resize(stride);
      for (std::size_t k = 0; k < stride; ++k)
        rows[k] = t[k] + t[stride + k] + t[2 * stride + k] + t[3 * stride + k];
    });
    for (char f : non_finite) {
      if (f) {
        r.status = PassStatus::kNonFinite;
        return;
      }
    }
    codes_hold_target_ = true;
    counts_.assign(ncodes, Counts());
    for (std::size_t c = 0; c < ncodes; ++c) {
      std::int64_t zeros = 0, ones = 0;
      for (std::size_t ch = 0; ch < chunks_; ++ch) {
        zeros += buf_.chunk_rows[ch][2 * c];
        ones += buf_.chunk_rows[ch][2 * c + 1];
      }
      Counts& k = counts_[c];
      k.n = zeros + ones;
      k.ones = ones;
      k.bad = static_cast<double>(ones);
      k.good = static_cast<double>(zeros);
    }
    r.missing = counts_[kBuckets];
    for (std::size_t k = 0; k < in_.nsv; ++k) r.sv[k] = counts_[kBuckets + 1 + k];
    for (std::size_t c = 0; c < kBuckets; ++c) r.all.merge(counts_[c]);
    r.n_norm = static_cast<std::size_t>(r.all.n);
  }

  // First pass: rows per code and target. Codes: the buckets, then missing,
  // then one per special value.
  template <bool kBinary, bool kKeep, std::size_t kSlots>
  void count_pass(PassResult& r) {
    using pass_detail::kBuckets;
    const std::size_t ncodes = kBuckets + 1 + in_.nsv;
    const std::size_t missing_code = kBuckets;
    const double* const x = in_.x;
    const double* const sv = in_.sv;
    const std::size_t nsv = in_.nsv, n = in_.n;
    (void)nsv;
    std::int32_t* rows = nullptr;
    Counts* per = nullptr;
    if constexpr (kBinary) {
      buf_.rows.assign(2 * ncodes, 0);
      rows = buf_.rows.data();
    } else {
      buf_.counts.assign(ncodes, Counts());
      per = buf_.counts.data();
    }
    const pass_detail::SpecialBits special(sv, nsv);
    std::uint16_t* const codes = codes_for(n);
    codes_hold_target_ = false;
    std::size_t m = 0;
    std::uint64_t non_finite = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double xv = x[i];
      const std::uint64_t u = std::bit_cast<std::uint64_t>(xv);
      std::size_t code = special.template code<kSlots>(u, bucket_of(xv), missing_code + 1);
      code = pass_detail::is_nan_bits(u) ? missing_code : code;
      const bool normal = code < missing_code;
      non_finite |= normal & pass_detail::is_inf_bits(u);
      codes[i] = static_cast<std::uint16_t>(code);
      if constexpr (kBinary) {
        ++rows[2 * code + in_.y01[i]];
      } else {
        per[code].add(in_.y[i]);
      }
      if constexpr (kKeep) {
        in_.keep_x[m] = xv;
        in_.keep_y[m] = kBinary ? static_cast<double>(in_.y01[i]) : in_.y[i];
        m += normal;
      }
    }
    if (non_finite) {
      r.status = PassStatus::kNonFinite;
      return;
    }
    counts_.assign(ncodes, Counts());
    for (std::size_t c = 0; c < ncodes; ++c) {
      Counts& k = counts_[c];
      if constexpr (kBinary) {
        k.n = rows[2 * c] + rows[2 * c + 1];
        k.ones = rows[2 * c + 1];
        k.bad = static_cast<double>(k.ones);
        k.good = static_cast<double>(rows[2 * c]);
      } else {
        k = per[c];
      }
    }
    r.missing = counts_[missing_code];
    for (std::size_t k = 0; k < nsv; ++k) r.sv[k] = counts_[missing_code + 1 + k];
    for (std::size_t c = 0; c < kBuckets; ++c) r.all.merge(counts_[c]);
    r.n_norm = static_cast<std::size_t>(r.all.n);
  }

  // Second pass: the values (and targets) of the wanted buckets, grouped by
  // bucket in `start_` order. In a wanted bucket with more rows than one in 64
  // the rows of the value the sample showed there are only counted; its other
  // rows are kept apart (`odd_`). False when the kept values would be too
  // many, or a crowded bucket has no such value (the caller sorts then).
  // The wanted buckets' slots: per row code (with the target bit when the
  // codes hold it) 1 + the slot of a wanted bucket, 0 for every other code;
  // a bucket crowded by one value is marked to have that value counted.
  // Sets the kept rows' places per bucket; false when the pass declines.
  bool plan_keep(const std::vector<std::size_t>& buckets) {
    using pass_detail::kBuckets;
    const std::size_t crowded = in_.n / 64;
    std::size_t total = 0;
    start_.assign(buckets.size() + 1, 0);
    slot_.assign(kBuckets, 0);
    point_.assign(buckets.size(), 0);
    value_.assign(buckets.size(), 0.0);
    odd_.assign(buckets.size(), Odd());
    if (buckets.size() >= 0xffff) return false;
    const unsigned shift = codes_hold_target_ ? 1 : 0;
    std::vector<std::uint16_t>& slot_of = buf_.slot_of_code;
    slot_of.assign((kBuckets + 1 + pass_detail::SpecialBits::kSlots) << shift, 0);
    for (std::size_t k = 0; k < buckets.size(); ++k) {
      const auto rows = static_cast<std::size_t>(counts_[buckets[k]].n);
      slot_[buckets[k]] = k;
      for (std::size_t t = 0; t <= shift; ++t)
        slot_of[(buckets[k] << shift) + t] = static_cast<std::uint16_t>(k + 1);
      if (rows > crowded) {
        auto d = std::find_if(dominant_.begin(), dominant_.end(),
                              [&](const auto& e) { return e.first == buckets[k]; });
        if (d == dominant_.end()) return false;
        point_[k] = 1;
        value_[k] = d->second;
      } else {
        total += rows;
      }
      start_[k + 1] = total;
    }
    if (total > in_.n / 4) return false;
    buf_.kept_x.resize(total);
    buf_.kept_y.resize(total);
    return true;
  }

  // Where each row chunk writes its kept rows: after those of the chunks
  // before it (their counts per bucket are known from the first pass), so
  // the kept values stand in row order within each bucket, as one pass over
  // all rows leaves them.
  std::vector<std::vector<std::size_t>> chunk_places(const std::vector<std::size_t>& buckets) {
    std::vector<std::vector<std::size_t>> at(chunks_);
    at[0].assign(start_.begin(), start_.end() - 1);
    for (std::size_t ch = 1; ch < chunks_; ++ch) {
      at[ch] = at[ch - 1];
      const std::vector<std::int32_t>& rows = buf_.chunk_rows[ch - 1];
      for (std::size_t k = 0; k < buckets.size(); ++k)
        if (!point_[k])
          at[ch][k] += static_cast<std::size_t>(rows[2 * buckets[k]] + rows[2 * buckets[k] + 1]);
    }
    return at;
  }

  // The other rows of each counted value, gathered per chunk, joined in
  // chunk order; then the value's own rows: the bucket's counts less them.
  void join_odd(const std::vector<std::size_t>& buckets,
                const std::vector<std::vector<Odd>>& odd_of) {
    for (std::size_t ch = 0; ch < chunks_; ++ch) {
      for (std::size_t k = 0; k < buckets.size(); ++k) {
        if (!point_[k]) continue;
        const Odd& o = odd_of[ch][k];
        odd_[k].x.insert(odd_[k].x.end(), o.x.begin(), o.x.end());
        odd_[k].y.insert(odd_[k].y.end(), o.y.begin(), o.y.end());
      }
    }
    for (std::size_t k = 0; k < buckets.size(); ++k) {
      if (!point_[k]) continue;
      Counts others;
      for (double yv : odd_[k].y) others.add(yv);
      odd_[k].equal = pass_detail::minus(counts_[buckets[k]], others);
      odd_[k].below = 0;
      for (double xv : odd_[k].x) odd_[k].below += xv < value_[k];
    }
  }

  // The second pass: the values of the wanted buckets kept, those of a
  // counted value's bucket that differ from it set apart; false when the
  // pass declines.
  bool keep_pass(const std::vector<std::size_t>& buckets) {
    if (!plan_keep(buckets)) return false;
    const std::size_t crowded = in_.n / 64;
    const double* const x = in_.x;
    const std::uint16_t* const codes = buf_.codes.get();
    const std::uint16_t* const slot_of_code = buf_.slot_of_code.data();
    std::vector<std::vector<std::size_t>> at = chunk_places(buckets);
    std::vector<std::vector<Odd>> odd_of(chunks_);
    std::vector<std::size_t> odd_rows(chunks_, 0);
    for_chunks([&](std::size_t ch) {
      std::vector<std::size_t>& pos = at[ch];
      std::vector<Odd>& odd = odd_of[ch];
      odd.resize(buckets.size());
      const std::uint16_t* const c = codes;
      const std::uint16_t* const tab = slot_of_code;
      const std::size_t e = chunk_begin(ch + 1);
      std::size_t i = chunk_begin(ch);
      for (;;) {
        // Few rows are wanted: skip the others four at a time, with loads only.
        while (i + 4 <= e && (tab[c[i]] | tab[c[i + 1]] | tab[c[i + 2]] | tab[c[i + 3]]) == 0)
          i += 4;
        while (i < e && tab[c[i]] == 0) ++i;
        if (i >= e) break;
        const std::size_t k = tab[c[i]] - 1u;  // missing and special codes are never wanted
        const double yv = codes_hold_target_ ? static_cast<double>(c[i] & 1)
                          : in_.y01          ? static_cast<double>(in_.y01[i])
                                             : in_.y[i];
        const double xv = x[i];
        ++i;
        if (point_[k]) {
          if (xv == value_[k]) continue;
          if (++odd_rows[ch] > crowded) return;
          odd[k].x.push_back(xv);
          odd[k].y.push_back(yv);
          continue;
        }
        const std::size_t p = pos[k]++;
        buf_.kept_x[p] = xv;
        buf_.kept_y[p] = yv;
      }
    });
    std::size_t all_odd = 0;
    for (std::size_t v : odd_rows) all_odd += v;
    if (all_odd > crowded) return false;
    join_odd(buckets, odd_of);
    return true;
  }

  // The value of local rank r of a bucket whose one value was counted: its
  // other rows below that value, the value itself, its other rows above.
  double point_bucket_rank(std::size_t k, std::size_t r) {
    const Odd& o = odd_[k];
    const auto eq = static_cast<std::size_t>(o.equal.n);
    if (r >= o.below && r < o.below + eq) return value_[k];
    std::vector<double>& v = buf_.scratch;
    v.clear();
    const bool low = r < o.below;
    for (double xv : o.x)
      if ((xv < value_[k]) == low) v.push_back(xv);
    const std::size_t j = low ? r : r - o.below - eq;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(j), v.end());
    return v[j];
  }

  std::size_t bucket_of_rank(std::size_t r) const {
    return static_cast<std::size_t>(std::upper_bound(below_.begin() + 1, below_.end(), r) -
                                    (below_.begin() + 1));
  }

  bool finish(PassResult& r) {
    using pass_detail::kBuckets;
    const std::vector<double>& qs = *in_.qs;
    below_.assign(kBuckets + 1, 0);
    for (std::size_t c = 0; c < kBuckets; ++c)
      below_[c + 1] = below_[c] + static_cast<std::size_t>(counts_[c].n);
    const double n = static_cast<double>(r.n_norm);
    const long last = static_cast<long>(r.n_norm) - 1;
    std::vector<long> pi(qs.size()), ni(qs.size());
    std::vector<double> t(qs.size());
    std::vector<std::size_t> ranks;
    for (std::size_t k = 0; k < qs.size(); ++k) {
      quantile_index(n, qs[k], last, pi[k], ni[k], t[k]);
      ranks.push_back(static_cast<std::size_t>(pi[k]));
      ranks.push_back(static_cast<std::size_t>(ni[k]));
    }
    std::sort(ranks.begin(), ranks.end());
    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
    std::vector<std::size_t> buckets;
    for (std::size_t rk : ranks) buckets.push_back(bucket_of_rank(rk));
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    if (!keep_pass(buckets)) return false;
    // Order statistics, selected bucket by bucket.
    std::vector<double> values(ranks.size());
    for (std::size_t i = 0, k = 0; k < buckets.size(); ++k) {
      if (point_[k]) {
        for (; i < ranks.size() && bucket_of_rank(ranks[i]) == buckets[k]; ++i)
          values[i] = point_bucket_rank(k, ranks[i] - below_[buckets[k]]);
        continue;
      }
      const std::size_t lo = start_[k], hi = start_[k + 1];
      std::vector<double>& v = buf_.scratch;
      v.assign(buf_.kept_x.begin() + static_cast<std::ptrdiff_t>(lo),
               buf_.kept_x.begin() + static_cast<std::ptrdiff_t>(hi));
      std::vector<std::size_t> local;
      const std::size_t first = i;
      for (; i < ranks.size() && bucket_of_rank(ranks[i]) == buckets[k]; ++i)
        local.push_back(ranks[i] - below_[buckets[k]]);
      pass_detail::select_ranks_in(v.data(), local, 0, local.size(), 0, v.size());
      for (std::size_t j = first; j < i; ++j) values[j] = v[local[j - first]];
    }
    auto value = [&](long rank) {
      auto at = std::lower_bound(ranks.begin(), ranks.end(), static_cast<std::size_t>(rank));
      return values[static_cast<std::size_t>(at - ranks.begin())];
    };
    // numpy's interpolation between the two order statistics.
    std::vector<double> cuts;
    cuts.reserve(qs.size());
    for (std::size_t k = 0; k < qs.size(); ++k) {
      cuts.push_back(np_lerp(value(pi[k]), value(ni[k]), t[k]));
    }
    sort_unique(cuts);
    r.cuts = cuts;
    if (cuts.empty()) return true;
    // Counts at or below each cut point.
    Counts below;
    std::size_t next = 0;  // buckets below `next` are in `below`
    r.intervals.resize(cuts.size() + 1);
    Counts prev;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      const std::size_t b = bucket_of(cuts[k]);
      for (; next < b; ++next) below.merge(counts_[next]);
      Counts le = below;
      if (counts_[b].n > 0) {
        auto kept = std::lower_bound(buckets.begin(), buckets.end(), b);
        if (kept == buckets.end() || *kept != b) return false;  // cannot happen: see above
        const std::size_t j = static_cast<std::size_t>(kept - buckets.begin());
        if (point_[j]) {
          if (value_[j] <= cuts[k]) le.merge(odd_[j].equal);
          for (std::size_t p = 0; p < odd_[j].x.size(); ++p)
            if (odd_[j].x[p] <= cuts[k]) le.add(odd_[j].y[p]);
        } else {
          for (std::size_t p = start_[j]; p < start_[j + 1]; ++p)
            if (buf_.kept_x[p] <= cuts[k]) le.add(buf_.kept_y[p]);
        }
      }
      r.intervals[k] = pass_detail::minus(le, prev);
      prev = le;
    }
    r.intervals[cuts.size()] = pass_detail::minus(r.all, prev);
    return true;
  }

  const PassInput& in_;
  PassBuffers& buf_;
  double base_ = 0.0, scale_ = 0.0, top_ = 0.0;
  bool codes_hold_target_ = false;  // codes are 2 * code + target
  std::size_t chunks_ = 1;           // row chunks of the passes (count_binary sets it)
  std::vector<Counts> counts_;
  std::vector<std::size_t> below_, start_, slot_;
  // Wanted buckets whose one value was counted: that value (value_), and their other rows.
  std::vector<std::uint8_t> point_;
  std::vector<double> value_;
  std::vector<Odd> odd_;
  std::vector<std::pair<std::size_t, double>> dominant_;  // bucket, value seen in the sample
};

}  // namespace orvane::core::monotone

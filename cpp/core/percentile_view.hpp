// np.percentile with the linear method of a column that is only read: the
// wanted order statistics are found by one bracketing pass on several threads
// (a sorted sample names a narrow value range around each wanted rank; the
// pass counts the values below each range and gathers the few inside it),
// then selected inside the gathered values. RankBrackets and PercentileRanks
// (quantile.hpp) also let a caller bracket inside a pass of its own. The
// column is never copied or reordered. When a bracket misses its rank (an
// unlucky sample) or the column is small, a copy is selected by partitioning,
// as np_percentile_linear does. Order statistics are exact either way, so the
// result is numpy's to the bit for columns without NaN and without negative
// zeros (between 0.0 and -0.0 numpy's own choice decides the sign; callers
// hand those to numpy).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/quantile.hpp"
#include "core/thread_pool.hpp"

namespace orvane::core {

// Value ranges around wanted order statistics, named by a sample of the
// values: each range spans the sample's places within four sampling spreads
// of a wanted fraction (ranges that meet are joined). A pass over the values
// hands every value to add(); ranks_in() then finds the wanted ranks among
// the few values gathered inside the ranges.
class RankBrackets {
 public:
  // `sample`: values drawn at random places (any order); `fractions`: the
  // wanted order statistics as fractions 0..1 of the way through the values.
  RankBrackets(std::vector<double> sample, std::vector<double> fractions) {
    std::sort(sample.begin(), sample.end());
    std::sort(fractions.begin(), fractions.end());
    const std::size_t s = sample.size();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A sample place's spread is at most sqrt(s)/2: four of those either
    // side, and one place more for the neighbouring rank of a percentile.
    const double margin = 2.0 * std::sqrt(static_cast<double>(s)) + 9.0;
    const double top = static_cast<double>(s - 1);
    for (double f : fractions) {
      const double q = f * top;
      const double a = std::max(0.0, q - margin), b = std::min(top, q + margin);
      const double lo = a <= 0.0 ? -kInf : sample[static_cast<std::size_t>(a)];
      const double hi = b >= top ? kInf : sample[static_cast<std::size_t>(b)];
      if (!lo_.empty() && lo <= hi_.back()) {
        hi_.back() = std::max(hi_.back(), hi);
      } else {
        lo_.push_back(lo);
        hi_.push_back(hi);
      }
    }
  }

  // What one chunk of rows saw: values between ranges counted, values inside
  // them kept. A range that gathers more than `cap` values gives up.
  struct Chunk {
    std::vector<std::size_t> between;  // above range j-1 and below range j
    std::vector<std::vector<double>> items;
    std::size_t cap = 0;
    bool overflow = false;
  };

  Chunk chunk(std::size_t rows, std::size_t cap) const {
    Chunk ch;
    ch.between.assign(lo_.size() + 1, 0);
    ch.items.resize(lo_.size());
    const std::size_t expect = rows / 4 / std::max<std::size_t>(1, lo_.size()) + 64;
    for (auto& it : ch.items) it.reserve(std::min(expect, cap));
    ch.cap = cap;
    return ch;
  }

  // x must not be NaN.
  void add(Chunk& ch, double x) const {
    const std::size_t nb = lo_.size();
    // Number of ranges starting at or below x, counted without branches.
    std::size_t k = 0;
    for (std::size_t j = 0; j < nb; ++j) k += (lo_[j] <= x);
    if (k > 0 && x <= hi_[k - 1]) {
      auto& items = ch.items[k - 1];
      if (items.size() >= ch.cap) {
        ch.overflow = true;
        return;
      }
      items.push_back(x);
    } else {
      ++ch.between[k];
    }
  }

  // Values of the given ranks (ascending, distinct) among the values the
  // chunks saw, in `out` in the same order; false when a range gave up or a
  // rank fell outside every range.
  bool ranks_in(std::vector<Chunk>& parts, std::size_t used, const std::vector<std::size_t>& ranks,
                std::vector<double>& out) const {
    const std::size_t nb = lo_.size();
    std::vector<std::size_t> between(nb + 1, 0);
    std::size_t cap = 0;
    for (std::size_t c = 0; c < used; ++c) {
      if (parts[c].overflow) return false;
      cap = std::max(cap, parts[c].cap);
      for (std::size_t j = 0; j <= nb; ++j) between[j] += parts[c].between[j];
    }
    std::vector<std::size_t> total(nb, 0), below(nb);
    std::size_t run = 0;
    for (std::size_t j = 0; j < nb; ++j) {
      for (std::size_t c = 0; c < used; ++c) total[j] += parts[c].items[j].size();
      if (total[j] >= cap) return false;
      run += between[j];
      below[j] = run;
      run += total[j];
    }
    // Each rank must fall inside its range's gathered values.
    std::vector<std::size_t> range_of(ranks.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
      const std::size_t r = ranks[i];
      while (j < nb && r >= below[j] + total[j]) ++j;
      if (j == nb || r < below[j]) return false;
      range_of[i] = j;
    }
    // The ranges are gathered and selected in on a few threads, one range at
    // a time each; every range writes only its own ranks' values.
    out.assign(ranks.size(), 0.0);
    auto select_in = [&](std::size_t jr) {
      std::vector<double> items;
      items.reserve(total[jr]);
      for (std::size_t c = 0; c < used; ++c) {
        items.insert(items.end(), parts[c].items[jr].begin(), parts[c].items[jr].end());
      }
      for (std::size_t i = 0; i < ranks.size(); ++i) {
        if (range_of[i] != jr) continue;
        auto it = items.begin() + static_cast<std::ptrdiff_t>(ranks[i] - below[jr]);
        std::nth_element(items.begin(), it, items.end());
        out[i] = *it;
      }
    };
    run_jobs(nb, select_in);
    return true;
  }

 private:
  std::vector<double> lo_, hi_;
};

// Sample places for RankBrackets: a fixed 64-bit LCG over [0, n), so that
// periodic patterns in the row order cannot bias the sample.
template <class Take>
void sample_places(std::size_t n, std::size_t count, Take&& take) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    take(static_cast<std::size_t>((state >> 11) % n));
  }
}

// Columns at least this long are worth a bracketing pass.
inline constexpr std::size_t kBracketRows = std::size_t{1} << 17;
inline constexpr std::size_t kBracketSample = 32768;

// np.percentile(v[0..n), percents) with the linear method; `percents` are on
// the 0..100 scale. `v` holds neither NaN nor -0.0 (see above) and is not
// changed.
inline std::vector<double> np_percentile_linear_view(const double* v, std::size_t n,
                                                     const std::vector<double>& percents) {
  if (n >= kBracketRows && !percents.empty() && percents.size() <= 128) {
    std::vector<double> sample;
    sample.reserve(kBracketSample);
    sample_places(n, kBracketSample, [&](std::size_t i) { sample.push_back(v[i]); });
    std::vector<double> fractions;
    for (double p : percents) fractions.push_back(p / 100.0);
    const RankBrackets br(std::move(sample), std::move(fractions));
    const std::size_t cap = n / 16 + 1024;
    std::vector<RankBrackets::Chunk> parts(chunk_count(n));
    const std::size_t used = run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      RankBrackets::Chunk& ch = parts[c];
      ch = br.chunk(e - b, cap);
      for (std::size_t i = b; i < e && !ch.overflow; ++i) br.add(ch, v[i]);
    });
    const PercentileRanks pr(n, percents);
    std::vector<double> at;
    if (br.ranks_in(parts, used, pr.ranks, at)) return pr.lerp(at);
  }
  std::vector<double> copy(v, v + n);
  return np_percentile_linear(copy, percents);
}

}  // namespace orvane::core

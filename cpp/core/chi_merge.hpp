// Chi-square merging of a count pivot (one row per bin, counts of target 0
// and 1): head and tail merges up to a least count, a loop that removes small
// bins and caps the bin count, then merges of neighbours whose 2x2 chi-square
// statistic is at or below a threshold. Only the merged row's statistic is
// recomputed after a merge; its left neighbour keeps the value it had against
// the row's first member, as the merge schedule has always done.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace orvane::core {

// Pearson's statistic of the table [[a0, a1], [b0, b1]] after adding `eps`
// to every cell, without continuity correction, with the operations in the
// order scipy's chi2_contingency performs them.
inline double pair_chi2(double a0, double a1, double b0, double b1, double eps) {
  const double o[4] = {a0 + eps, a1 + eps, b0 + eps, b1 + eps};
  const double r0 = o[0] + o[1], r1 = o[2] + o[3];
  const double c0 = o[0] + o[2], c1 = o[1] + o[3];
  const double total = ((o[0] + o[1]) + o[2]) + o[3];
  const double e[4] = {r0 * c0 / total, r0 * c1 / total, r1 * c0 / total, r1 * c1 / total};
  double t[4];
  for (int i = 0; i < 4; ++i) {
    const double d = o[i] - e[i];
    t[i] = d * d / e[i];
  }
  return ((t[0] + t[1]) + t[2]) + t[3];
}

struct ChiPivot {
  std::vector<double> c0, c1, n, tr, chisq, tr_diff;
  std::vector<std::size_t> label;  // position of the row's label in the input pivot
  bool has_chisq = false, has_tr_diff = false;
  double eps = 1e-6;

  std::size_t rows() const { return n.size(); }

  void erase(std::size_t i) {
    c0.erase(c0.begin() + i);
    c1.erase(c1.begin() + i);
    n.erase(n.begin() + i);
    tr.erase(tr.begin() + i);
    label.erase(label.begin() + i);
    if (has_chisq) chisq.erase(chisq.begin() + i);
    if (has_tr_diff) tr_diff.erase(tr_diff.begin() + i);
  }

  // Merges the rows at the given positions (ascending, distinct, in range)
  // into the first of them.
  void merge(const std::vector<std::size_t>& pos) {
    const std::size_t i0 = pos[0];
    double s0 = c0[i0], s1 = c1[i0], sn = n[i0];
    for (std::size_t j = 1; j < pos.size(); ++j) {
      s0 += c0[pos[j]];
      s1 += c1[pos[j]];
      sn += n[pos[j]];
    }
    c0[i0] = s0;
    c1[i0] = s1;
    n[i0] = sn;
    tr[i0] = s1 / sn;
    for (std::size_t j = pos.size(); j-- > 1;) erase(pos[j]);
    const bool has_next = i0 + 1 < rows();
    if (has_tr_diff) tr_diff[i0] = has_next ? tr[i0 + 1] - tr[i0] : 0.0;
    if (has_chisq) {
      chisq[i0] = has_next ? pair_chi2(c0[i0], c1[i0], c0[i0 + 1], c1[i0 + 1], eps)
                           : std::numeric_limits<double>::infinity();
    }
  }

  void merge_range(std::size_t first, std::size_t last_inclusive) {
    std::vector<std::size_t> pos;
    for (std::size_t i = first; i <= last_inclusive; ++i) pos.push_back(i);
    merge(pos);
  }

  void set_pair_columns() {
    const std::size_t r = rows();
    chisq.assign(r, std::numeric_limits<double>::infinity());
    tr_diff.assign(r, 0.0);
    for (std::size_t i = 0; i + 1 < r; ++i) {
      chisq[i] = pair_chi2(c0[i], c1[i], c0[i + 1], c1[i + 1], eps);
      tr_diff[i] = tr[i + 1] - tr[i];
    }
    has_chisq = has_tr_diff = true;
  }
};

// Phase outcomes of one schedule, for the log lines and for the caller, who
// must know whether the input pivot itself was handed through.
struct ChiMergeReport {
  bool merged_all = false;
  long head_to = -1;  // h + 1 of the head merge, -1 when none
  std::size_t head_from_rows = 0, head_to_rows = 0;
  long tail_from = -1;  // first position of the tail merge, -1 when none
  std::size_t tail_from_rows = 0, tail_to_rows = 0;
  long loop_rounds = 0;
  std::size_t loop_from = 0, loop_to = 0;
  long chi_rounds = 0;
  std::size_t chi_from = 0, chi_to = 0;
  // Pair columns right after the head and tail merges (written on the
  // caller's pivot when those merges did nothing).
  std::vector<double> initial_chisq, initial_tr_diff;
};

namespace detail {
inline std::size_t first_small(const ChiPivot& p, double min_cnt) {
  for (std::size_t i = 0; i < p.rows(); ++i) {
    if (p.n[i] < min_cnt) return i;
  }
  return p.rows();
}
inline std::size_t argmin_first(const std::vector<double>& v) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i] < v[best] || (std::isnan(v[best]) && !std::isnan(v[i]))) best = i;
  }
  return best;
}
}  // namespace detail

// The whole schedule. `max_bins` may be at or below 1: the loops stop when a
// single row is left, since there is no neighbour to merge with.
inline ChiMergeReport chi2_auto_merge(ChiPivot& p, double max_bins, double min_cnt,
                                      double threshold) {
  ChiMergeReport rep;
  double total = 0;
  for (double v : p.n) total += v;
  if (p.rows() == 0) return rep;
  if (total <= min_cnt) {
    p.merge_range(0, p.rows() - 1);
    rep.merged_all = true;
    return rep;
  }
  // Head: first place where the running sum reaches the least count.
  {
    double run = 0;
    std::size_t h = 0;
    for (; h < p.rows(); ++h) {
      run += p.n[h];
      if (run >= min_cnt) break;
    }
    if (h == p.rows()) h = 0;  // never reached: numpy's argmax of all-False
    if (h > 0) {
      rep.head_from_rows = p.rows();
      p.merge_range(0, h);
      rep.head_to = static_cast<long>(h) + 1;
      rep.head_to_rows = p.rows();
    }
  }
  {
    double run = 0;
    std::size_t t = 0;
    const std::size_t r = p.rows();
    for (; t < r; ++t) {
      run += p.n[r - 1 - t];
      if (run >= min_cnt) break;
    }
    if (t == r) t = 0;
    if (t > 0) {
      rep.tail_from_rows = r;
      rep.tail_from = static_cast<long>(r - t - 1);
      p.merge_range(r - t - 1, r - 1);
      rep.tail_to_rows = p.rows();
    }
  }
  p.set_pair_columns();
  rep.initial_chisq = p.chisq;
  rep.initial_tr_diff = p.tr_diff;

  rep.loop_from = p.rows();
  for (;;) {
    const std::size_t small = detail::first_small(p, min_cnt);
    const bool too_many = static_cast<double>(p.rows()) > max_bins;
    if (!too_many && small == p.rows()) break;
    if (p.rows() <= 1) break;
    ++rep.loop_rounds;
    std::size_t s, partner;
    if (small < p.rows()) {
      s = small;
      if (s == 0) {
        partner = 1;
      } else if (s == p.rows() - 1) {
        partner = s - 1;
      } else {
        // NaN steps (a bin without rows) compare false: the right neighbour.
        partner = std::fabs(p.tr_diff[s - 1]) <= std::fabs(p.tr_diff[s]) ? s - 1 : s + 1;
      }
    } else {
      s = detail::argmin_first(p.chisq);
      partner = s + 1;
      if (partner >= p.rows()) break;
    }
    if (partner < s) std::swap(s, partner);
    p.merge({s, partner});
  }
  rep.loop_to = p.rows();

  rep.chi_from = p.rows();
  while (p.rows() > 1) {
    const std::size_t s = detail::argmin_first(p.chisq);
    if (!(p.chisq[s] <= threshold)) break;
    if (s + 1 >= p.rows()) break;
    ++rep.chi_rounds;
    p.merge({s, s + 1});
  }
  rep.chi_to = p.rows();
  return rep;
}

}  // namespace orvane::core

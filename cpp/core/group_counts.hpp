// Row, bad and good counts per (group, cell) in one pass over the rows, for
// charts that compare groups on shared bins. A row's cell is its bin (or a
// special-value key), -1 when it falls in none; its group is -1 when it has
// none. Every row also counts in the extra last group row, "all rows".
// Bad = sum of the target over rows with a target; good = rows whose target
// is 0; a missing (NaN) target adds to neither but counts as a row.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::core {

struct GroupCellCounts {
  std::size_t n_groups = 0;
  std::size_t n_cells = 0;
  // (n_groups + 1) x n_cells, row-major; the last group row is all rows.
  std::vector<double> rows, bad, good;
  // Per group (n_groups + 1): all its rows whatever their cell, the sum and
  // the number of its non-missing targets, and whether they take at least
  // two distinct values.
  std::vector<double> group_rows, target_sum, target_count;
  std::vector<std::uint8_t> two_values;
};

inline GroupCellCounts count_group_cells(const std::int32_t* group, const std::int32_t* cell,
                                         const double* target, std::size_t n, std::size_t n_groups,
                                         std::size_t n_cells) {
  GroupCellCounts out;
  out.n_groups = n_groups;
  out.n_cells = n_cells;
  const std::size_t g_all = n_groups;
  out.rows.assign((n_groups + 1) * n_cells, 0.0);
  out.bad.assign(out.rows.size(), 0.0);
  out.good.assign(out.rows.size(), 0.0);
  out.group_rows.assign(n_groups + 1, 0.0);
  out.target_sum.assign(n_groups + 1, 0.0);
  out.target_count.assign(n_groups + 1, 0.0);
  out.two_values.assign(n_groups + 1, 0);
  std::vector<double> first(n_groups + 1, 0.0);

  auto add = [&](std::size_t g, std::int32_t c, double t, bool has_t) {
    out.group_rows[g] += 1;
    if (has_t) {
      if (out.target_count[g] == 0) {
        first[g] = t;
      } else if (t != first[g]) {
        out.two_values[g] = 1;
      }
      out.target_sum[g] += t;
      out.target_count[g] += 1;
    }
    if (c < 0) return;
    const std::size_t k = g * n_cells + static_cast<std::size_t>(c);
    out.rows[k] += 1;
    if (has_t) {
      out.bad[k] += t;
      if (t == 0) out.good[k] += 1;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double t = target[i];
    const bool has_t = !std::isnan(t);
    const std::int32_t c = cell[i];
    if (group[i] >= 0) add(static_cast<std::size_t>(group[i]), c, t, has_t);
    add(g_all, c, t, has_t);
  }
  return out;
}

}  // namespace orvane::core

// Aggregates of one value column per cell of a cross-tabulation of two code
// columns, with the row, column and grand margins, in one pass: count of
// known values, compensated sum, min and max per cell. A code of -1 leaves
// the row out. Also the one-dimensional form (per bin) for metric columns.
#pragma once

#include "core/kept_rows.hpp"
#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orvane::core::cross {

enum class Agg { Mean, Sum, Count, Min, Max };

struct Cell {
  double count = 0;  // known values
  double sum = 0, comp = 0;  // Neumaier-compensated sum
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double rows = 0;  // rows, known value or not

  void add(double v) {
    rows += 1;
    if (std::isnan(v)) return;
    count += 1;
    const double t = sum + v;
    comp += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
    sum = t;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  void merge(const Cell& o) {
    rows += o.rows;
    count += o.count;
    const double t = sum + o.sum;
    comp += (std::fabs(sum) >= std::fabs(o.sum) ? (sum - t) + o.sum : (o.sum - t) + sum) + o.comp;
    sum = t;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
  }
  // The aggregate as a group-by gives it: NaN for mean/min/max of no value,
  // 0 for the sum and count of none.
  double value(Agg a) const {
    switch (a) {
      case Agg::Mean:
        return count > 0 ? (sum + comp) / count : std::nan("");
      case Agg::Sum:
        return sum + comp;
      case Agg::Count:
        return count;
      case Agg::Min:
        return count > 0 ? min : std::nan("");
      case Agg::Max:
        return count > 0 ? max : std::nan("");
    }
    return std::nan("");
  }
};

// Cells of codes (r, c), r in [0, nr), c in [0, nc), row-major, then the
// row margins (nr), the column margins (nc) and the grand margin.
struct Table {
  std::size_t nr = 0, nc = 0;
  std::vector<Cell> cells, row_margin, col_margin;
  Cell all;
};

// With `chunk_kept`, the rows are split as a pass over the tabulated rows
// alone would split them (kept_rows.hpp), so leaving the other rows in the
// arrays does not change a sum.
inline Table cross_cells(const std::int32_t* rc, const std::int32_t* cc, const double* v,
                         std::size_t n, std::size_t nr, std::size_t nc, bool chunk_kept = false) {
  std::vector<std::vector<Cell>> part(thread_count());  // at most one per chunk
  std::vector<std::size_t> bounds;
  if (chunk_kept) {
    bounds = kept_row_bounds(n, [rc, cc](std::size_t i) { return rc[i] >= 0 && cc[i] >= 0; });
  }
  auto run = [&](auto&& fn) {
    if (chunk_kept) {
      for_bounds(bounds, fn);
      return bounds.size() - 1;
    }
    return run_row_chunks(n, fn);
  };
  const std::size_t used = run([&](std::size_t b, std::size_t e, std::size_t k) {
    std::vector<Cell> acc(nr * nc);
    for (std::size_t i = b; i < e; ++i) {
      if (rc[i] < 0 || cc[i] < 0) continue;
      acc[static_cast<std::size_t>(rc[i]) * nc + static_cast<std::size_t>(cc[i])].add(v[i]);
    }
    part[k] = std::move(acc);
  });
  Table t;
  t.nr = nr;
  t.nc = nc;
  t.cells.assign(nr * nc, Cell{});
  for (std::size_t k = 0; k < used; ++k) {
    for (std::size_t j = 0; j < nr * nc; ++j) t.cells[j].merge(part[k][j]);
  }
  t.row_margin.assign(nr, Cell{});
  t.col_margin.assign(nc, Cell{});
  for (std::size_t r = 0; r < nr; ++r) {
    for (std::size_t c = 0; c < nc; ++c) {
      const Cell& x = t.cells[r * nc + c];
      t.row_margin[r].merge(x);
      t.col_margin[c].merge(x);
      t.all.merge(x);
    }
  }
  return t;
}

// Per-code cells of one value column (codes in [0, k)).
inline std::vector<Cell> cells_by_code(const std::int32_t* codes, const double* v, std::size_t n,
                                       std::size_t k) {
  std::vector<Cell> out(k);
  for (std::size_t i = 0; i < n; ++i) {
    if (codes[i] >= 0) out[static_cast<std::size_t>(codes[i])].add(v[i]);
  }
  return out;
}

}  // namespace orvane::core::cross

// The weighted Gram matrix of a design made of a column of ones followed by
// the p columns of X: G = [1 | X]ᵀ · diag(w) · [1 | X], (p+1) × (p+1).
// Formed directly in O(n·p²) without the n × n weight matrix: rows are taken in
// blocks, copied into a small row-major buffer (any strides of X are read), and
// each block adds its rank-4 updates to the upper triangle of a per-thread
// matrix. The threads' matrices are summed in chunk order, so the result does
// not depend on timing. Header-only so only its users compile it.
#pragma once

#include "core/thread_pool.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace orvane::core {

namespace gram_detail {

// Adds the rows [0, rows) of the row-major block `blk` (q columns, the first
// one the ones column) weighted by `w` to the upper triangle of `g` (q × q).
inline void add_block(const double* blk, const double* w, std::size_t rows, std::size_t q,
                      double* g) {
  std::size_t i = 0;
  // Four rows at a time: one pass over the triangle for four rank-1 updates.
  for (; i + 4 <= rows; i += 4) {
    const double* r0 = blk + i * q;
    const double* r1 = r0 + q;
    const double* r2 = r1 + q;
    const double* r3 = r2 + q;
    const double w0 = w[i], w1 = w[i + 1], w2 = w[i + 2], w3 = w[i + 3];
    for (std::size_t j = 0; j < q; ++j) {
      const double a0 = w0 * r0[j], a1 = w1 * r1[j], a2 = w2 * r2[j], a3 = w3 * r3[j];
      double* gj = g + j * q;
      for (std::size_t k = j; k < q; ++k) {
        gj[k] += a0 * r0[k] + a1 * r1[k] + a2 * r2[k] + a3 * r3[k];
      }
    }
  }
  for (; i < rows; ++i) {
    const double* r = blk + i * q;
    const double wi = w[i];
    for (std::size_t j = 0; j < q; ++j) {
      const double a = wi * r[j];
      double* gj = g + j * q;
      for (std::size_t k = j; k < q; ++k) gj[k] += a * r[k];
    }
  }
}

}  // namespace gram_detail

// The largest magnitude of each of the p columns of the n × p matrix `x`
// (strides as in weighted_gram_with_ones), NaN skipped. One pass over the rows
// on the pool: each chunk walks its rows in order and keeps p running maxima,
// so a row-major matrix is read contiguously once instead of p strided passes.
// The chunks' maxima are combined afterwards; a maximum does not depend on the
// order it is taken in.
inline std::vector<double> column_abs_max(const double* x, std::size_t n, std::size_t p,
                                          std::ptrdiff_t row_stride, std::ptrdiff_t col_stride) {
  std::vector<std::vector<double>> partial(chunk_count(n, 1u << 16));
  const std::size_t chunks = run_row_chunks(
      n,
      [&](std::size_t begin, std::size_t end, std::size_t c) {
        std::vector<double> top(p, 0.0);
        if (col_stride == 1) {
          for (std::size_t i = begin; i < end; ++i) {
            const double* row = x + static_cast<std::ptrdiff_t>(i) * row_stride;
            for (std::size_t j = 0; j < p; ++j) top[j] = std::max(top[j], std::fabs(row[j]));
          }
        } else {
          // Any other layout (column-major above all): column by column within
          // the chunk, so each column's run of rows is read in order.
          for (std::size_t j = 0; j < p; ++j) {
            const double* col = x + static_cast<std::ptrdiff_t>(j) * col_stride;
            double t = 0.0;
            for (std::size_t i = begin; i < end; ++i) {
              t = std::max(t, std::fabs(col[static_cast<std::ptrdiff_t>(i) * row_stride]));
            }
            top[j] = t;
          }
        }
        partial[c] = std::move(top);
      },
      1u << 16);
  std::vector<double> out(p, 0.0);
  for (std::size_t c = 0; c < chunks; ++c) {
    for (std::size_t j = 0; j < partial[c].size(); ++j) out[j] = std::max(out[j], partial[c][j]);
  }
  return out;
}

// `x` points at element (0, 0) of an n × p matrix whose element (i, j) lies at
// x[i * row_stride + j * col_stride] (strides in elements, as numpy gives them
// divided by 8); `w` holds n weights. Returns G row-major, (p+1) × (p+1),
// both triangles filled. With `col_factor` (p values), column j of X is
// multiplied by col_factor[j] as it is read, before any product is formed, so
// a column far from unit scale can be brought near it without a copy of X.
inline std::vector<double> weighted_gram_with_ones(const double* x, std::size_t n, std::size_t p,
                                                   std::ptrdiff_t row_stride,
                                                   std::ptrdiff_t col_stride, const double* w,
                                                   const double* col_factor = nullptr) {
  const std::size_t q = p + 1;
  constexpr std::size_t kBlock = 256;
  std::vector<std::vector<double>> partial(chunk_count(n, 1u << 16));
  const std::size_t chunks = run_row_chunks(
      n,
      [&](std::size_t begin, std::size_t end, std::size_t c) {
        std::vector<double> g(q * q, 0.0);
        std::vector<double> blk(kBlock * q);
        for (std::size_t b = begin; b < end; b += kBlock) {
          const std::size_t rows = std::min(kBlock, end - b);
          for (std::size_t i = 0; i < rows; ++i) blk[i * q] = 1.0;
          // Column by column, so a column-major X is read contiguously.
          for (std::size_t j = 0; j < p; ++j) {
            const double* src = x + static_cast<std::ptrdiff_t>(b) * row_stride +
                                static_cast<std::ptrdiff_t>(j) * col_stride;
            double* dst = blk.data() + j + 1;
            if (col_factor) {
              const double f = col_factor[j];
              for (std::size_t i = 0; i < rows; ++i) {
                dst[i * q] = src[static_cast<std::ptrdiff_t>(i) * row_stride] * f;
              }
            } else {
              for (std::size_t i = 0; i < rows; ++i) {
                dst[i * q] = src[static_cast<std::ptrdiff_t>(i) * row_stride];
              }
            }
          }
          gram_detail::add_block(blk.data(), w + b, rows, q, g.data());
        }
        partial[c] = std::move(g);
      },
      1u << 16);
  std::vector<double> out(q * q, 0.0);
  for (std::size_t c = 0; c < chunks; ++c) {
    if (partial[c].empty()) continue;
    for (std::size_t k = 0; k < q * q; ++k) out[k] += partial[c][k];
  }
  for (std::size_t j = 0; j < q; ++j) {
    for (std::size_t k = 0; k < j; ++k) out[j * q + k] = out[k * q + j];
  }
  return out;
}

}  // namespace orvane::core

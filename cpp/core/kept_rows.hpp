// Row ranges that split a pass over some rows of an array (the kept rows)
// exactly as run_row_chunks would split the same pass over those rows
// gathered first. A pass over the ranges that skips the other rows then adds
// every figure in the same groups and order, so its sums come out the same to
// the last bit as they would on a frame of the kept rows alone.
#pragma once

#include "core/thread_pool.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace orvane::core {

// Bounds (chunks + 1 values) of the ranges over [0, n); kept(i) says whether
// row i is kept.
template <class Kept>
std::vector<std::size_t> kept_row_bounds(std::size_t n, Kept&& kept) {
  std::vector<std::size_t> kept_in(chunk_count(n), 0);
  std::vector<std::size_t> first_of(kept_in.size() + 1, 0);
  const std::size_t parts = run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
    std::size_t m = 0;
    for (std::size_t i = b; i < e; ++i) m += kept(i) ? 1 : 0;
    kept_in[c] = m;
    first_of[c] = b;
  });
  first_of[parts] = n;
  std::size_t m = 0;
  for (std::size_t c = 0; c < parts; ++c) m += kept_in[c];
  const std::size_t chunks = chunk_count(m);
  std::vector<std::size_t> bounds(chunks + 1, n);
  bounds[0] = 0;
  if (chunks == 1) return bounds;
  const std::size_t step = (m + chunks - 1) / chunks;
  std::size_t part = 0, before = 0;  // kept rows before `part`
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t t = c * step;  // the first kept row of chunk c
    if (t >= m) break;               // chunk c and the later ones are empty
    while (before + kept_in[part] <= t) before += kept_in[part++];
    std::size_t i = first_of[part], seen = before;
    for (;; ++i) {
      if (!kept(i)) continue;
      if (seen == t) break;
      ++seen;
    }
    bounds[c] = i;
  }
  return bounds;
}

// fn(begin, end, chunk) over the ranges between `bounds`, on the pool.
template <class Fn>
void for_bounds(const std::vector<std::size_t>& bounds, Fn&& fn) {
  run_chunks(bounds.size() - 1, [&](std::size_t c) { fn(bounds[c], bounds[c + 1], c); });
}

}  // namespace orvane::core

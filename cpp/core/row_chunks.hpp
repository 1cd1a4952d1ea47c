// Row loops split into contiguous chunks on a few threads. Each chunk writes
// only its own rows, so results never depend on timing. Small inputs run in
// the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace orvane::core {

// fn(begin, end, chunk_index) over [0, n); returns the number of chunks used.
template <class Fn>
std::size_t for_row_chunks(std::size_t n, Fn&& fn, std::size_t min_rows_per_chunk = 1u << 17) {
  const std::size_t hw = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t chunks = std::max<std::size_t>(1, std::min<std::size_t>({hw, 8, n / min_rows_per_chunk}));
  if (chunks == 1) {
    fn(std::size_t{0}, n, std::size_t{0});
    return 1;
  }
  const std::size_t step = (n + chunks - 1) / chunks;
  std::vector<std::thread> pool;
  pool.reserve(chunks - 1);
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t b = std::min(n, c * step), e = std::min(n, b + step);
    pool.emplace_back([&fn, b, e, c] { fn(b, e, c); });
  }
  fn(std::size_t{0}, std::min(n, step), std::size_t{0});
  for (auto& t : pool) t.join();
  return chunks;
}

}  // namespace orvane::core

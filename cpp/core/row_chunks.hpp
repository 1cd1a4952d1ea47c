// Row loops split into contiguous chunks on a few threads, and a small task
// queue for column-wise work. Each chunk or task writes only its own output,
// so results never depend on timing. Small inputs run in the calling thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::core {

// While alive, the row loops this thread starts run their chunks one after
// another in the thread itself: the chunks are the same, so are the results.
// For work that already runs beside other work on threads of its own.
inline thread_local bool row_chunks_inline = false;
struct InlineRowChunks {
  bool saved = row_chunks_inline;
  InlineRowChunks() { row_chunks_inline = true; }
  ~InlineRowChunks() { row_chunks_inline = saved; }
  InlineRowChunks(const InlineRowChunks&) = delete;
  InlineRowChunks& operator=(const InlineRowChunks&) = delete;
};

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
  if (row_chunks_inline) {
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t b = std::min(n, c * step), e = std::min(n, b + step);
      fn(b, e, c);
    }
    return chunks;
  }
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

namespace orvane::core {

// A few threads taking tasks from a queue in the order they were submitted,
// for independent pieces of work (one column each) whose number is known only
// while they are being prepared. With one thread, or `inline_tasks`, every
// task runs at once in the submitting thread. Tasks must not throw.
class TaskQueue {
 public:
  explicit TaskQueue(std::size_t threads, bool inline_tasks = false)
      : threads_(inline_tasks || threads <= 1 ? 0 : threads) {}
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  ~TaskQueue() { finish(); }

  void submit(std::function<void()> task) {
    if (threads_ == 0) {
      task();
      return;
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      tasks_.push_back(std::move(task));
    }
    if (pool_.size() < threads_) {
      pool_.emplace_back([this] { work(); });
    } else {
      cv_.notify_one();
    }
  }

  // Waits until every submitted task has run and the threads have ended.
  void finish() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
    for (auto& t : pool_) t.join();
    pool_.clear();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lk(mu_);
        cv_.wait(lk, [this] { return closed_ || next_ < tasks_.size(); });
        if (next_ == tasks_.size()) return;
        task = std::move(tasks_[next_++]);
      }
      task();
    }
  }

  std::size_t threads_;
  std::vector<std::thread> pool_;
  std::vector<std::function<void()>> tasks_;
  std::size_t next_ = 0;
  bool closed_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
};

// Threads for column-wise work: the hardware's, at most 8.
inline std::size_t column_threads() {
  return std::min<std::size_t>(8, std::max<std::size_t>(1, std::thread::hardware_concurrency()));
}

}  // namespace orvane::core

// Old names of the pool's row passes and column jobs (core/thread_pool.hpp),
// kept as thin adapters while modules still call them. To go once their
// callers use run_row_chunks / chunk_count / JobGroup directly.
#pragma once

#include <algorithm>  // (kept for callers that relied on these)
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>
#include <exception>
#include <functional>
#include <utility>

#include "core/thread_pool.hpp"

namespace orvane::core {

// Adapter (to go): RunInline under its old name.
using InlineRowChunks = RunInline;

// Adapter (to go): run_row_chunks under its old name; same chunks.
template <class Fn>
std::size_t for_row_chunks(std::size_t n, Fn&& fn, std::size_t min_rows_per_chunk = kMinRowsPerChunk) {
  return run_row_chunks(n, std::forward<Fn>(fn), min_rows_per_chunk);
}

// Adapter (to go): independent tasks run on the pool as a JobGroup. With one
// thread, or `inline_tasks`, every task runs at once in the submitting
// thread. Tasks must not throw. The thread count no longer limits anything:
// the pool's workers take the tasks.
class TaskQueue {
 public:
  explicit TaskQueue(std::size_t threads, bool inline_tasks = false)
      : inline_(inline_tasks || threads <= 1) {}
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;
  ~TaskQueue() {
    try {
      finish();
    } catch (...) {
    }
  }

  void submit(std::function<void()> task) {
    if (inline_) {
      task();
      return;
    }
    group_.post(std::move(task));
  }

  // Waits until every submitted task has run.
  void finish() { group_.wait(); }

 private:
  bool inline_;
  JobGroup group_;
};

// Adapter (to go): the pool's thread count under its old name.
inline std::size_t column_threads() { return thread_count(); }

}  // namespace orvane::core

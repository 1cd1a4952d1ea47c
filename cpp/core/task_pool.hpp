// Old name of a JobGroup of the pool (core/thread_pool.hpp), kept as a thin
// adapter while modules still call it. To go once its callers use JobGroup.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>

#include "core/thread_pool.hpp"

namespace orvane::core {

// Adapter (to go): post tasks while the caller keeps working, then wait();
// the first exception a task throws is rethrown by wait(). `threads` is
// ignored: the pool's workers take the tasks.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 0) { (void)threads; }
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task) { group_.post(std::move(task)); }
  void wait() { group_.wait(); }

 private:
  JobGroup group_;
};

}  // namespace orvane::core

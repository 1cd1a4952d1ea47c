// A crew of threads that fit features side by side and share the chunks of
// their row passes. Each thread runs its own feature; a row pass split into
// chunks is offered to the crew, the thread works through its chunks itself,
// and a thread with no feature left takes chunks of the others. So the last
// features of a fit, fewer than the threads, still use every thread, and a
// pass never waits on a whole feature's worth of work in another thread.
// Chunks write only their own outputs: results never depend on which thread
// ran a chunk.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace orvane::core {

class ChunkCrew {
 public:
  explicit ChunkCrew(std::size_t threads) : threads_(std::max<std::size_t>(1, threads)) {}
  ChunkCrew(const ChunkCrew&) = delete;
  ChunkCrew& operator=(const ChunkCrew&) = delete;

  std::size_t threads() const { return threads_; }

  // Runs fn(0) ... fn(chunks - 1), each once, on the calling thread and on
  // any helping thread; returns when every chunk has run, rethrowing the
  // first exception a chunk threw. While helpers finish its last chunks the
  // caller takes chunks of other passes.
  void run(std::size_t chunks, const std::function<void(std::size_t)>& fn) {
    if (chunks == 0) return;
    Job job{&fn, chunks, 0, 0, nullptr};
    {
      std::lock_guard<std::mutex> lk(mu_);
      open_.push_back(&job);
    }
    cv_.notify_all();
    std::unique_lock<std::mutex> lk(mu_);
    while (job.done < job.chunks) {
      Job* j = job.next < job.chunks ? &job : (open_.empty() ? nullptr : open_.front());
      if (!j) {
        cv_.wait(lk);
        continue;
      }
      const std::size_t c = claim(*j);
      lk.unlock();
      execute(*j, c);
      lk.lock();
    }
    if (job.error) std::rethrow_exception(job.error);
  }

  // Takes chunks of the other threads' passes until close().
  void help() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      if (!open_.empty()) {
        Job& j = *open_.front();
        const std::size_t c = claim(j);
        lk.unlock();
        execute(j, c);
        lk.lock();
        continue;
      }
      if (closed_) return;
      cv_.wait(lk);
    }
  }

  // No more passes will be offered: helpers return once the open ones are taken.
  void close() {
    {
      std::lock_guard<std::mutex> lk(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  struct Job {
    const std::function<void(std::size_t)>* fn;
    std::size_t chunks;
    std::size_t next = 0;  // chunks handed out
    std::size_t done = 0;  // chunks finished
    std::exception_ptr error;
  };

  // The next chunk of j (mutex held); a job whose chunks are all handed out
  // leaves the open list.
  std::size_t claim(Job& j) {
    const std::size_t c = j.next++;
    if (j.next == j.chunks) open_.erase(std::find(open_.begin(), open_.end(), &j));
    return c;
  }

  void execute(Job& j, std::size_t c) {
    std::exception_ptr e;
    try {
      (*j.fn)(c);
    } catch (...) {
      e = std::current_exception();
    }
    std::lock_guard<std::mutex> lk(mu_);
    if (e && !j.error) j.error = e;
    // j may end as soon as the mutex is let go: nothing of it is read after this.
    if (++j.done == j.chunks) cv_.notify_all();
  }

  std::size_t threads_;
  std::mutex mu_;
  std::condition_variable cv_;  // a pass offered, a pass finished, or closed
  std::deque<Job*> open_;
  bool closed_ = false;
};

}  // namespace orvane::core

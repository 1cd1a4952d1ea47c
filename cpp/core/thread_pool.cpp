// The pool behind thread_pool.hpp. One mutex guards the list of open work (row
// passes and job groups with pieces not yet handed out); workers take the
// oldest open piece, so jobs start in the order they were offered. A waiting
// caller takes pieces of its own work, else chunks of any row pass, else
// sleeps; a piece, once taken, is run to its end by the thread that took it.
#include "core/thread_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::core {

// One row pass or one job group: pieces handed out in order.
struct JobGroup::State {
  const std::function<void(std::size_t)>* fn = nullptr;  // a row pass or job run
  std::deque<std::function<void()>> jobs;                // a job group
  bool row_chunks = false;  // any waiting caller may help with it
  bool open = false;        // in the pool's list of open work
  std::size_t count = 0;    // pieces offered
  std::size_t next = 0;     // pieces handed out
  std::size_t ended = 0;    // pieces finished
  std::deque<char> ended_of;                  // job groups: per job
  std::deque<std::exception_ptr> error_of;    // job groups: per job
  std::exception_ptr first_error;
};

namespace {

using Work = JobGroup::State;

std::size_t hardware_threads() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

class Pool {
 public:
  // Workers are started by the first offer, not by construction.
  void offer(Work& w, std::size_t pieces) {
    std::lock_guard<std::mutex> lk(mu_);
    start();
    w.count += pieces;
    if (!w.open && w.next < w.count) {
      w.open = true;
      open_.push_back(&w);
    }
    cv_.notify_all();
  }

  // A job for a group (mutex taken here); returns its index.
  std::size_t post(Work& w, std::function<void()> job) {
    std::size_t k;
    {
      std::lock_guard<std::mutex> lk(mu_);
      k = w.jobs.size();
      w.jobs.push_back(std::move(job));
      w.ended_of.push_back(0);
      w.error_of.push_back(nullptr);
    }
    offer(w, 1);
    return k;
  }

  // Runs pieces until `finished()` holds: unclaimed pieces of w while
  // `take_own()` allows, else chunks of any row pass (both checked with the
  // mutex held).
  template <class Finished, class TakeOwn>
  void wait(Work& w, const Finished& finished, const TakeOwn& take_own) {
    std::unique_lock<std::mutex> lk(mu_);
    while (!finished()) {
      Work* take = w.next < w.count && take_own() ? &w : helpable();
      if (!take) {
        cv_.wait(lk);
        continue;
      }
      run_one(*take, lk);
    }
  }

  // Job k of a group ended, or not (mutex taken here).
  bool ended(Work& w, std::size_t k) {
    std::lock_guard<std::mutex> lk(mu_);
    return k < w.ended_of.size() && w.ended_of[k];
  }

  std::mutex& mutex() { return mu_; }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    for (std::size_t i = 0; i < thread_count(); ++i) std::thread([this] { work(); }).detach();
  }

  void work() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      if (open_.empty()) {
        cv_.wait(lk);
        continue;
      }
      run_one(*open_.front(), lk);
    }
  }

  // The oldest open row pass, if any (mutex held).
  Work* helpable() {
    for (Work* w : open_)
      if (w->row_chunks) return w;
    return nullptr;
  }

  // Takes the next piece of w and runs it with the mutex let go.
  void run_one(Work& w, std::unique_lock<std::mutex>& lk) {
    const std::size_t k = w.next++;
    if (w.next == w.count) {
      w.open = false;
      open_.erase(std::find(open_.begin(), open_.end(), &w));
    }
    std::function<void()>* job = w.fn ? nullptr : &w.jobs[k];  // stays put as jobs grow
    lk.unlock();
    std::exception_ptr e;
    try {
      if (job) {
        (*job)();
        *job = nullptr;  // its captures go now, not with the group
      } else {
        (*w.fn)(k);
      }
    } catch (...) {
      e = std::current_exception();
    }
    lk.lock();
    if (e && !w.first_error) w.first_error = e;
    if (!w.fn) {
      w.ended_of[k] = 1;
      w.error_of[k] = e;
    }
    ++w.ended;
    // w may end as soon as the mutex is let go: nothing of it is read after this.
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;  // work offered or a piece finished
  std::deque<Work*> open_;
  bool started_ = false;
};

// The process's pool, made on first use. A forked child has none of its
// parent's workers: it makes a pool of its own (the parent's is left as is).
std::atomic<Pool*> g_pool{nullptr};

void forget_pool_in_child() { g_pool.store(nullptr); }

Pool& pool() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p) return *p;
  static const int registered = pthread_atfork(nullptr, nullptr, forget_pool_in_child);
  (void)registered;
  auto* made = new Pool;  // never deleted: workers may still wait on it at exit
  if (g_pool.compare_exchange_strong(p, made)) return *made;
  delete made;
  return *p;
}

thread_local bool run_inline = false;

}  // namespace

std::size_t thread_count() { return std::min<std::size_t>(8, hardware_threads()); }

std::size_t chunk_count(std::size_t n, std::size_t min_rows_per_chunk) {
  return std::max<std::size_t>(1, std::min<std::size_t>({thread_count(), n / min_rows_per_chunk}));
}

RunInline::RunInline() : saved_(run_inline) { run_inline = true; }
RunInline::~RunInline() { run_inline = saved_; }
bool RunInline::active() { return run_inline; }

namespace detail {

void run_pieces(std::size_t count, const std::function<void(std::size_t)>& fn, bool row_chunks) {
  if (count == 0) return;
  if (count == 1 || run_inline) {
    for (std::size_t k = 0; k < count; ++k) fn(k);
    return;
  }
  Work w;
  w.fn = &fn;
  w.row_chunks = row_chunks;
  Pool& p = pool();
  p.offer(w, count);
  p.wait(w, [&] { return w.ended == w.count; }, [] { return true; });
  if (w.first_error) std::rethrow_exception(w.first_error);
}

}  // namespace detail

JobGroup::JobGroup() : state_(new State) {}

JobGroup::~JobGroup() {
  try {
    wait_all();
  } catch (...) {
  }
  delete state_;
}

std::size_t JobGroup::post(std::function<void()> job) {
  if (!run_inline) return pool().post(*state_, std::move(job));
  // run at once, as a job taken at once would be (the pool sees none of it)
  State& s = *state_;
  std::exception_ptr e;
  try {
    job();
  } catch (...) {
    e = std::current_exception();
  }
  std::lock_guard<std::mutex> lk(pool().mutex());
  const std::size_t k = s.jobs.size();
  s.jobs.emplace_back();
  s.ended_of.push_back(1);
  s.error_of.push_back(e);
  if (e && !s.first_error) s.first_error = e;
  ++s.count;
  ++s.next;
  ++s.ended;
  return k;
}

void JobGroup::wait_all() {
  pool().wait(*state_, [this] { return state_->ended == state_->count; }, [] { return true; });
}

void JobGroup::wait() {
  wait_all();
  std::exception_ptr e;
  {
    std::lock_guard<std::mutex> lk(pool().mutex());
    e = state_->first_error;
    state_->first_error = nullptr;
  }
  if (e) std::rethrow_exception(e);
}

void JobGroup::wait(std::size_t k) {
  // job k is run here if nobody has taken it (with the jobs before it); once
  // it is taken, the wait helps with row passes only
  State& s = *state_;
  pool().wait(
      s, [&] { return k < s.ended_of.size() && s.ended_of[k]; }, [&] { return s.next <= k; });
  std::exception_ptr e;
  {
    std::lock_guard<std::mutex> lk(pool().mutex());
    e = s.error_of[k];
  }
  if (e) std::rethrow_exception(e);
}

bool JobGroup::done(std::size_t k) { return pool().ended(*state_, k); }

}  // namespace orvane::core

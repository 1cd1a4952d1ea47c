// The pool behind thread_pool.hpp. One mutex guards the list of open work (row
// passes and job groups with pieces not yet handed out); workers take the
// oldest open piece, so jobs start in the order they were offered. A waiting
// caller takes pieces of its own work, else chunks of any row pass, else
// sleeps; a piece, once taken, is run to its end by the thread that took it.
#include "core/thread_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane::core {

// ---- the exit gate's state ---------------------------------------------------
// Every extension module links its own copy of core, so it has a pool of its
// own; but a thread may run pooled work of several modules at once (a job of
// one calls a function of another), so the gate is one for the process. It
// lives in statics of inline functions with default visibility, which GCC
// emits as unique symbols: the dynamic linker binds them to one object across
// all modules, also when they are loaded with RTLD_LOCAL (where a compiler
// does not, each module has a gate of its own and installs its own hook).
namespace detail {

struct ExitGateState {
  std::atomic<bool> closed{false};
  std::atomic<bool> sealed{false};
  std::atomic<bool> hook_claimed{false};
  std::atomic<void*> hook_token{nullptr};
  std::atomic<long> hook_place{-1};
  std::atomic<void (*)()> on_stop{nullptr};
  std::atomic<bool (*)()> may_stop{nullptr};
  // Threads that run a piece or hold pooled work, outside the stopped ones,
  // and when that count last changed (steady clock, ns).
  std::atomic<long> busy{0};
  std::atomic<std::int64_t> last_change{0};
  std::mutex mu;  // settle() waits on `changed` with it
  std::condition_variable changed;
  // Each module's pool registers how to wake its waiting threads (every
  // module has a pool of its own); a thread that stops inside a piece wakes
  // them all, whichever pool the piece came from.
  static constexpr int kMaxPools = 64;
  std::atomic<void (*)()> wakers[kMaxPools] = {};
  // Writes in flight: (id, writing thread, private folder).
  struct Write {
    std::size_t id;
    const void* owner;
    std::string folder;
  };
  std::mutex writes_mu;
  std::vector<Write> writes;
  std::size_t next_write = 0;
};

// A piece a thread runs, on the thread's stack of pieces (nested pieces on
// top): `abandon` ends it as failed in the pool it came from, for a thread
// that stops for good inside it.
struct PieceRecord {
  PieceRecord* outer;
  void (*abandon)(PieceRecord&);
  void* pool;
  void* work;
  std::size_t k;
};

// What pooled work the calling thread has under way.
struct ThreadActivity {
  int pieces = 0;  // pieces it runs (nested ones counted too)
  int holds = 0;   // job groups alive and row passes or job runs it started
  int calls = 0;   // native calls of the binding it is inside (nested ones counted)
  int unsafe_releases = 0;         // GIL releases with code of its own above our call
  const void* base_frame = nullptr;  // where its outermost call was entered
  PieceRecord* piece = nullptr;      // the innermost piece it runs
  bool closer = false;
  bool worker = false;
  int total() const { return pieces + holds + calls; }
};

[[gnu::visibility("default")]] inline ExitGateState& exit_gate_state() {
  static ExitGateState state;
  return state;
}

[[gnu::visibility("default")]] inline ThreadActivity& thread_activity() {
  static thread_local ThreadActivity activity;
  return activity;
}

}  // namespace detail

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
using detail::exit_gate_state;
using detail::thread_activity;
using detail::ThreadActivity;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The time of the last change matters only once the gate is closed
// (close() sets it), so an open gate costs a native call one atomic add.
void busy_changed(long delta) {
  detail::ExitGateState& g = exit_gate_state();
  g.busy.fetch_add(delta);
  if (g.closed.load()) {
    g.last_change.store(steady_ns());
    std::lock_guard<std::mutex> lk(g.mu);
    g.changed.notify_all();
  }
}

// The calling thread starts or ends running a piece (`pieces`), holding
// pooled work (`holds`) or a native call (`calls`); the exit gate counts
// threads with any of them as busy.
void activity_begin(int ThreadActivity::* kind) {
  ThreadActivity& a = thread_activity();
  if (a.total() == 0) busy_changed(+1);
  ++(a.*kind);
}

void activity_end(int ThreadActivity::* kind) {
  ThreadActivity& a = thread_activity();
  --(a.*kind);
  if (a.total() == 0) busy_changed(-1);
}

class Activity {
 public:
  explicit Activity(int ThreadActivity::* kind) : kind_(kind) { activity_begin(kind_); }
  ~Activity() { activity_end(kind_); }
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  int ThreadActivity::* kind_;
};

// Whether the calling thread stops here for good: the gate is closed (for a
// pool worker: sealed), it is not the thread that closed it, it runs no piece
// (a piece taken runs to its end) and the binding lets it.
bool must_stop(bool worker) {
  detail::ExitGateState& g = exit_gate_state();
  if (!(worker ? g.sealed : g.closed).load(std::memory_order_acquire)) return false;
  const ThreadActivity& a = thread_activity();
  if (a.closer || a.pieces > 0) return false;
  bool (*may_stop)() = g.may_stop.load();
  return may_stop && may_stop();
}

void wake_pool();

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
    for (;;) {
      // At the closed exit gate this thread stops rather than go back to
      // the interpreter, also once its work is done.
      if (must_stop(false)) {
        lk.unlock();
        stop_thread_for_good();
      }
      if (finished()) return;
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

  // Ends a piece whose thread stops for good inside it, as failed (the
  // thread holds no pool's mutex there).
  static void abandon(detail::PieceRecord& r) {
    Pool& pool = *static_cast<Pool*>(r.pool);
    std::lock_guard<std::mutex> lk(pool.mu_);
    pool.end_piece(*static_cast<Work*>(r.work), r.k,
                   std::make_exception_ptr(std::runtime_error(
                       "a pool thread was stopped at exit while it ran this piece")));
  }

  // Wakes every thread waiting here (a piece they wait for may never end).
  void wake() {
    std::lock_guard<std::mutex> lk(mu_);
    cv_.notify_all();
  }

 private:
  void start() {
    if (started_) return;
    started_ = true;
    for (std::size_t i = 0; i < thread_count(); ++i) std::thread([this] { work(); }).detach();
  }

  void work() {
    thread_activity().worker = true;
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      if (open_.empty()) {
        cv_.wait(lk);
        continue;
      }
      if (must_stop(true)) {
        lk.unlock();
        stop_thread_for_good();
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

  // Piece k of w on the calling thread's stack of pieces while it runs.
  class PieceMark {
   public:
    PieceMark(Pool& pool, Work& w, std::size_t k)
        : record_{thread_activity().piece, &Pool::abandon, &pool, &w, k} {
      thread_activity().piece = &record_;
    }
    ~PieceMark() { thread_activity().piece = record_.outer; }
    PieceMark(const PieceMark&) = delete;
    PieceMark& operator=(const PieceMark&) = delete;

   private:
    detail::PieceRecord record_;
  };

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
    {
      Activity running(&ThreadActivity::pieces);
      PieceMark mark(*this, w, k);
      try {
        if (job) {
          (*job)();
          *job = nullptr;  // its captures go now, not with the group
        } else {
          (*w.fn)(k);
        }
      } catch (ForcedUnwind&) {
        // The thread is being ended (an interpreter that shuts down ends a
        // thread that asks for its lock). The piece ends as failed, so that
        // no waiter waits for it for ever, and the unwind goes on.
        lk.lock();
        end_piece(w, k,
                  std::make_exception_ptr(
                      std::runtime_error("a pool thread was ended while it ran this piece")));
        throw;
      } catch (...) {
        e = std::current_exception();
      }
    }
    lk.lock();
    end_piece(w, k, e);
  }

  // Records piece k of w as ended (mutex held).
  void end_piece(Work& w, std::size_t k, const std::exception_ptr& e) {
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

// The child's only thread is the one that forked: the gate counts its work only.
void forget_pool_in_child() {
  g_pool.store(nullptr);
  const ThreadActivity& a = thread_activity();
  exit_gate_state().busy.store(a.total() > 0 ? 1 : 0);
}

void register_waker() {
  detail::ExitGateState& g = exit_gate_state();
  for (auto& slot : g.wakers) {
    void (*empty)() = nullptr;
    if (slot.load() == &wake_pool || slot.compare_exchange_strong(empty, &wake_pool)) return;
  }
}

Pool& pool() {
  Pool* p = g_pool.load(std::memory_order_acquire);
  if (p) return *p;
  static const int registered = pthread_atfork(nullptr, nullptr, forget_pool_in_child);
  (void)registered;
  auto* made = new Pool;  // never deleted: workers may still wait on it at exit
  if (g_pool.compare_exchange_strong(p, made)) {
    register_waker();
    return *made;
  }
  delete made;
  return *p;
}

void wake_pool() {
  if (Pool* p = g_pool.load(std::memory_order_acquire)) p->wake();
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
  Activity holding(&ThreadActivity::holds);
  Work w;
  w.fn = &fn;
  w.row_chunks = row_chunks;
  Pool& p = pool();
  p.offer(w, count);
  p.wait(w, [&] { return w.ended == w.count; }, [] { return true; });
  if (w.first_error) std::rethrow_exception(w.first_error);
}

}  // namespace detail

JobGroup::JobGroup() : state_(new State) { activity_begin(&ThreadActivity::holds); }

JobGroup::~JobGroup() {
  try {
    wait_all();
  } catch (ForcedUnwind&) {
    // A job this thread ran was ended with the thread: the unwind cannot
    // leave a destructor, and the jobs may still refer to this frame.
    stop_thread_for_good();
  } catch (...) {
  }
  delete state_;
  activity_end(&ThreadActivity::holds);
}

std::size_t JobGroup::post(std::function<void()> job) {
  if (!run_inline) return pool().post(*state_, std::move(job));
  // run at once, as a job taken at once would be (the pool sees none of it)
  State& s = *state_;
  std::exception_ptr e;
  try {
    job();
  } catch (ForcedUnwind&) {
    throw;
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

namespace exit_gate {

void set_stop_check(bool (*may_stop)()) { exit_gate_state().may_stop.store(may_stop); }

bool claim_hook() { return !exit_gate_state().hook_claimed.exchange(true); }
void set_hook_token(void* token) { exit_gate_state().hook_token.store(token); }
void* hook_token() { return exit_gate_state().hook_token.load(); }
void set_hook_place(long place) { exit_gate_state().hook_place.store(place); }
long hook_place() { return exit_gate_state().hook_place.load(); }

void close() {
  thread_activity().closer = true;
  detail::ExitGateState& g = exit_gate_state();
  g.last_change.store(steady_ns());  // settle() waits a quiet time from here on
  g.closed.store(true, std::memory_order_release);
}

bool closed_by_this_thread() { return thread_activity().closer; }

bool closed_to_this_thread() {
  return exit_gate_state().closed.load(std::memory_order_acquire) && !thread_activity().closer;
}

// (one thread-local look-up each: they run on every call of the binding)
void enter_call(const void* base) {
  ThreadActivity& a = thread_activity();
  if (a.calls == 0) a.base_frame = base;
  if (a.total() == 0) busy_changed(+1);
  ++a.calls;
}

void leave_call() {
  ThreadActivity& a = thread_activity();
  if (--a.calls == 0) a.base_frame = nullptr;
  if (a.total() == 0) busy_changed(-1);
}

bool inside_call() { return thread_activity().calls > 0; }
int call_depth() { return thread_activity().calls; }
const void* base_frame() { return thread_activity().base_frame; }
void enter_unsafe_release() { ++thread_activity().unsafe_releases; }
void leave_unsafe_release() { --thread_activity().unsafe_releases; }
bool in_unsafe_release() { return thread_activity().unsafe_releases > 0; }
bool this_thread_is_worker() { return thread_activity().worker; }

std::size_t track_write(std::string folder) {
  detail::ExitGateState& g = exit_gate_state();
  std::lock_guard<std::mutex> lk(g.writes_mu);
  const std::size_t id = g.next_write++;
  g.writes.push_back({id, &thread_activity(), std::move(folder)});
  return id;
}

void untrack_write(std::size_t id) {
  detail::ExitGateState& g = exit_gate_state();
  std::lock_guard<std::mutex> lk(g.writes_mu);
  std::erase_if(g.writes, [&](const detail::ExitGateState::Write& w) { return w.id == id; });
}

bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  detail::ExitGateState& g = exit_gate_state();
  const std::int64_t quiet_ns = std::chrono::nanoseconds(quiet).count();
  const std::int64_t deadline = steady_ns() + std::chrono::nanoseconds(limit).count();
  std::unique_lock<std::mutex> lk(g.mu);
  for (;;) {
    const std::int64_t now = steady_ns();
    const bool idle = g.busy.load() == 0;
    if (idle && now - g.last_change.load() >= quiet_ns) return true;
    if (now >= deadline) return false;
    // wake at the latest when the quiet time would be over (or to look again)
    const std::int64_t next = std::min(deadline,
                                       idle ? g.last_change.load() + quiet_ns : now + 10'000'000);
    g.changed.wait_for(lk, std::chrono::nanoseconds(std::max<std::int64_t>(next - now, 1'000'000)));
  }
}

void seal() { exit_gate_state().sealed.store(true, std::memory_order_release); }
bool sealed() { return exit_gate_state().sealed.load(std::memory_order_acquire); }
void set_on_stop(void (*on_stop)()) { exit_gate_state().on_stop.store(on_stop); }

}  // namespace exit_gate

namespace {

// Removes the private folders of the calling thread's writes in flight, with
// what they hold (a partly written file, or none once it was put in place).
// Plain file-system calls: the thread holds no interpreter lock here.
void remove_own_writes() {
  detail::ExitGateState& g = exit_gate_state();
  const void* self = &thread_activity();
  std::vector<std::string> folders;
  {
    std::lock_guard<std::mutex> lk(g.writes_mu);
    for (const auto& w : g.writes)
      if (w.owner == self) folders.push_back(w.folder);
    std::erase_if(g.writes, [&](const detail::ExitGateState::Write& w) { return w.owner == self; });
  }
  for (const std::string& folder : folders) {
    std::error_code ignored;  // nothing to report to: the thread stops
    std::filesystem::remove_all(std::filesystem::path(folder), ignored);
  }
}

}  // namespace

void stop_thread_for_good() {
  remove_own_writes();
  if (void (*on_stop)() = exit_gate_state().on_stop.load()) on_stop();
  ThreadActivity& a = thread_activity();
  const bool in_piece = a.pieces > 0;
  // The pieces it runs end now, as failed, innermost first: whoever waits for
  // them is not left waiting for pieces that never end (it stops at the gate
  // in turn, or its call fails and returns).
  for (detail::PieceRecord* p = a.piece; p; p = p->outer) p->abandon(*p);
  a.piece = nullptr;
  if (a.total() > 0) {
    a = ThreadActivity{.closer = a.closer, .worker = a.worker};
    busy_changed(-1);
  }
  if (in_piece) {
    const detail::ExitGateState& g = exit_gate_state();
    for (const auto& slot : g.wakers)
      if (void (*wake)() = slot.load()) wake();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace orvane::core

// The one place that runs work on threads: a process-wide pool of persistent
// workers (at most min(hardware threads, 8)), started on first use.
//
// Two forms of work:
//  - row chunks: [0, n) cut into chunk_count(n) contiguous chunks, fn(begin,
//    end, chunk) once each; run_row_chunks returns the count, so callers size
//    their per-chunk arrays with chunk_count() and never guess a cap;
//  - jobs: run_jobs(count, fn) for a known number of jobs, or a JobGroup that
//    takes jobs while the caller keeps preparing the next ones.
// A caller that waits runs open pieces of its own work meanwhile (and chunks
// of any row pass), so work nested in work (row chunks inside a job) never
// waits for a free worker and never deadlocks. Every piece writes only its own
// outputs: results never depend on which thread ran what. The first exception
// a piece throws is rethrown to the waiting caller once all pieces have ended.
//
// At process exit the binding closes the exit gate (below) before the
// interpreter shuts down, so that no thread is ended inside pooled work.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <string>

#include "core/forced_unwind.hpp"

namespace orvane::core {

// Workers of the pool and the most chunks a row pass is cut into.
std::size_t thread_count();

// Rows below which a pass is not cut (each chunk has at least this many).
inline constexpr std::size_t kMinRowsPerChunk = std::size_t{1} << 17;

// How many chunks run_row_chunks cuts n rows into: 1 .. thread_count().
std::size_t chunk_count(std::size_t n, std::size_t min_rows_per_chunk = kMinRowsPerChunk);

// While alive, the row passes and job runs this thread starts run one piece
// after another in the thread itself (same chunks, so same results): for a
// caller that must not share its work.
class RunInline {
 public:
  RunInline();
  ~RunInline();
  RunInline(const RunInline&) = delete;
  RunInline& operator=(const RunInline&) = delete;
  static bool active();

 private:
  bool saved_;
};

namespace detail {
// fn(k) for k in [0, count), on the pool and the calling thread; returns when
// all have run, rethrowing the first exception. The base of the forms below;
// `row_chunks`: short pieces any waiting caller may help with.
void run_pieces(std::size_t count, const std::function<void(std::size_t)>& fn, bool row_chunks);
}  // namespace detail

// fn(begin, end, chunk) over the chunks of [0, n); returns the chunk count.
template <class Fn>
std::size_t run_row_chunks(std::size_t n, Fn&& fn,
                           std::size_t min_rows_per_chunk = kMinRowsPerChunk) {
  const std::size_t chunks = chunk_count(n, min_rows_per_chunk);
  if (chunks == 1) {
    fn(std::size_t{0}, n, std::size_t{0});
    return 1;
  }
  const std::size_t step = (n + chunks - 1) / chunks;
  detail::run_pieces(
      chunks,
      [&](std::size_t c) {
        const std::size_t b = std::min(n, c * step), e = std::min(n, b + step);
        fn(b, e, c);
      },
      true);
  return chunks;
}

// fn(chunk) for chunk in [0, chunks): a row pass whose chunk bounds the caller
// sets itself (short pieces, no Python).
template <class Fn>
void run_chunks(std::size_t chunks, Fn&& fn) {
  detail::run_pieces(chunks, [&](std::size_t c) { fn(c); }, true);
}

// fn(job) for job in [0, count), at most `max_parallel` at a time (0: no
// limit beyond the pool's); jobs are started in order.
template <class Fn>
void run_jobs(std::size_t count, Fn&& fn, std::size_t max_parallel = 0) {
  if (count == 0) return;
  const std::size_t lanes = max_parallel == 0 ? count : std::min(count, max_parallel);
  if (lanes == count) {
    detail::run_pieces(count, [&](std::size_t k) { fn(k); }, false);
    return;
  }
  // a few lanes, each taking the next job: at most `lanes` run at once
  std::atomic<std::size_t> next{0};
  detail::run_pieces(
      lanes,
      [&](std::size_t) {
        for (std::size_t k; (k = next++) < count;) fn(k);
      },
      false);
}

// Jobs posted one by one while the caller goes on; wait() returns once all
// posted jobs have run (rethrowing the first exception), wait(k) once job k
// has (rethrowing its own). The destructor waits for the posted jobs
// (dropping their errors): jobs never outlive what they refer to. A caller
// whose jobs take the GIL lets it go before waiting (and before the group
// ends). A group is made, used and destroyed in one thread.
class JobGroup {
 public:
  JobGroup();
  ~JobGroup();
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;

  // Posts a job; returns its index (0, 1, ... in posting order).
  std::size_t post(std::function<void()> job);
  void wait();
  void wait(std::size_t k);
  // Whether job k has ended (wait(k) would return or raise at once).
  bool done(std::size_t k);

  struct State;  // shared with the pool while jobs are open

 private:
  void wait_all();
  State* state_;
};

// ---- process exit ----------------------------------------------------------
// An interpreter that shuts down ends the threads that then try to enter it
// (CPython 3.11 with pthread_exit, which unwinds their stacks through native
// frames that cannot take it: the process aborts). So that no thread doing
// pooled work gets there, the binding closes this gate before the
// interpreter starts to shut down, waits for pooled work to settle and then
// seals the gate:
//  - once closed, a thread that waits for pooled work, or leaves such a
//    wait, while it runs no piece stops for good there (it never goes back to
//    the interpreter), when the binding's check says it may (it holds no
//    interpreter lock); pool workers still run the pieces offered, so that
//    work a thread waits for by other means (its own condition) ends;
//  - once sealed, pool workers take no new piece (one taken runs to its end,
//    or ends as failed where the binding stops the worker inside it);
//  - the thread that closed the gate goes on as before, running the pieces
//    of its own work itself once the workers have stopped.
// Native calls count too: a thread inside one of the binding's calls
// (enter_call .. leave_call, also while it runs without the interpreter lock)
// is busy for settle(), so the gate waits for it to come back and stop.
// One gate serves every module of the process (see thread_pool.cpp).
namespace exit_gate {
// Installs the binding's check whether the calling thread may stop for good.
void set_stop_check(bool (*may_stop)());
// True for the first caller in the process only: it installs the exit hook.
bool claim_hook();
// An opaque token the binding keeps with the gate for the process (its exit
// hook), set once by the module that claimed the hook.
void set_hook_token(void* token);
void* hook_token();
// Where the binding last put its exit hook among the interpreter's exit
// callbacks (an opaque count of its own; -1: not yet).
void set_hook_place(long place);
long hook_place();
// Closes the gate; the calling thread is the one that ends the process.
void close();
// Whether the calling thread closed the gate.
bool closed_by_this_thread();
// Whether the gate is closed and the calling thread is not the one that
// closed it: such a thread must not go back to the interpreter.
bool closed_to_this_thread();
// The calling thread enters or leaves one of the binding's native calls
// (nested calls counted); settle() waits for threads inside one. `base` is an
// opaque token the binding gives for where the thread stands when it enters
// its outermost call (the caller's frame); it is kept until that call is left.
void enter_call(const void* base = nullptr);
void leave_call();
// Whether the calling thread is inside one of the binding's native calls, and
// how deep (GIL guards counted too).
bool inside_call();
int call_depth();
// The token given when the calling thread entered its outermost call
// (nullptr outside calls and for threads that entered through a GIL guard).
const void* base_frame();
// The calling thread lets the GIL go, or takes it back, while code of its own
// above our outermost call may hold locks (see the binding's GIL guards);
// while any such release is under way it must not stop for good.
void enter_unsafe_release();
void leave_unsafe_release();
bool in_unsafe_release();
// Whether the calling thread is one of the pool's workers.
bool this_thread_is_worker();
// Writes in flight: a private folder a write fills beside its final file
// (file-system path bytes). A thread that stops for good removes the folders
// it still has in flight first, with what they hold: a write the gate stops
// leaves nothing behind. track_write returns the id untrack_write takes.
std::size_t track_write(std::string folder);
void untrack_write(std::size_t id);
// Waits until no thread outside the stopped ones runs a piece or holds
// pooled work (a job group alive, a row pass or job run under way), and none
// has for `quiet` (nor since the gate closed: a thread that is about to start
// pooled work gets there and stops); at most `limit`. Returns whether it
// settled.
bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);
// Seals the gate: pool workers take no new piece.
void seal();
// Whether the gate is sealed.
bool sealed();
// Installs what a thread does just before it stops for good (the binding
// lets go of its own locks there; called without the interpreter lock).
void set_on_stop(void (*on_stop)());
}  // namespace exit_gate

// Stops the calling thread for good (it sleeps until the process ends). For a
// thread being ended by a forced unwind where the unwind cannot go on (in a
// destructor), and for threads held at the closed exit gate. The thread first
// removes the private folders of its writes in flight (exit_gate::track_write).
// It no longer counts as busy at the gate; if it stops inside pieces, those
// pieces end as failed (their waiters get the error) and threads waiting for
// pooled work are woken, so that those held at the gate stop too.
[[noreturn]] void stop_thread_for_good();

}  // namespace orvane::core

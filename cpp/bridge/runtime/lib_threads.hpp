// Loops of many small library fits (scikit-learn, statsmodels, numpy's
// linear algebra) run with the thread pools of those libraries at one thread.
//
// Each small fit would otherwise wake the whole BLAS and OpenMP thread team;
// on a machine whose cores are busy with other work, the hand-offs between
// those threads cost many times the fit itself. One thread gives the same
// numbers on every machine (a reduction split over several threads may round
// differently) and is never much slower for fits of this size.
//
// The limits are set through threadpoolctl (a dependency of scikit-learn),
// imported on first use, each limit entered and left as its context manager
// in the thread that set it, and the caller's own settings are put back when
// the scope ends, also when it ends by an exception:
//   - OpenMP settings belong to the calling thread: every scope limits and
//     restores its own thread's;
//   - BLAS settings belong to the process: one scope at a time (in any thread
//     or module) owns the BLAS limit and restores it when it ends. A scope
//     that starts while another owns it leaves BLAS alone, so two scopes
//     running at once in several threads never restore each other's values
//     (a scope that outlives the owner then runs on the caller's BLAS threads:
//     slower, never a changed setting). threadpoolctl 3.8 itself lets only
//     one thread set a process-wide BLAS pool; a scope in another thread then
//     changes nothing there either.
//
// Our calls at interpreter exit: when a module is loaded, the bridge hooks
// the pool's exit gate (core/thread_pool.hpp) to the interpreter. An atexit
// callback closes the gate once every other atexit callback has returned
// (lib_threads.cpp: it runs them itself), before the interpreter starts to
// shut down, and lets the GIL go until every thread inside one of our calls (daemon
// threads) has stopped for good, without the GIL, at one of our boundaries
// where it holds no Python lock (gil.hpp: a wait for pooled work, a GIL
// guard, entering or leaving a native call, a Python function our code
// calls), then seals it.
// No such thread is ended by the interpreter (CPython 3.11 ends a thread that
// asks for the GIL during shutdown with pthread_exit, and its unwind through
// native frames aborts or crashes the process). A thread inside a release of
// another library (numpy, scikit-learn) that stays there past the gate's
// limit (3 s) may still be ended so, as may one inside an import that one of
// our calls started (Python code holding the import locks, which the gate
// waits out): the libraries every argument door reads (pandas, numpy) are
// therefore imported when a module loads (Door), never by a call, and a
// library only some functions need is imported by their first call as
// before. Without other Python threads the gate
// seals at once: exit takes no longer than without it.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

namespace orvane::bridge {

namespace py = pybind11;

// While alive, the loaded libraries' thread pools run one thread. Create and
// destroy it with the GIL held, in one thread.
class LibraryThreadLimit {
 public:
  LibraryThreadLimit();
  // Puts the settings back if close() did not; an error while doing so is
  // reported as unraisable (a destructor cannot raise).
  ~LibraryThreadLimit();
  LibraryThreadLimit(const LibraryThreadLimit&) = delete;
  LibraryThreadLimit& operator=(const LibraryThreadLimit&) = delete;

  // Puts the caller's settings back now; an error in doing so propagates.
  void close();

 private:
  py::object limiter_;  // entered: every pool when this scope owns BLAS, else OpenMP only
  bool owns_blas_ = false;
  bool open_ = false;
};

// Runs `work()` inside a LibraryThreadLimit and returns its result. The
// caller's settings are back when this returns or raises.
template <class Work>
decltype(auto) with_library_threads_limited(Work&& work) {
  LibraryThreadLimit limit;
  if constexpr (std::is_void_v<decltype(std::forward<Work>(work)())>) {
    std::forward<Work>(work)();
    limit.close();
  } else {
    auto result = std::forward<Work>(work)();
    limit.close();
    return result;
  }
}

// Whether the calling thread must not ask for the GIL: the interpreter shuts
// down and this is not the thread that shuts it down (CPython ends any other
// thread that asks for the GIL then). A pooled job that needs the GIL is not
// started then. Callable without the GIL.
bool gil_closed_to_this_thread();

// Moves the exit gate's atexit callback after every callback registered so
// far, so that it runs before them (and runs them itself before the gate
// closes): called once pyplot is imported, as well as when threading's
// shutdown begins. GIL held; never raises.
void run_exit_gate_before_matplotlib();

}  // namespace orvane::bridge

// The GIL guards and the native-call guard: what a thread does at each of
// them once the exit gate is closed (see gil.hpp).
#include "bridge/gil.hpp"

#include <stdexcept>

#include "bridge/lib_threads.hpp"
#include "core/thread_pool.hpp"

namespace orvane::bridge {

namespace {

// Whether the calling thread must not go back to the interpreter: the exit
// gate is closed and this is not the thread that ends the interpreter (or the
// interpreter shuts down without the gate having been closed, as in an
// interpreter that did not run the atexit callbacks).
bool must_stay_out() {
  return core::exit_gate::closed_to_this_thread() || gil_closed_to_this_thread();
}

}  // namespace

bool this_thread_holds_gil() {
  // (the current thread state is the GIL holder's, in whichever thread it is)
  PyThreadState* own = PyGILState_GetThisThreadState();
  return own != nullptr && own == py::detail::get_thread_state_unchecked();
}

void stop_without_gil() {
  // the thread state stays as it is: the interpreter frees it at shutdown,
  // and this thread never touches it again
  if (this_thread_holds_gil()) PyEval_SaveThread();
  core::stop_thread_for_good();
}

ReleaseGil::ReleaseGil() {
  // counted as inside a call: the gate waits for the thread to come back
  core::exit_gate::enter_call();
  release_.emplace();
  // work started now would only be thrown away
  if (must_stay_out()) core::stop_thread_for_good();
}

ReleaseGil::~ReleaseGil() {
  // Taking the GIL back now would hand the thread to the interpreter to end
  // (an unwind through the frames above, which this noexcept destructor
  // cannot let through): the thread stops here instead, still without it.
  if (must_stay_out()) core::stop_thread_for_good();
  release_.reset();
  core::exit_gate::leave_call();
}

AcquireGil::AcquireGil() {
  // A thread that already holds the GIL (nested guards) changes nothing.
  if (!this_thread_holds_gil() && must_stay_out()) {
    // A Python thread that let the GIL go inside one of our calls stops as it
    // would on leaving the release; a pool worker has no Python frames to go
    // back to, so its piece fails and the thread goes on to the gate.
    if (PyGILState_GetThisThreadState() != nullptr) core::stop_thread_for_good();
    throw std::runtime_error("the interpreter is shutting down");
  }
  core::exit_gate::enter_call();
  acquire_.emplace();
}

AcquireGil::~AcquireGil() {
  acquire_.reset();
  core::exit_gate::leave_call();
}

NativeCall::NativeCall() {
  if (must_stay_out()) stop_without_gil();
  core::exit_gate::enter_call();
}

NativeCall::~NativeCall() { core::exit_gate::leave_call(); }

}  // namespace orvane::bridge

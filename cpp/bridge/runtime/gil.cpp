// The GIL guards and the native-call guard: what a thread does at each of
// them once the exit gate is closed (see gil.hpp).
#include "bridge/runtime/gil.hpp"

#include <csignal>
#include <exception>
#include <stdexcept>

#include "bridge/runtime/package_turn.hpp"
#include "bridge/runtime/lib_threads.hpp"
#include "core/thread_pool.hpp"

namespace orvane::bridge {

namespace {

// Whether the calling thread must not go back to the interpreter: the exit
// gate is closed, this is not the thread that ends the interpreter, and the
// thread neither holds the package turn nor has a place in its queue (a lock
// like any other: a thread stopped with it would keep every later chart,
// an atexit handler's too, waiting for ever; it finishes its chart and stops
// at its next wait) unless the gate's wait ran out and it is sealed (a chart
// still drawing then would be ended by the interpreter's shutdown: the thread
// stops at its next boundary and lets the turn go as it stops, see
// Turn::let_go_for_good); or the interpreter shuts down around it.
// A pool worker runs the piece it took to its end until the gate is sealed,
// as the pool lets it: the piece belongs to its owner's call, which may hold
// the turn and wait for it (stopped before the seal, the worker would leave
// the piece unfinished, and the owner and every chart after it waiting).
bool must_stay_out() {
  if (gil_closed_to_this_thread()) return true;
  if (!core::exit_gate::closed_to_this_thread()) return false;
  if (core::exit_gate::sealed()) return true;
  return !core::exit_gate::this_thread_is_worker() && !Turn::engaged();
}

[[noreturn]] void refuse_in_worker() {
  throw std::runtime_error("the interpreter is shutting down");
}

// The head of CPython's frame object (the same in 3.11 to 3.13): the object,
// the frame object it was called from, and the interpreter frame it stands
// for. Read only once check_frame_layout() has found it as described.
struct FrameObjectHead {
  PyObject_HEAD PyFrameObject* f_back;
  void* f_frame;
};

// Set at each module's load (its import holds the GIL), the same answer each
// time; only read afterwards.
bool g_frame_layout_known = false;

}  // namespace

const void* current_frame_token() {
  // The interpreter frame itself, not its frame object: asking for the object
  // (PyEval_GetFrame) makes one for a frame that has none, which would cost
  // every call from a fresh frame an allocation.
  PyThreadState* t = py::detail::get_thread_state_unchecked();
#if PY_VERSION_HEX >= 0x030D0000
  return t->current_frame;
#else
  return t->cframe->current_frame;
#endif
}

const void* frame_token(PyFrameObject* frame) {
  if (!g_frame_layout_known || frame == nullptr) return nullptr;
  return reinterpret_cast<const FrameObjectHead*>(frame)->f_frame;
}

bool check_frame_layout() {
  PyFrameObject* frame = PyEval_GetFrame();  // borrowed
  g_frame_layout_known = frame != nullptr &&
                         reinterpret_cast<const FrameObjectHead*>(frame)->f_frame ==
                             current_frame_token();
  return g_frame_layout_known;
}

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

void take_gil_back(PyThreadState* state) {
  try {
    PyEval_RestoreThread(state);
  } catch (core::ForcedUnwind&) {
    // Never leaves this handler (leaving it without a rethrow would abort):
    // the thread sleeps until the process ends, its frames untouched.
    core::stop_thread_for_good();
  }
}

// A KeyboardInterrupt set aside inside the calling thread's calls, raised as
// the innermost of them returns.
static thread_local bool t_kept_interrupt = false;

void drop_error(py::error_already_set& e, const char* where) {
  if (!e.matches(PyExc_KeyboardInterrupt)) {
    e.discard_as_unraisable(where);
    return;
  }
  if (std::uncaught_exceptions() != 0) return;  // the call ends with that exception
  // Raising it again through the signal's handler would let the next Python
  // code that runs take it, which may be code whose errors Python itself
  // drops (a weakref callback as an object goes): kept for the call instead.
  if (core::exit_gate::inside_call()) {
    t_kept_interrupt = true;
  } else {
    PyErr_SetInterruptEx(SIGINT);
  }
}

bool at_our_boundary() { return current_frame_token() == core::exit_gate::base_frame(); }

void exit_checkpoint() {
  if (must_stay_out() && !core::exit_gate::this_thread_is_worker() && at_our_boundary())
    stop_without_gil();
}

ReleaseGil::ReleaseGil() {
  // counted as inside a call: the gate waits for the thread to come back
  core::exit_gate::enter_call();
  at_boundary_ = at_our_boundary();
  if (!at_boundary_) core::exit_gate::enter_unsafe_release();
  saved_ = PyEval_SaveThread();
  // work started now would only be thrown away
  if (at_boundary_ && must_stay_out()) core::stop_thread_for_good();
}

ReleaseGil::~ReleaseGil() {
  // Taking the GIL back now would hand the thread to the interpreter to end
  // (an unwind through the frames above, which this noexcept destructor
  // cannot let through): the thread stops here instead, still without it.
  // A thread with Python frames of its own above our call takes the GIL back
  // while the gate still waits (the interpreter is not shutting down yet), so
  // that those frames return and let go of what they hold; it stops once back
  // at our boundary.
  if (must_stay_out() && (at_boundary_ || gil_closed_to_this_thread()))
    core::stop_thread_for_good();
  take_gil_back(saved_);
  if (!at_boundary_) core::exit_gate::leave_unsafe_release();
  core::exit_gate::leave_call();
}

AcquireGil::AcquireGil() {
  // A thread that already holds the GIL (nested guards) changes nothing.
  if (!this_thread_holds_gil() && must_stay_out()) {
    // A pool worker has no Python frames to go back to: its piece fails and
    // the thread goes on to the gate. A Python thread that let the GIL go at
    // our boundary stops as it would on leaving the release; one that let it
    // go with Python frames of its own above our call takes it back (see
    // ReleaseGil), unless the interpreter already shuts down.
    if (PyGILState_GetThisThreadState() == nullptr) refuse_in_worker();
    if (!core::exit_gate::in_unsafe_release() || gil_closed_to_this_thread())
      core::stop_thread_for_good();
  }
  core::exit_gate::enter_call();
  try {
    acquire_.emplace();
  } catch (core::ForcedUnwind&) {
    core::stop_thread_for_good();  // ended by the interpreter: stopped here instead (take_gil_back)
  }
}

AcquireGil::~AcquireGil() {
  // Without the GIL only in the unwind of a thread the interpreter ends
  // (pthread_exit from a wait for the GIL inside Python code of the piece):
  // stopped here, before the frames below let go of objects without it.
  if (!this_thread_holds_gil()) core::stop_thread_for_good();
  acquire_.reset();
  core::exit_gate::leave_call();
}

NativeCall::NativeCall() {
  // Once the gate is closed: a call entered from the caller's frames, or from
  // our own frames, is a boundary (the thread stops before the call starts);
  // a call entered from Python code the thread runs inside an outer call of
  // ours runs as usual, and the thread stops once back in the outer call's
  // frames. A pool worker's call fails, so its piece ends.
  if (must_stay_out()) {
    if (core::exit_gate::this_thread_is_worker()) refuse_in_worker();
    if (!core::exit_gate::inside_call() || at_our_boundary()) stop_without_gil();
  }
  core::exit_gate::enter_call(current_frame_token());
}

NativeCall::~NativeCall() noexcept(false) {
  // Without the GIL only in the unwind of a thread the interpreter ends (see
  // ~AcquireGil): it stops here instead.
  if (!this_thread_holds_gil()) core::stop_thread_for_good();
  // Leaving a call with no Python frame of the thread's own above the base
  // frame: back in our frames (or in the caller's), a boundary. (The thread
  // holds the GIL here, so the interpreter is not shutting down: only the
  // gate and the package turn are asked.)
  if (must_stay_out() && !core::exit_gate::this_thread_is_worker() && at_our_boundary())
    stop_without_gil();
  core::exit_gate::leave_call();
  if (t_kept_interrupt) {
    t_kept_interrupt = false;
    // (an exception already on its way ends the call: nothing to add to it)
    // pybind11 destroys this guard after the bound function has made its
    // return value; throwing here destroys that value too (C++17's rule for
    // a destructor that throws during a return, kept by GCC from 12), so the
    // call's result is let go, not leaked.
    if (std::uncaught_exceptions() == 0) {
      PyErr_SetNone(PyExc_KeyboardInterrupt);
      throw py::error_already_set();
    }
  }
}

}  // namespace orvane::bridge

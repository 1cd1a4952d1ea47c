// The one way a module lets the GIL go or takes it back from native code, and
// the guard every bound function runs under.
//
// Every release of the GIL in the package goes through ReleaseGil, every
// native thread that needs the GIL takes it through AcquireGil, and every
// function the package binds runs inside a NativeCall, so that what happens
// to such a thread when the interpreter shuts down is decided here once.
//
// At exit (see lib_threads.hpp) the bridge closes the exit gate and waits for
// the threads inside our calls to come back. A thread other than the one
// that ends the interpreter must then never ask for the GIL again: CPython
// 3.11 ends a thread that takes the GIL while the interpreter shuts down with
// pthread_exit, whose forced unwind through our frames either meets a
// noexcept destructor (std::terminate) or runs Python clean-up without the
// GIL (a crash while the interpreter frees its objects). So once the gate is
// closed such a thread stops for good (core::stop_thread_for_good), without
// the GIL and before any unwind, at the first of our boundaries it meets:
//   - entering or leaving a NativeCall, entering or leaving a ReleaseGil, an
//     AcquireGil, a wait for pooled work, a Python function our code calls;
//   - but only where no Python frame of its own lies between that point and
//     the frame that made its outermost call of ours (the "base frame"),
//   - and never while it holds the package turn or waits in its queue (a lock
//     of ours that an atexit handler's chart would wait on): it finishes the
//     chart and stops at the first of these points after it.
// Why only there: a thread stopped for good keeps whatever it holds. Python
// code holds locks (a logging handler's lock from acquire() to release(), any
// `with lock:` block, the import locks), and the interpreter's own shutdown
// (logging.shutdown, atexit handlers, other threads) waits for them for ever
// if the holder never runs again. At the points above the thread runs only
// our C++ code on top of the base frame: every Python frame it entered inside
// our call has returned (each `with` block and `finally` has run), and the
// frames below the base frame are the caller's, which stop at our call as
// they would at any call of theirs. A thread inside our call that runs Python
// code of its own when the gate closes (a chart through matplotlib, a record
// through logging, a model fit) goes on until that code returns to our frames,
// and stops there.
// A pool worker has no Python frames of its own outside its pieces. Until
// the gate is sealed it runs the pieces it took as usual (a piece belongs to
// its owner's call, which may hold the package turn and wait for it); once
// sealed it stops at the pool, or at a ReleaseGil in a piece (the pieces it
// runs then end as failed, core::stop_thread_for_good); an AcquireGil (or a
// NativeCall) in a piece raises std::runtime_error instead, so the piece ends
// as failed. Either way whoever waits for the piece is not left waiting (it
// is held at the gate in turn, or its call fails and returns).
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

namespace orvane::bridge {

namespace py = pybind11;

// While alive, the calling thread runs without the GIL (as
// py::gil_scoped_release). Create it with the GIL held.
class ReleaseGil {
 public:
  ReleaseGil();
  ~ReleaseGil();
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* saved_ = nullptr;  // the thread's state while it runs without the GIL
  bool at_boundary_ = false;  // let go with no Python frame of ours above the base frame
};

// While alive, the calling thread holds the GIL (as py::gil_scoped_acquire).
class AcquireGil {
 public:
  AcquireGil();
  ~AcquireGil();
  AcquireGil(const AcquireGil&) = delete;
  AcquireGil& operator=(const AcquireGil&) = delete;

 private:
  std::optional<py::gil_scoped_acquire> acquire_;
};

// The guard of every bound function (py::call_guard<NativeCall>, added by
// def_function, ClassBuilder, def_bound and the modules' own def helpers):
// marks the thread as inside one of our calls while the function runs, so the
// exit gate waits for it and stops it rather than let the interpreter end it
// inside our frames. Created and destroyed with the GIL held. A
// KeyboardInterrupt that a clean-up step of the call had to set aside
// (drop_error) is raised as the call returns: the destructor throws it, so
// the call ends with it.
class NativeCall {
 public:
  NativeCall();
  ~NativeCall() noexcept(false);
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;
};

// Whether the calling thread holds the GIL. Callable without it.
bool this_thread_holds_gil();

// Stops the calling thread for good, letting the GIL go first if it holds it.
[[noreturn]] void stop_without_gil();

// Takes the GIL back for a thread state let go with PyEval_SaveThread. Where
// the interpreter ends the thread instead (CPython 3.11 to 3.13 end a thread
// that asks for the GIL once finalization has begun, with pthread_exit), the
// thread stops for good here, without the GIL, before the unwind reaches any
// frame of ours: as CPython 3.14 itself parks such a thread.
void take_gil_back(PyThreadState* state);

// For a destructor or another place that cannot raise: drops the error `e`
// of a clean-up step, reported as unraisable, except a KeyboardInterrupt,
// which is never dropped where no other exception is on its way out of the
// call: inside one of our calls it is raised as the call returns (NativeCall),
// elsewhere at the next signal check (Python's SIGINT handler runs again).
void drop_error(py::error_already_set& e, const char* where);

// Whether the calling thread, which holds the GIL, runs no Python frame of its
// own above the frame that made its outermost call of ours (see above).
bool at_our_boundary();

// The calling thread's current Python frame as an opaque token (nullptr with
// none), for comparing frames without making frame objects. GIL held.
const void* current_frame_token();
// The token of a frame object's frame; nullptr where the frame object's layout
// was not confirmed at load (check_frame_layout), so that no frame compares
// equal to a base frame then.
const void* frame_token(PyFrameObject* frame);
// Confirms at load (a Python frame current, GIL held) that frame objects are
// laid out as frame_token reads them; returns whether they are.
bool check_frame_layout();

// For native code about to hand control to Python code (a log record, a
// callback): once the exit gate is closed to the calling thread, it stops
// here for good if it is at our boundary. Call with the GIL held.
void exit_checkpoint();

}  // namespace orvane::bridge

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
// closed such a thread stops for good (core::stop_thread_for_good) at the
// first of these guards it meets, without the GIL and before any unwind:
//   - leaving a ReleaseGil (or entering one): it stays without the GIL;
//   - entering a NativeCall: it lets the GIL go first;
//   - an AcquireGil in a Python thread that let the GIL go: it never takes it;
//     in a pool worker (no thread state of its own) the AcquireGil raises
//     std::runtime_error instead, so the piece ends as failed and whoever
//     waits for it is not left waiting (it is held at the gate in turn).
// Threads inside a NativeCall that are running Python code when the gate
// closes are stopped by the gate itself (lib_threads.cpp) at their next
// Python call or return.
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
  std::optional<py::gil_scoped_release> release_;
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
// inside our frames. Created and destroyed with the GIL held.
class NativeCall {
 public:
  NativeCall();
  ~NativeCall();
  NativeCall(const NativeCall&) = delete;
  NativeCall& operator=(const NativeCall&) = delete;
};

// Whether the calling thread holds the GIL. Callable without it.
bool this_thread_holds_gil();

// Stops the calling thread for good, letting the GIL go first if it holds it.
[[noreturn]] void stop_without_gil();

}  // namespace orvane::bridge

// The one way a module lets the GIL go or takes it back from native code.
//
// Every release of the GIL in the package goes through ReleaseGil, and every
// native thread that needs the GIL takes it through AcquireGil, so that what
// happens to such a thread when the interpreter shuts down is decided here
// once (see lib_threads.hpp for the exit gate).
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// While alive, the calling thread runs without the GIL (as
// py::gil_scoped_release). Create it with the GIL held.
class ReleaseGil {
 public:
  ReleaseGil() = default;
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  py::gil_scoped_release release_;
};

// While alive, the calling thread holds the GIL (as py::gil_scoped_acquire).
class AcquireGil {
 public:
  AcquireGil() = default;
  AcquireGil(const AcquireGil&) = delete;
  AcquireGil& operator=(const AcquireGil&) = delete;

 private:
  py::gil_scoped_acquire acquire_;
};

}  // namespace orvane::bridge

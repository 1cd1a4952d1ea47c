// Lazily imported, cached Python modules. A module that only some functions
// need is imported here on their first use, never at load.
//
// An import is Python code that holds the import locks of the modules it
// loads. A fork in another thread meanwhile gives a child whose copy of such a
// lock belongs to a thread it does not have, and the child's first use of
// that module waits for good. So an import that one of our calls makes (a
// module not loaded yet) is made holding the package turn, which a fork takes
// first (package_turn.hpp): the fork waits for the import to end. A thread
// already inside an import (a module's load, ours included, or a module body
// that calls us) imports without the turn: it holds a module lock that the
// turn's holder may be waiting for; so does a pool worker, whose piece's call
// may hold the turn while it waits for the piece.
#pragma once

#include <pybind11/pybind11.h>

namespace orvane::bridge {

namespace py = pybind11;

// Imports the module `name` (a dotted path) and returns it, as import_module
// does; a module not fully loaded yet is imported under the package turn (see
// above). Every import a call of ours makes goes through here.
py::module_ import_module(const char* name);

// Imports `name` once per extension module and returns a borrowed handle that
// lives until the process ends (never released, so no teardown-order issues).
py::handle lazy_import(const char* name);

inline py::handle pandas() { return lazy_import("pandas"); }
inline py::handle numpy() { return lazy_import("numpy"); }
inline py::handle logging() { return lazy_import("logging"); }
inline py::handle builtins() { return lazy_import("builtins"); }
// matplotlib.pyplot; its first import in the process also moves the exit
// gate's atexit callback after matplotlib's own (lib_threads.hpp).
py::handle pyplot();

// Whether the calling thread is inside an import: it holds the module lock of
// a module being loaded. Never raises.
bool importing_in_this_thread();
// Whether another thread waits for a module lock the calling thread holds
// (the lock's own count of its waiters). Never raises.
bool an_import_of_this_thread_is_waited_for();

}  // namespace orvane::bridge

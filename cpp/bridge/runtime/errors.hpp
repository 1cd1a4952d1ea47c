// Raising Python exceptions (ValueError, TypeError, ...) with exact message texts.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

[[noreturn]] void raise(PyObject* type, const std::string& msg);
[[noreturn]] inline void raise_value_error(const std::string& msg) { raise(PyExc_ValueError, msg); }
[[noreturn]] inline void raise_type_error(const std::string& msg) { raise(PyExc_TypeError, msg); }
[[noreturn]] inline void raise_runtime_error(const std::string& msg) {
  raise(PyExc_RuntimeError, msg);
}
[[noreturn]] inline void raise_import_error(const std::string& msg) {
  raise(PyExc_ImportError, msg);
}
[[noreturn]] inline void raise_attribute_error(const std::string& msg) {
  raise(PyExc_AttributeError, msg);
}
[[noreturn]] inline void raise_assertion_error(const std::string& msg) {
  raise(PyExc_AssertionError, msg);
}
[[noreturn]] inline void raise_key_error(py::handle key) {
  PyErr_SetObject(PyExc_KeyError, key.ptr());
  throw py::error_already_set();
}

// Raises `type(msg)` with `inner` attached as its __context__ (not its
// __cause__), as Python does for an exception raised inside an except block.
[[noreturn]] void raise_with_context(py::error_already_set& inner, PyObject* type,
                                     const std::string& msg);

// The TypeError text Python gives for a call of `qualname` that its
// parameters cannot take, or "" when they take it. `names` are the
// parameters in order, all positional-or-keyword, `required[i]` where one has
// no default; the call gave `n_positional` values by position and the
// `keywords` by name; `var_args`/`var_kwargs` where the function also takes
// *args/**kwargs. Python's order and words: the keywords in the order given
// ("got an unexpected keyword argument 'z'", "got multiple values for
// argument 'x'"), then "takes 2 positional arguments but 3 were given", then
// "missing 1 required positional argument: 'x'" ('x' and 'y'; 'x', 'y', and
// 'z'), each after "<qualname>() ".
std::string call_mismatch(const std::string& qualname, const std::vector<std::string>& names,
                          const std::vector<bool>& required, std::size_t n_positional,
                          const std::vector<std::string>& keywords, bool var_args, bool var_kwargs);

// hasattr(obj, name) as Python answers it: only an AttributeError reads as
// absent. Any other error raised while the lookup runs Python code (a
// property, a __getattr__, and Ctrl-C's handler inside either) goes on, so
// the call ends with it. (pybind11's hasattr, and its getattr with a default,
// clear every error, a KeyboardInterrupt included: they are not used here.)
bool has_attr(py::handle obj, const char* name);
bool has_attr(py::handle obj, py::handle name);
// getattr(obj, name, fallback) as Python answers it: `fallback` where the
// lookup raises AttributeError; any other error goes on.
py::object getattr_or(py::handle obj, const char* name, py::handle fallback);
py::object getattr_or(py::handle obj, py::handle name, py::handle fallback);

// Clears the error that a C API call on a caller's value just set, where the
// caller answers that failure itself (a name that does not hash, a value that
// does not convert or compare). Such a call may run Python code of the
// caller's (__hash__, __float__, __eq__ ...), where Ctrl-C's handler may run
// too: an exception that is not an Exception (KeyboardInterrupt, SystemExit)
// is no answer about the value, and is thrown on instead, so the call ends
// with it. Nothing to clear: returns.
void clear_failure();

// Builds a Python exception object of `type` with one message argument.
py::object make_exception(PyObject* type, const std::string& msg);

// The formatted traceback of `err` as Python's traceback.print_exception
// prints it ("Traceback (most recent call last): ..."), for logs that print it.
// The frame of the Python code that called into the native code handling
// `err` comes first, so an error raised in native code (which has no frames
// of its own) still reads as a traceback that leads to the failing call.
std::string format_traceback(py::error_already_set& err);

// The same for an exception object caught or made earlier (its __traceback__,
// if any, after the caller's frame).
std::string format_exception_traceback(py::handle exc);

// Prints the traceback of `err` to sys.stdout, as traceback.print_exc() would
// when pointed at standard output, with the caller's frame as above.
void print_traceback_to_stdout(py::error_already_set& err);

// The traceback object `tb` (None or a traceback) with the caller's frame
// (caller_frame below) put before it.
py::object with_caller_frame(py::handle tb);

// The innermost Python frame of this thread: the line that called into the
// native code now running. A native worker thread has no Python frames; there
// it is the frame named by the innermost CallerFrameScope, else None.
py::object caller_frame();

// While alive, names `frame` (taken from caller_frame() in the thread that
// started the workers, which waits in that call until they have joined) as
// the caller's frame of this native worker thread, so tracebacks formatted on
// the worker lead to the same line as those formatted in the caller's thread.
// Create it with the GIL held; `frame` must outlive it.
class CallerFrameScope {
 public:
  explicit CallerFrameScope(py::handle frame);
  ~CallerFrameScope();
  CallerFrameScope(const CallerFrameScope&) = delete;
  CallerFrameScope& operator=(const CallerFrameScope&) = delete;

 private:
  PyObject* prev_;
};

}  // namespace orvane::bridge

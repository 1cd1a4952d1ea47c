// Raising the system's Python exceptions with exact texts.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

namespace py = pybind11;

[[noreturn]] void raise(PyObject* type, const std::string& msg);
[[noreturn]] inline void raise_value_error(const std::string& msg) { raise(PyExc_ValueError, msg); }
[[noreturn]] inline void raise_type_error(const std::string& msg) { raise(PyExc_TypeError, msg); }
[[noreturn]] inline void raise_runtime_error(const std::string& msg) { raise(PyExc_RuntimeError, msg); }
[[noreturn]] inline void raise_import_error(const std::string& msg) { raise(PyExc_ImportError, msg); }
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

// Builds a Python exception object of `type` with one message argument.
py::object make_exception(PyObject* type, const std::string& msg);

// The formatted traceback of `err` as Python's traceback.print_exception
// prints it ("Traceback (most recent call last): ..."), for logs that print it.
std::string format_traceback(py::error_already_set& err);

// Prints the traceback of `err` to sys.stdout, as traceback.print_exc() would
// when pointed at standard output.
void print_traceback_to_stdout(py::error_already_set& err);

}  // namespace orvane::bridge

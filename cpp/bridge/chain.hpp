// Raising an exception with an inner one kept as its __context__, exactly as
// `raise NewError(msg)` inside an `except` block does, also when the caller
// is itself handling an exception.
//
// raise_with_context in errors.hpp raises through PyErr_SetObject, whose
// implicit chaining replaces the context with the exception the *caller* is
// handling (if any); PyErr_Restore adds no chaining, so the context set here stays.
#pragma once

#include "bridge/errors.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge {

[[noreturn]] inline void raise_in_handler(py::error_already_set& inner, PyObject* type,
                                          const std::string& msg) {
  py::object exc = make_exception(type, msg);
  py::object ctx = inner.value();
  if (ctx) PyException_SetContext(exc.ptr(), ctx.inc_ref().ptr());  // steals the reference
  PyErr_Restore(Py_NewRef(type), exc.release().ptr(), nullptr);
  throw py::error_already_set();
}

}  // namespace orvane::bridge

// Exceptions with exact texts, context chaining and traceback printing.
#include "bridge/errors.hpp"

#include "bridge/libs.hpp"

namespace orvane::bridge {

void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw py::error_already_set();
}

py::object make_exception(PyObject* type, const std::string& msg) {
  return py::reinterpret_borrow<py::object>(type)(py::str(msg));
}

void raise_with_context(py::error_already_set& inner, PyObject* type, const std::string& msg) {
  py::object exc = make_exception(type, msg);
  py::object ctx = inner.value();
  if (ctx) {
    // PyException_SetContext steals the reference.
    PyException_SetContext(exc.ptr(), ctx.inc_ref().ptr());
  }
  // PyErr_Restore adds no implicit chaining: PyErr_SetObject would replace the
  // context set here with whatever exception the caller is itself handling.
  PyErr_Restore(Py_NewRef(type), exc.release().ptr(), nullptr);
  throw py::error_already_set();
}

namespace {
// An exception raised from native code may carry no traceback at all.
py::object trace_or_none(py::error_already_set& err) {
  py::object tb = err.trace();
  return tb ? tb : py::none();
}
}  // namespace

std::string format_traceback(py::error_already_set& err) {
  py::handle tb_mod = lazy_import("traceback");
  py::object lines = tb_mod.attr("format_exception")(err.type(), err.value(), trace_or_none(err));
  return py::str("").attr("join")(lines).cast<std::string>();
}

void print_traceback_to_stdout(py::error_already_set& err) {
  py::handle sys = lazy_import("sys");
  py::object out = sys.attr("stdout");
  lazy_import("traceback").attr("print_exception")(err.type(), err.value(), trace_or_none(err),
                                                   py::arg("file") = out);
}

}  // namespace orvane::bridge

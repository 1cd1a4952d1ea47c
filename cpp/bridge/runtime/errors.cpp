// Exceptions with exact texts, context chaining and traceback printing.
#include "bridge/runtime/errors.hpp"

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

void raise(PyObject* type, const std::string& msg) {
  PyErr_SetString(type, msg.c_str());
  throw py::error_already_set();
}

void clear_failure() {
  if (!PyErr_Occurred()) return;
  if (!PyErr_ExceptionMatches(PyExc_Exception)) throw py::error_already_set();
  PyErr_Clear();
}

namespace {

// The value of a lookup that gave `found` (nullptr: it failed); nullptr where
// it failed with AttributeError, the error cleared; any other error thrown.
PyObject* found_or_absent(PyObject* found) {
  if (found) return found;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
  PyErr_Clear();
  return nullptr;
}

}  // namespace

bool has_attr(py::handle obj, const char* name) {
  PyObject* v = found_or_absent(PyObject_GetAttrString(obj.ptr(), name));
  Py_XDECREF(v);
  return v != nullptr;
}

bool has_attr(py::handle obj, py::handle name) {
  PyObject* v = found_or_absent(PyObject_GetAttr(obj.ptr(), name.ptr()));
  Py_XDECREF(v);
  return v != nullptr;
}

py::object getattr_or(py::handle obj, const char* name, py::handle fallback) {
  if (PyObject* v = found_or_absent(PyObject_GetAttrString(obj.ptr(), name))) {
    return py::reinterpret_steal<py::object>(v);
  }
  return py::reinterpret_borrow<py::object>(fallback);
}

py::object getattr_or(py::handle obj, py::handle name, py::handle fallback) {
  if (PyObject* v = found_or_absent(PyObject_GetAttr(obj.ptr(), name.ptr()))) {
    return py::reinterpret_steal<py::object>(v);
  }
  return py::reinterpret_borrow<py::object>(fallback);
}

std::string call_mismatch(const std::string& qualname, const std::vector<std::string>& names,
                          const std::vector<bool>& required, std::size_t n_positional,
                          const std::vector<std::string>& keywords, bool var_args,
                          bool var_kwargs) {
  const std::string head = qualname + "() ";
  const std::size_t n = names.size();
  std::vector<bool> filled(n, false);
  for (std::size_t i = 0; i < n && i < n_positional; ++i) filled[i] = true;
  for (const std::string& key : keywords) {
    std::size_t i = 0;
    while (i < n && names[i] != key) ++i;
    if (i == n) {
      if (var_kwargs) continue;
      return head + "got an unexpected keyword argument '" + key + "'";
    }
    if (filled[i]) return head + "got multiple values for argument '" + key + "'";
    filled[i] = true;
  }
  if (n_positional > n && !var_args) {
    std::size_t least = 0;
    for (std::size_t i = 0; i < n; ++i) least += required[i] ? 1 : 0;
    const std::string takes = least == n ? std::to_string(n) + (n == 1 ? " positional argument"
                                                                       : " positional arguments")
                                         : "from " + std::to_string(least) + " to " +
                                               std::to_string(n) + " positional arguments";
    return head + "takes " + takes + " but " + std::to_string(n_positional) +
           (n_positional == 1 ? " was given" : " were given");
  }
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < n; ++i)
    if (required[i] && !filled[i]) missing.push_back("'" + names[i] + "'");
  if (missing.empty()) return std::string();
  std::string listed;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i > 0)
      listed += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
    listed += missing[i];
  }
  return head + "missing " + std::to_string(missing.size()) + " required positional argument" +
         (missing.size() == 1 ? "" : "s") + ": " + listed;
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

// The frame a native worker thread reports as its caller's (see CallerFrameScope).
thread_local PyObject* t_scope_frame = nullptr;

bool traceback_holds_frame(py::handle tb, py::handle frame) {
  for (py::object t = py::reinterpret_borrow<py::object>(tb); !t.is_none(); t = t.attr("tb_next")) {
    if (py::object(t.attr("tb_frame")).ptr() == frame.ptr()) return true;
  }
  return false;
}

// An exception raised from native code may carry no traceback at all.
py::object trace_or_none(py::error_already_set& err) {
  py::object tb = err.trace();
  return tb ? tb : py::none();
}

std::string join_lines(py::handle lines) {
  return py::str("").attr("join")(lines).cast<std::string>();
}

}  // namespace

CallerFrameScope::CallerFrameScope(py::handle frame) : prev_(t_scope_frame) {
  t_scope_frame = frame.ptr();
}

CallerFrameScope::~CallerFrameScope() { t_scope_frame = prev_; }

py::object caller_frame() {
  if (PyFrameObject* f = PyEval_GetFrame()) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(f));
  }
  if (t_scope_frame) return py::reinterpret_borrow<py::object>(t_scope_frame);
  return py::none();
}

py::object with_caller_frame(py::handle tb) {
  // Only the innermost caller frame: it is the line that called the native
  // function (which has no frame of its own). Its callers are not part of
  // what failed, as traceback.print_exc() in a function leaves out the
  // frames above the one that catches.
  py::object frame = caller_frame();
  if (frame.is_none() || traceback_holds_frame(tb, frame)) {
    return py::reinterpret_borrow<py::object>(tb);
  }
  return lazy_import("types").attr("TracebackType")(tb, frame, frame.attr("f_lasti"),
                                                    frame.attr("f_lineno"));
}

std::string format_traceback(py::error_already_set& err) {
  py::object lines = lazy_import("traceback")
                         .attr("format_exception")(err.type(), err.value(),
                                                   with_caller_frame(trace_or_none(err)));
  return join_lines(lines);
}

std::string format_exception_traceback(py::handle exc) {
  py::object tb = exc.attr("__traceback__");
  py::object lines = lazy_import("traceback")
                         .attr("format_exception")(py::type::handle_of(exc), exc,
                                                   with_caller_frame(tb));
  return join_lines(lines);
}

void print_traceback_to_stdout(py::error_already_set& err) {
  py::handle sys = lazy_import("sys");
  py::object out = sys.attr("stdout");
  lazy_import("traceback")
      .attr("print_exception")(err.type(), err.value(), with_caller_frame(trace_or_none(err)),
                               py::arg("file") = out);
}

}  // namespace orvane::bridge

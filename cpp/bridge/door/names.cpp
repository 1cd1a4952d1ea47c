// Names as the entries get them (names.hpp).
#include "bridge/door/names.hpp"

#include "bridge/runtime/libs.hpp"

namespace orvane::bridge {

py::object plain_name(py::handle value) {
  PyObject* p = value.ptr();
  if (PyUnicode_Check(p) && !PyUnicode_CheckExact(p)) {
    // the characters themselves: a subclass's own __str__ may say otherwise
    PyObject* s = PyUnicode_FromObject(p);
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
  }
  if (PyTuple_CheckExact(p)) {
    // a label of two-level columns: its parts are names too
    for (py::ssize_t i = 0; i < PyTuple_GET_SIZE(p); ++i) {
      PyObject* part = PyTuple_GET_ITEM(p, i);
      if (PyUnicode_Check(part) && !PyUnicode_CheckExact(part)) {
        py::tuple out(PyTuple_GET_SIZE(p));
        for (py::ssize_t k = 0; k < PyTuple_GET_SIZE(p); ++k)
          out[k] = plain_name(PyTuple_GET_ITEM(p, k));
        return out;
      }
    }
  }
  return py::reinterpret_borrow<py::object>(value);
}

namespace {

// The items of a list or an exact tuple through plain_name: the same object
// where none changes (a list of plain names stays the caller's own), else a
// list or a tuple of the changed items.
py::object plain_items(py::handle value) {
  PyObject* p = value.ptr();
  const bool list = PyList_Check(p);
  const py::ssize_t n = list ? PyList_GET_SIZE(p) : PyTuple_GET_SIZE(p);
  py::list out;
  bool changed = false;
  for (py::ssize_t i = 0; i < n; ++i) {
    py::handle item = list ? PyList_GET_ITEM(p, i) : PyTuple_GET_ITEM(p, i);
    py::object plain = plain_name(item);
    if (!changed && plain.is(item)) continue;
    if (!changed) {
      out = py::reinterpret_steal<py::list>(PySequence_List(p));
      if (!out) throw py::error_already_set();
      changed = true;
    }
    out[py::int_(i)] = plain;
  }
  if (!changed) return py::reinterpret_borrow<py::object>(value);
  return list ? py::object(out) : py::object(py::tuple(out));
}

}  // namespace

py::object plain_names(py::handle value) {
  PyObject* p = value.ptr();
  // (a tuple alone may be one label of two-level columns or a sequence of
  // names: either way each item that is a str subclass is its text)
  if (PyList_Check(p) || PyTuple_CheckExact(p)) return plain_items(value);
  if (PyDict_CheckExact(p)) {
    bool changed = false;
    for (auto item : py::reinterpret_borrow<py::dict>(value))
      changed = changed || !plain_name(item.first).is(item.first);
    if (!changed) return py::reinterpret_borrow<py::object>(value);
    py::dict out;
    for (auto item : py::reinterpret_borrow<py::dict>(value))
      out[plain_name(item.first)] = item.second;
    return out;
  }
  return plain_name(value);
}

py::object every_row(py::handle frame, py::handle label) {
  if (!PyTuple_Check(label.ptr())) return py::reinterpret_borrow<py::object>(label);
  py::object values = numpy().attr("empty")(py::len(frame), py::arg("dtype") = "object");
  values.attr("fill")(label);
  return values;
}

py::object rows_labelled(py::handle column, py::handle label) {
  if (!PyTuple_Check(label.ptr())) return column.attr("__eq__")(label);
  py::list one;
  one.append(label);
  return column.attr("isin")(one);
}

py::object label_array(py::handle labels) {
  const py::ssize_t n = py::len(labels);
  py::object out = numpy().attr("empty")(n, py::arg("dtype") = "object");
  py::ssize_t i = 0;
  for (py::handle label : labels) {
    if (PySequence_SetItem(out.ptr(), i++, label.ptr()) != 0) throw py::error_already_set();
  }
  return out;
}

}  // namespace orvane::bridge

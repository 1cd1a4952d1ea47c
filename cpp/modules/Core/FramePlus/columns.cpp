// Columns of self as the methods read them: one label, a list of labels, a
// categorical column.
#include "frameplus.hpp"

namespace orvane::frameplus {

[[noreturn]] void missing_column(py::handle label, const char* arg) {
  bridge::raise(PyExc_KeyError,
                std::string(arg) + " " + bridge::py_repr(label) + " is not a column of self");
}

// True only for a list whose entries are each a column label; an empty list passes, while a tuple
// or other non-list gives false. row_filter_regex turns false into the missing-column KeyError.
bool all_columns(py::handle frame, py::handle labels) {
  if (!py::isinstance<py::list>(labels)) return false;
  py::object columns = frame.attr("columns");
  for (py::handle l : labels) {
    // A failed hash leaves a Python error set, so it is cleared before returning; an unhashable
    // entry such as a nested list then counts as no column.
    if (PyObject_Hash(l.ptr()) == -1) {
      bridge::clear_failure();
      return false;
    }
    if (!columns.attr("__contains__")(l).cast<bool>()) return false;
  }
  return true;
}

py::object single_column(py::handle frame, py::handle label, const char* arg) {
  if (!frame.attr("columns").attr("__contains__")(label).cast<bool>()) missing_column(label, arg);
  py::object column = frame[label];
  // With labels a, a, b, asking for "a" passes the membership test but selects a two-column frame,
  // which callers cannot read as a Series.
  if (py::isinstance(column, bridge::pandas().attr("DataFrame"))) {
    bridge::raise_value_error("column label " + bridge::py_repr(label) + " selects a frame of " +
                              std::to_string(py::len(column.attr("columns"))) +
                              " column(s), not a single column");
  }
  return column;
}

bool is_categorical(py::handle series) {
  return py::isinstance(series.attr("dtype"), state().categorical_dtype);
}

}  // namespace orvane::frameplus
